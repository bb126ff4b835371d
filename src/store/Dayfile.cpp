#include "store/Dayfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "foundation/TimeBase.h"
#include "store/MappedCopy.h"
#include "store/RewriteFile.h"

namespace kvq {

// Records are read and written as host words; the file format is little-endian.
static_assert(std::endian::native == std::endian::little, "the data file store needs a little-endian host");

namespace {

std::atomic<int> gOpenFiles{0};

constexpr std::size_t kCopyChunk = 16384;

std::uint16_t GetU16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t GetU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutU16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void PutU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A zero-terminated name of a fixed field, cut to `max` characters.
std::string GetName(const unsigned char* p, std::size_t field, std::size_t max) {
  std::size_t n = 0;
  while (n < field && n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}
void PutName(unsigned char* p, std::size_t field, std::string_view s) {
  std::memset(p, 0, field);
  std::memcpy(p, s.data(), std::min(s.size(), field - 1));
}

std::int64_t FloorMod(std::int64_t a, std::int64_t b) {
  const std::int64_t m = a % b;
  return m < 0 ? m + b : m;
}

TimeTag ClampTag(std::int64_t v) {
  return static_cast<TimeTag>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The archive a split of the data file at `path` writes: the path with its
// file name's extension replaced by ".OLD".
std::string ArchivePathOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(0, dot) : path;
  return base + ".OLD";
}

bool WriteAll(int fd, std::int64_t pos, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    pos += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to `size` bytes from `pos`: fewer at the file's end or after a
// failed read (errno set).
std::size_t ReadUpTo(int fd, std::int64_t pos, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, p + got, size - got, pos + static_cast<std::int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool ReadAll(int fd, std::int64_t pos, void* data, std::size_t size) { return ReadUpTo(fd, pos, data, size) == size; }

const std::vector<unsigned char>& EmptyChunk() {
  static const std::vector<unsigned char> chunk(65536, 0xFF);
  return chunk;
}

bool SameSensors(const TSensorList& a, const TSensorList& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i)
    if (a[i].FullName != b[i].FullName || a[i].Digits != b[i].Digits) return false;
  return true;
}

}  // namespace

int OpenDataFileCount() { return gOpenFiles.load(); }

int TSensorList::FindSensor(std::string_view name, std::uint16_t* digits) const {
  for (const auto& s : items_)
    if (SameText(s.FullName, name)) {
      if (digits) *digits = s.Digits;
      return s.Column;
    }
  return 0;
}

TRecordBuffer TRecordBuffer::ForInsert(TimeTag grid, int count) {
  TRecordBuffer b;
  b.Grid = grid;
  b.Values.assign(static_cast<std::size_t>(count), kNotSuppliedBits);
  return b;
}

TRecordBuffer& TRecordList::FindOrAdd(TimeTag grid, int count) {
  auto it = items_.find(grid);
  if (it == items_.end()) it = items_.emplace(grid, TRecordBuffer::ForInsert(grid, count)).first;
  return it->second;
}

// ---- TDataFile ------------------------------------------------------------------

TDataFile::TDataFile(std::string path, std::string key) : path_(std::move(path)), key_(std::move(key)) {}

TDataFile::~TDataFile() { Close(); }

bool TDataFile::Open() {
  if (IsOpen()) return true;
  cachePos_ = -1;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0 && (errno == EACCES || errno == EROFS)) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0 || !ReadHeader()) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ShowError("Error 604: Unable to read header from file " + path_);
    return false;
  }
  ++gOpenFiles;
  removed_ = false;
  if (lockDepth_ > 0) {
    // reopened inside a write (the file was replaced): lock the new one
    if (!TakeLock()) {
      Close();
      return false;
    }
    RemoveStaleRewrites();
  } else if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    // Leftovers of killed rewrites go only while nobody writes the file:
    // a rewrite at work elsewhere holds this lock.
    RemoveStaleRewrites();
    ::flock(fd_, LOCK_UN);
  }
  return true;
}

void TDataFile::RemoveStaleRewrites() const {
  const std::string archive = ArchivePathOf(path_);
  RemoveStaleRewrite(RewritePathOf(path_));
  if (archive != path_) RemoveStaleRewrite(RewritePathOf(archive));
}

namespace {

// The header and sensor table of a data file as read from disk.
struct TOnDisk : TDataFileHeader {
  TSensorList Sensors;

