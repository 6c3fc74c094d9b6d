#include "fax_call.h"

#include <spandsp.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kSampleRate = 8000;
// 20 ms: what a telephony front end hands over at a time.
constexpr int kBlockSamples = 160;

struct FaxFreer {
  void operator()(fax_state_t* s) const { fax_free(s); }
};
using FaxTerminal = std::unique_ptr<fax_state_t, FaxFreer>;

struct PhaseE {
  bool reached = false;
  int code = -1;
};

void onPhaseE(t30_state_t*, void* user, int completionCode) {
  PhaseE* end = static_cast<PhaseE*>(user);
  end->reached = true;
  end->code = completionCode;
}

// spandsp's message handler has no user pointer: the log of the call under
// way goes here. Calls run one at a time.
std::string* callLog = nullptr;

void onLogMessage(int, const char* text) {
  if (callLog != nullptr) callLog->append(text);
}

FaxTerminal makeTerminal(bool calling, bool ecm, const char* tag, PhaseE* end) {
  FaxTerminal terminal(fax_init(nullptr, calling));
  if (!terminal) return terminal;
  // Silence, not nothing, while a side has nothing to say: the line always
  // carries a full block.
  fax_set_transmit_on_idle(terminal.get(), 1);
  t30_state_t* t30 = fax_get_t30_state(terminal.get());
  // spandsp's own default is an A4-only machine, which refuses B4 and A3
  // pages; the tool writes all three fax widths.
  t30_set_supported_image_sizes(t30, T30_SUPPORT_215MM_WIDTH | T30_SUPPORT_255MM_WIDTH | T30_SUPPORT_303MM_WIDTH |
                                         T30_SUPPORT_UNLIMITED_LENGTH | T30_SUPPORT_A4_LENGTH |
                                         T30_SUPPORT_B4_LENGTH | T30_SUPPORT_US_LETTER_LENGTH |
                                         T30_SUPPORT_US_LEGAL_LENGTH);
  t30_set_supported_resolutions(t30, T30_SUPPORT_STANDARD_RESOLUTION | T30_SUPPORT_FINE_RESOLUTION |
                                         T30_SUPPORT_SUPERFINE_RESOLUTION | T30_SUPPORT_R8_RESOLUTION);
  t30_set_supported_modems(t30, T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
  t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION |
                                          T30_SUPPORT_T6_COMPRESSION);
  t30_set_ecm_capability(t30, ecm);
  t30_set_phase_e_handler(t30, onPhaseE, end);
  logging_state_t* log = t30_get_logging_state(t30);
  span_log_set_level(log, SPAN_LOG_SHOW_TAG | SPAN_LOG_SHOW_SEVERITY | SPAN_LOG_FLOW);
  span_log_set_tag(log, tag);
  span_log_set_message_handler(log, onLogMessage);
  return terminal;
}

// One block from `from` to `to`. The line gives the receiving side exactly
// what the sending side put on it, padded with silence.
void carry(fax_state_t* from, fax_state_t* to) {
  int16_t samples[kBlockSamples];
  const int made = std::max(0, fax_tx(from, samples, kBlockSamples));
  std::fill(samples + made, samples + kBlockSamples, int16_t{0});
  fax_rx(to, samples, kBlockSamples);
}

}  // namespace

CallResult faxCall(const std::string& sendPath, const std::string& receivePath, bool ecm) {
  CallResult result;
  callLog = &result.log;
  PhaseE senderEnd, receiverEnd;
  {
    FaxTerminal sender = makeTerminal(true, ecm, "sender", &senderEnd);
    FaxTerminal receiver = makeTerminal(false, ecm, "receiver", &receiverEnd);
    if (!sender || !receiver) {
      callLog = nullptr;
      result.log += "fax_init failed\n";
      return result;
    }
    t30_state_t* senderT30 = fax_get_t30_state(sender.get());
    t30_state_t* receiverT30 = fax_get_t30_state(receiver.get());
    t30_set_tx_file(senderT30, sendPath.c_str(), -1, -1);
    t30_set_rx_file(receiverT30, receivePath.c_str(), -1);

    const long limit = static_cast<long>(kCallLimitSeconds * kSampleRate);
    long samples = 0;
    while (!(senderEnd.reached && receiverEnd.reached) && samples < limit) {
      carry(sender.get(), receiver.get());
      carry(receiver.get(), sender.get());
      samples += kBlockSamples;
    }
    result.lineSeconds = static_cast<double>(samples) / kSampleRate;

    t30_stats_t stats;
    t30_get_transfer_statistics(senderT30, &stats);
    result.pagesSent = stats.pages_tx;
    result.senderEcm = stats.error_correcting_mode != 0;
    t30_get_transfer_statistics(receiverT30, &stats);
    result.pagesReceived = stats.pages_rx;
    result.receiverEcm = stats.error_correcting_mode != 0;
    // Freeing the terminals closes the received file.
  }
  callLog = nullptr;
  result.ended = senderEnd.reached && receiverEnd.reached;
  result.senderCode = senderEnd.code;
  result.receiverCode = receiverEnd.code;
  return result;
}

std::string completionText(int code) {
  return std::to_string(code) + " (" + (code < 0 ? "no phase E" : t30_completion_code_to_str(code)) + ")";
}
