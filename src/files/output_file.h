// How the output reaches its path. A TIFF is written by seeking, and libtiff
// reads back what it wrote, so the pages always go into a seekable
// temporary file first. What becomes of that file depends on the output:
//
//   a path to a regular file, or to no file yet: a hidden file beside it,
//     renamed over the path once complete, so that the path holds, at every
//     instant, what it held before the run or the whole new file;
//   a target that cannot be replaced by rename (a bind-mounted file, another
//     user's file in a sticky folder, a writable file in a folder where no
//     file can be created): the complete file's bytes are copied into it in
//     place, over its old contents;
//   "-", /dev/stdout, /dev/fd/N and the like (the caller's descriptor, taken
//     with dup), a pipe, a FIFO, a socket or a device: a private temporary
//     file whose bytes are written to the descriptor, from its current
//     offset, once complete.
//
// A run has one output, so the unit keeps one temporary file at a time.
// main calls prepareOutput before it reads anything, openOutput once the
// input is open, and ends with commitOutputFile or discardOutputFile. The page
// loop and the page reader know nothing of this: they write to the TIFF
// handle they are given.
#ifndef FINEFAX_OUTPUT_FILE_H
#define FINEFAX_OUTPUT_FILE_H

#include <sys/stat.h>

#include <tiffio.h>

#include "refusal.h"

// Looks at what `path` names before anything is read. Descriptor names and
// "-" are taken with dup; a path that names something other than a regular
// file or a folder (a FIFO, a device) is opened for writing (a FIFO waits
// for its reader here, as any writer does). A terminal is refused: a TIFF
// is no text. Returns false after reporting when the output cannot be
// opened (exit status 254).
//
// SIGPIPE and SIGXFSZ are ignored from here on: a reader that goes away and
// a file size limit fail a write, which the run reports, instead of killing
// the process halfway through a file.
bool prepareOutput(const char* path);

// Opens the temporary file the pages are written to and returns libtiff's
// handle on it (TIFFClose leaves the file to this unit); nullptr, after
// reporting, when nothing can be opened, and nothing is then left on disk.
// `input` is the status of what the input operand names: an output that is
// its file, by any name or link (as sameFile tells: files/private_file.h), is
// refused before anything is opened for writing, and is looked for again
// before the rename.
//
// Beside the target, the hidden file is made through a descriptor of the
// target's folder (after following symbolic links, so a link stays a link),
// so that a folder moved or renamed during the run, or a path near PATH_MAX,
// changes nothing. It is created with 0666 less the umask, or with the mode,
// owner and group of the file it is to replace. Where the file system
// allows it has no name until commitOutputFile, so nothing can be left of
// it; otherwise it is named from the start and removed by every catchable
// signal that ends a process (files/cleanup_registry.h). An existing regular
// file the process may not write is refused, as opening it would be.
TIFF* openOutput(const struct stat& input);

// Writes `total` as the second value of every page's PageNumber in the
// complete temporary file (numberTiffPages, files/tiff_client_io.h), after
// libtiff has closed its handle and before commitOutputFile. Returns why,
// when that fails; the caller then discards the file.
Refusal numberPages(uint32_t total);

enum class CommitResult {
  Written,     // the output holds the new file
  Unsynced,    // the path holds the new file, but the rename may not survive
               // a crash: its folder could not be synced (reported)
  Incomplete,  // copying the complete file into its target failed partway:
               // the target has changed and is incomplete (reported)
  NotWritten,  // a sync, close or rename failed (reported); the temporary
               // file is removed and the output is as it was
  IsInput,     // the path names the input now (reported); nothing changed
};

// Completes the temporary file and makes it the output: beside the target,
// fsync, close, the check that the path is not the input, rename over the
// file the path names, fsync of the folder, or the copy in place when the
// rename is refused with EBUSY or EPERM; elsewhere, the copy into the
// target. Call after libtiff has closed its handle.
CommitResult commitOutputFile();

// Removes the temporary file, so the output stays as it was: nothing has
// been written to it. Says nothing.
void discardOutputFile();

// Says that the output was not written and is as it was, with the system's
// reason when a write to the temporary file failed.
void reportOutputNotWritten();

#endif  // FINEFAX_OUTPUT_FILE_H