  std::uint64_t Key() const {
    TLayoutKey key(Interval, TimeOffset, EndOfInterval != 0);
    for (int i = 0; i < Sensors.Count(); ++i) key.AddSensor(Sensors[i].FullName);
    return key.Value();
  }
};

// Reads the header and the sensor table of the file of `fd`, `size` bytes
// long: one read when the table is small (78 sensors fit in the first 4 KB,
// as most files' do), a second one for a larger table. False when they do
// not read or do not hold together.
bool ReadOnDisk(int fd, std::int64_t size, TOnDisk& out, std::vector<unsigned char>* read = nullptr) {
  if (size < kHeaderSize) return false;
  std::vector<unsigned char> local;
  std::vector<unsigned char>& bytes = read ? *read : local;
  bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(size, 4096)));
  if (!ReadAll(fd, 0, bytes.data(), bytes.size())) return false;
  const unsigned char* h = bytes.data();
  if (GetU16(h + 2) != kFormatId) return false;
  out.Name = GetName(h + 4, 32, kFileNameMax);
  out.StartDay = GetU16(h + 36);
  out.TimeOffset = GetU32(h + 38);
  const std::uint32_t interval = GetU32(h + 42);
  out.DataOffset = GetU32(h + 46);
  out.RecordSize = GetU16(h + 50);
  out.BytesPerDay = GetU32(h + 52);
  out.SensorCount = GetU16(h + 56);
  out.EndOfInterval = h[58] ? 1 : 0;
  // A header that does not hold together is rejected before any arithmetic
  // depends on it: no interval, no sensors, too many sensors, sizes that
  // disagree, or a sensor table cut short.
  if (interval == 0 || interval > 0x7FFFFFFF || out.SensorCount == 0 || out.SensorCount > kMaxSensors) return false;
  if (out.TimeOffset > 0x7FFFFFFF) return false;
  // a start beyond the last day of the time base (2053-01-18) cannot be a time tag
  if (out.StartDay > 24855) return false;
  out.Interval = static_cast<std::int32_t>(interval);
  if (out.DataOffset != static_cast<std::uint32_t>(out.SensorCount) * kSensorEntrySize + kHeaderSize) return false;
  if (out.RecordSize != out.SensorCount * 4u) return false;
  if (static_cast<std::uint64_t>(out.BytesPerDay) != static_cast<std::uint64_t>(out.RecordSize) * (86400u / interval))
    return false;
  if (size < static_cast<std::int64_t>(out.DataOffset)) return false;
  if (bytes.size() < out.DataOffset) {
    const std::size_t had = bytes.size();
    bytes.resize(out.DataOffset);
    if (!ReadAll(fd, static_cast<std::int64_t>(had), bytes.data() + had, bytes.size() - had)) return false;
  }
  out.Sensors.Clear();
  for (int i = 0; i < out.SensorCount; ++i) {
    const unsigned char* e = bytes.data() + kHeaderSize + static_cast<std::size_t>(i) * kSensorEntrySize;
    TSensorRec rec;
    rec.FullName = GetName(e, 32, kStationNameMax) + "." + GetName(e + 32, 16, kSensorNameMax);
    rec.Digits = GetU16(e + 48);
    rec.Column = static_cast<std::uint16_t>(i + 1);
    out.Sensors.Add(std::move(rec));
  }
  bytes.resize(out.DataOffset);
  return true;
}

}  // namespace

TLayoutKey::TLayoutKey(std::int32_t interval, std::int64_t offset, bool endOfInterval) : hash_(14695981039346656037ull) {
  const std::int64_t fields[3] = {interval, offset, endOfInterval ? 1 : 0};
  Add(fields, sizeof fields);
}

void TLayoutKey::AddSensor(std::string_view fullName) {
  // the store compares sensor names without regard to letter case
  for (char c : fullName) {
    const unsigned char u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
    Add(&u, 1);
  }
  const unsigned char end = 0;
  Add(&end, 1);
}

void TLayoutKey::Add(const void* data, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash_ ^= p[i];
    hash_ *= 1099511628211ull;
  }
}

bool LooksLikeDataFile(int fd) {
  struct stat st {};
  TOnDisk d;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadOnDisk(fd, st.st_size, d);
}

std::string LayoutChangedText(std::string_view path) {
  return std::string(path) + " changed its layout during the read";
}

bool TDataFile::ReadHeader() {
  chainFresh_ = false;
  // One fstat gives both the size used here and the stamp later checks
  // compare with: two could see different sizes while another program
  // appends, and the record between them would never be looked at. Until
  // the header has read whole the stamp matches no state of the file, so
  // that the next look reads it again.
  const TFileStamp before = stamp_;
  stamp_ = TFileStamp{};
  TakeStamp();
  const TFileStamp seen = stamp_;
  stamp_ = TFileStamp{};
  const std::int64_t size = seen.Size;
  TOnDisk d;
  std::vector<unsigned char> bytes;
  // a header that does not read leaves what this object held as it was
  if (!ReadOnDisk(fd_, size, d, &bytes)) return false;
  // Another start written into the header of the same file: its records
  // now stand for other times. To a reader that is another layout (a
  // rewrite renamed over the file keeps every value at its time).
  if (!held_.empty() && before.Inode != 0 && before.Inode == seen.Inode && before.Device == seen.Device &&
      d.StartDay != StartDay)
    ++startsInPlace_;
  held_ = std::move(bytes);
  static_cast<TDataFileHeader&>(*this) = d;
  layoutKey_ = d.Key() ^ (startsInPlace_ * 0x9E3779B97F4A7C15ull);
  if (layoutKey_ == 0) layoutKey_ = 1;
  // Read again after another program restructured the file: the owner's
  // index of its sensors is out of date until Refresh reports it.
  if (sensors_.Count() > 0 && !SameSensors(sensors_, d.Sensors)) sensorsChanged_ = true;
  sensors_ = std::move(d.Sensors);
  // A record cut short at the end counts as not written; the next write over
  // it completes it.
  const std::int64_t records = (size - DataOffset) / RecordSize;
  fileSize_ = DataOffset + records * RecordSize;
  scratch_.assign(SensorCount, kMissingValueBits);
  ComputeEnd();
  ResetPositionCache();
  cachePos_ = -1;
  stamp_ = seen;
  return true;
}

bool TDataFile::HeaderOnDiskAsHeld() {
  // The bytes that say how records are found and taken apart, compared as
  // they are: the format, the start day to the end-of-interval flag, and
  // each sensor's names (its digits change no record). One read; every
  // reply of a file modified moments ago makes it.
  if (!IsOpen() || held_.size() < kHeaderSize) return false;
  std::vector<unsigned char>& now = headerNow_;
  now.resize(held_.size());
  if (!ReadAll(fd_, 0, now.data(), now.size())) return false;
  if (std::memcmp(now.data() + 2, held_.data() + 2, 2) != 0 || std::memcmp(now.data() + 36, held_.data() + 36, 23) != 0)
    return false;
  for (std::size_t e = kHeaderSize; e + kSensorEntrySize <= held_.size(); e += kSensorEntrySize)
    if (std::memcmp(now.data() + e, held_.data() + e, 48) != 0) return false;
  return true;
}

