// What the input and the output sides share when a file cannot be used where
// it is: the names that mean one of the caller's descriptors, private
// temporary files that no run leaves behind, and byte copies between
// descriptors that say why they stopped.
#ifndef FINEFAX_PRIVATE_FILE_H
#define FINEFAX_PRIVATE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

// The descriptor a name means: /dev/stdin 0, /dev/stdout 1, /dev/stderr 2,
// /dev/fd/N and /proc/self/fd/N N; -1 for any other name. Such a name is
// taken as the descriptor itself (dup), never reopened by its text: reopening
// fails on a socket, drops O_APPEND, and on a file that has no name creates
// a new one named after the link's text.
int descriptorNamed(const std::string& name);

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

// write(2) until all `n` bytes are written. Returns false with errno set
// (EIO for a write that wrote nothing without saying why); *written, when
// given, gets the bytes written either way.
bool writeAll(int fd, const void* data, size_t n, size_t* written = nullptr);

#endif  // FINEFAX_PRIVATE_FILE_H
