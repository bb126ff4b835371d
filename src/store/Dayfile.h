// The Ombrix2 data file: a fixed set of sensors on a fixed time grid, one
// record of 4-byte floats per grid step, little-endian throughout.
//
//   0      180 bytes   header
//   180    50 x N      sensor table (station[32], sensor[16], digits u16)
//   180+50N  R x k     k records of R = 4 x N bytes
//
// The missing-value pattern 0xFFFFFFFF fills gaps; 0xFFFFFFF9 marks, in
// record buffers in memory only, a value not yet supplied.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Types.h"

namespace kvq {

class TRewriteFile;

inline constexpr std::uint32_t kNotSuppliedBits = 0xFFFFFFF9u;
inline constexpr std::uint16_t kFormatId = 0x2001;
inline constexpr int kHeaderSize = 180;
inline constexpr int kSensorEntrySize = 50;
inline constexpr int kMaxSensors = 1024;
inline constexpr int kMaxRecordBytes = 4096;  // a raw block holds at most this many record bytes
inline constexpr int kStationNameMax = 31;
inline constexpr int kSensorNameMax = 15;
inline constexpr int kFileNameMax = 31;

// Number of data files open in this process.
int OpenDataFileCount();

// The time grid of a data file with `interval` seconds between records,
// shifted by `offset` from midnight: the grid value of the record that holds
// time tag t, and the time tag of the record with grid value g (the end of
// its interval when `endOfInterval`).
TimeTag GridValueOf(TimeTag t, std::int32_t interval, std::int64_t offset, bool endOfInterval);
TimeTag TimeTagOfGrid(TimeTag g, std::int32_t interval, std::int64_t offset, bool endOfInterval);

// One sensor of a data file: ‘STATION.SENSOR’, decimals, 1-based column.
struct TSensorRec {
  std::string FullName;
  std::uint16_t Digits = 0;
  std::uint16_t Column = 0;
};

// Sensors in table order.
class TSensorList {
 public:
  void Add(TSensorRec rec) { items_.push_back(std::move(rec)); }
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  const TSensorRec& operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
  // The 1-based column of the first sensor named `name` (case-insensitive)
  // with its digits; 0 when there is none.
  int FindSensor(std::string_view name, std::uint16_t* digits = nullptr) const;

 private:
  std::vector<TSensorRec> items_;
};

// The fields of a description line
//   "NAME",start,offset,interval,end-of-interval,STATION.SENSOR,digits,...
struct TFileDescription {
  std::string Name;
  TimeTag Start = 0, Offset = 0, Interval = 0;
  bool EndOfInterval = false;
  TSensorList Sensors;
};

// Reads a description line for a new data file at `path`. False, after a
// message naming `path`, when no file is to be made from it: "Error 624:
// Unable to create <path>: the interval <hh:mm:ss> does not divide a day",
// "Error 625: ... the sensor name "<name>" holds a comma" (a name quoted to
// carry its comma), "Error 102: Unable to create <path>" for the rest.
bool ReadDescription(std::string_view description, const std::string& path, TFileDescription& out);

// A fingerprint of what a reader needs to take a data file's records
// apart: the interval, the offset, the end-of-interval flag and the
// sensors' names in column order (letter case aside). Records read under
// one layout and taken apart under another would put one sensor's values
// under another's name, or at the wrong times: a reader compares the key
// of each reply with the one it took the file's description under.
// Digits and the start day are not part of it: they change no record.
// 64-bit FNV-1a; 0 is never a key.
class TLayoutKey {
 public:
  TLayoutKey(std::int32_t interval, std::int64_t offset, bool endOfInterval);
  void AddSensor(std::string_view fullName);
  std::uint64_t Value() const { return hash_ ? hash_ : 1; }

 private:
  void Add(const void* data, std::size_t size);
  std::uint64_t hash_;
};

// Whether the file open (readable) as `fd` begins with the header and the
// sensor table of a data file.
bool LooksLikeDataFile(int fd);

// "PATH changed its layout during the read": a read of several replies
// that found another program had restructured the file part way.
std::string LayoutChangedText(std::string_view path);

// A record buffer: the unit of reading and writing. Values are kept as bit
// patterns so that the two markers survive unchanged.
struct TRecordBuffer {
  bool Dirty = false;     // has values to write
  bool Complete = false;  // values already merged with the file
  TimeTag Grid = 0;       // grid value of the record
  std::vector<std::uint32_t> Values;

