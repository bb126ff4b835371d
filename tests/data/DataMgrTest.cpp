#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <chrono>
#include <optional>
#include <thread>

#include "DbFixture.h"
#include "data/DBConnect.h"
#include "data/DataMgr.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "store/Dayfile.h"
#include "store/FileSrvr.h"
#include "store/GenClient.h"
#include "store/ReplyCache.h"

using namespace kvq;

namespace {

TimeTag At(int h, int mi, int d = 7) { return EncodeTimeTag(2009, 3, d, h, mi, 0); }

// What OnValue reported.
struct Event {
  int index;
  TimeTag time;
  double value;
  bool missing;
  double count;  // interval mode: the sensor's count during the call
  bool operator==(const Event&) const = default;
};

// A 15-minute file RIVER1 (STAGE, RAIN) from 03/07/2009 00:00 to 23:45 with
// STAGE = hours + minutes/100 and RAIN = 0.5 every hour, missing otherwise.
class DataMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    server_ = std::make_unique<TFileServer>(DefaultGroupSetup("1"));
    server_->Settings().DataFolder = dir_.path().toStdString();
    server_->SetMessageHandler([this](MessageKind, const std::string& t) {
      if (t.rfind("Reading - ", 0) == 0) ++rawCommands_;
    });
    TGenClient client(server_.get());
    std::string reply;
    client.Execute("CREATE,RIVER1,\"RIVER1\",03/07/2009,00:00:00,00:15:00,No,RIVER1.STAGE,2,RIVER1.RAIN,1", reply, 1);
    for (int i = 0; i < 96; ++i) {
      const TimeTag t = At(0, 0) + i * 900;
      client.Store(FormatStr("POINT,RIVER1.STAGE,%j", t), FormatStr("%1.2r", i / 4 + (i % 4) * 0.15), 1);
      if (i % 4 == 0) client.Store(FormatStr("POINT,RIVER1.RAIN,%j", t), "0.5", 1);
    }
    name_ = dir_.path().toStdString() + "/RIVER1";
    Age();
  }

  // Dates the file's last change an hour back, as a file's usually is: a
  // file changed moments before a look might have been written again
  // within the same tick of a coarse file-system clock, and counts as changed.
  void Age() {
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    ::clock_gettime(CLOCK_REALTIME, &times[1]);
    times[1].tv_sec -= 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, (name_ + ".DAT").c_str(), times, 0), 0);
  }

  // A data manager over RIVER1 asking for `sensors`, events recorded.
  std::unique_ptr<TDataMgr> Open(const std::vector<std::string>& sensors) {
    auto dm = std::make_unique<TDataMgr>();
    dm->SourceType = 0;
    dm->AddDataFile(name_);
    for (const auto& s : sensors) dm->AddRequested(s);
    EXPECT_TRUE(dm->OpenBinarySource(*server_));
    dm->PrepareRequest();
    dm->OnValue = [this](TDataMgr& m, int index, TimeTag t, double v, bool missing, bool&) {
      const TSensor* s = m.RequestedSensor(index);
      events_.push_back({index, t, v, missing, s ? s->Statistics.Count : -1});
    };
    return dm;
  }

  QTemporaryDir dir_;
  std::unique_ptr<TFileServer> server_;
  std::string name_;
  std::vector<Event> events_;
  int rawCommands_ = 0;
};

TEST_F(DataMgrTest, DescriptionsAndRange) {
  auto dm = Open({"RIVER1.RAIN", "RIVER9.X"});
  ASSERT_EQ(dm->DataFiles().size(), 1u);
  const auto& f = *dm->DataFiles()[0];
  EXPECT_EQ(f.GroupName, "RIVER1");
  EXPECT_EQ(f.FirstTime, At(0, 0));
  EXPECT_EQ(f.EndTime, At(23, 45));
  EXPECT_EQ(f.Interval, 900);
  ASSERT_EQ(f.Sensors.size(), 2u);
  EXPECT_EQ(f.Sensors[1].first, "RIVER1.RAIN");
  EXPECT_EQ(f.Sensors[1].second->Digits, 1);
  EXPECT_NE(dm->RequestedSensor(0), nullptr);
  EXPECT_EQ(dm->RequestedSensor(1), nullptr);
  EXPECT_EQ(dm->RangeStart, At(0, 0));
  EXPECT_EQ(dm->RangeEnd, At(23, 45));
  EXPECT_EQ(dm->MinInterval, 900);
}

// One record before and after the range, clipped to the file; two sensors of
// one file come in one pass, in column order per record.
TEST_F(DataMgrTest, PlainRetrievalExtendsByOneRecordEachSide) {
  auto dm = Open({"RIVER1.RAIN", "RIVER1.STAGE"});
  dm->Retrieve(At(10, 7), At(10, 52), false, 0, 0);
  std::vector<Event> expected;
  for (TimeTag t = At(9, 45); t <= At(11, 0); t += 900) {
    const int i = (t - At(0, 0)) / 900;
    expected.push_back({1, t, static_cast<double>(static_cast<float>(i / 4 + (i % 4) * 0.15)), false, 0});
    expected.push_back({0, t, i % 4 == 0 ? 0.5 : 0.0, i % 4 != 0, 0});
  }
  for (auto& e : events_)
    if (e.missing) e.value = 0;
  for (auto& e : events_) e.count = 0;
  EXPECT_EQ(events_, expected);
  events_.clear();
  dm->Retrieve(At(0, 0), At(0, 20), false, 0, 0);
  EXPECT_EQ(events_.front().time, At(0, 0));  // not before the first record
  events_.clear();
  dm->Retrieve(At(23, 40), At(23, 59), false, 0, 0);
  EXPECT_EQ(events_.back().time, At(23, 45));  // not past the last
}

