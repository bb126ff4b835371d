#include "foundation/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace kvq {

namespace {

// The longest chain of symbolic links followed, as the kernel's own limit.
constexpr int kMaxLinks = 40;

// What a temporary file of this writer is called: the target's name, this
// mark and six letters. Killed runs of older versions left the fixed names
// after it, which the sweep removes as well.
constexpr char kTemporaryMark[] = ".kvq-tmp-";
constexpr const char* kOlderTemporaries[] = {".kvq-export", ".kvq-png"};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomLetters() {
  static std::atomic<unsigned> calls{0};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::mt19937_64 random(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (static_cast<std::uint64_t>(::getpid()) << 32) ^ calls.fetch_add(1));
  std::string s;
  for (int i = 0; i < 6; ++i) s += kLetters[random() % (sizeof kLetters - 1)];
  return s;
}

// The descriptor a name of the process's own open files stands for
// ("/dev/stdout", "/dev/fd/3", "/proc/self/fd/3"), else -1. Such a name
// reopened would start the file anew or fail for a pipe.
int InheritedDescriptor(const std::string& target) {
  if (target == "/dev/stdout") return 1;
  if (target == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string_view p = prefix;
    if (target.compare(0, p.size(), p) != 0 || target.size() == p.size() || target.size() > p.size() + 6) continue;
    int fd = 0;
    for (std::size_t i = p.size(); i < target.size(); ++i) {
      if (target[i] < '0' || target[i] > '9') return -1;
      fd = fd * 10 + (target[i] - '0');
    }
    return ::fcntl(fd, F_GETFD) >= 0 ? fd : -1;
  }
  return -1;
}

// The start of the names of the temporary files beside `target`: its name
// and a mark, the name cut so that the whole stays within the 255 bytes a
// file name may have.
std::string TemporaryPrefix(const std::string& target) {
  std::string name = NameOf(target);
  const std::size_t room = 255 - (sizeof kTemporaryMark - 1) - 6;
  if (name.size() > room) name.resize(room);
  return name + kTemporaryMark;
}

// Removes what killed runs left beside `target`: its temporary files that
// no live process holds.
void SweepTemporaries(const std::string& target) {
  const std::string folder = FolderOf(target), name = NameOf(target);
  const std::string prefix = TemporaryPrefix(target);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view n = entry->d_name;
    bool ours = n.size() == prefix.size() + 6 && n.substr(0, prefix.size()) == prefix;
    for (const char* older : kOlderTemporaries) ours = ours || n == name + older;
    if (ours) RemoveUnheldFile(folder + "/" + std::string(n));
  }
  ::closedir(dir);
}

}  // namespace

bool FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int links = 0; links < kMaxLinks; ++links) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string to(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
      if (n < 0) return false;
      if (static_cast<std::size_t>(n) < to.size()) {
        to.resize(static_cast<std::size_t>(n));
        break;
      }
      to.resize(to.size() * 2);
    }
    if (to.empty()) {
      errno = ENOENT;
      return false;
    }
    if (to.front() == '/') {
      target = to;
    } else {
      const std::size_t slash = target.rfind('/');
      target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + to;
    }
  }
  errno = ELOOP;
  return false;
}

bool NamesFileOf(const std::string& path, int fd) {
  struct stat named {}, held {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

bool LockNewFile(int fd) {
  for (int waited = 0; waited < 1000; ++waited) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool RemoveUnheldFile(const std::string& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
  // Opened for writing where we may: over NFS an exclusive flock needs it.
  // O_NONBLOCK so that a pipe put in the file's place meanwhile cannot make
  // the open wait for a writer; O_NOFOLLOW so that a link is never followed.
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), O_RDWR | flags);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | flags);
  if (fd < 0) return false;
  struct stat held {};
  // Held by a writer at work (in any process), or no locks on this file
  // system: either way not ours to remove. A writer that finished between
  // our lstat and our open renamed its file away; the name then is gone or
  // leads to a newer one.
  const bool removed = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       NamesFileOf(path, fd) && ::unlink(path.c_str()) == 0;
  ::close(fd);  // the lock goes with the descriptor, after the name
  return removed;
}

void SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

TOutputFile::~TOutputFile() { Discard(); }

bool TOutputFile::Fail(const std::string& reason) {
  reason_ = reason;
  error_ = target_ + ": " + reason;
  Discard();
  return false;
}

bool TOutputFile::FailErrno(int err) { return Fail(std::strerror(err ? err : EIO)); }

bool TOutputFile::WriteDirectly(int fd) {
  if (fd < 0) return FailErrno(errno);
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    const int err = errno;
    ::close(fd);
    return FailErrno(err);
  }
  direct_ = true;
  return true;
}