  // A buffer of `count` values all "not yet supplied", not complete.
  static TRecordBuffer ForInsert(TimeTag grid, int count);
};

// Record buffers waiting to be written, sorted by grid value; owns them.
class TRecordList {
 public:
  TRecordBuffer& FindOrAdd(TimeTag grid, int count);
  bool Empty() const { return items_.empty(); }
  std::map<TimeTag, TRecordBuffer>& Items() { return items_; }
  void Clear() { items_.clear(); }

 private:
  std::map<TimeTag, TRecordBuffer> items_;
};

// What fstat says of an open data file, to tell when another program changed it.
struct TFileStamp {
  std::uint64_t Device = 0, Inode = 0, Links = 0;
  std::int64_t Size = -1;
  std::int64_t ModifiedNs = -1;  // -1: written by this process since
  std::int64_t ChangedNs = -1;   // the inode's change time
  std::int64_t SeenNs = 0;       // the wall clock just before the fstat
};

// Whether a write after the look that took `stamp` may have left the
// file's times as they were: it was modified within what may be one tick
// of its file system's clock before that look (20 ms; 2 s where times are
// kept in whole seconds: network shares, FAT, small inodes).
bool Racy(const TFileStamp& stamp);

// The fields of a data file's header.
struct TDataFileHeader {
  std::string Name;
  std::uint16_t StartDay = 0;
  std::uint32_t TimeOffset = 0;
  std::int32_t Interval = 0;
  std::uint32_t DataOffset = 0;
  std::uint16_t RecordSize = 0;
  std::uint32_t BytesPerDay = 0;
  std::uint16_t SensorCount = 0;
  std::uint8_t EndOfInterval = 0;
};

// One open or openable data file. Operations report failure by their result;
// the header, create and split failures also show their numbered message.
//
// Data files are shared: the collection software appends to them all day
// while the desktop program, an import or a script has the same folder open.
// Every write (values, header, a whole rewrite from its first read to its
// rename) holds an exclusive flock on the file, and under it reads the
// header again when the file grew, shrank or was replaced since this object
// last looked, so that an append lands at the true end. Reads take no lock;
// Refresh() before a command that reads checks the file with one fstat,
// and a range read checks after its copy (one more fstat) that the file
// still holds what was copied, under the same layout.
class TDataFile : public TDataFileHeader {
 public:
  // An object for the file at `path`, listed under `key` (the path without
  // ".DAT"); not opened yet.
  TDataFile(std::string path, std::string key);
  ~TDataFile();
  TDataFile(const TDataFile&) = delete;
  TDataFile& operator=(const TDataFile&) = delete;

  // Opens for reading and writing and reads the header and sensor table,
  // then removes what killed rewrites of the file left (RemoveStaleRewrites).
  // False, file closed, when the file cannot be opened or the header is
  // rejected ("Error 604: Unable to read header from file ...").
  bool Open();
  // Writes the pending records and closes. True when nothing failed.
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Creates the file from a description line
  //   "NAME",start,offset,interval,end-of-interval,STATION.SENSOR,digits,...
  // and leaves it open. With `overwrite` false an existing file is not
  // touched and the call fails. A description ReadDescription refuses gets
  // its message; any other failure "Error 102: Unable to create ...".
  bool CreateFile(std::string_view description, bool overwrite = true);
  // Closes if open and deletes the file.
  bool EraseFile();

  // Reads the record of buf.Grid into buf (see the merge rules in the .cpp).
  bool ReadRecord(TRecordBuffer& buf);
  // Writes a dirty buffer at its grid value, extending the file as needed.
  bool WriteRecord(TRecordBuffer& buf);
  // Writes every pending record in grid order; with `force` flushes to disk.
  bool FlushPending(bool force);

