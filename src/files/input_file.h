// The input side: what the input operand names, made something its reader
// can read by seeking. A regular file is read where it is; a pipe, a FIFO, a
// socket or a device is first copied into a private temporary file.
#ifndef FINEFAX_INPUT_FILE_H
#define FINEFAX_INPUT_FILE_H

#include <sys/stat.h>

#include <cstdint>
#include <string>

// The most copied from an input that cannot be read in place: four times
// libtiff's own limit for a classic TIFF would be absurd, and a fax of 1000
// pages is some tens of megabytes.
constexpr uint64_t kMaxInputCopyBytes = uint64_t{2} << 30;

// Opens the input operand `name` ("-" is standard input; /dev/stdin,
// /dev/fd/N and the like are the caller's descriptors, taken with dup).
// Returns a descriptor (close-on-exec) of a seekable file that holds the
// input from its offset 0: the file itself when it is a regular file (or a
// block device) read from its start, otherwise a private copy of what can be
// read from it (see copyInput). A terminal is refused. Returns -1 after
// saying why on standard error. *identity gets the status of what the operand names, not of a
// copy: the output is compared with it.
int openInputFile(const char* name, struct stat* identity);

// Copies what can be read from `fd` into a new private temporary file in
// privateFolder(), at most `limit` bytes, and returns the copy's descriptor
// at offset 0. When the first kSniffBytes bytes are none of the kinds read
// (TIFF, PDF, JPEG, PNG: sniffInput) the copy stops there, so that an
// endless device costs nothing: the input is then refused as none of them. Returns -1 after saying why (a read error, the limit,
// a temporary file that cannot be made or written), naming the input `name`.
int copyInput(int fd, const std::string& name, uint64_t limit);

#endif  // FINEFAX_INPUT_FILE_H