bool TDataFile::ReadStillHolds(std::int64_t end, bool mapped) {
  struct stat st {};
  timespec clock{};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  if (::fstat(fd_, &st) != 0) {
    readFailure_ = std::strerror(errno);
    return false;
  }
  // (a read, unlike a mapping, never gives bytes past the end)
  if (mapped && st.st_size < end) {
    // Bytes of a mapping past the file's end read as zeros up to the end of
    // their page: values the file never held.
    readFailure_ = "another program cut it short during the read";
    stamp_.Size = -1;  // the next look reads the header again
    return false;
  }
  const std::int64_t modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  const std::int64_t changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  // Nothing changed since the look before the read (a file modified within
  // a tick of that look may have been all the same), or a rename over the
  // file: that changed nothing in the bytes of the file held.
  const bool unchanged = st.st_size == stamp_.Size && modified == stamp_.ModifiedNs && changed == stamp_.ChangedNs &&
                         static_cast<std::uint64_t>(st.st_nlink) == stamp_.Links;
  chainFresh_ = unchanged && !Racy(stamp_);
  if (chainFresh_) return true;
  // Written meanwhile: appended to, as the collection software does all
  // day, or rewritten in place. The header says which: the records were
  // found by its start day and taken apart by its layout.
  if (HeaderOnDiskAsHeld()) {
    if (unchanged) {
      // Modified within a tick of the last look, and nothing to be seen:
      // the bytes copied are what the file holds (a mapping shows what
      // another program wrote in place), under the layout held. A reader
      // that keeps what it read is told of a write it may not have seen,
      // and the stamp is taken as of now.
      ++generation_;
      stamp_.SeenNs = static_cast<std::int64_t>(clock.tv_sec) * 1000000000 + clock.tv_nsec;
      chainFresh_ = true;
    }
    return true;
  }
  readFailure_ = "it changed its layout during the read";
  if (!ReadHeader()) stamp_.Size = -1;
  ++generation_;
  return false;
}

void TDataFile::ComputeEnd() {
  const std::int64_t records = RecordSize ? (fileSize_ - DataOffset) / RecordSize : 0;
  endTime_ = ClampTag(static_cast<std::int64_t>(StartTime()) + records * Interval);
}

int TDataFile::RecordCount() const {
  return RecordSize ? static_cast<int>((fileSize_ - DataOffset) / RecordSize) : 0;
}

bool TDataFile::Close() {
  cachePos_ = -1;
  if (!IsOpen()) return true;
  const bool ok = FlushPending(false);
  EndBurst(false);
  // Closed under the write lock (the file was replaced): the lock is let go
  // of here, for a close frees it only with the last descriptor of the open
  // file, and a child forked meanwhile holds a copy.
  if (lockDepth_ > 0 && !lockless_) ::flock(fd_, LOCK_UN);
  Unmap();
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  --gOpenFiles;
  ResetPositionCache();
  return ok && closed;
}

bool TDataFile::WriteHeader() {
  unsigned char h[kHeaderSize] = {};
  PutU16(h + 0, 0x0101);
  PutU16(h + 2, kFormatId);
  PutName(h + 4, 32, Name);
  PutU16(h + 36, StartDay);
  PutU32(h + 38, TimeOffset);
  PutU32(h + 42, static_cast<std::uint32_t>(Interval));
  PutU32(h + 46, DataOffset);
  PutU16(h + 50, RecordSize);
  PutU32(h + 52, BytesPerDay);
  PutU16(h + 56, SensorCount);
  h[58] = EndOfInterval;
  if (!WriteAll(fd_, 0, h, sizeof h)) {
    lastWriteError_ = errno;
    ShowError("Error 605: Unable to write header for file " + path_);
    return false;
  }
  return true;
}

bool TDataFile::WriteSensorTable() {
  std::vector<unsigned char> table(static_cast<std::size_t>(SensorCount) * kSensorEntrySize, 0);
  for (int i = 0; i < sensors_.Count(); ++i) {
    const TSensorRec& s = sensors_[i];
    unsigned char* e = table.data() + static_cast<std::size_t>(i) * kSensorEntrySize;
    const std::size_t dot = s.FullName.find('.');
    PutName(e, 32, std::string_view(s.FullName).substr(0, dot));
    PutName(e + 32, 16, dot == std::string::npos ? std::string_view() : std::string_view(s.FullName).substr(dot + 1));
    PutU16(e + 48, s.Digits);
  }
  return WriteAll(fd_, kHeaderSize, table.data(), table.size());
}

namespace {

// The text between the quotes when the field at `pos` (1-based) of `text`
// is quoted as the formatter quotes a field that holds a comma: "..." or
// '...' on one line, after blanks. False when it is not.
bool QuotedField(std::string_view text, int pos, std::string& inner) {
  std::size_t i = static_cast<std::size_t>(pos - 1);
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;
  const std::size_t close = text.find(text[i], i + 1);
  if (close == std::string_view::npos || text.find_first_of("\r\n", i + 1) < close) return false;
  inner.assign(text.substr(i + 1, close - i - 1));
  return true;
}

}  // namespace