TEST_F(DataMgrTest, IntervalModeClosesEveryInterval) {
  auto dm = Open({"RIVER1.STAGE"});
  // every interval from the one holding the start to the one holding the
  // end, labelled at its start, from the records at or after the start to
  // its end; those past the file's last record come empty
  struct Case {
    TimeTag from, to;
    std::int32_t offset;
    std::vector<TimeTag> labels;
    std::vector<double> counts;
    std::vector<bool> missing;
  };
  const Case cases[] = {
      {At(10, 0), At(12, 0), 0, {At(10, 0), At(11, 0), At(12, 0)}, {4, 4, 4}, {false, false, false}},
      {At(10, 7), At(11, 59), 0, {At(10, 0), At(11, 0)}, {3, 4}, {false, false}},
      {At(10, 0), At(11, 0), 1800, {At(9, 30), At(10, 30)}, {2, 4}, {false, false}},
      {At(23, 0), At(1, 0, 8), 0, {At(23, 0), At(0, 0, 8), At(1, 0, 8)}, {4, 0, 0}, {false, true, true}},
  };
  for (const Case& c : cases) {
    events_.clear();
    dm->Retrieve(c.from, c.to, true, c.offset, 3600);
    std::vector<TimeTag> labels;
    std::vector<double> counts;
    std::vector<bool> missing;
    for (const auto& e : events_) labels.push_back(e.time), counts.push_back(e.count), missing.push_back(e.missing);
    EXPECT_EQ(labels, c.labels) << FormatStr("%j", c.from);
    EXPECT_EQ(counts, c.counts) << FormatStr("%j", c.from);
    EXPECT_EQ(missing, c.missing) << FormatStr("%j", c.from);
  }
  // sampling at a longer interval without interval mode delivers the boundary records only
  events_.clear();
  dm->Retrieve(At(10, 0), At(12, 0), false, 0, 3600);
  std::vector<TimeTag> labels;
  for (const auto& e : events_) labels.push_back(e.time);
  EXPECT_EQ(labels, (std::vector<TimeTag>{At(10, 0), At(11, 0), At(12, 0)}));
}

TEST_F(DataMgrTest, SecondRetrievalComesFromTheCache) {
  auto dm = Open({"RIVER1.STAGE"});
  dm->Retrieve(At(0, 0), At(23, 45), false, 0, 0);
  const int first = rawCommands_;
  const auto firstEvents = events_;
  EXPECT_GT(first, 0);
  events_.clear();
  dm->Retrieve(At(0, 0), At(23, 45), false, 0, 0);
  EXPECT_EQ(rawCommands_, first);
  EXPECT_EQ(events_, firstEvents);
  EXPECT_EQ(dm->ReadPoint("RIVER1.STAGE", At(10, 15)), "10.15");
  EXPECT_EQ(rawCommands_, first);
}

TEST_F(DataMgrTest, WritePointUpdatesFileAndCache) {
  auto dm = Open({"RIVER1.STAGE"});
  dm->Retrieve(At(0, 0), At(23, 45), false, 0, 0);
  EXPECT_TRUE(dm->WritePoint("RIVER1.STAGE", At(10, 15), "--"));
  EXPECT_EQ(dm->ReadPoint("RIVER1.STAGE", At(10, 15)), "");
  EXPECT_TRUE(dm->WritePoint("RIVER1.STAGE", At(10, 30), "7.25"));
  EXPECT_EQ(dm->ReadPoint("RIVER1.STAGE", At(10, 30)), "7.25");
  EXPECT_FALSE(dm->WritePoint("RIVER1.STAGE", At(10, 45), "abc"));
  EXPECT_EQ(dm->ReadPoint("RIVER1.STAGE", At(10, 45)), "10.45");
  EXPECT_FALSE(dm->WritePoint("RIVER1.RAIN", At(10, 45), "1"));  // not requested
  // the file holds the changes too
  TGenClient other(server_.get());
  std::string reply;
  other.Execute("POINT,RIVER1.STAGE,03/07/2009 10:30:00", reply, 0);
  EXPECT_EQ(reply, "7.25");
  other.Execute("POINT,RIVER1.STAGE,03/07/2009 10:15:00", reply, 0);
  EXPECT_EQ(reply, "");
}