  // A raw reply for [from, to]: 4 bytes continuation tag (0 when complete),
  // then whole records, at most 4096 bytes of them. False when `from` lies
  // before the file start or past its last record.
  bool ReadRawBlock(TimeTag from, TimeTag to, std::string& output);
  // The records a chain of raw replies for [from, to] carries (the first
  // reply as ReadRawBlock gives it, each next one from the last one's
  // continuation), handed to `write` in pieces of about a megabyte of whole
  // records: `copied` bytes. They all come from the file as this object
  // opened it, under one layout. NotPossible, nothing handed over, when the
  // first reply would fail; ReadFailed (ReadFailure says why) when the file
  // was cut short or restructured in place meanwhile (the records before
  // are handed over); WriteFailed when `write` refused a piece.
  enum class TRawCopy { Copied, NotPossible, ReadFailed, WriteFailed };
  TRawCopy CopyRawRecords(TimeTag from, TimeTag to, const std::function<bool(const char*, std::size_t)>& write,
                          std::int64_t& copied);
  // Writes "%E" values (at most 1024) as consecutive values from the record
  // of `time` on, in whole records, and flushes to disk.
  bool WriteRawBlock(TimeTag time, std::string_view text);

  // Inserts one value at the record of `time` without disturbing the other
  // sensors of that record. column is 1-based.
  bool InsertValue(int column, TimeTag time, std::uint32_t bits);
  // The same for the sensor named `sensor` (letter case ignored), expected
  // at `column`: checked under the write lock and looked up again when
  // another program changed the file's sensors; false when it has none of
  // that name.
  bool InsertValue(int column, std::string_view sensor, TimeTag time, std::uint32_t bits);
  // The value of `column` (1-based) in the record of grid value `grid`.
  bool ReadValue(int column, TimeTag grid, std::uint32_t& bits);

  // Reads `count` whole records from record index `first` on into `values`.
  bool ReadRecords(std::int64_t first, std::int64_t count, std::vector<std::uint32_t>& values);
  // Appends whole records (values.size() a multiple of SensorCount) at the end.
  bool AppendRecords(const std::vector<std::uint32_t>& values);

  // Moves the file start to the midnight at or before `time`: a later start
  // drops the records before it, an earlier one inserts empty records.
  bool MoveStart(TimeTag time);
  // Moves the records before the midnight at or before `time` into a file of
  // the same name with the extension ".OLD" (replacing an older one).
  bool SplitBefore(TimeTag time);
  // Removes the rewrite files (RewriteFile.h) of this file and of its ".OLD"
  // archive that killed rewrites left behind; a file a rewrite in progress
  // holds, and every other file, stays. Runs on every open and before every
  // rewrite; a removal that fails is no failure of the caller.
  void RemoveStaleRewrites() const;

  // Whether a raw read from `from` goes on with the chain of replies the
  // last ReadRawBlock began or continued, from a mapping, with nothing
  // changed in the file when that reply was checked: that check serves as
  // this reply's look (Refresh), and the chain reads on in the file as it
  // was (a file renamed over it stays whole for it).
  bool ContinuesChain(TimeTag from) const { return chainFresh_ && map_ && from == chainNext_; }
  // Whether the check after the last ReadRawBlock found the file as the
  // look before it had (nothing appended, written or renamed over it).
  bool ReadWasQuiet() const { return chainFresh_; }
  // The chain of replies the next ReadRawBlock may continue: the last
  // reply's continuation and the file's end time then. A reply read again
  // after a look is read as the continuation of the same chain.
  struct TChain {
    TimeTag Next = 0;
    TimeTag EndTime = 0;
  };
  TChain Chain() const { return {chainNext_, chainEndTime_}; }
  void SetChain(const TChain& chain) { chainNext_ = chain.Next, chainEndTime_ = chain.EndTime; }
  // Why the last range read (ReadRawBlock, CopyRawRecords) failed: "it
  // changed its layout during the read", "another program cut it short
  // during the read" or the system's reason; empty after one that did not.
  const std::string& ReadFailure() const { return readFailure_; }
  // The key (TLayoutKey) of the layout this object holds: every range read
  // that succeeded since the last look at the file was read under it. A
  // start that another program wrote into the header in place (the records
  // left where they were) counts as another layout too. 0 before the file
  // was first opened.
  std::uint64_t LayoutKey() const { return layoutKey_; }

