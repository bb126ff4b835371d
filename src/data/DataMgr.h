// TDataMgr delivers the values of the requested sensors over a time range,
// one value at a time through OnValue, from a folder of data files (through
// the command client and its reply cache) or from the station database (one
// statement per sensor). In interval mode it feeds each sensor's TStatistics
// and reports every finished interval instead. It also reads and writes
// single values for editing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/Sensor.h"
#include "foundation/Types.h"

namespace kvq {

class TFileServer;
class TGenClient;
class TRawCacheItem;

namespace datamgr {

// One binary data file as the data manager sees it, from its INFO and
// FORMAT replies.
class TDataFile {
 public:
  std::string Name;          // the name used in commands (full path without extension)
  std::string GroupName;     // the file's Name
  DayNumber StartDay = 0;
  TimeTag FirstTime = 0;     // time tag of the first record
  TimeTag EndTime = 0;       // time tag of the last record
  std::int32_t TimeOffset = 0;  // the file's whole offset (it may exceed an interval)
  std::int32_t Interval = 0;
  bool EndOfInterval = false;
  std::uint16_t SensorCount = 0;  // values per record, from INFO
  std::uint64_t Generation = 0;   // the store's change count when INFO was read
  // The key (TLayoutKey) of the layout INFO and FORMAT described: a raw
  // reply read under another one is not taken apart by these columns.
  std::uint64_t LayoutKey = 0;
  // Sensors in column order: full name and the sensor (owned).
  std::vector<std::pair<std::string, std::unique_ptr<TSensor>>> Sensors;

  // The grid value of the record holding time tag t, and the time tag of a
  // grid value (the grid of the data file format).
  TimeTag GridOf(TimeTag t) const;
  TimeTag TagOfGrid(TimeTag g) const;
  // Bytes of one record.
  std::size_t RecordSize() const { return static_cast<std::size_t>(SensorCount) * 4; }
};

}  // namespace datamgr

// The pause between the looks of a follow mode: the smallest record or
// reporting interval (0 when none is known: a minute), from 2 s to 1 min.
int FollowPollMilliseconds(std::int32_t smallestInterval);

class TDataMgr {
 public:
  // (sender, request index, time, value, missing, stop). In interval mode a
  // call closes an interval: the value is 0, `missing` says the interval held
  // no value, and the sensor's Statistics hold the results during the call.
  using ValueEvent = std::function<void(TDataMgr&, int, TimeTag, double, bool, bool&)>;
  // (sender, time, interval, offset, result): may replace a computed boundary.
  using BoundaryEvent = std::function<void(TDataMgr&, TimeTag, std::int32_t, std::int32_t, TimeTag&)>;

  // Cache byte limit 1000000, empty lists, source type -1, a new client.
  TDataMgr();
  ~TDataMgr();
  TDataMgr(const TDataMgr&) = delete;
  TDataMgr& operator=(const TDataMgr&) = delete;

  // Frees the data files, clears both lists, restores the cache byte limit,
  // source type 0.
  void Reset();

  // ---- the lists the owner fills ----
  // A data file by its full path without extension (kept sorted, once each).
  void AddDataFile(const std::string& name);
  // A requested STATION.SENSOR; database sensors come with their object
  // (not owned; it must outlive the retrieval).
  void AddRequested(const std::string& name, TSensor* sensor = nullptr);
  int RequestedCount() const { return static_cast<int>(requested_.size()); }
  const std::string& RequestedName(int index) const { return requested_[static_cast<std::size_t>(index)].Name; }
  // The sensor of a requested name, null when no file holds it.
  TSensor* RequestedSensor(int index) const { return requested_[static_cast<std::size_t>(index)].Sensor; }
  const std::vector<std::unique_ptr<datamgr::TDataFile>>& DataFiles() const { return files_; }

  // -1 none, 0 binary data files, 1 database.
  int SourceType = -1;
  // Database sensors: the values of these flag classes (TFlagClass bits of
  // PointFlags.h) are left out when read; 0 reads every value.
  std::uint8_t ExcludedFlags = 0;

