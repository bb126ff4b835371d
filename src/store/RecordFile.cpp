#include "store/RecordFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kvq {

namespace {

bool NoAttributes(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

// How a note tells the first bytes of its append: 32 at most, in hex.
constexpr std::size_t kNotedBytes = 32;

std::string Hex(const char* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

TRecordFile::~TRecordFile() { Close(); }

std::string TRecordFile::NoteName(const std::string& path, std::uint64_t device, std::uint64_t inode) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".kvq-append";
  if (name.size() <= NAME_MAX) return folder + name;
  return folder + ".kvq-append-" + std::to_string(device) + "-" + std::to_string(inode);
}

bool TRecordFile::Open(const std::string& path) {
  Close();
  error_.clear();
  noteTrouble_.clear();
  created_ = appended_ = false;
  attributes_ = true;
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ >= 0)
    created_ = true;
  else if (errno == EEXIST)
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);  // (a link to a file not made yet)
  if (fd_ < 0) return Fail(errno);
  struct stat st {};
  regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  // the same file for reading what an append stopped part way left
  if (regular_) {
    readFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat same {};
    if (readFd_ >= 0 && (::fstat(readFd_, &same) != 0 || same.st_dev != st.st_dev || same.st_ino != st.st_ino)) {
      ::close(readFd_);
      readFd_ = -1;
    }
  }
  // the note beside the file as it is named behind its links, so that
  // every name of it finds the same one
  char real[PATH_MAX];
  notePath_ = NoteName(::realpath(path.c_str(), real) ? std::string(real) : path, st.st_dev, st.st_ino);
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

bool TRecordFile::ReadNote(std::string& text) {
  char note[256];
  if (attributes_) {
    const ssize_t n = ::fgetxattr(fd_, kNoteName, note, sizeof note - 1);
    if (n >= 0) {
      text.assign(note, static_cast<std::size_t>(n));
      return true;
    }
    if (!NoAttributes(errno)) return false;
    attributes_ = false;
  }
  const int fd = ::open(notePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, note, sizeof note - 1);
  ::close(fd);
  if (n < 0) return false;
  text.assign(note, static_cast<std::size_t>(n));
  return true;
}

bool TRecordFile::WriteNote(const std::string& text) {
  if (attributes_) {
    if (::fsetxattr(fd_, kNoteName, text.data(), text.size(), 0) == 0) return true;
    if (!NoAttributes(errno)) {
      noteTrouble_ = std::strerror(errno);
      return false;
    }
    attributes_ = false;
  }
  const int fd = ::open(notePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    noteTrouble_ = std::strerror(errno);
    return false;
  }
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (!written) noteTrouble_ = std::strerror(errno ? errno : EIO);
  ::close(fd);
  if (!written) ::unlink(notePath_.c_str());
  return written;
}

void TRecordFile::RemoveNote() {
  if (attributes_)
    ::fremovexattr(fd_, kNoteName);
  else
    ::unlink(notePath_.c_str());
}

void TRecordFile::MendTail() {
  std::string note;
  if (!ReadNote(note)) return;
  std::uint64_t record = 0, begin = 0, end = 0, device = 0, inode = 0;
  char first[2 * kNotedBytes + 1] = {};
  struct stat st {};
  if (std::sscanf(note.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %64[0-9a-f]", &record,
                  &begin, &end, &device, &inode, first) == 6 &&
      record > 0 && ::fstat(fd_, &st) == 0 && st.st_dev == device && st.st_ino == inode) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // An append that stopped part way: the file ends inside it, off a
    // record, and holds the bytes it began with there (not a file written
    // over since, nor another one put at its name).
    if (size > begin && size < end && (size - begin) % record != 0) {
      const std::size_t length = std::min<std::size_t>(std::strlen(first) / 2, static_cast<std::size_t>(size - begin));
      char there[kNotedBytes];
      if (readFd_ >= 0 && ::pread(readFd_, there, length, static_cast<off_t>(begin)) == static_cast<ssize_t>(length) &&
          Hex(there, length) == std::string(first, 2 * length))
        (void)::ftruncate(fd_, static_cast<off_t>(begin + (size - begin) / record * record));
    }
  }
  RemoveNote();
}

void TRecordFile::Lock() {
  if (fd_ < 0 || !regular_ || lockDepth_++ > 0) return;
  while (::flock(fd_, LOCK_EX) != 0)
    if (errno != EINTR) break;  // a file system without locks: appends go on without
}

void TRecordFile::Unlock() {
  if (fd_ < 0 || !regular_ || lockDepth_ == 0 || --lockDepth_ > 0) return;
  // the appends of the run are whole: their note goes (once: a removal
  // costs a journal entry of some file systems)
  if (noteLeft_) RemoveNote();
  noteLeft_ = false;
  ::flock(fd_, LOCK_UN);
}

bool TRecordFile::Append(const char* data, std::size_t size, std::size_t recordSize) {
  if (fd_ < 0 || !error_.empty()) return false;
  if (size == 0) return true;
  appended_ = true;
  std::size_t done = 0;
  if (!regular_) {
    // a pipe or a device: nothing to take back or to mend
    return WriteAll(data, size, done) || Fail(errno);
  }
  THold hold(*this);
  // (the note there is this run's own, of an append that went whole)
  if (!noteLeft_) MendTail();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Fail(errno);
  const auto begin = static_cast<std::uint64_t>(st.st_size);
  bool noted = false;
  if (recordSize > 0) {
    char note[128];
    const int length = std::snprintf(note, sizeof note, "%zu %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " ",
                                     recordSize, begin, begin + static_cast<std::uint64_t>(size),
                                     static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
    noted = WriteNote(std::string(note, static_cast<std::size_t>(length)) +
                      Hex(data, std::min(size, kNotedBytes)));
    noteLeft_ = noted;
  }
  const bool written = WriteAll(data, size, done);
  const int error = errno;
  if (!written) {
    // no part of a record stays behind, unless another program wrote after it
    struct stat now {};
    if (done > 0 && ::fstat(fd_, &now) == 0 && static_cast<std::uint64_t>(now.st_size) == begin + done)
      (void)::ftruncate(fd_, static_cast<off_t>(begin));
  }
  return written || Fail(error);
}

bool TRecordFile::Close() {
  if (noteLeft_ && fd_ >= 0) RemoveNote();
  noteLeft_ = false;
  lockDepth_ = 0;  // the lock goes with the descriptor
  if (readFd_ >= 0) ::close(readFd_);
  readFd_ = -1;
  if (fd_ < 0) return error_.empty();
  const bool closed = ::close(fd_) == 0 || Fail(errno);
  fd_ = -1;
  return closed && error_.empty();
}

}  // namespace kvq
