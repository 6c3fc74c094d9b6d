// A fax call simulated in-process: two spandsp terminals, the caller sending
// a TIFF file and the answerer receiving into another, joined by a silent,
// noiseless line that carries their audio samples both ways in lockstep. It
// is how the tests learn whether a fax stack accepts the tool's page
// description and carries every row across intact.
#ifndef FINEFAX_FAX_CALL_H
#define FINEFAX_FAX_CALL_H

#include <string>

struct CallResult {
  bool ended = false;        // both terminals reached phase E within the time allowed
  int senderCode = -1;       // phase E completion code (T30_ERR_...); -1: phase E never came
  int receiverCode = -1;
  int pagesSent = 0;         // as each terminal counts them
  int pagesReceived = 0;
  bool senderEcm = false;    // error correction mode in use at the end, per terminal
  bool receiverEcm = false;
  double lineSeconds = 0;    // simulated time on the line, until both ended or time ran out
  std::string log;           // both terminals' T.30 log, for a failure message
};

// Both terminals are Group 3 machines with an A3 paper path: 1728, 2048 and
// 2432 pixels across at 204 dpi (R8), normal, fine and superfine lines, any
// page length, V.27ter, V.29 and V.17, 1-D and 2-D coding (and T.6 under
// error correction). `ecm` offers error correction mode on both sides.
constexpr double kCallLimitSeconds = 300;  // of line time: a hang guard, not a deadline

// Sends every page of `sendPath` to a file at `receivePath`.
CallResult faxCall(const std::string& sendPath, const std::string& receivePath, bool ecm);

// The text spandsp gives a phase E completion code, with the code.
std::string completionText(int code);

#endif  // FINEFAX_FAX_CALL_H