  // ---- sharing the file with other programs ----
  // The cheap check before a command that reads: when another program
  // appended to the file, wrote in it or replaced it (a rewrite renamed over
  // it) since this object last looked, the read-ahead is dropped and the
  // header read again, or the file opened again by its path. False (with a
  // message) when the file is gone or its header no longer reads. One fstat
  // when nothing changed. On file systems that keep times coarsely (ramfs,
  // network shares) a write in place within the tick of the last look
  // changes neither size nor times: a file modified within a tick before
  // the last look (see Racy) counts as changed, and its header is read
  // again (one small read). `sensorsChanged`, when given, tells whether the
  // sensor table changed since the last Refresh that told, however the
  // change was found (a write catches up too).
  bool Refresh(bool* sensorsChanged = nullptr);
  // Counts the changes seen: it moves on whenever Refresh (or a write's
  // catching up) finds the file changed by another program, and with every
  // write of this object, so that a reader holding replies of the file can
  // tell they may be out of date.
  std::uint64_t Generation() const { return generation_; }
  // Another program removed the file (its path names no file): what this
  // object serves is its last state, and nothing more will come. Cleared
  // when the path names a file again and it is opened.
  bool Removed() const { return removed_; }
  // The last Refresh failed: the file could not be opened again, or its
  // header no longer reads (cut short, overwritten).
  bool RefreshFailed() const { return refreshFailed_; }

  // Holds the file's write lock for a scope, with the header read again
  // under it where the file changed. Scopes nest (the inner ones cost
  // nothing). Held() is false, after the message "Error 622: ..." or the
  // reason the file could not be checked, when the lock could not be had
  // within the lock wait; the caller then writes nothing.
  class TWriteLock {
   public:
    explicit TWriteLock(TDataFile& file);
    ~TWriteLock();
    TWriteLock(const TWriteLock&) = delete;
    TWriteLock& operator=(const TWriteLock&) = delete;
    bool Held() const { return held_; }

   private:
    TDataFile& file_;
    bool held_ = false;
  };

  // How long, and for how many writes, a write burst (TWriteBurst) keeps
  // the lock of a file between writes before it lets go of it.
  static constexpr int kBurstWrites = 4096;
  static constexpr std::chrono::microseconds kBurstTime{2000};

  // For a file no other program knows yet (the new file of a rewrite, held
  // under a lock of its own): its writes take no lock, and a failed write
  // only records its reason (LastWriteError) for the rewrite to report.
  void MarkUnshared() { lockless_ = unshared_ = true; }
  // The errno of the last write that failed; 0 when none did.
  int LastWriteError() const { return lastWriteError_; }

  // How long a writer waits for a lock another program holds before it
  // gives up (10 s unless set); for all data files of the process.
  static void SetLockWait(int milliseconds);
  static int LockWait();

  // ---- the time grid ----
  // The grid value of the record that holds time tag t.
  TimeTag GridOf(TimeTag t) const;
  // The time tag of the record with grid value g.
  TimeTag TagOfGrid(TimeTag g) const;
  // Byte position of the record with grid value g (may be beyond the file).
  std::int64_t PositionOf(TimeTag g) const;

  const std::string& Path() const { return path_; }
  const std::string& Key() const { return key_; }
  const TSensorList& Sensors() const { return sensors_; }
  std::int64_t FileSize() const { return fileSize_; }
  TimeTag StartTime() const { return static_cast<TimeTag>(StartDay) * 86400; }
  TimeTag EndTime() const { return endTime_; }
  int RecordCount() const;

