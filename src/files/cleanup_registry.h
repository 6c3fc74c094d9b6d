// The file to remove when the process ends before that file is done with:
// the output's temporary file beside its target, from its creation to its
// rename or removal. Whatever ends the run (a return from main, exit, a
// catchable signal, a crash) removes it; only SIGKILL and a crash of the
// kernel or the machine can leave it, and only when it has a name.
//
// The file is in one of four states:
//
//   Inactive  No file: nothing to remove. The state before creation, after
//             the rename and after removal.
//   Unnamed   The file exists without a name (O_TMPFILE), its descriptor is
//             open, and closing it removes it.
//   Open      The file exists under its hidden name and its descriptor is
//             open (or, named at the close, it is about to be closed).
//   Closed    The file exists under its hidden name, and has been synced and
//             closed (or the close failed: the descriptor is gone either
//             way). Only a rename or a removal may follow.
//
// Transitions, each made with the cleanup signals blocked, so that the
// handler finds either the state before or the state after, never one in
// between:
//
//   Inactive -> Unnamed       createTempFile: openat(O_TMPFILE)
//   Inactive -> Open          createTempFile: openat(O_CREAT | O_EXCL), where
//                             the file system has no unnamed files
//   Unnamed  -> Open          closeTempFile: fsync, linkat to a hidden name
//   Open     -> Closed        closeTempFile: fsync, close
//   Closed   -> Inactive      renameTempFile: the hidden name becomes the target
//   Unnamed, Open or Closed -> Inactive  removeTempFile: close if open,
//                             unlinkat if named
//
// One file at a time: a run has one output.
#ifndef FINEFAX_CLEANUP_REGISTRY_H
#define FINEFAX_CLEANUP_REGISTRY_H

#include <signal.h>
#include <sys/types.h>

#include <string>

#include "refusal.h"

enum class TempState { Inactive, Unnamed, Open, Closed };

// A step of writing a file, named in the message when it fails.
enum class FileStep { Open, Write, Truncate, Fsync, Link, Close, Rename };

// The step's name as the messages give it: "write", "fsync", ...
const char* stepName(FileStep step);

// Blocks the signals whose handler removes the file (every catchable one
// that ends a process) for as long as it lives, and restores the mask it
// found. Any change the handler must see whole is made inside one.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked();
  ~CleanupSignalsBlocked();
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Inactive -> Unnamed, or -> Open where the file system has no unnamed
// files (or /proc, through which one is named, is missing). The file is
// made in the folder `folderFd` (O_PATH, kept open by the caller for as
// long as the file exists) with `mode`, as open(2) applies the umask to it;
// its hidden name, when it has one, is `stem` and six random letters.
// Installs the handlers first (once a process): the atexit handler, and a
// handler for every catchable signal that ends a process (unless ignored
// from the start, as a shell does for a background job), which removes the
// file and then hands the signal on to the action it had before, so the
// process ends as it would have. Returns the descriptor, or -1 with errno
// set and nothing left.
int createTempFile(int folderFd, const std::string& stem, mode_t mode);

// Unnamed or Open -> Closed: synced, named when unnamed, closed. When that
// fails, returns a System refusal naming the step and the system's reason
// ("fsync: No space left on device"); the file is then Closed when it has a
// name, still Unnamed when naming it failed.
Refusal closeTempFile();

// Closed -> Inactive: the hidden name becomes `target` in the same folder.
// Returns false with errno set, the file still Closed, when renameat fails.
bool renameTempFile(const char* target);

// Any state -> Inactive: the descriptor closed if open, the name removed if
// it has one. Says nothing.
void removeTempFile();

TempState tempFileState();

// The descriptor in the Unnamed and Open states, else -1.
int tempFileDescriptor();

// The hidden name in the Open and Closed states (in the folder given to
// createTempFile).
const char* tempFileName();

#endif  // FINEFAX_CLEANUP_REGISTRY_H