// Another program (its own server on the folder) writes while the data
// manager stays open: the next retrieval reads what is stored now, and the
// range reaches the records appended.
TEST_F(DataMgrTest, WhatAnotherProgramWroteIsReadOnTheNextRetrieval) {
  auto dm = Open({"RIVER1.STAGE"});
  const auto valueAt = [&](TimeTag t) {
    for (const auto& e : events_)
      if (e.time == t) return e.missing ? std::optional<double>() : std::optional<double>(e.value);
    return std::optional<double>(-1);
  };
  TFileServer other(DefaultGroupSetup("1"));
  other.Settings().DataFolder = dir_.path().toStdString();
  AddToFileList(other.Settings().FileList, name_);
  std::string error;
  ASSERT_TRUE(other.Initialize("other", error)) << error;
  TGenClient writer(&other);
  struct Case {
    const char* what;
    std::string command, value;
    TimeTag time;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"a value written in place", "POINT,RIVER1.STAGE,03/07/2009 10:15:00", "99.5", At(10, 15), 99.5},
      {"a value removed", "POINT,RIVER1.STAGE,03/07/2009 10:30:00", "--", At(10, 30), std::nullopt},
      {"a record appended", "POINT,RIVER1.STAGE,03/08/2009 00:30:00", "1.25", At(0, 30, 8), 1.25},
  };
  for (const Case& c : cases) {
    events_.clear();
    dm->Retrieve(At(0, 0), At(23, 59, 8), false, 0, 0);
    ASSERT_FALSE(events_.empty()) << c.what;
    // file times are coarser than the writes of a test: the other write
    // comes a tick later, as another program's does
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(writer.Store(c.command, c.value, 1)) << c.what;
    events_.clear();
    dm->Retrieve(At(0, 0), At(23, 59, 8), false, 0, 0);
    EXPECT_EQ(valueAt(c.time), c.expected) << c.what;
    EXPECT_EQ(dm->ReadPoint("RIVER1.STAGE", c.time), c.expected ? FormatStr("%1.2r", *c.expected) : "") << c.what;
  }
  // another program restructures the file (a sensor in front of STAGE):
  // STAGE is read from its new column
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string reply;
  ASSERT_TRUE(writer.Execute(
      "CHANGE,RIVER1,\"RIVER1\",03/07/2009,00:00:00,00:15:00,No,RIVER1.FLOW,1,RIVER1.STAGE,2,RIVER1.RAIN,1", reply,
      1));
  ASSERT_EQ(reply, "1");
  events_.clear();
  dm->Retrieve(At(0, 0), At(23, 59, 8), false, 0, 0);
  EXPECT_EQ(valueAt(At(10, 45)), std::optional<double>(static_cast<float>(10.45)));
  EXPECT_EQ(valueAt(At(10, 15)), std::optional<double>(99.5));
  EXPECT_EQ(dm->ReadPoint("RIVER1.STAGE", At(11, 30)), "11.30");
  ASSERT_EQ(dm->DataFiles()[0]->Sensors.size(), 3u);
  EXPECT_EQ(dm->RequestedSensor(0)->Column, 1);
  // the range and the file's end moved with the append, for a new request too
  EXPECT_EQ(dm->DataFiles()[0]->EndTime, At(0, 30, 8));
  dm->PrepareRequest();
  EXPECT_EQ(dm->RangeEnd, At(0, 30, 8));
  // nothing changed: the next retrieval comes from the cache (the first
  // look after the file was left alone reads its header again)
  Age();
  dm->Retrieve(At(0, 0), At(23, 59, 8), false, 0, 0);
  const int before = rawCommands_;
  dm->Retrieve(At(0, 0), At(23, 59, 8), false, 0, 0);
  EXPECT_EQ(rawCommands_, before);
}

TEST_F(DataMgrTest, TrimCacheEvictsRawRepliesAboveTheLimit) {
  auto dm = Open({"RIVER1.STAGE"});
  dm->Retrieve(At(0, 0), At(23, 45), false, 0, 0);
  ASSERT_GT(CachedRawBytes(), 0);
  dm->CacheByteLimit = CachedRawBytes();  // reached
  const int before = CachedRawItems();
  dm->TrimCache();
  EXPECT_LT(CachedRawItems(), before);
  EXPECT_LT(CachedRawBytes(), dm->CacheByteLimit * 9 / 10 + 1000);
}

TEST_F(DataMgrTest, BoundariesAndEvents) {
  TDataMgr dm;
  EXPECT_EQ(dm.NextBoundary(At(10, 7), 3600, 0), At(11, 0));
  EXPECT_EQ(dm.NextBoundary(At(10, 0), 3600, 0), At(10, 0));
  EXPECT_EQ(dm.NextBoundary(At(10, 0), 3600, 600), At(10, 10));
  EXPECT_EQ(dm.PrevBoundary(At(10, 7), 3600, 0), At(10, 0));
  EXPECT_EQ(dm.NextBoundary(100, 0, 0), 99);
  EXPECT_EQ(dm.PrevBoundary(100, 0, 0), 101);
  dm.OnNextBoundary = [](TDataMgr&, TimeTag, std::int32_t, std::int32_t, TimeTag& r) { r = 42; };
  EXPECT_EQ(dm.NextBoundary(At(10, 7), 3600, 0), 42);
}

// A data manager over the one data file at `path`, asking for `sensors`.
void OpenOneFile(TDataMgr& dm, TFileServer& server, const std::string& path, const std::vector<std::string>& sensors) {
  dm.SourceType = 0;
  dm.AddDataFile(path);
  for (const auto& s : sensors) dm.AddRequested(s);
  ASSERT_TRUE(dm.OpenBinarySource(server));
  dm.PrepareRequest();
}

