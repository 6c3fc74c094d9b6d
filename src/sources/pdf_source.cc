// A PDF document's pages rendered by a child process, one page after the
// other, under limits (pdf_source.h).
//
// The child renders the pages in order, from the page it is started at to
// the last, and writes records into a pipe, which it blocks on while the
// parent turns the previous page into a fax page:
//   'D' count        the document is open and has `count` pages
//   'F' text         the document cannot be read (the child then ends)
//   'M' text         one of poppler's messages, about the page being rendered
//   'C' count        more messages of that page, not sent
//   'Z'              some of that page's data is damaged
//   'P' header text  the page: width, rows, resolution and form, then its
//                    rows, width bytes each, unframed
//   'L' text         the page cannot be rendered; the child goes on
// A child that ends in the middle of a page (its processor budget spent,
// out of memory, a crash of the library) costs that page: the parent says
// why and starts a new child at the page after it.
#include "sources/pdf_source.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "finefax.h"

// Under AddressSanitizer the address space cannot be limited: its shadow
// memory maps terabytes from the start.
#if defined(__SANITIZE_ADDRESS__)
#define FINEFAX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FINEFAX_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// The child's exit status when an allocation fails: its memory limit.
constexpr int kChildOutOfMemory = 3;
// Records are small but for the rows; a text longer than this is cut.
constexpr uint32_t kMaxRecordText = 4096;
constexpr int kPipeBytes = 1 << 20;
constexpr size_t kReadBytes = 64 << 10;

struct RecordHeader {
  char type;
  uint32_t length;
};

bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The child's side. Each write that fails means the parent has gone: the
// child ends at once.
int childOut = -1;

void send(char type, const void* payload, uint32_t length) {
  const RecordHeader header{type, length};
  if (!writeAll(childOut, &header, sizeof header) || !writeAll(childOut, payload, length)) _exit(0);
}

void sendText(char type, const std::string& text) {
  send(type, text.data(), static_cast<uint32_t>(std::min<size_t>(text.size(), kMaxRecordText)));
}

void sendCount(char type, uint32_t count) { send(type, &count, sizeof count); }

struct PageHeader {
  uint32_t width;
  uint32_t rows;
  double xDpi;
  double yDpi;
};

// Poppler's messages of the page being rendered: the first few sent, the
// rest counted (the parent caps them for the run in any case).
uint32_t messagesSent = 0;
uint32_t messagesUnsent = 0;

// True when poppler's message says some of the page's data is damaged: a
// compressed stream (its content, an image) that ends early or does not
// decode, so that what follows the damage is not drawn. Words about the
// content's syntax (an unknown operator, arguments left over) are not
// damage: sloppy writers make them, and poppler skips only what they name.
bool saysDataDamaged(const std::string& text) {
  static const char* const kFilters[] = {"flate stream", "LZW stream",  "DCT stream",      "CCITTFax stream",
                                         "JBIG2 stream", "JPX stream",  "RunLength stream", "ASCIIHex stream",
                                         "ASCII85 stream"};
  for (const char* filter : kFilters)
    if (text.find(filter) != std::string::npos) return true;
  return false;
}

bool pageDamageSent = false;

void childMessage(const std::string& text, void*) {
  if (!pageDamageSent && saysDataDamaged(text)) {
    pageDamageSent = true;
    send('Z', nullptr, 0);
  }
  if (messagesSent >= kMaxLibraryMessages) {
    ++messagesUnsent;
    return;
  }
  ++messagesSent;
  sendText('M', text);
}

void outOfMemory() { _exit(kChildOutOfMemory); }

bool stderrCaptured = false;

// True when poppler said on standard error, while the page was drawn, that
// memory ran out; forgets what it said.
bool ranOutOfMemory() {
  if (!stderrCaptured) return false;
  std::fflush(stderr);
  const off_t size = lseek(STDERR_FILENO, 0, SEEK_END);
  if (size <= 0) return false;
  std::string text(static_cast<size_t>(std::min<off_t>(size, kMaxRecordText)), '\0');
  const bool got = pread(STDERR_FILENO, &text[0], text.size(), 0) == static_cast<ssize_t>(text.size());
  if (ftruncate(STDERR_FILENO, 0) != 0 || lseek(STDERR_FILENO, 0, SEEK_SET) != 0) _exit(kChildOutOfMemory);
  return got && text.find("Out of memory") != std::string::npos;
}

