#include "store/RewriteFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "foundation/Messages.h"
#include "foundation/OutputFile.h"

namespace kvq {

std::string RewritePathOf(const std::string& target) { return target + ".kvq-rewrite"; }

bool RemoveStaleRewrite(const std::string& rewritePath) { return RemoveUnheldFile(rewritePath); }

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