 private:
  bool ReadHeader();
  bool ReadRecordMissing(TRecordBuffer& buf);
  bool WriteHeader();
  bool WriteSensorTable();
  void ComputeEnd();
  bool ReadAt(std::int64_t pos, void* data, std::size_t size);
  bool FillReadAhead(std::int64_t pos, std::size_t size);
  // The records a chain of raw replies for [from, to] holds: the first
  // reply's grid value and byte position, and how many records from there
  // up to the one of `to` or the file's last; false when the first reply
  // would fail.
  bool RawRange(TimeTag from, TimeTag to, TimeTag& grid, std::int64_t& position, std::int64_t& records);
  bool WriteAt(std::int64_t pos, const void* data, std::size_t size);
  bool AppendEmptyRecords(std::int64_t untilPosition);
  std::int64_t RecordPosition(TimeTag g);
  void ResetPositionCache() { lastGrid_ = 0, lastPos_ = 0; }
  // Builds, in `out` created for `target` (this file or its archive), a copy
  // of this file holding the records [firstRecord, firstRecord + count)
  // preceded by `emptyBefore` empty records, with StartDay `startDay`;
  // flushes it to disk. `out` is left uncommitted.
  bool BuildCopy(TRewriteFile& out, const std::string& target, std::uint16_t startDay, std::int64_t emptyBefore,
                 std::int64_t firstRecord, std::int64_t count);
  // Renames `built` over this file, closes the old one and opens the
  // result (locked again when in a write scope); on failure keeps the old.
  bool ReplaceWith(TRewriteFile& built);

  friend class TWriteBurst;
  bool BeginWrite();
  void EndWrite();
  // Lets go of the lock a write burst kept; with `yield`, when another
  // program waits for it, gives that program its turn first.
  void EndBurst(bool yield);
  // The lock of this file, for a write: taken at once where nobody holds
  // it; otherwise the locks this thread's bursts keep on other files are
  // let go of first, then it is waited for (LockFd). A burst never waits
  // while it keeps a lock another writer may be waiting for.
  bool TakeLock();
  // Marks this process as waiting for the lock, or takes the mark away:
  // a burst that ends sees the mark and waits until the waiter has its turn.
  bool MarkWaiting(bool on);
  bool OthersWaiting();
  // flock(LOCK_EX) on fd_ within the lock wait; true also where the file
  // system has no locks (said once per process).
  bool LockFd();
  // Compares the open file with stamp_ and catches up: reopens a replaced
  // file (under the write lock, until the file held is the one the path
  // names), reads a changed header again, drops the read-ahead. With
  // `forWrite` a changed modification time alone is not looked at (this
  // object's own writes change it; the read-ahead is dropped anyway).
  bool CatchUp(bool forWrite);
  // After a range read of the file's bytes before `end` (`mapped`: copied
  // from a mapping): whether they are what the file held, under the layout
  // and start day they were read with. One fstat; one small read of the
  // header when the file was written meanwhile. False, with ReadFailure
  // set, when another program cut a mapped file short of them (bytes of a
  // mapping past the end read as zeros) or rewrote its header in place
  // (the new header is then read).
  bool ReadStillHolds(std::int64_t end, bool mapped);
  // Whether the header and sensor table on disk now give the layout and
  // the start day this object holds (one read).
  bool HeaderOnDiskAsHeld();

  // Shows "Error 623: Unable to write to file <path>: <reason>" once per
  // write operation, and cuts off what a failed append left at the end.
  void ReportWriteFailure(int error);
  // stamp_ from fstat of the open file.
  void TakeStamp();
  // This object wrote up to byte `end`.
  void NoteOwnWrite(std::int64_t end);

