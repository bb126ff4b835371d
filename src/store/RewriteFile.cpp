#include "store/RewriteFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "foundation/Messages.h"

namespace kvq {

namespace {

// Closes a descriptor at the end of a scope.
class TFdGuard {
 public:
  explicit TFdGuard(int fd) : fd_(fd) {}
  ~TFdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFdGuard(const TFdGuard&) = delete;
  TFdGuard& operator=(const TFdGuard&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// True when `path` itself (not what a link points at) is the file open as `fd`.
bool NamesFileOf(const std::string& path, int fd) {
  struct stat named {}, held {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

// Locks a file this process has just made. Only a sweep (RemoveStaleRewrite)
// can hold it, and only for a moment; a sweep whose process was suspended
// part way must not stall the rewrite, so the wait ends after a second. True
// when locked, and when the file system has no locks: then no sweep can lock
// the file either, and none removes it.
bool LockNewFile(int fd) {
  for (int waited = 0; waited < 1000; ++waited) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

std::string RewritePathOf(const std::string& target) { return target + ".kvq-rewrite"; }

bool RemoveStaleRewrite(const std::string& rewritePath) {
  struct stat named {};
  if (::lstat(rewritePath.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
  // Opened for writing where we may: over NFS an exclusive flock needs it.
  // O_NONBLOCK so that a pipe put in the file's place meanwhile cannot make
  // the open wait for a writer; O_NOFOLLOW so that a link is never followed.
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int raw = ::open(rewritePath.c_str(), O_RDWR | flags);
  if (raw < 0 && (errno == EACCES || errno == EROFS)) raw = ::open(rewritePath.c_str(), O_RDONLY | flags);
  const TFdGuard fd(raw);
  if (fd.Get() < 0) return false;
  struct stat held {};
  if (::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode)) return false;
  // Held by a rewrite at work (in any process), or no locks on this file
  // system: either way not ours to remove.
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
  // The rewrite we met may have finished between our lstat and our open and
  // renamed its file over the data file; the name then is gone or leads to
  // a newer rewrite's file.
  if (!NamesFileOf(rewritePath, fd.Get())) return false;
  return ::unlink(rewritePath.c_str()) == 0;  // the lock goes with the descriptor, after the name
}

TRewriteFile::~TRewriteFile() { Discard(); }

bool TRewriteFile::Create(const std::string& target, unsigned mode) {
  Discard();
  target_ = target;
  path_ = RewritePathOf(target);
  // A round repeats only after a stale file was removed, or when a sweep in
  // another process took our new file for a stale one.
  for (int round = 0; round < 4; ++round) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
      if (errno != EEXIST) return false;
      if (RemoveStaleRewrite(path_)) continue;
      ShowError("Unable to rewrite " + target_ + ": another rewrite holds " + path_ + ", or it is not a regular file");
      return false;
    }
    // A sweep that opened the file before we locked it may have removed it;
    // one that holds it still has taken it for stale, so we give it up.
    const bool locked = LockNewFile(fd);
    if (locked && NamesFileOf(path_, fd)) {
      fd_ = fd;
      return true;
    }
    if (!locked && NamesFileOf(path_, fd)) ::unlink(path_.c_str());
    ::close(fd);
  }
  return false;
}

bool TRewriteFile::Commit() {
  if (fd_ < 0 || std::rename(path_.c_str(), target_.c_str()) != 0) return false;
  ::close(fd_);  // the lock guarded a name that is gone now
  fd_ = -1;
  SyncFolderOf(target_);
  return true;
}

void TRewriteFile::Discard() {
  if (fd_ < 0) return;
  // Removed while still locked, and only when the name still is ours.
  if (NamesFileOf(path_, fd_)) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace kvq