  // A database's values (not intervals) as they stood at this UTC time
  // ("yyyy-MM-dd HH:mm:ss.zzz"), rebuilt from the journal of corrections;
  // empty: as they are.
  std::string AsOfUtc;

  // Binary sources: gives the data files to `server` as its file list,
  // points the client at it and reads every file's description (INFO and
  // FORMAT, caching on). False when the server does not open all files.
  bool OpenBinarySource(TFileServer& server, const std::string& programName = "KV Quillon");

  // Links the requested names to sensors and computes the range and the
  // interval range; database sensors are preloaded.
  void PrepareRequest();

  // Binary sources: a file that changed since its INFO was read (another
  // program appended or wrote in it, or this process did) has its cached
  // replies dropped and its times read again, and the range follows. True
  // when any changed. PrepareRequest and Retrieve do it first.
  bool CatchUp();
  // Binary sources: the requested sensors' data files that can no longer be
  // read, as the last CatchUp found them: removed by another program (their
  // last state is still served) or no longer readable.
  struct TLostFile {
    std::string Name;  // as in the file list
    std::string Path;
    bool Removed = false;
  };
  std::vector<TLostFile> LostFiles() const;

  // Delivers values (or, in interval mode, finished intervals) from `start`
  // to `end` through OnValue. `interval` 0 means each file's own interval.
  void Retrieve(TimeTag start, TimeTag end, bool intervalMode, std::int32_t offset, std::int32_t interval);

  // The value text of a requested sensor at `time`; empty when missing.
  // `exact` gives every digit of the stored number (what a write needs to
  // put it back), otherwise the sensor's decimals.
  std::string ReadPoint(const std::string& name, TimeTag time, bool exact = false);
  // Stores a value text ("" or "--..." stores a missing value); false when
  // the text is not a number or the store fails.
  bool WritePoint(const std::string& name, TimeTag time, const std::string& valueText);

  // The first boundary offset + k x interval at or after t (t - 1 for an
  // interval of 0), and the last one at or before t (t + 1 for 0); the
  // boundary events may replace them.
  TimeTag NextBoundary(TimeTag t, std::int32_t interval, std::int32_t offset);
  TimeTag PrevBoundary(TimeTag t, std::int32_t interval, std::int32_t offset);

  // A raw reply for [s, e] of a data file: from a cached reply covering s,
  // else by a RAW command (cached as a raw item unless `keep` is false).
  // Failed when the command fails; LayoutChanged when the file no longer
  // has the layout its description was read under (the reply, and every
  // cached one of the file, is dropped).
  enum class TRawRead { Read, Failed, LayoutChanged };
  TRawRead ReadRaw(const datamgr::TDataFile& file, TimeTag s, TimeTag e, std::string& raw, bool keep = true);
  // The cached raw reply of `file` whose records hold t, or null.
  TRawCacheItem* FindCachedRaw(const datamgr::TDataFile& file, TimeTag t);
  // Drops random raw replies once they hold CacheByteLimit bytes or more.
  void TrimCache();

  TGenClient& Client() { return *client_; }

  // A requested sensor whose values could not be read, with the reason: the
  // database's text, "Error 1411: Database error - ..." when the connection
  // went away, or the data file that could not be read. Such a sensor
  // delivers nothing (not even missing values), so that it never passes for
  // a sensor without data.
  struct TFailure {
    std::string Name;     // STATION.SENSOR as requested
    std::string Message;
    // its data file was restructured by another program part way through
    // the read (a new request reads it as it is now)
    bool LayoutChanged = false;
  };
  // The failures since the last PrepareRequest (or Reset), in the order met.
  const std::vector<TFailure>& Failures() const { return failures_; }

  std::int64_t CacheByteLimit = 1000000;
  TimeTag RangeStart = 0;  // first time of the requested sensors
  TimeTag RangeEnd = 0;    // end time of the requested sensors
  std::int32_t MinInterval = 0;
  std::int32_t MaxInterval = 0;