double cpuSecondsUsed() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processor budget of the next step: the soft limit raised to what has
// been used so far plus the budget. Past it the kernel sends SIGXCPU,
// whose default action ends the child.
// `cap` is what the child may use in all, of the document's processor time.
void grantCpu(uint32_t seconds, uint32_t cap) {
  rlimit limit{};
  if (getrlimit(RLIMIT_CPU, &limit) != 0) return;
  const rlim_t wanted = std::min<rlim_t>(static_cast<rlim_t>(std::ceil(cpuSecondsUsed())) + seconds, cap);
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  setrlimit(RLIMIT_CPU, &limit);
}

#ifndef FINEFAX_ADDRESS_SANITIZER
// The child's address space now, from /proc (0 when it cannot be read).
uint64_t addressSpaceNow() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  const int got = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  return got == 1 ? uint64_t{pages} * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}
#endif

void limitChild(const PdfLimits& limits, size_t documentBytes) {
  // Every signal that ends the child would otherwise write a core file of
  // it: hundreds of megabytes in the caller's folder.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
#ifndef FINEFAX_ADDRESS_SANITIZER
  // What the child already has (the tool, its libraries, the document
  // mapped) and the limit on top of that.
  const uint64_t bytes = addressSpaceNow() + documentBytes + limits.addressSpace;
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) == 0 && (space.rlim_max == RLIM_INFINITY || bytes < space.rlim_max)) {
    space.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_AS, &space);
  }
  // Poppler's messages come through the pipe; what it writes on standard
  // error is only "Out of memory", when an allocation past the limit fails
  // and it draws the page without what it could not allocate. Kept in a
  // file of memory and looked at after each page. Left as it is under the
  // sanitizers, whose reports go there.
  const int errors = memfd_create("poppler-stderr", MFD_CLOEXEC);
  if (errors >= 0) {
    dup2(errors, STDERR_FILENO);
    close(errors);
    stderrCaptured = true;
  }
#else
  (void)documentBytes;
  (void)limits;
#endif
}

