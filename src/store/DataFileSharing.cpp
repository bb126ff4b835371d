// Sharing a data file with other programs: the write lock, the check that
// catches up with what other programs wrote, and the reports of failed writes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "store/Dayfile.h"

namespace kvq {

namespace {

std::atomic<int> gLockWaitMs{10000};
std::atomic<bool> gLocklessSaid{false};

// The write bursts of this thread and the files whose lock they keep.
thread_local int tBurstDepth = 0;
thread_local std::vector<TDataFile*> tBurstFiles;

// While a burst lasts its messages pass through here: a message box or a
// question waits for a person, so the locks the burst keeps between writes
// are let go of first (the burst takes them again at its next write).
class TBurstMessages final : public TMessageSink {
 public:
  void Show(MessageKind kind, std::string_view text) override {
    TWriteBurst::LetGo();
    Next().Show(kind, text);
  }
  bool Ask(std::string_view text) override {
    TWriteBurst::LetGo();
    return Next().Ask(text);
  }
  void ProcessPendingEvents() override {
    TWriteBurst::LetGo();
    Next().ProcessPendingEvents();
  }
  Choice AbortRetryIgnore(std::string_view title, std::string_view text) override {
    TWriteBurst::LetGo();
    return Next().AbortRetryIgnore(title, text);
  }
  void RequestClose() override { Next().RequestClose(); }

  TMessageSink* previous = nullptr;

