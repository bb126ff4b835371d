// The view data cache: the database values of the retrieved sensors for the
// retrieved period, read once per retrieval and shared by the graph and the
// database list, with the write operations that change database and cache
// together. One instance for the whole program (ViewDataCache()).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/DBCacheItem.h"
#include "data/PointFlags.h"
#include "data/ValueBatch.h"
#include "foundation/TimeBase.h"
#include "foundation/Types.h"

namespace kvq {

class TDataFileStationSensor;

class TDBViewDataCache {
 public:
  TDBViewDataCache() = default;
  TDBViewDataCache(const TDBViewDataCache&) = delete;
  TDBViewDataCache& operator=(const TDBViewDataCache&) = delete;

  // The entry for station and sensor (letter case ignored), searching from
  // the newest entry back; a new empty entry is appended when there is none.
  // The entry lives until Clear().
  TDBViewDataCacheItem& ItemFor(const std::string& station, const std::string& sensor);
  // The same with the data label compared as well.
  TDBViewDataCacheItem& ItemFor(const std::string& station, const std::string& sensor, const std::string& label);

  int Count() const { return static_cast<int>(items_.size()); }
  // The entry at `index` (must be below Count()).
  TDBViewDataCacheItem& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }

  // Destroys every entry; RangeStart and RangeEnd become 0.
  void Clear();

  // Fills the cache from KV_DATA1 (ED_VALUE) for `request`, with the sensors'
  // references from KV_SITESENSORS. Connects first (Error connecting database.
  // when that fails). Raises EDatabaseError with the database's message (or
  // Error 1411 when the connection is gone) on any failure, also one in the
  // middle of the rows; the entries filled so far stay. The entry whose load
  // failed has its LoadError, and no point when its rows failed (its values
  // stay when only its references could not be read).
  void LoadSensorData(const TDataFileStationSensor& request);
  // The same from KV_PPDATA1 (PP_VALUE), one entry per data label.
  void LoadPostProcessedData(const TDataFileStationSensor& request);

  // Writes the batch `writes` (times as the views show them; shifted to GMT
  // with `useGMT`) with WriteValueBatch: all of it or nothing, each change
  // only where the row is still as the user saw it. When it was written the
  // cache takes the new values (a delete removes the point). Connects first
  // (reopening a connection that went away).
  // The batch is one of the database's journal of corrections, named
  // `action` (empty: set, offset or delete by its writes); where the
  // database keeps no journal, the first batch written says so once.
  TBatchOutcome WriteValues(const std::vector<TValueWrite>& writes, bool postProcessed, bool useGMT,
                            const std::string& action = {});

  // The original values (ORIG_VALUE) of `item`'s sensor rows in the loaded
  // range where the value shown now differs from them (a correction, or
  // other software, changed it), at the times the entry shows. Raises
  // EDatabaseError as a load does. Sensor data only; other drivers than
  // SQLite's and PostgreSQL's give none. With `removedToo` also the
  // originals of rows whose value was taken away (ED_VALUE empty): the
  // entry has no point at their times.
  void Originals(const TDBViewDataCacheItem& item, std::vector<DateTimeValue>& times, std::vector<double>& values,
                 bool removedToo = false);

  // The flags of `item`'s sensor rows in the loaded range (PointFlags.h),
  // at the times the entry shows, ascending: with `everyRow` every row with
  // a value (its source too), else only the rows of a flag class. Raises
  // EDatabaseError as a load does; sensor data only.
  void Flags(const TDBViewDataCacheItem& item, std::vector<TPointFlags>& flags, bool everyRow = false);

  // The local zone's standard offset from UTC in days (UTC minus local
  // standard time; daylight saving left out): 0.25 for UTC-6.
  static double GmtOffset();
  // The loaded values are stored in UTC (the request's UseGMT): their
  // times here are local standard time, UTC minus GmtOffset().
  bool UseGMT() const { return useGMT_; }

  // Following what the collection software writes: appends to every entry
  // the rows stored after its last one (an entry without rows: from the
  // start of the range), and moves RangeEnd to the newest. The number of
  // points added. Raises EDatabaseError as the loads do; the entries keep
  // what they held.
  int Follow();

  TimeTag RangeStart = 0;  // start of the loaded request
  TimeTag RangeEnd = 0;    // end of the loaded request (moved by Follow)

 private:
  // The loaded range as the table stores it (connecting first): a database
  // storing UTC is read at the times shifted by `Offset` days.
  struct TStoredRange {
    double Offset = 0;
    DateTimeValue Lo = 0, Hi = 0;
  };
  TStoredRange StoredRange() const;

  void Load(const TDataFileStationSensor& request, bool postProcessed);
  // Reads an entry's rows from `from` to `to` (with the statements of
  // `queries`, whose time boundary rule they follow) into it; `whole`: a load (its references too, and a
  // failure leaves no point), else a later look (a failure keeps the old).
  struct TQueries;
  void Fill(TDBViewDataCacheItem& item, DateTimeValue from, DateTimeValue to, TQueries& queries, bool whole);
  bool postProcessed_ = false;  // what was loaded last
  bool useGMT_ = false;
  std::vector<std::unique_ptr<TDBViewDataCacheItem>> items_;
};

// The process-wide cache.
TDBViewDataCache& ViewDataCache();

}  // namespace kvq
