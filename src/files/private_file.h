// What the input and the output sides share when a file cannot be used where
// it is: the names that mean one of the caller's descriptors, private
// temporary files that no run leaves behind, and byte copies between
// descriptors that say why they stopped.
#ifndef FINEFAX_PRIVATE_FILE_H
#define FINEFAX_PRIVATE_FILE_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The descriptor a name means: /dev/stdin 0, /dev/stdout 1, /dev/stderr 2,
// /dev/fd/N and /proc/self/fd/N N, and any other path that leads into this
// process's own descriptor folder (/proc/thread-self/fd/N, /proc/<pid>/fd/N,
// /dev/fd/./N, a link to one of them); -1 for any other name. Such a name is
// taken as the descriptor itself (dup), never reopened by its text: reopening
// fails on a socket, drops O_APPEND, and on a file that has no name creates
// a new one named after the link's text.
int descriptorNamed(const std::string& name);

// Standard input, output or error was closed when the process started (and
// now holds /dev/null, so that the tool's own files cannot take its number):
// a name of it means no descriptor of the caller's.
void noteClosedAtStart(int fd);

// dup(2) of the caller's descriptor `fd`, close-on-exec; -1 with errno set
// (EBADF for one closed at start).
int dupCallerDescriptor(int fd);

// Whether the caller handed the process a descriptor numbered `fd`; false
// with errno set (EBADF) when not. Meaningful before the tool opens files of
// its own, which could take a free number.
bool isCallerDescriptor(int fd);

// Whether the status `a` and `b` are of one file that reading and writing
// at once would destroy or deadlock: the same block device (by device
// number, whatever node names it), or the same file, FIFO or pipe. A
// character device or a socket is two streams, not a file: /dev/null in and
// out, or a connection as both standard input and output, is no conflict.
bool sameFile(const struct stat& a, const struct stat& b);

// The folder private temporary files are made in: $TMPDIR, or /tmp when it
// is unset or empty.
std::string privateFolder();

// Opens a new, empty file for reading and writing in `folder` that no other
// process can reach by name and that disappears when its last descriptor is
// closed, however the process ends (SIGKILL included). Where the file system
// allows, it is made unnamed (O_TMPFILE); otherwise (or with `unnamed`
// false) it is created under a random name and removed at once, with every
// catchable signal blocked in between, so that no exit path can leave it.
// Returns the descriptor (close-on-exec), or -1 with errno set.
int openPrivateFile(const std::string& folder, bool unnamed = true);

// Six letters or digits for a new file name; O_EXCL, not the letters, makes
// a name safe.
std::string randomSuffix();

// Writes the `size` bytes of `from`, read from offset 0 (its own offset is
// not used), to `to` at the current offset of `to` (so a descriptor opened
// with O_APPEND appends). Writes are retried after EINTR and short writes.
// Returns false with errno set when a read or write fails, or with EIO when
// `from` holds fewer bytes; *copied gets the bytes written either way.
bool copyBytes(int from, int to, uint64_t size, uint64_t* copied);

// The size of the file `fd` is open on; 0 when fstat fails.
uint64_t fileSizeOf(int fd);

// Waits (poll(2)) until a non-blocking descriptor the caller handed on is
// ready for `events` (POLLIN, POLLOUT): a descriptor's O_NONBLOCK belongs to
// the caller's open file, and cannot be cleared without changing it for
// every other process that shares it. Returns false with errno set when
// poll fails.
bool waitUntilReady(int fd, short events);

// write(2) until all `n` bytes are written, waiting on a non-blocking
// descriptor that is full. Returns false with errno set
// (EIO for a write that wrote nothing without saying why); *written, when
// given, gets the bytes written either way.
bool writeAll(int fd, const void* data, size_t n, size_t* written = nullptr);

#endif  // FINEFAX_PRIVATE_FILE_H