// Files on their own grid: an offset of half an interval, one interval and
// five intervals (with and without end-of-interval times), and a one-minute
// file shifted by five minutes read to its very end. Every record comes at
// the time the file maps it to.
TEST(DataMgrFileGrid, EveryRecordAtItsMappedTime) {
  struct Case {
    std::int32_t interval, offset;
    bool endOfInterval;
  };
  const Case cases[] = {{600, 0, false},    {600, 300, false}, {600, 600, false}, {600, 3000, false},
                        {600, 0, true},     {600, 300, true},  {600, 3000, true}, {60, 300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatStr("interval %i offset %i end %B", c.interval, c.offset, c.endOfInterval));
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/GRID.DAT";
    TDataFile file(path, dir.path().toStdString() + "/GRID");
    ASSERT_TRUE(file.CreateFile(FormatStr("\"GRID\",03/07/2009,%t,%t,%s,GRID.A,1", c.offset, c.interval,
                                          c.endOfInterval ? "Yes" : "No")));
    const int records = 86400 / c.interval;
    std::vector<std::uint32_t> values;
    for (int r = 0; r < records; ++r) {
      const float v = static_cast<float>(r);
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      values.push_back(bits);
    }
    ASSERT_TRUE(file.AppendRecords(values));
    file.Close();
    auto timeOf = [&](int r) {
      return TimeTagOfGrid(EncodeTimeTag(2009, 3, 7, 0, 0, 0) + r * c.interval, c.interval, c.offset, c.endOfInterval);
    };
    TFileServer server(DefaultGroupSetup("1"));
    TDataMgr dm;
    OpenOneFile(dm, server, path, {"GRID.A"});
    EXPECT_EQ(dm.RangeStart, timeOf(0));
    EXPECT_EQ(dm.RangeEnd, timeOf(records - 1));
    std::vector<std::pair<TimeTag, double>> got;
    dm.OnValue = [&](TDataMgr&, int, TimeTag t, double v, bool missing, bool&) {
      if (!missing) got.emplace_back(t, v);
    };
    dm.Retrieve(timeOf(0), timeOf(records - 1), false, 0, 0);
    std::vector<std::pair<TimeTag, double>> expected;
    for (int r = 0; r < records; ++r) expected.emplace_back(timeOf(r), r);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(dm.Failures().empty());
    // the last ten minutes alone
    got.clear();
    dm.Retrieve(timeOf(records - 1) - 599, timeOf(records - 1), false, 0, 0);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), expected.back());
  }
}

// A file whose records fill the last raw reply exactly: the reply still
// names the time after it, and the read ends there without an error.
TEST(DataMgrFileGrid, ReplyEndingAtTheFileEndIsTheEnd) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/FULL.DAT";
  {
    TDataFile file(path, dir.path().toStdString() + "/FULL");
    ASSERT_TRUE(file.CreateFile("\"FULL\",03/07/2009,00:00:00,00:01:00,No,FULL.A,1"));
    ASSERT_TRUE(file.AppendRecords(std::vector<std::uint32_t>(2048, 0)));  // two replies of 4096 bytes
  }
  TRecordingSink sink;
  TFileServer server(DefaultGroupSetup("1"));
  server.SetMessageHandler([](MessageKind kind, const std::string& text) {
    if (kind == MessageKind::Error) ShowError(text);
  });
  TDataMgr dm;
  OpenOneFile(dm, server, path, {"FULL.A"});
  int values = 0;
  dm.OnValue = [&](TDataMgr&, int, TimeTag, double, bool, bool&) { ++values; };
  const TimeTag t0 = EncodeTimeTag(2009, 3, 7, 0, 0, 0);
  dm.Retrieve(t0, t0 + 2047 * 60, false, 0, 0);
  EXPECT_EQ(values, 2048);
  EXPECT_TRUE(dm.Failures().empty());
  EXPECT_TRUE(sink.Texts(MessageKind::Error).empty()) << sink.Texts(MessageKind::Error).front();
}

// Hourly statistics over a one-minute file of two sensors: every raw reply
// (512 records) ends inside an hour, and each hour still counts its 60
// records; the stop flag ends the retrieval at once.
TEST(DataMgrFileGrid, IntervalsAcrossReplyContinuationsAndTheStopFlag) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/MIN.DAT";
  {
    TDataFile file(path, dir.path().toStdString() + "/MIN");
    ASSERT_TRUE(file.CreateFile("\"MIN\",03/07/2009,00:00:00,00:01:00,No,MIN.A,1,MIN.B,1"));
    std::vector<std::uint32_t> values;
    for (int r = 0; r < 1440; ++r)
      for (float v : {1.0f, static_cast<float>(r)}) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        values.push_back(bits);
      }
    ASSERT_TRUE(file.AppendRecords(values));
  }
  TFileServer server(DefaultGroupSetup("1"));
  TDataMgr dm;
  OpenOneFile(dm, server, path, {"MIN.A", "MIN.B"});
  const TimeTag t0 = EncodeTimeTag(2009, 3, 7, 0, 0, 0);
  std::vector<std::pair<TimeTag, double>> sums;  // MIN.B's hourly sums
  std::vector<double> counts;                    // MIN.A's hourly counts
  dm.OnValue = [&](TDataMgr& m, int index, TimeTag t, double, bool missing, bool&) {
    if (missing || t >= t0 + 86400) return;
    if (index == 0) counts.push_back(m.RequestedSensor(0)->Statistics.Count);
    if (index == 1) sums.emplace_back(t, m.RequestedSensor(1)->Statistics.Sum);
  };
  dm.Retrieve(t0, t0 + 86400 - 60, true, 0, 3600);
  ASSERT_EQ(sums.size(), 24u);
  for (int h = 0; h < 24; ++h) {
    EXPECT_EQ(sums[static_cast<std::size_t>(h)].first, t0 + h * 3600);
    EXPECT_EQ(sums[static_cast<std::size_t>(h)].second, 60.0 * (60 * h) + 1770.0) << h;  // sum of 60h .. 60h+59
    EXPECT_EQ(counts[static_cast<std::size_t>(h)], 60) << h;
  }
  EXPECT_TRUE(dm.Failures().empty());
  // stopping in the middle: nothing comes after the stop
  int calls = 0;
  dm.OnValue = [&](TDataMgr&, int, TimeTag, double, bool, bool& stop) { stop = ++calls == 700; };
  dm.Retrieve(t0, t0 + 86400 - 60, false, 0, 0);
  EXPECT_EQ(calls, 700);
}

