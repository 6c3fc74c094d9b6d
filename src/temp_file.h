// How the output reaches its path: through a hidden temporary file beside
// it that is renamed over the path once it is complete, so that the path
// holds, at every instant, what it held before the run or the whole new
// file. A run has one output, so the unit keeps one temporary file at a time.
//
// main calls openOutputFile, hands the descriptor to libtiff, and ends with
// commitOutputFile or discardOutputFile. The page loop and the page reader
// know nothing of this: they write to the TIFF handle they are given.
#ifndef FINEFAX_TEMP_FILE_H
#define FINEFAX_TEMP_FILE_H

// Opens what the run writes `path` through and returns a descriptor of its
// own for libtiff (TIFFClose closes it). Returns -1, after reporting, when
// nothing can be opened; nothing is then left on disk.
//
// Usually that is a new hidden file in the folder of the file `path` names
// (after following symbolic links, so a link stays a link), created with
// 0666 less the umask, or with the mode, owner and group of the file it is
// to replace; it is removed by SIGTERM, SIGHUP, SIGINT and the other
// catchable signals that end a process (unless ignored from the start),
// which then end the process as they would have. SIGPIPE and SIGXFSZ are
// ignored from here on: a broken pipe on standard error and a file size limit
// are write errors, not the end of the run.
//
// `path` itself is written in place, truncated, as tools always did, when it
// names something that is not a regular file (a device such as /dev/null), or
// when no file can be created in its folder but `path` itself is writable:
// see outputInPlace. An existing regular file the process may not write is
// refused, as opening it would be. `inputFd` is the open input: a `path`
// that names its file, by any name or link, is refused ("is the input file")
// before anything is opened for writing, and is looked for again before the
// rename.
//
// SIGXFSZ is ignored from here on: a file size limit fails a write, which
// the run reports, instead of killing the process halfway through a file.
int openOutputFile(const char* path, int inputFd);

// True when openOutputFile opened the output path itself: whatever the run
// does from then on, the path has changed.
bool outputInPlace();

enum class CommitResult {
  Replaced,    // the path holds the new file
  Unsynced,    // the path holds the new file, but the rename may not survive
               // a crash: its folder could not be synced (reported)
  NotWritten,  // a sync, close or rename failed (reported); the temporary
               // file is removed and the path is as it was
  IsInput,     // the path names the input now (reported); nothing changed
};

// Completes the temporary file and makes it the output: fsync, close, the
// check that the path is not the input, rename over the file the path names,
// fsync of the folder. Call after libtiff has closed its descriptor. In place
// there is nothing to do: Replaced.
CommitResult commitOutputFile();

// Removes the temporary file, so the path stays as it was. Says nothing; in
// place there is nothing to undo.
void discardOutputFile();

#endif  // FINEFAX_TEMP_FILE_H