std::string limitText(uint64_t bytes) {
  if (bytes % (uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  return std::to_string(bytes >> 20) + " MiB";
}

std::string memoryText(const PdfLimits& limits) {
  return "rendering it needed more than the " + limitText(limits.addressSpace) + " of memory a page may have";
}

[[noreturn]] void childMain(int out, const char* data, size_t size, uint32_t first, uint32_t cap,
                            const SourceOptions& options, const PdfLimits& limits, const PdfRendering& rendering) {
  childOut = out;
  // A parent that has gone fails the write, which ends the child.
  signal(SIGPIPE, SIG_IGN);
  // Loaded before the limits, which are on top of what the child has.
  std::string loadFailure;
  if (!loadPdfModule(&loadFailure)) {
    sendText('F', loadFailure);
    _exit(0);
  }
  limitChild(limits, size);
  std::set_new_handler(outOfMemory);
  setPdfMessageSink(childMessage, nullptr);
  grantCpu(limits.cpuSeconds, cap);
  PdfRenderer renderer;
  std::string why;
  if (!renderer.open(data, size, &why)) {
    sendText('F', why);
    _exit(0);
  }
  const int count = renderer.pageCount();
  sendCount('D', static_cast<uint32_t>(count));
  GreyPage page;
  for (int index = static_cast<int>(first); index < count; ++index) {
    messagesSent = 0;
    messagesUnsent = 0;
    pageDamageSent = false;
    grantCpu(limits.cpuSeconds, cap);
    bool rendered = renderer.render(index, options, rendering, &page, &why);
    if (messagesUnsent > 0) sendCount('C', messagesUnsent);
    if (ranOutOfMemory()) {
      rendered = false;
      why = memoryText(limits);
    }
    if (!rendered) {
      sendText('L', why);
      continue;
    }
    const SourcePage& p = page.page;
    std::string record(sizeof(PageHeader), '\0');
    const PageHeader header{p.width, p.rows, p.xDpi, p.yDpi};
    std::memcpy(&record[0], &header, sizeof header);
    record += p.form;
    sendText('P', record);
    // Rows as they lie when poppler packs them; otherwise one by one.
    if (page.stride == p.width) {
      if (!writeAll(out, page.pixels, size_t{p.width} * p.rows)) _exit(0);
    } else {
      for (uint32_t r = 0; r < p.rows; ++r)
        if (!writeAll(out, page.pixels + page.stride * r, p.width)) _exit(0);
    }
  }
  _exit(0);
}

// Poppler's messages when it renders here: said at once, capped with
// libtiff's for the run.
struct InProcessMessages {
  const std::string* name = nullptr;
  uint32_t page = 0;
};
InProcessMessages inProcessMessages;

// As reportLibraryMessage says them, but for the page they are about: the
// child renders ahead of the page the run is on.
void sayMessage(const std::string& name, uint32_t page, const std::string& text) {
  runState.library.library = "poppler";
  if (!runState.library.show) return;
  if (runState.library.shown >= kMaxLibraryMessages) {
    ++runState.library.unshown;
    return;
  }
  ++runState.library.shown;
  reportLoss(name, page, "poppler: " + text);
}

bool* inProcessDamage = nullptr;

void inProcessMessage(const std::string& text, void*) {
  if (inProcessMessages.name != nullptr) sayMessage(*inProcessMessages.name, inProcessMessages.page, text);
  if (inProcessDamage != nullptr && inProcessMessages.page > 0 && saysDataDamaged(text)) *inProcessDamage = true;
}

}  // namespace

PdfSource::PdfSource(int fd, std::string name, SourceOptions options, PdfLimits limits, PdfRendering rendering)
    : fd_(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1),
      name_(std::move(name)),
      options_(options),
      limits_(limits),
      rendering_(rendering) {}

PdfSource::~PdfSource() {
  stopChild();
  if (inProcessMessages.name == &name_) {
    setPdfMessageSink(nullptr, nullptr);
    inProcessMessages = InProcessMessages();
    inProcessDamage = nullptr;
  }
  renderer_.reset();
  if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
  if (fd_ >= 0) close(fd_);
}

bool PdfSource::mapDocument(std::string* why) {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    *why = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  size_ = static_cast<size_t>(st.st_size);
  if (size_ == 0) {
    *why = "cannot be opened as a PDF document (empty)";
    return false;
  }
  // Private and read-only: the document is never written, and a file cut
  // short while it is read ends the child that touches the missing part.
  void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (p == MAP_FAILED) {
    *why = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  data_ = static_cast<const char*>(p);
  return true;
}

// Starts a child at page next_ and reads its first record: the document
// open, or why not.
bool PdfSource::startChild(std::string* why) {
  const double left = cpuBudget_ - cpuSpent_;
  if (left < 1) {
    *why = documentBudgetText();
    return false;
  }
  childCap_ = static_cast<uint32_t>(std::min(left, double{UINT32_MAX}));
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *why = std::string("cannot start the PDF renderer: ") + std::strerror(errno);
    return false;
  }
  // Room for the child to draw the next page while the last rows of this
  // one are turned into a fax page (the system's most for a pipe, 1 MiB by
  // default; the default 64 KiB otherwise).
  fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    *why = std::string("cannot start the PDF renderer: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // A run ended by a signal (a queue's timeout, a kill) must not leave
    // the renderer drawing for a parent that has gone: its next write would
    // end it, but only once the page is drawn, seconds later. The kernel
    // ends it with the parent instead; a parent gone before that was asked
    // leaves it reparented, so it ends at once itself.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    close(fds[0]);
    childMain(fds[1], data_, size_, next_, childCap_, options_, limits_, rendering_);
  }
  close(fds[1]);
  child_ = pid;
  fromChild_ = fds[0];
  bufferAt_ = bufferEnd_ = 0;
  // Poppler's words on opening the document are said once, not again by
  // each child started after a loss.
  const bool first = pageCount_ == 0;
  for (;;) {
    char type = 0;
    std::string text;
    if (!readRecord(&type, &text)) {
      *why = "cannot be opened: " + childDeath();
      return false;
    }
    if (type == 'M' || type == 'C' || type == 'Z') {
      if (first) takeMessage(type, text, 0);
      continue;
    }
    if (type == 'F') {
      *why = text;
      stopChild();
      return false;
    }
    if (type != 'D' || text.size() != sizeof(uint32_t)) {
      stopChild();
      *why = "cannot be opened: the PDF renderer sent what it never sends";
      return false;
    }
    uint32_t count = 0;
    std::memcpy(&count, text.data(), sizeof count);
    pageCount_ = count;
    return true;
  }
}

// Reads `size` bytes from the child, through the buffer: a page's rows
// come in reads of many rows, not one read each.
bool PdfSource::take(void* data, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(data);
  if (buffer_.empty()) buffer_.resize(kReadBytes);
  while (size > 0) {
    if (bufferAt_ == bufferEnd_) {
      ssize_t n;
      while ((n = read(fromChild_, buffer_.data(), buffer_.size())) < 0 && errno == EINTR) {
      }
      if (n <= 0) return false;
      bufferAt_ = 0;
      bufferEnd_ = static_cast<size_t>(n);
    }
    const size_t part = std::min(size, bufferEnd_ - bufferAt_);
    std::memcpy(p, buffer_.data() + bufferAt_, part);
    bufferAt_ += part;
    p += part;
    size -= part;
  }
  return true;
}

// Reads the child's next record but for rows. Returns false when the child
// has gone, or sent a record longer than any it sends.
bool PdfSource::readRecord(char* type, std::string* text) {
  RecordHeader header{};
  if (!take(&header, sizeof header) || header.length > kMaxRecordText) return false;
  text->assign(header.length, '\0');
  if (!take(&(*text)[0], text->size())) return false;
  *type = header.type;
  return true;
}

void PdfSource::takeMessage(char type, const std::string& text, uint32_t page) {
  if (type == 'M') {
    sayMessage(name_, page, text);
  } else if (text.size() == sizeof(uint32_t) && runState.library.show) {
    uint32_t more = 0;
    std::memcpy(&more, text.data(), sizeof more);
    runState.library.unshown += more;
  }
}

// Ends the child, if any, and forgets it.
void PdfSource::stopChild() {
  if (child_ < 0) return;
  close(fromChild_);
  fromChild_ = -1;
  bufferAt_ = bufferEnd_ = 0;
  kill(child_, SIGKILL);
  int status = 0;
  reap(&status);
}

// Waits for the child to end, counts the processor time it used against
// the document's, and forgets it. *status is -1 when it was lost.
void PdfSource::reap(int* status) {
  rusage usage{};
  pid_t got;
  while ((got = wait4(child_, status, 0, &usage)) < 0 && errno == EINTR) {
  }
  child_ = -1;
  if (got < 0) {
    *status = -1;
    return;
  }
  cpuSpent_ += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

namespace {

// The processor time a running child has used so far, from /proc (0 when
// it cannot be read).
double childCpuSeconds(pid_t child) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(child));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  char text[1024];
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  // The fields after the command's name (in parentheses, which may hold
  // anything): state, then ten numbers, then user and system time in ticks.
  const char* at = std::strrchr(text, ')');
  unsigned long long user = 0, system = 0;
  if (at == nullptr || std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
    return 0;
  const long ticks = sysconf(_SC_CLK_TCK);
  return ticks > 0 ? static_cast<double>(user + system) / static_cast<double>(ticks) : 0;
}

}  // namespace

// What the document has cost so far: its children's drawing, and this
// process's own turning of the pages drawn into fax pages, which for a
// page quick to draw (a large image of a few bytes) is most of it.
double PdfSource::documentCpuUsed() const {
  return cpuSpent_ + (child_ >= 0 ? childCpuSeconds(child_) : 0) + (cpuSecondsUsed() - cpuAtOpen_);
}

std::string PdfSource::documentBudgetText() const {
  return "rendering its pages took more than " + std::to_string(static_cast<uint64_t>(cpuBudget_)) +
         " s of processor time, the limit for a document of its size";
}

// The child has gone, or sent what it never sends: reaps it and says how it
// ended.
std::string PdfSource::childDeath() {
  close(fromChild_);
  fromChild_ = -1;
  bufferAt_ = bufferEnd_ = 0;
  int status = 0;
  const double before = cpuSpent_;
  reap(&status);
  if (status < 0) return "the PDF renderer was lost";
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    // Ended at the document's limit rather than the page's: the page's
    // ends it a whole second or more before the cap.
    if (sig == SIGXCPU && cpuSpent_ - before + 0.5 >= childCap_) {
      documentSpent_ = true;
      return documentBudgetText();
    }
    if (sig == SIGXCPU || sig == SIGKILL)
      return "rendering it took more than " + std::to_string(limits_.cpuSeconds) +
             " s of processor time, the limit a page";
    // Poppler does not check every allocation: one refused by the limit on
    // memory may end it this way too.
    std::string text = std::string("the PDF renderer failed on it (") + strsignal(sig);
#ifndef FINEFAX_ADDRESS_SANITIZER
    if (!limits_.inProcess) text += "; its memory is limited to " + limitText(limits_.addressSpace) + " a page";
#endif
    return text + ")";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kChildOutOfMemory)
    return memoryText(limits_);
  return "the PDF renderer stopped";
}