bool ReadDescription(std::string_view description, const std::string& path, TFileDescription& out) {
  auto fail = [&] {
    ShowError("Error 102: Unable to create " + path);
    return false;
  };
  out = TFileDescription{};
  int pos = 1;
  if (!ScanStrAt(description, pos, "\"%S\"%Q%T%T%B", out.Name, out.Start, out.Offset, out.Interval, out.EndOfInterval))
    return fail();
  if (out.Name.size() > kFileNameMax || out.Interval <= 0 || out.Offset < 0 || out.Start < 0) return fail();
  // The records of a file stand at whole intervals from its first midnight,
  // while a time is put on the grid of whole intervals from the start of the
  // time base: the two agree only where the interval divides a day.
  if (86400 % out.Interval != 0) {
    ShowError(FormatStr("Error 624: Unable to create %p: the interval %t does not divide a day", path, out.Interval));
    return false;
  }
  while (pos <= static_cast<int>(description.size())) {
    // "%P" ends a name at its comma: a name that holds one arrives quoted,
    // and no comma-separated line of the store could carry it afterwards.
    std::string quoted;
    if (QuotedField(description, pos, quoted) && quoted.find(',') != std::string::npos) {
      ShowError(FormatStr("Error 625: Unable to create %p: the sensor name \"%p\" holds a comma", path, quoted));
      return false;
    }
    std::string full;
    std::uint16_t digits = 0;
    const int before = pos;
    if (!ScanStrAt(description, pos, "%P%W", full, digits)) return fail();
    if (pos == before) break;
    const std::size_t dot = full.find('.');
    // A sensor is STATION.SENSOR; names longer than their fields are refused
    // rather than cut, so that two sensors can never end up with one name.
    if (dot == std::string::npos || dot == 0 || dot > kStationNameMax || full.size() - dot - 1 > kSensorNameMax)
      return fail();
    out.Sensors.Add({full, digits, static_cast<std::uint16_t>(out.Sensors.Count() + 1)});
  }
  if (out.Sensors.Count() == 0 || out.Sensors.Count() > kMaxSensors) return fail();
  return true;
}

bool TDataFile::CreateFile(std::string_view description, bool overwrite) {
  auto fail = [&] {
    ShowError("Error 102: Unable to create " + path_);
    return false;
  };
  if (IsOpen()) Close();
  TFileDescription d;
  if (!ReadDescription(description, path_, d)) return false;
  const std::string& name = d.Name;
  const TimeTag start = d.Start, offset = d.Offset, interval = d.Interval;
  const bool endOfInterval = d.EndOfInterval;
  TSensorList& sensors = d.Sensors;

  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  fd_ = ::open(path_.c_str(), flags, 0644);
  if (fd_ < 0) return fail();
  Name = name;
  StartDay = static_cast<std::uint16_t>(start / 86400);
  TimeOffset = static_cast<std::uint32_t>(offset);
  Interval = interval;
  EndOfInterval = endOfInterval ? 1 : 0;
  SensorCount = static_cast<std::uint16_t>(sensors.Count());
  DataOffset = static_cast<std::uint32_t>(SensorCount) * kSensorEntrySize + kHeaderSize;
  RecordSize = static_cast<std::uint16_t>(SensorCount * 4);
  BytesPerDay = RecordSize * static_cast<std::uint32_t>(86400 / interval);
  sensors_ = std::move(sensors);
  if (!WriteHeader() || !WriteSensorTable() || ::ftruncate(fd_, DataOffset) != 0) {
    if (errno != 0 && lastWriteError_ == 0) lastWriteError_ = errno;
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
    return fail();
  }
  fileSize_ = DataOffset;
  TLayoutKey key(Interval, TimeOffset, EndOfInterval != 0);
  for (int i = 0; i < sensors_.Count(); ++i) key.AddSensor(sensors_[i].FullName);
  layoutKey_ = key.Value();
  held_.resize(DataOffset);
  if (!ReadAll(fd_, 0, held_.data(), held_.size())) held_.clear();
  scratch_.assign(SensorCount, kMissingValueBits);
  pending_.Clear();
  ComputeEnd();
  ResetPositionCache();
  TakeStamp();
  ++gOpenFiles;
  return true;
}

bool TDataFile::EraseFile() {
  Close();
  return ::unlink(path_.c_str()) == 0;
}

TimeTag GridValueOf(TimeTag t, std::int32_t interval, std::int64_t offset, bool endOfInterval) {
  if (interval <= 0) return t;
  std::int64_t a = static_cast<std::int64_t>(t) - offset;
  if (endOfInterval) a += interval - 1;
  std::int64_t g = a - FloorMod(a, interval);
  if (endOfInterval) g -= interval;
  return ClampTag(g);
}

TimeTag TimeTagOfGrid(TimeTag g, std::int32_t interval, std::int64_t offset, bool endOfInterval) {
  return ClampTag(static_cast<std::int64_t>(g) + offset + (endOfInterval ? interval : 0));
}

TimeTag TDataFile::GridOf(TimeTag t) const { return GridValueOf(t, Interval, TimeOffset, EndOfInterval != 0); }

TimeTag TDataFile::TagOfGrid(TimeTag g) const { return TimeTagOfGrid(g, Interval, TimeOffset, EndOfInterval != 0); }

std::int64_t TDataFile::PositionOf(TimeTag g) const {
  const std::int64_t k = (static_cast<std::int64_t>(g) - StartTime()) / Interval;
  return DataOffset + k * RecordSize;
}

std::int64_t TDataFile::RecordPosition(TimeTag g) {
  if (lastPos_ != 0 && static_cast<std::int64_t>(g) == static_cast<std::int64_t>(lastGrid_) + Interval)
    return lastPos_ + RecordSize;
  return PositionOf(g);
}

namespace {
constexpr std::size_t kReadAhead = 131072;
}

bool TDataFile::FillReadAhead(std::int64_t pos, std::size_t size) {
  if (cachePos_ >= 0 && pos >= cachePos_ &&
      pos + static_cast<std::int64_t>(size) <= cachePos_ + static_cast<std::int64_t>(cacheLen_))
    return true;
  cache_.resize(kReadAhead);
  const std::size_t got = ReadUpTo(fd_, pos, cache_.data(), kReadAhead);
  cachePos_ = pos;
  cacheLen_ = got;
  if (got >= size) return true;
  cachePos_ = -1;
  return false;
}

bool TDataFile::ReadAt(std::int64_t pos, void* data, std::size_t size) {
  if (size > kReadAhead / 2) return ReadAll(fd_, pos, data, size);
  if (!FillReadAhead(pos, size)) return false;
  std::memcpy(data, cache_.data() + (pos - cachePos_), size);
  return true;
}