// A sensor name with a comma, in a file written before such names were
// refused: the other sensors are read with the file's own record stride.
TEST(DataMgrFileGrid, CommaInASensorNameKeepsTheStride) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/ODD.DAT";
  {
    TDataFile file(path, dir.path().toStdString() + "/ODD");
    ASSERT_TRUE(file.CreateFile("\"ODD\",03/07/2009,00:00:00,00:15:00,No,ST.A,1,ST.C;D,1,ST.E,1"));
    std::vector<std::uint32_t> values;
    for (int r = 0; r < 3; ++r)
      for (float v : {static_cast<float>(r), 10.0f + r, 20.0f + r}) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        values.push_back(bits);
      }
    ASSERT_TRUE(file.AppendRecords(values));
  }
  {
    // the name as another program wrote it
    std::fstream raw(path, std::ios::in | std::ios::out | std::ios::binary);
    raw.seekp(180 + 50 + 32 + 1);
    raw.put(',');
  }
  TFileServer server(DefaultGroupSetup("1"));
  TDataMgr dm;
  OpenOneFile(dm, server, path, {"ST.A", "ST.E"});
  ASSERT_EQ(dm.DataFiles()[0]->Sensors.size(), 3u);
  EXPECT_EQ(dm.DataFiles()[0]->Sensors[1].first, "ST.C,D");
  std::vector<std::pair<int, double>> got;
  dm.OnValue = [&](TDataMgr&, int index, TimeTag, double v, bool, bool&) { got.emplace_back(index, v); };
  const TimeTag t0 = EncodeTimeTag(2009, 3, 7, 0, 0, 0);
  dm.Retrieve(t0, t0 + 1800, false, 0, 0);
  EXPECT_EQ(got, (std::vector<std::pair<int, double>>{{0, 0}, {1, 20}, {0, 1}, {1, 21}, {0, 2}, {1, 22}}));
}

// A 15-minute file NAME of X = record number and Y = -(record number + 1)
// over `records` records from 03/07/2009, written a while ago.
std::string MakeSignedFile(const QTemporaryDir& dir, const std::string& name, int records) {
  const std::string path = dir.path().toStdString() + "/" + name + ".DAT";
  {
    TDataFile file(path, dir.path().toStdString() + "/" + name);
    EXPECT_TRUE(file.CreateFile("\"" + name + "\",03/07/2009,00:00:00,00:15:00,No," + name + ".X,1," + name + ".Y,1"));
    std::vector<std::uint32_t> values;
    for (int r = 0; r < records; ++r)
      for (float v : {static_cast<float>(r), static_cast<float>(-r - 1)}) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        values.push_back(bits);
      }
    EXPECT_TRUE(file.AppendRecords(values));
  }
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  ::clock_gettime(CLOCK_REALTIME, &times[1]);
  times[1].tv_sec -= 3600;
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  return path;
}

// Another program, with a server of its own on the folder, swaps the two
// sensors of a file made by MakeSignedFile (a CHANGE: a new file renamed
// over it).
void SwapSensors(const std::string& folder, const std::string& name) {
  TFileServer other(DefaultGroupSetup("1"));
  other.Settings().DataFolder = folder;
  AddToFileList(other.Settings().FileList, folder + "/" + name);
  std::string error, reply;
  other.Initialize("other", error);
  TGenClient client(&other);
  ASSERT_TRUE(client.Execute("CHANGE," + name + ",\"" + name + "\",03/07/2009,00:00:00,00:15:00,No," + name + ".Y,1," +
                                 name + ".X,1",
                             reply, 1));
  ASSERT_EQ(reply, "1");
}

// Another program restructures the file (its two sensors swapped) while a
// retrieval of it is part way, its replies read in a chain: nothing read
// after the change is taken apart by the old columns. The values read
// before, and the intervals whose records were all read before, stand (X
// is never negative: none of Y's values is among them), and the read ends
// there, failing the sensor with the file's name.
TEST(DataMgrFileGrid, ARestructuringPartWayEndsTheReadNamingTheFile) {
  for (const bool intervals : {false, true}) {
    SCOPED_TRACE(intervals ? "intervals" : "values");
    QTemporaryDir dir;
    const std::string path = MakeSignedFile(dir, "SIGNED", 1500);  // three replies
    TFileServer server(DefaultGroupSetup("1"));
    TDataMgr dm;
    OpenOneFile(dm, server, path, {"SIGNED.X"});
    std::vector<std::pair<TimeTag, double>> got;  // values, or each hour's smallest
    dm.OnValue = [&](TDataMgr& m, int, TimeTag t, double v, bool missing, bool&) {
      if (!missing) got.emplace_back(t, intervals ? m.RequestedSensor(0)->Statistics.MinValue : v);
      if (got.size() == (intervals ? 20u : 300u)) SwapSensors(dir.path().toStdString(), "SIGNED");
    };
    const TimeTag t0 = EncodeTimeTag(2009, 3, 7, 0, 0, 0);
    dm.Retrieve(t0, t0 + 1499 * 900, intervals, 0, intervals ? 3600 : 0);
    // the first reply's 512 records whole: its values, or its 128 hours
    EXPECT_EQ(got.size(), intervals ? 128u : 512u);
    for (std::size_t i = 0; i < got.size(); ++i) {
      const double expected = intervals ? 4.0 * static_cast<double>(i) : static_cast<double>(i);
      EXPECT_EQ(got[i], std::make_pair(static_cast<TimeTag>(t0 + (intervals ? 3600 : 900) * static_cast<TimeTag>(i)),
                                       expected));
      if (got[i].second != expected) break;
    }
    ASSERT_EQ(dm.Failures().size(), 1u);
    EXPECT_EQ(dm.Failures()[0].Name, "SIGNED.X");
    EXPECT_EQ(dm.Failures()[0].Message, LayoutChangedText(path));
    // a new request reads the file as it is now: X in its new column
    dm.PrepareRequest();
    got.clear();
    dm.OnValue = [&](TDataMgr&, int, TimeTag t, double v, bool missing, bool&) {
      if (!missing) got.emplace_back(t, v);
    };
    dm.Retrieve(t0 + 1400 * 900, t0 + 1499 * 900, false, 0, 0);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), std::make_pair(static_cast<TimeTag>(t0 + 1499 * 900), 1499.0));
    EXPECT_TRUE(dm.Failures().empty());
  }
}