SourceStep PdfSource::nextPage(SourcePage* page, std::string* why) {
  if (failed_) return SourceStep::End;
  // Rows of the page before that were not read.
  if (!limits_.inProcess) {
    std::vector<uint8_t> row(width_);
    while (rowsLeft_ > 0 && child_ >= 0) {
      if (!take(row.data(), row.size())) {
        childDeath();
        break;
      }
      --rowsLeft_;
    }
  }
  rowsLeft_ = 0;
  pageDamaged_ = false;
  if (!opened_) {
    opened_ = true;
    runState.library.library = "poppler";
    bool open = mapDocument(why);
    if (open && limits_.inProcess) {
      inProcessMessages.name = &name_;
      inProcessMessages.page = 0;
      inProcessDamage = &pageDamaged_;
      setPdfMessageSink(inProcessMessage, nullptr);
      renderer_.reset(new PdfRenderer);
      open = renderer_->open(data_, size_, why);
      if (open) pageCount_ = static_cast<uint32_t>(renderer_->pageCount());
    } else if (open) {
      cpuBudget_ = static_cast<double>(limits_.documentCpuSeconds) +
                   static_cast<double>(size_) / std::max<uint32_t>(limits_.documentBytesPerSecond, 1);
      cpuAtOpen_ = cpuSecondsUsed();
      open = startChild(why);
    }
    if (!open) {
      failed_ = true;
      pageCount_ = 0;
      return SourceStep::Failed;
    }
  }
  if (next_ >= pageCount_) return SourceStep::End;
  const uint32_t number = next_ + 1;
  ++next_;
  if (limits_.inProcess) {
    inProcessMessages.page = number;
    if (!renderer_->render(static_cast<int>(number - 1), options_, rendering_, &current_, why))
      return SourceStep::Lost;
    *page = current_.page;
    width_ = page->width;
    pageRows_ = page->rows;
    rowsLeft_ = page->rows;
    rowAt_ = 0;
    return SourceStep::Page;
  }
  if (child_ < 0 && (documentSpent_ || cpuBudget_ - cpuSpent_ < 1)) {
    failed_ = true;
    *why = documentBudgetText();
    return SourceStep::Failed;
  }
  // The child's limit holds its own drawing; the pages it drew are turned
  // into fax pages here, under the same budget, checked before each page.
  if (documentCpuUsed() >= cpuBudget_) {
    stopChild();
    failed_ = true;
    *why = "drawing its pages and converting them took more than " +
           std::to_string(static_cast<uint64_t>(cpuBudget_)) +
           " s of processor time, the limit for a document of its size";
    return SourceStep::Failed;
  }
  if (child_ < 0) {
    --next_;
    const uint32_t count = pageCount_;
    const bool started = startChild(why);
    ++next_;
    if (!started || pageCount_ != count) {
      stopChild();
      pageCount_ = count;
      if (started) *why = "the document changed while it was read";
      return SourceStep::Lost;
    }
  }
  for (;;) {
    char type = 0;
    std::string text;
    if (!readRecord(&type, &text)) {
      *why = childDeath();
      if (!documentSpent_) return SourceStep::Lost;
      failed_ = true;
      return SourceStep::Failed;
    }
    switch (type) {
      case 'M':
      case 'C':
        takeMessage(type, text, number);
        break;
      case 'Z':
        pageDamaged_ = true;
        break;
      case 'L':
        *why = text;
        return SourceStep::Lost;
      case 'P': {
        PageHeader ph{};
        if (text.size() < sizeof ph) {
          stopChild();
          *why = "the PDF renderer sent what it never sends";
          return SourceStep::Lost;
        }
        std::memcpy(&ph, text.data(), sizeof ph);
        *page = SourcePage();
        page->width = ph.width;
        page->rows = ph.rows;
        page->xDpi = ph.xDpi;
        page->yDpi = ph.yDpi;
        page->form = text.substr(sizeof ph);
        width_ = ph.width;
        pageRows_ = ph.rows;
        rowsLeft_ = ph.rows;
        return SourceStep::Page;
      }
      default:
        stopChild();
        *why = "the PDF renderer sent what it never sends";
        return SourceStep::Lost;
    }
  }
}

bool PdfSource::readRow(uint8_t* row, std::string* why) {
  if (rowsLeft_ == 0) {
    *why = "no more rows on the page";
    return false;
  }
  if (limits_.inProcess) {
    std::memcpy(row, current_.pixels + current_.stride * rowAt_, width_);
    ++rowAt_;
    --rowsLeft_;
    return true;
  }
  if (child_ < 0 || !take(row, width_)) {
    rowsLeft_ = 0;
    *why = child_ < 0 ? "the PDF renderer was lost" : childDeath();
    return false;
  }
  --rowsLeft_;
  return true;
}