bool TDataFile::WriteAt(std::int64_t pos, const void* data, std::size_t size) {
  cachePos_ = -1;
  if (!WriteAll(fd_, pos, data, size)) {
    ReportWriteFailure(errno);
    return false;
  }
  NoteOwnWrite(pos + static_cast<std::int64_t>(size));
  return true;
}

bool TDataFile::ReadRecord(TRecordBuffer& buf) {
  if (!IsOpen() && !Open()) return false;
  buf.Values.resize(SensorCount, kNotSuppliedBits);
  if (buf.Grid < StartTime()) return ReadRecordMissing(buf);
  const std::int64_t p = RecordPosition(buf.Grid);
  if (p + RecordSize > fileSize_) return ReadRecordMissing(buf);
  if (buf.Complete) {
    if (!ReadAt(p, buf.Values.data(), RecordSize)) return ResetPositionCache(), false;
    buf.Dirty = false;
  } else {
    if (!ReadAt(p, scratch_.data(), RecordSize)) return ResetPositionCache(), false;
    for (std::size_t i = 0; i < buf.Values.size(); ++i)
      if (buf.Values[i] == kNotSuppliedBits) buf.Values[i] = scratch_[i];
    buf.Complete = true;
  }
  lastGrid_ = buf.Grid;
  lastPos_ = p;
  return true;
}

bool TDataFile::ReadRecordMissing(TRecordBuffer& buf) {
  if (buf.Complete) {
    std::fill(buf.Values.begin(), buf.Values.end(), kMissingValueBits);
    buf.Dirty = false;
  } else {
    for (auto& v : buf.Values)
      if (v == kNotSuppliedBits) v = kMissingValueBits;
    buf.Complete = true;
  }
  return true;
}

bool TDataFile::AppendEmptyRecords(std::int64_t untilPosition) {
  const auto& chunk = EmptyChunk();
  while (fileSize_ < untilPosition) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(untilPosition - fileSize_, chunk.size()));
    if (!WriteAt(fileSize_, chunk.data(), n)) return false;
    fileSize_ += static_cast<std::int64_t>(n);
  }
  return true;
}

bool TDataFile::WriteRecord(TRecordBuffer& buf) {
  if (!buf.Dirty) return false;
  TWriteLock lock(*this);
  if (!lock.Held() || buf.Grid < StartTime()) return false;
  buf.Values.resize(SensorCount, kNotSuppliedBits);
  const std::int64_t p = RecordPosition(buf.Grid);
  lastGrid_ = buf.Grid;
  lastPos_ = p;
  bool ok = true;
  if (p + RecordSize <= fileSize_) {
    if (!buf.Complete) {
      ok = ReadAt(p, scratch_.data(), RecordSize);
      for (std::size_t i = 0; ok && i < buf.Values.size(); ++i)
        if (buf.Values[i] == kNotSuppliedBits) buf.Values[i] = scratch_[i];
    }
    ok = ok && WriteAt(p, buf.Values.data(), RecordSize);
  } else {
    if (!buf.Complete)
      for (auto& v : buf.Values)
        if (v == kNotSuppliedBits) v = kMissingValueBits;
    ok = AppendEmptyRecords(p) && WriteAt(p, buf.Values.data(), RecordSize);
    if (ok) fileSize_ = p + RecordSize;
    ComputeEnd();
  }
  if (!ok) {
    ResetPositionCache();
    return false;
  }
  buf.Complete = true;
  buf.Dirty = false;
  return true;
}

bool TDataFile::FlushPending(bool force) {
  if (!IsOpen()) return pending_.Empty();
  bool ok = true;
  if (!pending_.Empty()) {
    TWriteLock lock(*this);
    if (!lock.Held()) return false;
    for (auto& [grid, buf] : pending_.Items()) {
      if (buf.Dirty) ok = WriteRecord(buf) && ok;
      ProcessPendingEvents();
    }
    pending_.Clear();
  }
  if (force && ::fsync(fd_) != 0) {
    ReportWriteFailure(errno);
    ok = false;
  }
  return ok;
}

bool TDataFile::InsertValue(int column, TimeTag time, std::uint32_t bits) {
  TWriteLock lock(*this);
  if (!lock.Held() || column < 1 || column > SensorCount) return false;
  const TimeTag g = GridOf(time);
  if (g < StartTime()) return false;
  const std::int64_t p = RecordPosition(g);
  if (p + RecordSize <= fileSize_) {
    // A record the file has: its other sensors stay as they are, for only
    // this value's four bytes are written.
    if (!WriteAt(p + 4 * static_cast<std::int64_t>(column - 1), &bits, 4)) return ResetPositionCache(), false;
    lastGrid_ = g;
    lastPos_ = p;
    return true;
  }
  TRecordBuffer buf = TRecordBuffer::ForInsert(g, SensorCount);
  buf.Values[static_cast<std::size_t>(column - 1)] = bits;
  buf.Dirty = true;
  return WriteRecord(buf);
}

bool TDataFile::InsertValue(int column, std::string_view sensor, TimeTag time, std::uint32_t bits) {
  TWriteLock lock(*this);
  if (!lock.Held()) return false;
  // Checked under the lock: another program may have changed the file's
  // sensors since the caller looked.
  if (column < 1 || column > sensors_.Count() || !SameText(sensors_[column - 1].FullName, sensor))
    column = sensors_.FindSensor(sensor);
  return InsertValue(column, time, bits);
}

bool TDataFile::ReadValue(int column, TimeTag grid, std::uint32_t& bits) {
  if (!IsOpen() && !Open()) return false;
  if (column < 1 || column > SensorCount) return false;
  TRecordBuffer buf;
  buf.Grid = grid;
  buf.Complete = true;
  if (!ReadRecord(buf)) return false;
  bits = buf.Values[static_cast<std::size_t>(column - 1)];
  return true;
}