 private:
  TMessageSink& Next() {
    static TStderrSink stderrSink;
    return previous ? *previous : stderrSink;
  }
};

thread_local TBurstMessages tBurstMessages;

// A waiter's mark: a shared record lock on one byte far beyond any data
// file's end. Record locks and flock do not meet on Linux, so the mark
// tells a burst that somebody waits without touching the write lock.
constexpr off_t kWaitingMark = off_t{1} << 62;
// A burst that has let go of the lock for a waiter waits this long at most
// for the waiter to take it.
constexpr auto kYieldLimit = std::chrono::milliseconds(100);

// The wall clock, as a file system stamps modification times.
std::int64_t WallClockNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

TFileStamp StampOf(const struct stat& st, std::int64_t seenNs) {
  TFileStamp s;
  s.SeenNs = seenNs;
  s.ChangedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  s.Device = st.st_dev;
  s.Inode = st.st_ino;
  s.Links = st.st_nlink;
  s.Size = st.st_size;
  s.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

}  // namespace

// Whether a write after the look that took `stamp` may have left the
// file's modification time as it was: the file was modified within what
// may be one tick of its file system's clock before that look. A time in
// whole seconds comes from a file system that keeps no finer ones (network
// shares, FAT, small inodes): two seconds; another may come from a coarse
// clock ticking every few milliseconds (ramfs, a network share's server):
// 20 ms (a clock that ticks at 100 Hz, or as Windows servers keep times).
// (A write after a change of the file's other times alone moves its
// modification time on.)
bool Racy(const TFileStamp& stamp) {
  const std::int64_t tick = stamp.ModifiedNs % 1000000000 == 0 ? 2000000000 : 20000000;
  return stamp.SeenNs - stamp.ModifiedNs < tick;
}

void TDataFile::SetLockWait(int milliseconds) { gLockWaitMs = milliseconds < 0 ? 0 : milliseconds; }

int TDataFile::LockWait() { return gLockWaitMs; }

bool TDataFile::MarkWaiting(bool on) {
  struct flock mark {};
  mark.l_type = on ? F_RDLCK : F_UNLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = kWaitingMark;
  mark.l_len = 1;
  return ::fcntl(fd_, F_OFD_SETLK, &mark) == 0;
}

bool TDataFile::OthersWaiting() {
  struct flock mark {};
  mark.l_type = F_WRLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = kWaitingMark;
  mark.l_len = 1;
  return ::fcntl(fd_, F_OFD_GETLK, &mark) == 0 && mark.l_type != F_UNLCK;
}

bool TDataFile::LockFd() {
  if (lockless_) return true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(gLockWaitMs.load());
  int pause = 1;
  bool marked = false;
  struct Unmark {
    TDataFile& file;
    bool& marked;
    ~Unmark() {
      if (marked) file.MarkWaiting(false);
    }
  } unmark{*this, marked};
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    const int error = errno;
    if (error == EINTR) continue;
    // a burst of another program that sees the mark lets this one in
    if (error == EWOULDBLOCK && !marked) marked = MarkWaiting(true);
    if (error != EWOULDBLOCK) {
      // A file system without locks (some network shares): work on as
      // before, and say once what that means.
      lockless_ = true;
      if (!gLocklessSaid.exchange(true))
        ShowWarning(FormatStr("The file system of %p does not lock files (%s): values that other programs write "
                              "to the same data file at the same moment may be lost.",
                              path_, std::strerror(error)));
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) {
      ShowError(FormatStr("Error 622: Unable to lock file %p for writing: another program has held it for %1.1r s; "
                          "nothing was written",
                          path_, gLockWaitMs.load() / 1000.0));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    pause = std::min(pause * 2, 10);
  }
}

bool TDataFile::BeginWrite() {
  if (lockDepth_ > 0) {
    ++lockDepth_;
    return true;
  }
  writeFailureShown_ = false;
  if (burstHeld_ && IsOpen()) {
    // held since the burst's last write: nobody else wrote meanwhile
    lockDepth_ = 1;
    sizeBeforeWrite_ = stamp_.Size;
    return true;
  }
  if (!IsOpen() && !Open()) return false;
  if (!TakeLock()) return false;
  lockDepth_ = 1;
  if (!CatchUp(true)) {
    EndWrite();
    return false;
  }
  sizeBeforeWrite_ = stamp_.Size;
  return true;
}

bool TDataFile::TakeLock() {
  if (lockless_) return true;
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
  // Somebody holds it. A burst of this thread that kept other files'
  // locks while waiting here could wait for a program that in turn waits
  // for one of them: they are let go of first.
  if (errno == EWOULDBLOCK) TWriteBurst::LetGo();
  return LockFd();
}

void TDataFile::EndWrite() {
  if (lockDepth_ == 0 || --lockDepth_ > 0) return;
  sizeBeforeWrite_ = -1;
  if (tBurstDepth > 0 && IsOpen()) {
    const auto now = std::chrono::steady_clock::now();
    if (!burstHeld_) {
      burstHeld_ = true;
      burstWrites_ = 0;
      burstSince_ = now;
      tBurstFiles.push_back(this);
    }
    burstLast_ = now;
    // the files the burst has stopped writing are not kept locked
    if (tBurstFiles.size() > 1) TWriteBurst::LetGoStale(now);
    if (++burstWrites_ < kBurstWrites && now - burstSince_ < kBurstTime) return;
    EndBurst(true);
    return;
  }
  if (IsOpen() && !lockless_) ::flock(fd_, LOCK_UN);
}

void TDataFile::EndBurst(bool yield) {
  if (!burstHeld_) return;
  burstHeld_ = false;
  std::erase(tBurstFiles, this);
  if (!IsOpen() || lockless_) return;
  const bool waiter = yield && OthersWaiting();
  ::flock(fd_, LOCK_UN);
  if (!waiter) return;
  // Another program waits: it takes the lock before this burst goes on.
  const auto until = std::chrono::steady_clock::now() + kYieldLimit;
  while (OthersWaiting() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TWriteBurst::TWriteBurst() {
  // A child forked inside a burst shares the open files of its parent, and
  // with them their locks: what the burst keeps is the parent's to let go
  // of, never the child's.
  static std::once_flag forks;
  std::call_once(forks, [] {
    ::pthread_atfork(nullptr, nullptr, [] {
      tBurstDepth = 0;
      tBurstFiles.clear();
    });
  });
  if (tBurstDepth++ == 0) tBurstMessages.previous = SetMessageSink(&tBurstMessages);
}

TWriteBurst::~TWriteBurst() {
  if (tBurstDepth == 0) return;  // a forked child's copy of its parent's burst
  if (--tBurstDepth > 0) return;
  SetMessageSink(tBurstMessages.previous);
  const std::vector<TDataFile*> files = std::move(tBurstFiles);
  tBurstFiles.clear();
  for (TDataFile* file : files) file->EndBurst(false);
}

void TWriteBurst::LetGoStale(std::chrono::steady_clock::time_point now) {
  for (std::size_t i = 0; i < tBurstFiles.size();) {
    TDataFile* file = tBurstFiles[i];
    if (file->lockDepth_ == 0 && now - file->burstLast_ >= TDataFile::kBurstTime)
      file->EndBurst(true);  // takes it out of the list
    else
      ++i;
  }
}

void TWriteBurst::LetGo() {
  // a file in the middle of a write keeps its lock until the write is done
  const std::vector<TDataFile*> files = tBurstFiles;
  for (TDataFile* file : files)
    if (file->lockDepth_ == 0) file->EndBurst(false);
}

TDataFile::TWriteLock::TWriteLock(TDataFile& file) : file_(file), held_(file.BeginWrite()) {}

TDataFile::TWriteLock::~TWriteLock() {
  if (held_) file_.EndWrite();
}

bool TDataFile::Refresh(bool* sensorsChanged) {
  // a burst that reads again has stopped writing the files it has not
  // written for a while
  if (tBurstDepth > 0 && !tBurstFiles.empty()) TWriteBurst::LetGoStale(std::chrono::steady_clock::now());
  bool ok = true;
  if (!IsOpen())
    ok = Open();
  else if (lockDepth_ == 0 && !burstHeld_)  // under our own write lock nobody else writes: we are up to date
    ok = CatchUp(false);
  if (sensorsChanged) {
    *sensorsChanged = sensorsChanged_;
    sensorsChanged_ = false;
  }
  refreshFailed_ = !ok;
  return ok;
}

bool TDataFile::CatchUp(bool forWrite) {
  struct stat st {};
  const std::int64_t seen = WallClockNs();
  if (::fstat(fd_, &st) != 0) return false;
  const TFileStamp now = StampOf(st, seen);
  // What this object read ahead may predate another program's write; a
  // writer merging a record must see the file as it is.
  if (forWrite) cachePos_ = -1;
  // A file without links is never up to date: the stamp may have been taken
  // after another program's rewrite renamed over it.
  const bool same = now.Device == stamp_.Device && now.Inode == stamp_.Inode && now.Links == stamp_.Links &&
                    now.Links > 0 && now.Size == stamp_.Size;
  // The change time too: a program that writes in place and sets the
  // modification time back cannot set that one.
  const bool sameTimes = now.ModifiedNs == stamp_.ModifiedNs && now.ChangedNs == stamp_.ChangedNs;
  // Modified shortly before the last look: where the file system keeps
  // times coarsely, another write within the same tick left size and times
  // as they were. It counts as changed: nothing read before is trusted, and
  // the header is read again (it may have been rewritten in place).
  if (same && (forWrite || (sameTimes && !Racy(stamp_)))) return true;
  // Removed before and untouched since: nothing new, unless a file came
  // back at its name (one stat of the path)
  if (removed_ && !forWrite && now.Device == stamp_.Device && now.Inode == stamp_.Inode &&
      now.Links == stamp_.Links && now.Size == stamp_.Size && sameTimes) {
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0) return true;
  }
  ++generation_;
  cachePos_ = -1;
  ResetPositionCache();
  // A rename over the file takes a link from the file we hold: look at the
  // path again.
  if (now.Links == 0 || now.Links != stamp_.Links) {
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0) {
      if (!forWrite) {
        // Removed: what we hold is still its last state; serve that.
        stamp_ = now;
        removed_ = true;
        return true;
      }
      // Values written now would go with the removed file.
      ShowError(FormatStr("Error 623: Unable to write to file %p: %s", path_, std::strerror(errno)));
      return false;
    }
    if (named.st_dev != now.Device || named.st_ino != now.Inode) {
      // Replaced by another program's rewrite: open what is there now (and
      // lock it again when writing).
      Close();
      if (!Open()) return false;
      // Its header was read before its lock was had: meanwhile another
      // writer may have appended to it, or another rewrite replaced it in
      // turn. Now that it is held, look again.
      return !forWrite || CatchUp(true);
    }
  }
  // Appended to, or written in place: the header too may have been
  // rewritten in place (another program's restructuring), so it is read
  // again whatever changed (one small read).
  if (!ReadHeader()) {
    ShowError("Error 604: Unable to read header from file " + path_);
    return false;
  }
  return true;
}

void TDataFile::TakeStamp() {
  struct stat st {};
  const std::int64_t seen = WallClockNs();
  if (IsOpen() && ::fstat(fd_, &st) == 0) stamp_ = StampOf(st, seen);
}

void TDataFile::NoteOwnWrite(std::int64_t end) {
  ++generation_;
  chainFresh_ = false;
  if (end > stamp_.Size) stamp_.Size = end;
  // The modification time is ours now; a reader's next check reads again.
  stamp_.ModifiedNs = -1;
}

void TDataFile::ReportWriteFailure(int error) {
  // An append cut short by a full disk leaves no partial record behind.
  struct stat st {};
  if (sizeBeforeWrite_ >= 0 && IsOpen() && ::fstat(fd_, &st) == 0 && st.st_size > sizeBeforeWrite_ &&
      ::ftruncate(fd_, sizeBeforeWrite_) == 0) {
    stamp_.Size = sizeBeforeWrite_;
    const std::int64_t records = RecordSize ? (sizeBeforeWrite_ - DataOffset) / RecordSize : 0;
    fileSize_ = std::min<std::int64_t>(fileSize_, DataOffset + records * RecordSize);
    ComputeEnd();
    ResetPositionCache();
    cachePos_ = -1;
  }
  lastWriteError_ = error;
  if (writeFailureShown_ || unshared_) return;
  writeFailureShown_ = true;
  ShowError(FormatStr("Error 623: Unable to write to file %p: %s", path_, std::strerror(error)));
}

}  // namespace kvq
