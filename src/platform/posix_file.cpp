#include "platform/posix_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace irr {

namespace {

IoStatus status_of_open_error(int err, OpenMode mode) {
  switch (err) {
    case ENOENT:
      // For a new file a missing name means a missing directory.
      return mode == OpenMode::kOld ? kFileNotFound : kCannotOpen;
    case EEXIST:
      return mode == OpenMode::kNew ? kFileExists : kCannotOpen;
    case EMFILE:
    case ENFILE:
      return kNoFileIdentifiers;
    case EWOULDBLOCK:
      return kFileInUse;
    default:
      return kCannotOpen;
  }
}

}  // namespace

IoStatus platform_open(const char* name, OpenMode mode, int* fd) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO; only regular
  // files are accepted below.
  int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (mode == OpenMode::kNew) flags |= O_CREAT | O_EXCL;
  const int f = ::open(name, flags, 0666);
  if (f < 0) return status_of_open_error(errno, mode);

  struct stat st;
  // Refuse anything but a regular file, and an existing file without any
  // write bit: it is read-only even for a user whom permission bits do not
  // stop.  (A file this open created is writable through it whatever the
  // umask made of its mode.)
  const bool stat_ok = ::fstat(f, &st) == 0;
  if (!stat_ok || !S_ISREG(st.st_mode) || (mode == OpenMode::kOld && (st.st_mode & 0222) == 0)) {
    ::close(f);
    return kCannotOpen;
  }
  // Without sharing: an exclusive lock, refused at once when another
  // process holds one.
  if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(f);
    return err == EWOULDBLOCK ? kFileInUse : kCannotOpen;
  }
  const int fl = ::fcntl(f, F_GETFL);
  if (fl != -1) ::fcntl(f, F_SETFL, fl & ~O_NONBLOCK);
  *fd = f;
  return kOk;
}

int platform_open_shared_read(const char* name) {
  const int f = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (f < 0) return -1;
  struct stat st;
  if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(f);
    return -1;
  }
  return f;
}

long platform_read_at(int fd, unsigned char* buffer, std::size_t size, std::int64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

// One pwrite: the positioning and the write in one system call (a file
// that cannot be positioned, ESPIPE, is the positioning's failure, as
// lseek's would be).
IoStatus platform_write_at(int fd, const unsigned char* buffer, std::size_t size, std::int64_t offset) {
  ssize_t n;
  do {
    n = ::pwrite(fd, buffer, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == ESPIPE) return kPositioningFailure;
  if (n < 0 || static_cast<std::size_t>(n) != size) return kWriteFailure;
  return kOk;
}

IoStatus platform_close(int fd) { return ::close(fd) == 0 ? kOk : kCloseFailure; }

}  // namespace irr