bool TDataFile::ReadRecords(std::int64_t first, std::int64_t count, std::vector<std::uint32_t>& values) {
  if (!IsOpen() && !Open()) return false;
  if (!pending_.Empty() && !FlushPending(false)) return false;
  values.resize(static_cast<std::size_t>(count) * SensorCount);
  const std::int64_t p = DataOffset + first * RecordSize;
  if (first < 0 || p + count * RecordSize > fileSize_) return false;
  return count == 0 || ReadAt(p, values.data(), values.size() * 4);
}

bool TDataFile::AppendRecords(const std::vector<std::uint32_t>& values) {
  TWriteLock lock(*this);
  if (!lock.Held() || values.size() % SensorCount != 0) return false;
  ResetPositionCache();
  if (!WriteAt(fileSize_, values.data(), values.size() * 4)) return false;
  fileSize_ += static_cast<std::int64_t>(values.size()) * 4;
  ComputeEnd();
  return true;
}

bool TDataFile::RawRange(TimeTag from, TimeTag to, TimeTag& grid, std::int64_t& position, std::int64_t& records) {
  if (!IsOpen() && !Open()) return false;
  if (!pending_.Empty() && !FlushPending(false)) return false;
  grid = GridOf(from);
  if (grid < StartTime()) return false;
  position = PositionOf(grid);
  if (position + RecordSize > fileSize_) return false;
  const std::int64_t wanted =
      std::max<std::int64_t>(0, (static_cast<std::int64_t>(GridOf(to)) + Interval - grid) / Interval);
  records = std::min(wanted, (fileSize_ - position) / RecordSize);
  return true;
}

bool TDataFile::ReadRawBlock(TimeTag from, TimeTag to, std::string& output) {
  ResetPositionCache();
  readFailure_.clear();
  chainFresh_ = false;
  TimeTag g = 0;
  std::int64_t p = 0, asked = 0;
  // The next reply of a chain: the records it asks for that the file held
  // when the last reply was read must all be there still. Another program
  // that cut the file short meanwhile has taken some: the read fails,
  // rather than end early as if the range were done.
  const bool continuing = chainNext_ != 0 && from == chainNext_;
  const bool cut = continuing && IsOpen() && RecordSize > 0 &&
                   EndTime() < std::min({static_cast<std::int64_t>(GridOf(to)) + Interval,
                                         static_cast<std::int64_t>(chainEndTime_),
                                         static_cast<std::int64_t>(GridOf(from)) +
                                             static_cast<std::int64_t>(kMaxRecordBytes / RecordSize) * Interval});
  if (cut || !RawRange(from, to, g, p, asked)) {
    if (continuing && IsOpen())
      readFailure_ = !cut && GridOf(from) < StartTime()
                         ? "another program moved its start past the read during the read"
                         : "another program cut it short during the read";
    chainNext_ = 0;
    return false;
  }
  const std::int64_t maxRecords = kMaxRecordBytes / RecordSize;
  std::int64_t n = asked;
  TimeTag continuation = 0;
  if (asked * RecordSize >= kMaxRecordBytes) {
    n = maxRecords;
    continuation = TagOfGrid(ClampTag(static_cast<std::int64_t>(g) + n * Interval));
  }
  const std::size_t bytes = static_cast<std::size_t>(n * RecordSize);
  // The records go straight from the file into the reply: one copy, and
  // the reply's buffer is the caller's, kept from one reply to the next.
  output.resize(4 + bytes);
  PutU32(reinterpret_cast<unsigned char*>(output.data()), static_cast<std::uint32_t>(continuation));
  // A chain of replies comes from a mapping of the file (no system call
  // per reply), made for its first reply and let go with its last, so that
  // the pages it read do not stay with the process. A reply on its own is
  // read, and so is one of a file cut short under the mapping (the read
  // then fails).
  const bool chained = continuation != 0 || map_;
  // The mapping holds the chain's records from this reply on, its page
  // tables filled at once: 256 KB of them at first, twice as many with each
  // new mapping of the chain up to 8 MB (a reader may stop early, and the
  // file need not be in memory).
  const std::int64_t end = p + static_cast<std::int64_t>(bytes);
  const std::int64_t next = map_ ? std::min<std::int64_t>(2 * static_cast<std::int64_t>(mapLength_), std::int64_t{8} << 20)
                                 : std::int64_t{256} << 10;
  const std::int64_t window = std::max(end, std::min(p + asked * RecordSize, p + next));
  const bool mapped = bytes > 0 && chained && Map(p, end, window) &&
                      CopyFromMapping(output.data() + 4, map_ + (p - mapStart_), bytes);
  if (continuation == 0 || !mapped) Unmap();
  if (bytes > 0 && !mapped) {
    errno = 0;
    if (!ReadAll(fd_, p, output.data() + 4, bytes)) {
      readFailure_ = errno ? std::strerror(errno) : "another program cut it short during the read";
      chainNext_ = 0;
      output.resize(4);
      return false;
    }
  }
  // The copy is what the file held only where the file still holds it
  // under the same layout: a file cut short under the mapping gives zeros
  // in the page of its new end, and a header rewritten in place means the
  // records may be of the new layout.
  if (!ReadStillHolds(end, mapped)) {
    Unmap();
    chainNext_ = 0;
    output.resize(4);
    return false;
  }
  // the next reply of the chain may take this check for its look
  chainFresh_ = chainFresh_ && map_ != nullptr;
  // the furthest the file reached while the chain was read: records it
  // held then and holds no longer were cut off under the read
  chainEndTime_ = continuing ? std::max(chainEndTime_, EndTime()) : EndTime();
  chainNext_ = continuation;
  return true;
}

