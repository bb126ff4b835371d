// Data for the graph tests: small data files, data-file and database
// requests as the main window builds them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/TimeBase.h"
#include "store/Dayfile.h"

namespace kvq::testing {

inline std::uint32_t Bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

// A data file from `start` (mm/dd/yyyy) whose records are `interval`
// (hh:mm:ss) apart, shifted by `offset` (hh:mm:ss), with `records` records of
// the given sensors; value of sensor s in record r: `value(r, s)` (bits).
// With `endOfInterval` a record's time is the end of its interval.
inline std::string MakeFileEvery(const QTemporaryDir& dir, const std::string& name,
                                 const std::vector<std::string>& sensors, const std::string& start,
                                 const std::string& offset, const std::string& interval, int records,
                                 const std::function<std::uint32_t(int, int)>& value, bool endOfInterval = false) {
  const std::string path = dir.path().toStdString() + "/" + name + ".DAT";
  TDataFile file(path, dir.path().toStdString() + "/" + name);
  std::string description =
      "\"" + name + "\"," + start + "," + offset + "," + interval + (endOfInterval ? ",Yes" : ",No");
  for (const auto& s : sensors) description += "," + s + ",2";
  EXPECT_TRUE(file.CreateFile(description));
  std::vector<std::uint32_t> values;
  for (int r = 0; r < records; ++r)
    for (int s = 0; s < static_cast<int>(sensors.size()); ++s) values.push_back(value(r, s));
  EXPECT_TRUE(file.AppendRecords(values));
  EXPECT_TRUE(file.Close());
  // written an hour ago, as a file in the field mostly was: one changed
  // moments before a look counts as changed (a coarse clock may hide a
  // write in the same tick)
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  ::clock_gettime(CLOCK_REALTIME, &times[1]);
  times[1].tv_sec -= 3600;
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  return path;
}

// A one-minute data file from 03/07/2009 00:00.
inline std::string MakeFile(const QTemporaryDir& dir, const std::string& name, const std::vector<std::string>& sensors,
                            int records, const std::function<std::uint32_t(int, int)>& value) {
  return MakeFileEvery(dir, name, sensors, "03/07/2009", "00:00:00", "00:01:00", records, value);
}

// A data-file request of one group per file, as the main window builds it.
inline std::unique_ptr<TDataFileStationSensor> FileRequest(TimeTag start, TimeTag end,
                                                    const std::vector<std::pair<std::string, std::vector<std::string>>>& groups) {
  auto r = std::make_unique<TDataFileStationSensor>();
  r->Start = start;
  r->End = end;
  r->SourceType = kSourceOmbrix2;
  for (const auto& [path, names] : groups) {
    auto* item = r->AddItem(std::make_unique<TDataFileStationSensorItem>(path, std::filesystem::path(path).filename()));
    EXPECT_TRUE(item->DataFile->Open());
    item->DataFile->Close();
    for (const auto& n : names) {
      item->Stations.push_back(n.substr(0, n.find('.')));
      item->Sensors.push_back(n.substr(n.find('.') + 1));
    }
    r->Count += static_cast<int>(names.size());
  }
  return r;
}

inline TimeTag At(int h, int mi) { return EncodeTimeTag(2009, 3, 7, h, mi, 0); }

// A database request for station `station`'s `sensors` over 03/07/2009
// 00:00 .. 23:00, as the main window builds it.
inline std::unique_ptr<TDataFileStationSensor> DatabaseRequest(const std::string& station,
                                                        const std::vector<std::string>& sensors) {
  auto request = std::make_unique<TDataFileStationSensor>();
  request->Start = At(0, 0);
  request->End = At(23, 0);
  request->SourceType = kSourceDatabase;
  auto* group = request->AddItem(std::make_unique<TDataFileStationSensorItem>());
  for (const auto& sensor : sensors) {
    group->Stations.push_back(station);
    group->Sensors.push_back(sensor);
    group->Labels.emplace_back();
  }
  request->Count = static_cast<int>(sensors.size());
  return request;
}

// A day of a river station in one-minute records: RIVER.STAGE, RIVER.RAIN
// (with gaps) and RIVER.LAKE; for the screenshots.
inline std::string MakeRiverDay(const QTemporaryDir& dir) {
  return MakeFile(dir, "RIVER", {"RIVER.STAGE", "RIVER.RAIN", "RIVER.LAKE"}, 24 * 60, [](int r, int s) {
    const double h = r / 60.0;
    if (s == 1) return r % 97 < 12 ? kMissingValueBits : Bits(float(std::max(0.0, 4 * std::sin(h / 2))));
    if (s == 2) return Bits(float(231.5 + 0.3 * std::cos(h / 5)));
    return Bits(float(1.2 + 0.8 * std::sin(h / 4) + 0.05 * std::sin(r * 0.7)));
  });
}

// The screenshot tests' folder: KVQ_SCREENSHOT_DIR, made when missing;
// empty when it is not set (the test is then skipped, being no check).
inline QString ScreenshotFolder() {
  const char* dir = std::getenv("KVQ_SCREENSHOT_DIR");
  if (!dir || !*dir) return {};
  const QString folder = QString::fromLocal8Bit(dir);
  EXPECT_TRUE(QDir().mkpath(folder)) << dir;
  return folder;
}

// Lets the windows settle (layouts, paint) for `ms` milliseconds.
inline void Settle(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Files may grow to `bytes` only while it lives: a longer write fails with
// EFBIG instead of raising SIGXFSZ (a full disk, also for root).
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, signal_);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*signal_)(int) = nullptr;
};

}  // namespace kvq::testing