  std::string path_;
  std::string key_;
  TFileStamp stamp_;
  std::uint64_t generation_ = 1;
  std::uint64_t layoutKey_ = 0;  // LayoutKey
  std::uint64_t startsInPlace_ = 0;  // starts another program wrote into the header of the same file
  std::vector<unsigned char> held_;      // the header and sensor table as last read
  std::vector<unsigned char> headerNow_;  // HeaderOnDiskAsHeld's read
  bool chainFresh_ = false;      // ContinuesChain: the last reply's check found nothing changed
  TimeTag chainNext_ = 0;        // ContinuesChain: the last reply's continuation
  TimeTag chainEndTime_ = 0;     // the file's end time when the last reply was read
  std::string readFailure_;      // ReadFailure
  bool removed_ = false;  // Removed
  bool refreshFailed_ = false;  // RefreshFailed
  int lockDepth_ = 0;      // nesting of TWriteLock scopes
  bool burstHeld_ = false;  // a write burst keeps the lock between writes
  int burstWrites_ = 0;     // writes since the burst took the lock
  std::chrono::steady_clock::time_point burstSince_;
  std::chrono::steady_clock::time_point burstLast_;  // the end of the burst's last write
  std::int64_t sizeBeforeWrite_ = -1;  // file size when the outermost scope began
  bool lockless_ = false;  // the file system refused the lock
  bool unshared_ = false;  // MarkUnshared
  int lastWriteError_ = 0;
  bool writeFailureShown_ = false;
  bool sensorsChanged_ = false;  // a sensor table read again differed; Refresh tells
  TSensorList sensors_;
  TRecordList pending_;
  int fd_ = -1;
  std::int64_t fileSize_ = 0;
  TimeTag endTime_ = 0;
  TimeTag lastGrid_ = 0;    // grid value of the last record read or written
  std::int64_t lastPos_ = 0;  // its position (0 when none)
  std::vector<std::uint32_t> scratch_;
  // The bytes [mapStart_, mapStart_ + mapLength_) of the open file mapped
  // for a chain of raw replies; null between chains.
  const char* map_ = nullptr;
  std::int64_t mapStart_ = 0;
  std::size_t mapLength_ = 0;
  // Maps the file's bytes [from, window) unless the mapping holds [from,
  // to); false when they cannot be mapped (the reply is then read).
  bool Map(std::int64_t from, std::int64_t to, std::int64_t window);
  void Unmap();
  // Read-ahead: the file bytes [cachePos_, cachePos_ + cacheLen_), so that
  // range reads of consecutive records cost a copy, not a system call each.
  // Any write through this object drops it.
  std::vector<char> cache_;
  std::int64_t cachePos_ = -1;
  std::size_t cacheLen_ = 0;
};

// A run of writes, to one or more data files, that belong together: for
// its lifetime a file's write lock is kept from one write to the next, so
// that the lock, and the check of what other programs wrote, cost once per
// burst and not once per value. A file's lock is let go of after
// TDataFile::kBurstWrites writes or kBurstTime, whichever comes first (when
// another program waits for it, that program has its turn before the burst
// goes on), kBurstTime after the burst last wrote the file, when the
// outermost burst ends, and before a message or question waits for a
// person. A burst that has to wait for a file's lock lets go of all it
// keeps first, so that two bursts over the same files in opposite orders
// never wait for each other. Nothing else that waits (for input) may happen
// inside a burst. Bursts nest.
class TWriteBurst {
 public:
  TWriteBurst();
  ~TWriteBurst();
  TWriteBurst(const TWriteBurst&) = delete;
  TWriteBurst& operator=(const TWriteBurst&) = delete;
  // Lets go of the locks this thread's bursts keep between writes; a
  // message or question of a burst does it before it waits for a person,
  // and a write before it waits for another program's lock.
  static void LetGo();
  // Lets go of the kept locks of the files the bursts have not written for
  // TDataFile::kBurstTime: a file the burst stopped writing is another
  // program's to write. Every write and every look of a burst does it.
  static void LetGoStale(std::chrono::steady_clock::time_point now);
};

// A file-name template with date placeholders "yyyy", "yy", "mm", "dd",
// "hh", "mi" and a multiple marker "#NN" after them.
class TDayFile {
 public:
  // The full name is folder + template + extension; the folder is put in
  // front only when the template has no "/", the extension added only when
  // the template's file name has none.
  TDayFile(std::string_view nameTemplate, std::string_view folder, std::string_view extension);

  // Fills the placeholders for `tag`. True when any placeholder value changed
  // since the previous call, that is, when a new file is due.
  bool NameFor(TimeTag tag);
  const std::string& Name() const { return name_; }
  // Seconds between names: m x 60 with "mi", m x 3600 with "hh", else m x 86400.
  int Period() const { return period_; }

 private:
  std::string name_;
  int multiple_ = 1;
  int period_ = 86400;
  // positions of the placeholders in name_ (npos when absent)
  std::size_t posYear4_, posYear2_, posMonth_, posDay_, posHour_, posMinute_;
  bool named_ = false;
  TimeTag lastTag_ = 0;
  std::string lastDigits_;
};

}  // namespace kvq