// A file that another program restructures (its sensors swapped), splits
// or moves to a later start while the files before it are being read,
// before any of its own values went out: it is described again and read as
// it is now, with nothing failed and no store error on the way.
TEST(DataMgrFileGrid, AFileChangedBeforeItsTurnIsReadAsItIsNow) {
  const struct {
    const char* name;
    std::string command;  // NAME for the file's name
    int firstRecord;      // of the file afterwards
  } cases[] = {
      {"sensors swapped", "CHANGE,NAME,\"NAME\",03/07/2009,00:00:00,00:15:00,No,NAME.Y,1,NAME.X,1", 0},
      {"split", "SPLIT,NAME,03/10/2009", 3 * 96},
      {"a later start", "ADJUST,NAME,03/09/2009", 2 * 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const std::string first = MakeSignedFile(dir, "FIRST", 100);
    const std::string second = MakeSignedFile(dir, "SECOND", 700);
    TFileServer server(DefaultGroupSetup("1"));
    std::vector<std::string> errors;  // what the store reported: nothing failed there either
    server.SetMessageHandler([&](MessageKind kind, const std::string& text) {
      if (kind == MessageKind::Error) errors.push_back(text);
    });
    TDataMgr dm;
    dm.SourceType = 0;
    dm.AddDataFile(first);
    dm.AddDataFile(second);
    dm.AddRequested("FIRST.X");
    dm.AddRequested("SECOND.X");
    ASSERT_TRUE(dm.OpenBinarySource(server));
    dm.PrepareRequest();
    std::vector<std::vector<double>> got(2);
    dm.OnValue = [&](TDataMgr&, int index, TimeTag, double v, bool missing, bool&) {
      if (index == 0 && got[0].empty()) {
        // another program, with a server of its own on the folder
        TFileServer other(DefaultGroupSetup("1"));
        other.Settings().DataFolder = dir.path().toStdString();
        AddToFileList(other.Settings().FileList, dir.path().toStdString() + "/SECOND");
        std::string error, reply, command = c.command;
        other.Initialize("other", error);
        for (std::size_t at; (at = command.find("NAME")) != std::string::npos;) command.replace(at, 4, "SECOND");
        TGenClient(&other).Execute(command, reply, 1);
        EXPECT_EQ(reply, "1");
      }
      if (!missing) got[static_cast<std::size_t>(index)].push_back(v);
    };
    const TimeTag t0 = EncodeTimeTag(2009, 3, 7, 0, 0, 0);
    dm.Retrieve(t0, t0 + 699 * 900, false, 0, 0);
    EXPECT_TRUE(dm.Failures().empty()) << dm.Failures()[0].Message;
    EXPECT_TRUE(errors.empty()) << errors[0];
    ASSERT_EQ(got[0].size(), 100u);
    ASSERT_EQ(got[1].size(), static_cast<std::size_t>(700 - c.firstRecord));
    for (int r = c.firstRecord; r < 700; ++r) ASSERT_EQ(got[1][static_cast<std::size_t>(r - c.firstRecord)], r);
  }
}

// The database path: every stored row with a value comes at its own time,
// whatever the station's reporting interval, and counts in the statistics.
class DataMgrDbTest : public kvq::test::DbFixture {
 protected:
  struct TRow {
    TimeTag time;
    std::optional<double> value;
  };
  // Stores `rows` of S1.LEVEL (times in whole seconds) and retrieves them
  // from `from` to `to` through a sensor whose station reports hourly.
  std::vector<Event> Retrieve(const std::vector<TRow>& rows, TimeTag from, TimeTag to, bool intervalMode = false,
                              std::int32_t interval = 0) {
    for (const TRow& r : rows) AddData("S1", "LEVEL", TimeTagToDateTime(r.time), r.value);
    sensor_.Interval = 3600;
    sensor_.FirstTime = from;
    sensor_.LastTime = to;
    dm_.SourceType = 1;
    dm_.AddRequested("S1.LEVEL", &sensor_);
    dm_.PrepareRequest();
    EXPECT_TRUE(dm_.Failures().empty());
    std::vector<Event> events;
    dm_.OnValue = [&](TDataMgr&, int index, TimeTag t, double v, bool missing, bool&) {
      events.push_back({index, t, missing ? 0 : v, missing, sensor_.Statistics.Count});
    };
    dm_.Retrieve(from, to, intervalMode, 0, interval);
    return events;
  }
  TSensor sensor_;
  TDataMgr dm_;
};

TEST_P(DataMgrDbTest, EveryRowAtItsOwnTime) {
  const TimeTag t0 = ::At(10, 0);
  // 15-minute rows at an hourly station, one without a value, two a second
  // apart, one off the grid, and rows just outside the range
  const std::vector<TRow> rows = {{t0 - 1, 9.0},    {t0, 0.44},         {t0 + 900, 0.45},      {t0 + 1800, std::nullopt},
                                  {t0 + 2700, 0.5}, {t0 + 2701, 0.51},  {t0 + 3600 + 7, 0.6},  {t0 + 7200, 0.7},
                                  {t0 + 7201, 9.0}};
  const auto events = Retrieve(rows, t0, t0 + 7200);
  std::vector<Event> expected;
  for (const TRow& r : rows)
    if (r.value && r.time >= t0 && r.time <= t0 + 7200) expected.push_back({0, r.time, *r.value, false, 0});
  EXPECT_EQ(events, expected);
}

TEST_P(DataMgrDbTest, IntervalStatisticsCountEveryRow) {
  const TimeTag t0 = ::At(10, 0);
  std::vector<TRow> rows;
  for (int i = 0; i < 12; ++i) rows.push_back({t0 + i * 900 + (i % 3), 1.0 + i});  // 3 hours, 4 rows an hour
  const auto events = Retrieve(rows, t0, t0 + 4 * 3600, true, 3600);
  // one closing per hour up to the end, the empty fourth hour included
  ASSERT_EQ(events.size(), 5u);
  for (int h = 0; h < 3; ++h) {
    EXPECT_EQ(events[static_cast<std::size_t>(h)].time, t0 + h * 3600);
    EXPECT_EQ(events[static_cast<std::size_t>(h)].count, 4) << h;
    EXPECT_FALSE(events[static_cast<std::size_t>(h)].missing);
  }
  EXPECT_TRUE(events[3].missing);
  EXPECT_EQ(events[4].time, t0 + 4 * 3600);
  // sums, minima and maxima against the rows of each hour
  struct Figures {
    double sum, min, max;
    TimeTag minTime, maxTime;
    bool operator==(const Figures&) const = default;
  };
  std::vector<Figures> figures;
  dm_.OnValue = [&](TDataMgr&, int, TimeTag, double, bool missing, bool&) {
    const TStatistics& st = sensor_.Statistics;
    if (!missing) figures.push_back({st.Sum, st.MinValue, st.MaxValue, st.MinTime, st.MaxTime});
  };
  dm_.Retrieve(t0, t0 + 4 * 3600, true, 0, 3600);
  std::vector<Figures> expected;
  for (int h = 0; h < 3; ++h) {
    Figures f{0, 1e9, -1e9, 0, 0};
    for (int i = h * 4; i < h * 4 + 4; ++i) {
      const double v = *rows[static_cast<std::size_t>(i)].value;
      f.sum += v;
      if (v < f.min) f.min = v, f.minTime = rows[static_cast<std::size_t>(i)].time;
      if (v > f.max) f.max = v, f.maxTime = rows[static_cast<std::size_t>(i)].time;
    }
    expected.push_back(f);
  }
  EXPECT_EQ(figures, expected);
  // the hourly sample: the first row at or after each boundary
  dm_.OnValue = nullptr;
  std::vector<TimeTag> sampled;
  dm_.OnValue = [&](TDataMgr&, int, TimeTag t, double, bool, bool&) { sampled.push_back(t); };
  dm_.Retrieve(t0, t0 + 4 * 3600, false, 0, 3600);
  EXPECT_EQ(sampled, (std::vector<TimeTag>{t0, t0 + 3601, t0 + 7202}));
}

// Rows a fraction of a second before a boundary belong to the interval
// that holds their exact time.
TEST_P(DataMgrDbTest, ARowJustBeforeABoundaryCountsInTheIntervalBefore) {
  const TimeTag t0 = ::At(10, 0);
  AddData("S1", "LEVEL", TimeTagToDateTime(t0 + 3599) + 0.6 / 86400, 1.0);
  AddData("S1", "LEVEL", TimeTagToDateTime(t0 + 3600), 2.0);
  AddData("S1", "LEVEL", TimeTagToDateTime(t0 + 7199) + 0.999 / 86400, 3.0);
  // the range ends at 11:59:59: its last second is read whole
  const auto events = Retrieve({}, t0, t0 + 7199, true, 3600);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].time, t0);
  EXPECT_EQ(events[0].count, 1);
  EXPECT_EQ(events[1].time, t0 + 3600);
  EXPECT_EQ(events[1].count, 2);
  // each row at its own second
  std::vector<TimeTag> times;
  dm_.OnValue = [&](TDataMgr&, int, TimeTag t, double, bool, bool&) { times.push_back(t); };
  dm_.Retrieve(t0, t0 + 7199, false, 0, 0);
  EXPECT_EQ(times, (std::vector<TimeTag>{t0 + 3599, t0 + 3600, t0 + 7199}));
}