bool TOutputFile::Open(const std::string& target, const TOutputOptions& options) {
  Discard();
  error_.clear();
  reason_.clear();
  target_ = target;
  replacing_ = direct_ = unnamed_ = stdout_ = false;
  if (target.empty()) return Fail("no file name");
  if (target == "-" || InheritedDescriptor(target) == 1) {
    if (!options.DirectAllowed) return Fail("not a regular file");
    stdout_ = direct_ = true;
    resolved_ = "-";
    stream_ = stdout;
    return true;
  }
  if (const int inherited = InheritedDescriptor(target); inherited >= 0) {
    // what the shell opened for us (a pipe, a file opened to append):
    // written through that descriptor, as a redirection would be
    if (!options.DirectAllowed) return Fail("not a regular file");
    resolved_ = target;
    return WriteDirectly(::fcntl(inherited, F_DUPFD_CLOEXEC, 3));
  }
  if (!FollowLinks(target, resolved_)) return FailErrno(errno);
  struct stat st {};
  if (::stat(resolved_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return FailErrno(EISDIR);
    if (S_ISREG(st.st_mode)) {
      replacing_ = true;
      oldMode_ = st.st_mode & 07777;
      oldUid_ = st.st_uid;
      oldGid_ = st.st_gid;
    } else {
      // a disk's block device is never written, whoever asks
      if (!options.DirectAllowed || S_ISBLK(st.st_mode)) return Fail("not a regular file");
      return WriteDirectly(::open(resolved_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    }
  } else if (errno != ENOENT) {
    return FailErrno(errno);
  }
  SweepTemporaries(resolved_);
  // a replaced file's permissions are given at the end; until then the new
  // one is private
  return CreateBeside(replacing_ ? 0600 : options.NewMode);
}

bool TOutputFile::CreateBeside(unsigned mode) {
  const std::string folder = FolderOf(resolved_);
  int fd = -1;
  // A file without a name leaves nothing behind when the run is killed. It is
  // named at the end through /proc, so both must be there.
  if (::access("/proc/self/fd", X_OK) == 0) {
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) {
      unnamed_ = true;
      LockNewFile(fd);  // nobody else can reach it yet
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return FailErrno(errno);
    }
  }
  if (fd < 0) {
    // A named temporary file, locked at once; a sweep that opened it before
    // the lock may have removed it, so that is checked, and another made.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      named_ = FolderOf(resolved_) + "/" + TemporaryPrefix(resolved_) + RandomLetters();
      fd = ::open(named_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
      if (fd < 0) {
        if (errno == EEXIST) continue;
        const int err = errno;
        named_.clear();
        return FailErrno(err);
      }
      if (!LockNewFile(fd) || !NamesFileOf(named_, fd)) {
        ::close(fd);
        fd = -1;
      }
    }
    if (fd < 0) {
      named_.clear();
      return FailErrno(EEXIST);
    }
  }
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    const int err = errno;
    ::close(fd);
    return FailErrno(err);
  }
  std::setvbuf(stream_, nullptr, _IOFBF, 1 << 18);
  return true;
}

bool TOutputFile::Write(std::string_view bytes) {
  if (!stream_) return false;
  if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size()) return true;
  return FailErrno(errno);
}

bool TOutputFile::NameTemporary() {
  const std::string self = "/proc/self/fd/" + std::to_string(::fileno(stream_));
  for (int attempt = 0; attempt < 100; ++attempt) {
    named_ = FolderOf(resolved_) + "/" + TemporaryPrefix(resolved_) + RandomLetters();
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  const int err = errno;
  named_.clear();
  return FailErrno(err);
}

bool TOutputFile::Commit() {
  if (!stream_) {
    if (error_.empty()) error_ = target_ + ": not open";
    return false;
  }
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) return FailErrno(errno);
  if (stdout_) {
    stream_ = nullptr;
    return true;
  }
  const int fd = ::fileno(stream_);
  if (direct_) {
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0) return FailErrno(errno);
    return true;
  }
  if (replacing_) {
    // The owner and group as well, where this process may give them; a file
    // of another user's rewritten by root must stay theirs.
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_uid != oldUid_ || now.st_gid != oldGid_) &&
        ::fchown(fd, oldUid_, oldGid_) != 0 && ::fchown(fd, static_cast<uid_t>(-1), oldGid_) != 0) {
      errno = 0;  // where not allowed, the file becomes this user's, as any rewrite would
    }
    if (::fchmod(fd, static_cast<mode_t>(oldMode_)) != 0) return FailErrno(errno);
  }
  if (::fsync(fd) != 0) return FailErrno(errno);
  if (unnamed_ && !NameTemporary()) return false;
  if (std::rename(named_.c_str(), resolved_.c_str()) != 0) return FailErrno(errno);
  named_.clear();  // it is the target now
  SyncFolderOf(resolved_);
  std::FILE* stream = stream_;
  stream_ = nullptr;
  std::fclose(stream);  // lets go of the lock; everything is on disk already
  return true;
}

void TOutputFile::Discard() {
  if (!stream_) return;
  if (stdout_) {
    std::fflush(stdout);
    stream_ = nullptr;
    return;
  }
  // removed while still locked, and only when the name still is ours
  if (!named_.empty() && NamesFileOf(named_, ::fileno(stream_))) ::unlink(named_.c_str());
  named_.clear();
  std::fclose(stream_);
  stream_ = nullptr;
}

bool WriteWholeFile(const std::string& target, std::string_view bytes, std::string* error,
                    const TOutputOptions& options) {
  TOutputFile file;
  const bool ok = file.Open(target, options) && file.Write(bytes) && file.Commit();
  if (!ok && error) *error = file.Error().empty() ? target + ": " + std::strerror(EIO) : file.Error();
  return ok;
}

}  // namespace kvq