TDataFile::TRawCopy TDataFile::CopyRawRecords(TimeTag from, TimeTag to,
                                              const std::function<bool(const char*, std::size_t)>& write,
                                              std::int64_t& copied) {
  copied = 0;
  readFailure_.clear();
  TimeTag g = 0;
  std::int64_t in = 0, records = 0;
  if (!RawRange(from, to, g, in, records)) return TRawCopy::NotPossible;
  std::int64_t left = records * RecordSize;
  // whole records a piece, about a megabyte
  const std::size_t piece = static_cast<std::size_t>(std::max<std::int64_t>(1, (1 << 20) / RecordSize) * RecordSize);
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(piece))));
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(piece)));
    // a file cut short meanwhile gives fewer bytes: its whole records go on
    const std::size_t got = ReadUpTo(fd_, in, buffer.data(), want);
    // A piece read while another program restructured the file in place
    // may hold records of both layouts: none of it goes on.
    if (!ReadStillHolds(in + static_cast<std::int64_t>(got), false)) return TRawCopy::ReadFailed;
    const std::size_t whole = got / RecordSize * RecordSize;
    if (whole > 0 && !write(buffer.data(), whole)) return TRawCopy::WriteFailed;
    copied += static_cast<std::int64_t>(whole);
    if (got < want) {
      if (readFailure_.empty()) readFailure_ = "another program cut it short during the read";
      return TRawCopy::ReadFailed;
    }
    in += static_cast<std::int64_t>(want);
    left -= static_cast<std::int64_t>(want);
  }
  return TRawCopy::Copied;
}

bool TDataFile::Map(std::int64_t from, std::int64_t to, std::int64_t window) {
  if (map_ && from >= mapStart_ && to <= mapStart_ + static_cast<std::int64_t>(mapLength_)) return true;
  Unmap();
  to = std::max(to, window);
  const std::int64_t page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
  const std::int64_t start = from / page * page;
  const std::size_t length = static_cast<std::size_t>(to - start);
  void* m = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_, start);
  if (m == MAP_FAILED) return false;
  map_ = static_cast<const char*>(m);
  mapStart_ = start;
  mapLength_ = length;
  return true;
}

void TDataFile::Unmap() {
  chainFresh_ = false;
  if (map_) ::munmap(const_cast<char*>(map_), mapLength_);
  map_ = nullptr;
  mapStart_ = 0;
  mapLength_ = 0;
}


bool TDataFile::WriteRawBlock(TimeTag time, std::string_view text) {
  TWriteLock lock(*this);
  if (!lock.Held()) return false;
  if (!pending_.Empty() && !FlushPending(false)) return false;
  ResetPositionCache();
  const TimeTag g = GridOf(time);
  if (g < StartTime()) return false;
  std::vector<std::uint32_t> values;
  int pos = 1;
  const int len = static_cast<int>(text.size());
  while (pos <= len && values.size() < static_cast<std::size_t>(kMaxSensors)) {
    const char c = text[static_cast<std::size_t>(pos - 1)];
    if (c == '\r' || c == '\n' || c == '\0') {
      ++pos;  // values may run over several lines
      continue;
    }
    float f = 0;
    ScanStrAt(text, pos, "%E", f);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    values.push_back(bits);
  }
  if (values.empty()) return true;
  const std::size_t records = (values.size() + SensorCount - 1) / SensorCount;
  values.resize(records * SensorCount, kMissingValueBits);
  const std::int64_t p = PositionOf(g);
  if (!AppendEmptyRecords(p) || !WriteAt(p, values.data(), values.size() * 4)) return false;
  fileSize_ = std::max<std::int64_t>(fileSize_, p + static_cast<std::int64_t>(values.size()) * 4);
  ComputeEnd();
  if (::fsync(fd_) != 0) {
    ReportWriteFailure(errno);
    return false;
  }
  return true;
}

bool TDataFile::BuildCopy(TRewriteFile& out, const std::string& target, std::uint16_t startDay,
                          std::int64_t emptyBefore, std::int64_t firstRecord, std::int64_t count) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !out.Create(target, st.st_mode & 0777)) return false;
  const int fd = out.Fd();
  bool ok = true;
  std::vector<unsigned char> buffer(std::max<std::size_t>(kCopyChunk, DataOffset));
  // header and sensor table, with the new start day
  ok = ReadAll(fd_, 0, buffer.data(), DataOffset);
  if (ok) {
    PutU16(buffer.data() + 36, startDay);
    ok = WriteAll(fd, 0, buffer.data(), DataOffset);
  }
  std::int64_t outPos = DataOffset;
  const auto& empty = EmptyChunk();
  std::int64_t emptyBytes = emptyBefore * RecordSize;
  while (ok && emptyBytes > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(emptyBytes, empty.size()));
    ok = WriteAll(fd, outPos, empty.data(), n);
    outPos += static_cast<std::int64_t>(n);
    emptyBytes -= static_cast<std::int64_t>(n);
  }
  std::int64_t inPos = DataOffset + firstRecord * RecordSize;
  std::int64_t left = count * RecordSize;
  while (ok && left > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, buffer.size()));
    ok = ReadAll(fd_, inPos, buffer.data(), n) && WriteAll(fd, outPos, buffer.data(), n);
    inPos += static_cast<std::int64_t>(n);
    outPos += static_cast<std::int64_t>(n);
    left -= static_cast<std::int64_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  // the old file stays as it was; say why the new one could not be made
  if (!ok) ReportWriteFailure(errno);
  return ok;
}

bool TDataFile::ReplaceWith(TRewriteFile& built) {
  // Renamed while the old file is still held under the lock: a writer
  // waiting for it finds the new file in its place and writes there.
  if (!built.Commit()) {
    ReportWriteFailure(errno);
    return false;
  }
  Close();
  return Open();
}