// Rows within one second come in the order of their exact times, also when
// other software stored one in another layout (its text sorts elsewhere).
TEST_P(DataMgrDbTest, RowsWithinASecondComeInTimeOrder) {
  if (!IsPostgres()) {
    Exec("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, ORIG_VALUE, ED_VALUE) VALUES "
         "('S1', 'LEVEL', '2009-03-07T14:00:00', 14, 14), ('S1', 'LEVEL', '2009-03-07 14:00:00.400', 14.4, 14.4)");
  } else {
    AddData("S1", "LEVEL", TimeTagToDateTime(::At(14, 0)) + 0.4 / 86400, 14.4);
    AddData("S1", "LEVEL", TimeTagToDateTime(::At(14, 0)), 14.0);
  }
  const auto events = Retrieve({}, ::At(14, 0), ::At(14, 1));
  std::vector<double> values;
  for (const Event& e : events) values.push_back(e.value);
  EXPECT_EQ(values, (std::vector<double>{14.0, 14.4}));
}

// Rows stream past a day at a time: a day's rows in several layouts (whose
// texts sort apart) come in time order, across midnight too, and the
// intervals count each where its exact time falls.
TEST_P(DataMgrDbTest, MixedLayoutsAcrossMidnightComeInTimeOrder) {
  const DateTimeValue day = TimeTagToDateTime(::At(0, 0));
  const struct {
    const char* text;
    double at;  // hours from the day's start
    double value;
  } rows[] = {{"2009-03-07T23:00:00", 23, 1},           {"2009-03-07 23:30", 23.5, 2},
              {"2009-03-07T22:00:00.500", 22 + 0.5 / 3600, 3}, {"2009-03-08", 24, 4},
              {"2009-03-08T00:15:00", 24.25, 5},        {"2009-03-08 00:10:00", 24 + 10 / 60.0, 6}};
  for (const auto& r : rows) {
    if (IsPostgres())
      AddData("S1", "LEVEL", day + r.at / 24, r.value);
    else
      Exec(QStringLiteral("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, ORIG_VALUE, ED_VALUE) VALUES "
                          "('S1', 'LEVEL', '%1', %2, %2)")
               .arg(QLatin1String(r.text))
               .arg(r.value)
               .toStdString());
  }
  // a fraction of a millisecond before midnight reads as midnight: its day's
  // text, the next day's time
  Exec(IsPostgres() ? "INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, ORIG_VALUE, ED_VALUE) VALUES "
                      "('S1', 'LEVEL', TIMESTAMP '2009-03-07 23:59:59.9996', 7, 7)"
                    : "INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, ORIG_VALUE, ED_VALUE) VALUES "
                      "('S1', 'LEVEL', '2009-03-07 23:59:59.9996', 7, 7)");
  const TimeTag from = ::At(22, 0), to = from + 3 * 3600 - 1;
  std::vector<double> values;
  for (const Event& e : Retrieve({}, from, to)) values.push_back(e.value);
  EXPECT_EQ(values, (std::vector<double>{3, 1, 2, 7, 4, 6, 5}));
  std::vector<std::pair<TimeTag, int>> counts;
  dm_.OnValue = [&](TDataMgr&, int, TimeTag t, double, bool, bool&) { counts.emplace_back(t, sensor_.Statistics.Count); };
  dm_.Retrieve(from, to, true, 0, 3600);
  EXPECT_EQ(counts, (std::vector<std::pair<TimeTag, int>>{{from, 1}, {from + 3600, 2}, {from + 7200, 4}}));
}