  ValueEvent OnValue;
  BoundaryEvent OnNextBoundary;
  BoundaryEvent OnPrevBoundary;

 private:
  struct TRequested {
    std::string Name;
    TSensor* Sensor = nullptr;
  };
  datamgr::TDataFile* FileOf(const TSensor* sensor) const;
  // Reads a file's description: INFO (its name, interval, offset, first and
  // last times) and FORMAT (its sensors into their columns, keeping the
  // objects of the sensors it had), read again while another program
  // restructured the file between the two (a few times at most), and the
  // key of the layout they describe.
  void Describe(datamgr::TDataFile& file);
  // One file of CatchUp: true when it changed (its cached replies dropped,
  // described again).
  bool CatchUpFile(datamgr::TDataFile& file);
  void ReadInfo(datamgr::TDataFile& file);
  void ReadSensors(datamgr::TDataFile& file);
  // RangeStart/RangeEnd and the interval range over the files of the
  // requested sensors; false when no requested sensor has a file.
  bool ComputeRange();
  TSensor* FindRequested(const std::string& name) const;
  // How the read of one file ended: Restart when another program
  // restructured the file before anything of it was passed on (it is
  // described again and read from the start).
  enum class TFileRead { Done, Restart };
  TFileRead RetrieveFile(datamgr::TDataFile& file, TimeTag s, TimeTag e, bool intervalMode, std::int32_t offset,
                         std::int32_t interval);
  // The requested sensors of a file, in column order.
  static std::vector<TSensor*> SelectedSensors(const datamgr::TDataFile& file);
  // Fails them: their file could not be read from `from` on.
  void FailRead(const datamgr::TDataFile& file, const std::vector<TSensor*>& selected, TimeTag from);
  // Whether a raw read that did not give a reply is to start the file's
  // read again: nothing of it was passed on yet (`reportsBefore` is the
  // count of values passed on when it began) and another program changed
  // the file since it was described (restructured it, or moved its start).
  bool ReadAgain(TRawRead why, const datamgr::TDataFile& file, std::uint64_t reportsBefore);
  // Fails the sensors of a file whose read broke off at `from`, naming the
  // file ("... changed its layout during the read" or "Unable to read ...").
  void ReadBroke(TRawRead why, const datamgr::TDataFile& file, const std::vector<TSensor*>& selected, TimeTag from);
  // Interval mode on a data file: every interval from the one holding s to
  // the one holding e, labelled at its start, empty ones too.
  TFileRead RetrieveFileIntervals(datamgr::TDataFile& file, TimeTag s, TimeTag e, std::int32_t offset,
                                  std::int32_t interval);
  // A database sensor: its rows of [s, e] (within FirstTime .. LastTime) as
  // they stream from the database, or its intervals' statistics computed
  // from them in the same pass.
  void RetrieveDbSensor(TSensor& sensor, const std::string& name, TimeTag s, TimeTag e, bool intervalMode,
                        std::int32_t offset, std::int32_t interval);
  bool Report(TSensor& sensor, TimeTag time, double value, bool missing);
  // Connects (quietly) and runs `read`, a database read for `sensor`; a
  // failure fails the sensor (Fail) and gives false.
  bool RunDbRead(TSensor& sensor, const std::string& name, const std::function<void()>& read);
  void Fail(TSensor& sensor, const std::string& name, const std::string& message, bool layoutChanged = false);
  // The requested name of a sensor (its file column's name when not requested).
  std::string NameOf(const TSensor& sensor) const;

  std::unique_ptr<TGenClient> client_;
  std::vector<TRequested> requested_;
  std::vector<std::unique_ptr<datamgr::TDataFile>> files_;
  // sensors a file no longer has (another program restructured it), kept
  // for those who hold them until the next Reset
  std::vector<std::unique_ptr<TSensor>> retired_;
  bool stop_ = false;
  std::uint64_t reports_ = 0;  // OnValue calls made, ever
  std::vector<TFailure> failures_;
  // Set when the connection went away in this retrieval: the reason.
  std::string connectionLost_;
};

}  // namespace kvq