bool TDataFile::MoveStart(TimeTag time) {
  // held from the first read of the old file to the rename of the new one
  TWriteLock lock(*this);
  if (!lock.Held() || time < 0) return false;
  const std::int64_t newStart = static_cast<std::int64_t>(time) - time % 86400;
  const std::uint16_t newDay = static_cast<std::uint16_t>(newStart / 86400);
  if (newDay == StartDay) return true;
  if (!FlushPending(false)) return false;
  ProcessPendingEvents();
  ResetPositionCache();
  const std::int64_t records = RecordCount();
  std::int64_t emptyBefore = 0, first = 0, count = records;
  if (newStart > StartTime()) {
    first = std::min<std::int64_t>((newStart - StartTime()) / Interval, records);
    count = records - first;
  } else {
    emptyBefore = (StartTime() - newStart) / Interval;
  }
  // The new file is built beside the old one and renamed over it, so that a
  // crash at any moment leaves either the old or the new file whole.
  RemoveStaleRewrites();
  TRewriteFile built;
  if (!BuildCopy(built, path_, newDay, emptyBefore, first, count)) return false;
  return ReplaceWith(built);
}

bool TDataFile::SplitBefore(TimeTag time) {
  TWriteLock lock(*this);
  if (!lock.Held() || time < 0) return false;
  const std::int64_t day = static_cast<std::int64_t>(time) - time % 86400;
  // Nothing to split off when the day is at or after the file end, or at or
  // before its start (an empty ".OLD" would replace an older archive).
  if (day >= EndTime() || day <= StartTime()) return true;
  if (!FlushPending(false)) return false;
  ProcessPendingEvents();
  ResetPositionCache();
  const std::int64_t before = (day - StartTime()) / Interval;
  RemoveStaleRewrites();
  TRewriteFile archive;
  if (!BuildCopy(archive, ArchivePathOf(path_), StartDay, 0, 0, before) || !archive.Commit()) return false;
  return MoveStart(static_cast<TimeTag>(day));
}

// ---- TDayFile -------------------------------------------------------------------

namespace {

std::size_t FindCi(const std::string& s, std::string_view what, std::size_t from) {
  if (what.size() > s.size()) return std::string::npos;
  for (std::size_t i = from; i + what.size() <= s.size(); ++i)
    if (SameText(std::string_view(s).substr(i, what.size()), what)) return i;
  return std::string::npos;
}

}  // namespace

TDayFile::TDayFile(std::string_view nameTemplate, std::string_view folder, std::string_view extension) {
  std::string tmpl(nameTemplate), dir(folder);
  std::replace(tmpl.begin(), tmpl.end(), '\\', '/');
  std::replace(dir.begin(), dir.end(), '\\', '/');
  if (tmpl.find('/') == std::string::npos && !dir.empty()) {
    if (dir.back() != '/') dir += '/';
    name_ = dir + tmpl;
  } else {
    name_ = tmpl;
  }
  std::size_t fileStart = name_.rfind('/');
  fileStart = fileStart == std::string::npos ? 0 : fileStart + 1;
  if (name_.find('.', fileStart) == std::string::npos && !extension.empty()) {
    if (extension.front() != '.') name_ += '.';
    name_ += extension;
  }
  // the multiple marker "#NN"
  for (std::size_t i = fileStart; i + 2 < name_.size(); ++i) {
    if (name_[i] == '#' && std::isdigit(static_cast<unsigned char>(name_[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(name_[i + 2]))) {
      multiple_ = (name_[i + 1] - '0') * 10 + (name_[i + 2] - '0');
      if (multiple_ <= 0) multiple_ = 1;
      name_.erase(i, 3);
      break;
    }
  }
  posYear4_ = FindCi(name_, "yyyy", fileStart);
  posYear2_ = posYear4_ == std::string::npos ? FindCi(name_, "yy", fileStart) : std::string::npos;
  posMonth_ = FindCi(name_, "mm", fileStart);
  posDay_ = FindCi(name_, "dd", fileStart);
  posHour_ = FindCi(name_, "hh", fileStart);
  posMinute_ = FindCi(name_, "mi", fileStart);
  if (posMinute_ != std::string::npos)
    period_ = multiple_ * 60;
  else if (posHour_ != std::string::npos)
    period_ = multiple_ * 3600;
  else
    period_ = multiple_ * 86400;
}

bool TDayFile::NameFor(TimeTag tag) {
  if (named_ && tag == lastTag_) return false;
  lastTag_ = tag;
  DateTimeParts p = DecodeTimeTag(tag);
  int* finest = nullptr;
  if (posMinute_ != std::string::npos)
    finest = &p.minutes;
  else if (posHour_ != std::string::npos)
    finest = &p.hours;
  else if (posDay_ != std::string::npos)
    finest = &p.day;
  else if (posMonth_ != std::string::npos)
    finest = &p.month;
  else if (posYear4_ != std::string::npos || posYear2_ != std::string::npos)
    finest = &p.year;
  if (finest) *finest -= *finest % multiple_;
  const std::string digits = FormatStr("%04w%02w%02w%02w%02w", p.year, p.month, p.day, p.hours, p.minutes);
  auto put = [&](std::size_t pos, std::size_t from, std::size_t n) {
    if (pos != std::string::npos && digits.size() >= from + n) name_.replace(pos, n, digits, from, n);
  };
  put(posYear4_, 0, 4);
  put(posYear2_, 2, 2);
  put(posMonth_, 4, 2);
  put(posDay_, 6, 2);
  put(posHour_, 8, 2);
  put(posMinute_, 10, 2);
  std::string used;
  if (posYear4_ != std::string::npos || posYear2_ != std::string::npos) used += digits.substr(0, 4);
  if (posMonth_ != std::string::npos) used += digits.substr(4, 2);
  if (posDay_ != std::string::npos) used += digits.substr(6, 2);
  if (posHour_ != std::string::npos) used += digits.substr(8, 2);
  if (posMinute_ != std::string::npos) used += digits.substr(10, 2);
  const bool changed = !named_ || used != lastDigits_;
  named_ = true;
  lastDigits_ = used;
  return changed;
}

}  // namespace kvq
