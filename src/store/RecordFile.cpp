#include "store/RecordFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace kvq {

namespace {

// Holds a file's lock for a scope; where the file system has no locks,
// nothing.
class TFileLock {
 public:
  explicit TFileLock(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0)
      if (errno != EINTR) {
        fd_ = -1;
        break;
      }
  }
  ~TFileLock() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
  }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

 private:
  int fd_;
};

}  // namespace

TRecordFile::~TRecordFile() { Close(); }

bool TRecordFile::Open(const std::string& path) {
  Close();
  error_.clear();
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return Fail(errno);
  struct stat st {};
  regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  return true;
}

bool TRecordFile::Identity(std::uint64_t& device, std::uint64_t& inode) const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

bool TRecordFile::Fail(int error) {
  if (error_.empty()) error_ = std::strerror(error ? error : EIO);
  return false;
}

bool TRecordFile::WriteAll(const char* data, std::size_t size, std::size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void TRecordFile::MendTail() {
  char note[96];
  const ssize_t n = ::fgetxattr(fd_, kNoteName, note, sizeof note - 1);
  if (n < 0) {
    if (errno == ENOTSUP) notes_ = false;
    return;
  }
  note[n] = '\0';
  std::uint64_t record = 0, begin = 0, end = 0;
  struct stat st {};
  if (std::sscanf(note, "%" SCNu64 " %" SCNu64 " %" SCNu64, &record, &begin, &end) == 3 && record > 0 &&
      ::fstat(fd_, &st) == 0) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // an append that stopped part way: the file ends inside it, off a record
    if (size > begin && size < end && (size - begin) % record != 0)
      (void)::ftruncate(fd_, static_cast<off_t>(begin + (size - begin) / record * record));
  }
  ::fremovexattr(fd_, kNoteName);
}

bool TRecordFile::Append(const char* data, std::size_t size, std::size_t recordSize) {
  if (fd_ < 0 || !error_.empty()) return false;
  if (size == 0) return true;
  std::size_t done = 0;
  if (!regular_) {
    // a pipe or a device: nothing to take back or to mend
    return WriteAll(data, size, done) || Fail(errno);
  }
  TFileLock lock(fd_);
  if (notes_) MendTail();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Fail(errno);
  const auto begin = static_cast<std::uint64_t>(st.st_size);
  bool noted = false;
  if (notes_ && recordSize > 0) {
    char note[96];
    const int length = std::snprintf(note, sizeof note, "%zu %" PRIu64 " %" PRIu64, recordSize, begin,
                                     begin + static_cast<std::uint64_t>(size));
    noted = ::fsetxattr(fd_, kNoteName, note, static_cast<std::size_t>(length), 0) == 0;
    if (!noted && (errno == ENOTSUP || errno == EPERM)) notes_ = false;
  }
  const bool written = WriteAll(data, size, done);
  const int error = errno;
  if (!written) {
    // no part of a record stays behind, unless another program wrote after it
    struct stat now {};
    if (done > 0 && ::fstat(fd_, &now) == 0 && static_cast<std::uint64_t>(now.st_size) == begin + done)
      (void)::ftruncate(fd_, static_cast<off_t>(begin));
  }
  if (noted) ::fremovexattr(fd_, kNoteName);
  return written || Fail(error);
}

bool TRecordFile::Close() {
  if (fd_ < 0) return error_.empty();
  const bool closed = ::close(fd_) == 0 || Fail(errno);
  fd_ = -1;
  return closed && error_.empty();
}

}  // namespace kvq