// A time other software stored a fraction of a millisecond before midnight
// reads as midnight: it belongs to the next day's range and statistics, and
// to no range that ends before midnight.
TEST_P(DataMgrDbTest, ATimeJustBeforeMidnightBelongsToTheNextDay) {
  Exec(IsPostgres() ? "INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, ORIG_VALUE, ED_VALUE) VALUES "
                      "('S1', 'LEVEL', TIMESTAMP '2009-03-07 23:59:59.9996', 1, 1)"
                    : "INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, ORIG_VALUE, ED_VALUE) VALUES "
                      "('S1', 'LEVEL', '2009-03-07 23:59:59.9996', 1, 1)");
  const TimeTag midnight = ::At(0, 0, 8);
  const struct {
    TimeTag from, to;
    std::size_t rows;
  } ranges[] = {{::At(12, 0), midnight - 1, 0}, {midnight, midnight + 3599, 1}, {::At(12, 0), midnight, 1}};
  const auto& r0 = ranges[0];
  Retrieve({}, r0.from, r0.to);
  for (const auto& r : ranges) {
    std::vector<TimeTag> times;
    dm_.OnValue = [&](TDataMgr&, int, TimeTag t, double, bool, bool&) { times.push_back(t); };
    sensor_.FirstTime = r.from;
    sensor_.LastTime = r.to;
    dm_.Retrieve(r.from, r.to, false, 0, 0);
    EXPECT_EQ(times, std::vector<TimeTag>(r.rows, midnight)) << r.from << " " << r.to;
  }
  std::vector<int> counts;
  dm_.OnValue = [&](TDataMgr&, int, TimeTag, double, bool, bool&) { counts.push_back(sensor_.Statistics.Count); };
  sensor_.FirstTime = ::At(0, 0);
  sensor_.LastTime = midnight + 86399;
  dm_.Retrieve(::At(0, 0), midnight, true, 0, 86400);
  EXPECT_EQ(counts, (std::vector<int>{0, 1}));
}

INSTANTIATE_TEST_SUITE_P(Backends, DataMgrDbTest, ::testing::Values("SQLite", "PostgreSQL"), kvq::test::BackendName);

}  // namespace
