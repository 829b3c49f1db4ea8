// The platform layer for files: exclusive opening, block reads and writes at
// a file offset, and closing, mapped to I/O statuses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/io_status.h"

namespace irr {

enum class OpenMode { kOld, kNew };

// Opens name for reading and writing without sharing.  kOld: the file must
// exist; kNew: it must not, and is created empty.  On success *fd is set.
IoStatus platform_open(const char* name, OpenMode mode, int* fd);

// Opens name for reading only, sharing allowed (the message catalogue).
// Returns -1 when it cannot be opened or is not a regular file.
int platform_open_shared_read(const char* name);

// Reads up to size bytes at offset, as many as the file has there.
// Returns the count, or -1 on a read error.
long platform_read_at(int fd, unsigned char* buffer, std::size_t size, std::int64_t offset);

// Writes size bytes at offset: kOk, kPositioningFailure or kWriteFailure
// (a refused or short write).
IoStatus platform_write_at(int fd, const unsigned char* buffer, std::size_t size, std::int64_t offset);

// Closes fd: kOk or kCloseFailure.
IoStatus platform_close(int fd);

}  // namespace irr
