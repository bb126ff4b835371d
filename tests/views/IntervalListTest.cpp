// The interval list without a window: the shared list pieces, and the rows,
// cells, paging and editing of data-file lists on small data files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <chrono>
#include <thread>
#include <fstream>
#include <iterator>
#include <locale>

#include "GraphFixtures.h"
#include "data/Stats.h"
#include "foundation/GroupSetup.h"
#include "foundation/Messages.h"
#include "store/FileSrvr.h"
#include "store/GenClient.h"
#include "views/lists/IntervalList.h"
#include "views/lists/ListPieces.h"

using namespace kvq;
using namespace kvq::testing;

namespace {

TimeTag Tag(int y, int mo, int d, int h = 0, int mi = 0) { return EncodeTimeTag(y, mo, d, h, mi, 0); }

// ---- the shared pieces ----------------------------------------------------------

TEST(ListPieces, IntervalTableAndStatisticKinds) {
  const auto items = FileListIntervals();
  ASSERT_EQ(items.size(), 26u);
  struct Case {
    const char* name;
    std::int32_t seconds;
    int months, years;
  };
  const Case cases[] = {{"1 Sec", 1, 0, 0},          {"15 Min", 900, 0, 0},      {"2 Weeks", 1209600, 0, 0},
                        {"1 Month", 2678400, 1, 0},  {"6 Months", 16070400, 6, 0}, {"6 Years", 189216000, 0, 6},
                        {"(All Data)", 0, 0, 0}};
  for (const Case& c : cases) {
    const TIntervalItem* item = FindInterval(items, c.name);
    ASSERT_TRUE(item) << c.name;
    EXPECT_EQ(item->Seconds, c.seconds) << c.name;
    EXPECT_EQ(item->Months, c.months) << c.name;
    EXPECT_EQ(item->Years, c.years) << c.name;
  }
  EXPECT_STREQ(items.front().Name, "1 Sec");
  EXPECT_STREQ(items.back().Name, "(All Data)");
  EXPECT_TRUE(FindInterval(items, "1 hour"));  // letter case ignored
  EXPECT_FALSE(FindInterval(items, "5 Min"));

  ASSERT_EQ(StatKindTable().size(), 11u);
  for (std::size_t i = 0; i < StatKindTable().size(); ++i) EXPECT_EQ(StatKindTable()[i].Kind, static_cast<int>(i));
  EXPECT_EQ(FindStatKind("avg")->Kind, kStatAvg);
  EXPECT_EQ(FindStatKind("TIMEMIN")->Kind, kStatTimeMin);
  EXPECT_STREQ(StatKindInfo(kStatTimeMax).Heading, "Time of Max");
  EXPECT_STREQ(StatKindInfo(kStatMin).Hint, "Shows the minmum value of each sensor over the interval");
  EXPECT_FALSE(FindStatKind("Median"));
}

TEST(ListPieces, Texts) {
  // numbers: "." and no grouping, whatever the program's locale
  std::locale::global(std::locale("C.UTF-8"));
  const std::pair<std::pair<double, int>, const char*> values[] = {
      {{12.3456, 2}, "12.35"}, {{1234567.0, 1}, "1234567.0"}, {{-0.004, 2}, "0.00"}, {{7.5, 0}, "8"}, {{-3.25, 1}, "-3.2"}};
  for (const auto& [in, text] : values) EXPECT_EQ(ValueText(in.first, in.second), text) << in.first;
  const std::pair<int, const char*> missing[] = {{0, "---"}, {1, "---.-"}, {2, "---.--"}, {5, "---.-----"}, {9, "---.-----"}};
  for (const auto& [d, text] : missing) EXPECT_EQ(MissingText(d), text) << d;
  EXPECT_EQ(ListTimeText(Tag(2009, 3, 7, 14, 5), true), "03/07/09 14:05:00");
  EXPECT_EQ(ListTimeText(Tag(2009, 3, 7, 14, 5), false), "14:05:00");

  // an interval without values: the placeholder in every column, Count too
  TStatistics none;
  for (TStatKind k : {kStatMin, kStatTimeMin, kStatAvg, kStatCount}) EXPECT_EQ(StatText(none, k, 2, false), "---.--");
  TStatistics s;
  s.Add(Tag(2009, 3, 7, 1), 4.0);
  s.Add(Tag(2009, 3, 7, 2), 1.0);
  EXPECT_EQ(StatText(s, kStatTimeMin, 2, false), "02:00:00");
  EXPECT_EQ(StatText(s, kStatCount, 2, false), "2");
  EXPECT_EQ(StatText(s, kStatDelta, 1, false), "3.0");

  const std::pair<const char*, bool> numbers[] = {{"12.345", true}, {" 7 ", true},  {"-1e3", true}, {"12,5", false},
                                                  {"1 000", false}, {"12.3x", false}, {"", false},    {"--", false}};
  for (const auto& [text, ok] : numbers) {
    double v = 0;
    EXPECT_EQ(ParseListNumber(text, v), ok) << text;
  }
  double v = 0;
  ASSERT_TRUE(ParseListNumber("12.345", v));
  EXPECT_EQ(v, 12.345);
}

TEST(ListPieces, CalendarBoundaries) {
  struct Case {
    TimeTag t;
    std::int32_t offset;
    int months, years;
    TimeTag ceiling, floor;
  };
  const Case cases[] = {
      // months: a group start is its own ceiling and floor
      {Tag(2009, 3, 1), 0, 1, 0, Tag(2009, 3, 1), Tag(2009, 3, 1)},
      {Tag(2009, 3, 7, 5), 0, 1, 0, Tag(2009, 4, 1), Tag(2009, 3, 1)},
      // the end of a leap February
      {Tag(2008, 2, 29, 23), 0, 1, 0, Tag(2008, 3, 1), Tag(2008, 2, 1)},
      // quarters start in January, April, July, October
      {Tag(2009, 5, 15), 0, 3, 0, Tag(2009, 7, 1), Tag(2009, 4, 1)},
      {Tag(2009, 12, 31, 23), 0, 3, 0, Tag(2010, 1, 1), Tag(2009, 10, 1)},
      // two-year groups start on 1 January of even years
      {Tag(2009, 6, 1), 0, 0, 2, Tag(2010, 1, 1), Tag(2008, 1, 1)},
      {Tag(2010, 1, 1), 0, 0, 2, Tag(2010, 1, 1), Tag(2010, 1, 1)},
      // an offset of a day and 6 hours
      {Tag(2009, 3, 1), 86400 + 6 * 3600, 1, 0, Tag(2009, 3, 2, 6), Tag(2009, 2, 2, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ListTimeText(c.t, true));
    EXPECT_EQ(ListTimeText(CalendarCeiling(c.t, c.offset, c.months, c.years), true), ListTimeText(c.ceiling, true));
    EXPECT_EQ(ListTimeText(CalendarFloor(c.t, c.offset, c.months, c.years), true), ListTimeText(c.floor, true));
  }
}

// ---- the list on data files ----------------------------------------------------------

struct TList {
  TIntervalList list{DefaultGroupSetup("1")};
  std::unique_ptr<TDataFileStationSensor> request;
  bool Open(TimeTag start, TimeTag end, const std::vector<std::pair<std::string, std::vector<std::string>>>& groups,
            const char* interval, int rows = 6) {
    request = FileRequest(start, end, groups);
    list.SetRowCount(rows);
    if (!list.Load(*request)) return false;
    return list.SetInterval(*FindInterval(FileListIntervals(), interval));
  }
  std::vector<std::string> Labels() const {
    std::vector<std::string> l;
    for (int r = 0; r < list.RowCount(); ++r) l.push_back(list.RowLabel(r));
    return l;
  }
  std::vector<std::string> Column(int c) const {
    std::vector<std::string> l;
    for (int r = 0; r < list.RowCount(); ++r) l.push_back(list.Cell(r, c).Text);
    return l;
  }
};

TEST(IntervalList, FirstRowsAtPlainIntervalsWithOffsets) {
  QTemporaryDir dir;
  // ten-minute records over two weeks from Saturday 03/07/2009
  const std::string path = MakeFileEvery(dir, "RIVER", {"RIVER.A"}, "03/07/2009", "00:00:00", "00:10:00", 14 * 144,
                                         [](int r, int) { return Bits(float(r)); });
  struct Case {
    const char* interval;
    int day, hour, minute;
    TimeTag top;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"1 Hour", 0, 0, 0, Tag(2009, 3, 7, 0, 35), {"03/07/09 01:00:00", "03/07/09 02:00:00", "03/07/09 03:00:00"}},
      {"2 Hours", 0, 0, 30, Tag(2009, 3, 7, 1, 0), {"03/07/09 02:30:00", "03/07/09 04:30:00", "03/07/09 06:30:00"}},
      {"1 Day", 0, 6, 0, Tag(2009, 3, 7, 12), {"03/08/09 06:00:00", "03/09/09 06:00:00", "03/10/09 06:00:00"}},
      // weeks on Mondays, or on Wednesdays with "wed"
      {"1 Week", 0, 0, 0, Tag(2009, 3, 7), {"03/09/09 00:00:00", "03/16/09 00:00:00", ""}},
      {"1 Week", 2, 0, 0, Tag(2009, 3, 7), {"03/11/09 00:00:00", "03/18/09 00:00:00", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.interval) + " " + std::to_string(c.day));
    TList l;
    ASSERT_TRUE(l.Open(Tag(2009, 3, 7), Tag(2009, 3, 20, 23, 50), {{path, {"RIVER.A"}}}, c.interval, 3));
    ASSERT_TRUE(l.list.SetOffset(c.day, c.hour, c.minute));
    ASSERT_TRUE(l.list.SetTopTime(c.top));
    EXPECT_EQ(l.Labels(), c.labels);
  }
  // data mode shows the stored value on each row; 02:30 is record 15
  TList l;
  ASSERT_TRUE(l.Open(Tag(2009, 3, 7), Tag(2009, 3, 20, 23, 50), {{path, {"RIVER.A"}}}, "2 Hours", 3));
  ASSERT_TRUE(l.list.SetOffset(0, 0, 30));
  ASSERT_TRUE(l.list.SetTopTime(Tag(2009, 3, 7, 1)));
  EXPECT_EQ(l.Column(0), (std::vector<std::string>{"15.00", "27.00", "39.00"}));
}

TEST(IntervalList, CalendarMonthsAndPagingOverYearEnds) {
  QTemporaryDir dir;
  // daily records from 11/01/2007 to 06/30/2009: a leap February in between
  const int days = Tag(2009, 7, 1) / 86400 - Tag(2007, 11, 1) / 86400;
  const std::string path = MakeFileEvery(dir, "LAKE", {"LAKE.L"}, "11/01/2007", "00:00:00", "24:00:00", days,
                                         [](int r, int) { return Bits(float(r % 40)); });
  TList l;
  ASSERT_TRUE(l.Open(Tag(2007, 11, 1), Tag(2009, 6, 30), {{path, {"LAKE.L"}}}, "1 Month", 4));
  ASSERT_TRUE(l.list.SetTopTime(Tag(2007, 12, 15)));
  EXPECT_EQ(l.Labels(), (std::vector<std::string>{"01/01/08 00:00:00", "02/01/08 00:00:00", "03/01/08 00:00:00",
                                                  "04/01/08 00:00:00"}));
  // paging steps month by month, none skipped (31-day steps would skip one)
  ASSERT_TRUE(l.list.MovePages(1));  // three rows on
  EXPECT_EQ(l.list.RowLabel(0), "04/01/08 00:00:00");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(l.list.MovePages(1));
  EXPECT_EQ(l.list.RowLabel(0), "01/01/09 00:00:00");
  ASSERT_TRUE(l.list.MovePages(-1));
  EXPECT_EQ(l.list.RowLabel(0), "10/01/08 00:00:00");
  // quarters: January, April, July, October
  ASSERT_TRUE(l.list.SetInterval(*FindInterval(FileListIntervals(), "3 Months")));
  ASSERT_TRUE(l.list.SetTopTime(Tag(2007, 12, 1)));
  EXPECT_EQ(l.Labels(), (std::vector<std::string>{"01/01/08 00:00:00", "04/01/08 00:00:00", "07/01/08 00:00:00",
                                                  "10/01/08 00:00:00"}));

  // statistics per month against an independent count of the days
  ASSERT_TRUE(l.list.SetInterval(*FindInterval(FileListIntervals(), "1 Month")));
  l.list.SetStatKinds({kStatCount, kStatSum});
  ASSERT_TRUE(l.list.SetStatsMode(true));
  ASSERT_TRUE(l.list.SetTopTime(Tag(2008, 2, 1)));
  EXPECT_EQ(l.list.RowLabel(0), "02/01/08 00:00:00");
  EXPECT_EQ(l.list.Heading(0), (std::vector<std::string>{"LAKE", "L", "Sum"}));
  EXPECT_EQ(l.list.Heading(1), (std::vector<std::string>{"LAKE", "L", "Count"}));
  double sum = 0;
  const int first = Tag(2008, 2, 1) / 86400 - Tag(2007, 11, 1) / 86400;
  for (int r = first; r < first + 29; ++r) sum += r % 40;
  EXPECT_EQ(l.list.Cell(0, 1).Text, "29");  // a leap February
  EXPECT_EQ(l.list.Cell(0, 0).Text, ValueText(sum, 2));
  EXPECT_EQ(l.list.Cell(1, 1).Text, "31");
}

// "(All Data)" lists every record at its own time: files whose records lie
// off the interval's round times (an offset, end-of-interval stamps), and
// two files with different offsets merged, against times computed here.
TEST(IntervalList, AllDataListsEveryRecordAtItsOwnTime) {
  struct Case {
    const char* interval;  // "HH:MM:SS"
    const char* offset;
    bool endOfInterval;
    int seconds, offsetSeconds;
  };
  const Case cases[] = {
      {"00:01:00", "00:00:20", false, 60, 20},   {"00:05:00", "00:02:00", false, 300, 120},
      {"00:15:00", "00:05:00", true, 900, 300},  {"00:15:00", "00:07:30", false, 900, 450},
      {"01:00:00", "00:10:00", true, 3600, 600}, {"01:00:00", "00:00:00", true, 3600, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.interval) + " offset " + c.offset + (c.endOfInterval ? " EOI" : ""));
    QTemporaryDir dir;
    const int records = 40;
    const std::string path = MakeFileEvery(dir, "GAUGE", {"GAUGE.Q"}, "03/07/2009", c.offset, c.interval, records,
                                           [](int r, int) { return Bits(float(r)); }, c.endOfInterval);
    // record r stands at the start of the day + offset + r intervals (one
    // more at the end of its interval)
    const auto recordTime = [&](int r) {
      return Tag(2009, 3, 7) + c.offsetSeconds + (r + (c.endOfInterval ? 1 : 0)) * c.seconds;
    };
    TList l;
    ASSERT_TRUE(l.Open(Tag(2009, 3, 7), Tag(2009, 3, 9), {{path, {"GAUGE.Q"}}}, "(All Data)", 5));
    ASSERT_TRUE(l.list.SetTopTime(recordTime(10) - 1));
    for (int row = 0; row < 5; ++row) {
      EXPECT_EQ(l.list.RowTime(row), recordTime(10 + row)) << row;
      EXPECT_EQ(l.list.Cell(row, 0).Text, ValueText(10 + row, 2)) << row;
    }
    // paging goes on record by record
    ASSERT_TRUE(l.list.MoveRows(3));
    EXPECT_EQ(l.list.RowTime(0), recordTime(13));
  }
  // a 5-minute file at :02, :07, ... beside a 15-minute file stamped at
  // the end of intervals that start 5 minutes past
  QTemporaryDir dir;
  const std::string fives = MakeFileEvery(dir, "FIVES", {"FIVES.A"}, "03/07/2009", "00:02:00", "00:05:00", 40,
                                          [](int r, int) { return Bits(float(r)); });
  const std::string eoi = MakeFileEvery(dir, "EOI", {"EOI.B"}, "03/07/2009", "00:05:00", "00:15:00", 12,
                                        [](int r, int) { return Bits(100.0f + r); }, true);
  TList l;
  ASSERT_TRUE(l.Open(Tag(2009, 3, 7), Tag(2009, 3, 8), {{fives, {"FIVES.A"}}, {eoi, {"EOI.B"}}}, "(All Data)", 7));
  ASSERT_TRUE(l.list.SetTopTime(Tag(2009, 3, 7, 0, 15)));
  EXPECT_EQ(l.Labels(), (std::vector<std::string>{"03/07/09 00:17:00", "03/07/09 00:20:00", "03/07/09 00:22:00",
                                                  "03/07/09 00:27:00", "03/07/09 00:32:00", "03/07/09 00:35:00",
                                                  "03/07/09 00:37:00"}));
  EXPECT_EQ(l.Column(0), (std::vector<std::string>{"3.00", "", "4.00", "5.00", "6.00", "", "7.00"}));
  EXPECT_EQ(l.Column(1), (std::vector<std::string>{"", "100.00", "", "", "", "101.00", ""}));
  // an edit writes the record of the row it was made on
  ASSERT_TRUE(l.list.SetCellText(5, 1, "55.5"));
  ASSERT_TRUE(l.list.Save());
  TList again;
  ASSERT_TRUE(again.Open(Tag(2009, 3, 7), Tag(2009, 3, 8), {{eoi, {"EOI.B"}}}, "(All Data)", 2));
  ASSERT_TRUE(again.list.SetTopTime(Tag(2009, 3, 7, 0, 35)));
  EXPECT_EQ(again.Column(0), (std::vector<std::string>{"55.50", "102.00"}));
}

// Following: another program appends records and writes in place while the
// list stays open; one poll shows them, a list at the end moves on with the
// data, one scrolled back stays put, and pending edits stop it.
TEST(IntervalList, FollowShowsWhatAnotherProgramWrites) {
  QTemporaryDir dir;
  const std::string path = MakeFileEvery(dir, "LIVE", {"LIVE.A", "LIVE.B"}, "03/07/2009", "00:00:00", "00:01:00", 10,
                                         [](int r, int s) { return Bits(float(r + 100 * s)); });
  TFileServer other(DefaultGroupSetup("1"));
  other.Settings().DataFolder = dir.path().toStdString();
  AddToFileList(other.Settings().FileList, dir.path().toStdString() + "/LIVE");
  std::string error;
  ASSERT_TRUE(other.Initialize("collector", error)) << error;
  TGenClient writer(&other);
  const auto write = [&](TimeTag t, const char* sensor, const char* value) {
    // file times are coarser than a test's writes: each comes a tick later
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(writer.Store(FormatStr("POINT,LIVE.%s,%j", sensor, t), value, 1));
  };
  TList l;
  // the request ends at the last record; following goes past it
  ASSERT_TRUE(l.Open(Tag(2009, 3, 7), Tag(2009, 3, 7, 0, 9), {{path, {"LIVE.A", "LIVE.B"}}}, "(All Data)", 4));
  // the last page half full at least, as the list keeps it
  ASSERT_TRUE(l.list.MoveEnd());
  EXPECT_EQ(l.Column(0), (std::vector<std::string>{"7.00", "8.00", "9.00", ""}));
  EXPECT_FALSE(l.list.Poll());  // not following yet
  l.list.SetFollow(true);
  EXPECT_EQ(l.list.PollMilliseconds(), 60000);  // the records' minute
  EXPECT_FALSE(l.list.Poll());  // nothing written
  write(Tag(2009, 3, 7, 0, 10), "A", "10.5");
  write(Tag(2009, 3, 7, 0, 11), "B", "111.5");
  ASSERT_TRUE(l.list.Poll());
  EXPECT_EQ(l.list.RowLabel(2), "03/07/09 00:11:00");
  EXPECT_EQ(l.Column(0), (std::vector<std::string>{"9.00", "10.50", "---.--", ""}));
  EXPECT_EQ(l.Column(1), (std::vector<std::string>{"109.00", "---.--", "111.50", ""}));
  // scrolled back: the rows stay, a value written in view shows
  ASSERT_TRUE(l.list.SetTopTime(Tag(2009, 3, 7, 0, 2)));
  write(Tag(2009, 3, 7, 0, 3), "A", "33");
  write(Tag(2009, 3, 7, 0, 12), "A", "12");
  ASSERT_TRUE(l.list.Poll());
  EXPECT_EQ(l.list.RowLabel(0), "03/07/09 00:02:00");
  EXPECT_EQ(l.Column(0), (std::vector<std::string>{"2.00", "33.00", "4.00", "5.00"}));
  // an edit waits: nothing is read or moved until it is saved
  ASSERT_TRUE(l.list.SetCellText(0, 0, "7"));
  write(Tag(2009, 3, 7, 0, 13), "A", "13");
  EXPECT_FALSE(l.list.Poll());
  EXPECT_EQ(l.list.Cell(0, 0).Text, "7");
  ASSERT_TRUE(l.list.Save());
  ASSERT_TRUE(l.list.MoveEnd());
  EXPECT_EQ(l.Column(0), (std::vector<std::string>{"---.--", "12.00", "13.00", ""}));
}

// "(All Data)" steps by the finer file's interval; the coarser file's cells
// between its records are empty and cannot be edited.
TEST(IntervalList, AllDataWithTwoIntervalsAndEditing) {
  QTemporaryDir dir;
  const std::string fine = MakeFileEvery(dir, "FINE", {"FINE.F"}, "03/07/2009", "00:00:00", "00:05:00", 48,
                                         [](int r, int) { return Bits(float(r)); });
  const std::string coarse = MakeFileEvery(dir, "COARSE", {"COARSE.C"}, "03/07/2009", "00:00:00", "00:15:00", 16,
                                           [](int r, int) { return r == 2 ? kMissingValueBits : Bits(100.0f + r); });
  TList l;
  ASSERT_TRUE(l.Open(Tag(2009, 3, 7), Tag(2009, 3, 7, 3, 55), {{fine, {"FINE.F"}}, {coarse, {"COARSE.C"}}},
                     "(All Data)", 7));
  ASSERT_TRUE(l.list.SetTopTime(Tag(2009, 3, 7, 0, 15)));
  EXPECT_EQ(l.list.IntervalSeconds(), 300);
  EXPECT_EQ(l.Column(0), (std::vector<std::string>{"3.00", "4.00", "5.00", "6.00", "7.00", "8.00", "9.00"}));
  EXPECT_EQ(l.Column(1), (std::vector<std::string>{"101.00", "", "", "---.--", "", "", "103.00"}));
  EXPECT_FALSE(l.list.SetCellText(1, 1, "5"));  // nothing was delivered there
  EXPECT_FALSE(l.list.Pending());

  // an edit changes exactly the four bytes of its value; while it is pending
  // nothing moves
  std::ifstream before_(coarse, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(before_)), {});
  EXPECT_FALSE(l.list.SetCellText(0, 1, "101.00"));  // no change
  ASSERT_TRUE(l.list.SetCellText(0, 1, "12.5"));
  EXPECT_TRUE(l.list.Pending());
  for (bool moved : {l.list.MoveRows(1), l.list.MovePages(1), l.list.SetStatsMode(true),
                     l.list.SetInterval(FileListIntervals()[8]), l.list.TrackThumb(500)})
    EXPECT_FALSE(moved);
  EXPECT_EQ(l.list.Cell(0, 1).Text, "12.5");
  ASSERT_TRUE(l.list.Save());
  std::ifstream after_(coarse, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(after_)), {});
  ASSERT_EQ(before.size(), after.size());
  const std::uint32_t old = Bits(101.0f);
  const std::size_t at = before.find(std::string(reinterpret_cast<const char*>(&old), 4));
  ASSERT_NE(at, std::string::npos);
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) {
      EXPECT_TRUE(i >= at && i < at + 4) << "byte " << i << " changed";
    }
  }
  float stored;
  std::memcpy(&stored, after.data() + at, 4);
  EXPECT_EQ(stored, 12.5f);
  EXPECT_EQ(l.list.Cell(0, 1).Text, "12.50");  // read back
  // a missing value typed as "--" is no change; "" over a value is, and saves as missing
  EXPECT_FALSE(l.list.SetCellText(3, 1, "--"));
  ASSERT_TRUE(l.list.SetCellText(6, 1, ""));
  ASSERT_TRUE(l.list.Save());
  EXPECT_EQ(l.list.Cell(6, 1).Text, "---.--");
  // a text that is no number is refused at saving, and stays pending
  ASSERT_TRUE(l.list.SetCellText(0, 0, "1,5"));
  std::string failed;
  EXPECT_FALSE(l.list.Save(&failed));
  EXPECT_EQ(failed, "FINE.F at 03/07/09 00:15:00");
  EXPECT_TRUE(l.list.Pending());
  l.list.Cancel();
  // one bad text writes none of the good edits before it
  ASSERT_TRUE(l.list.SetCellText(0, 1, "7"));
  ASSERT_TRUE(l.list.SetCellText(1, 0, "x"));
  EXPECT_FALSE(l.list.Save(&failed));
  EXPECT_EQ(failed, "FINE.F at 03/07/09 00:20:00");
  l.list.Cancel();
  EXPECT_EQ(l.list.Cell(0, 0).Text, "3.00");
  EXPECT_EQ(l.list.Cell(0, 1).Text, "12.50");
  // a write that fails puts back, bit for bit, what the same Save wrote
  // before it
  ASSERT_TRUE(l.list.SetCellText(0, 0, "3.14159"));
  ASSERT_TRUE(l.list.Save());
  ASSERT_TRUE(l.list.SetCellText(0, 0, "70"));
  ASSERT_TRUE(l.list.SetCellText(0, 1, "80"));
  // (another program holds the coarse file's lock past the wait)
  const int lockWait = TDataFile::LockWait();
  TDataFile::SetLockWait(50);
  const int holder = ::open(coarse.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_FALSE(l.list.Save(&failed));
  EXPECT_EQ(failed, "COARSE.C at 03/07/09 00:15:00");
  EXPECT_TRUE(l.list.Pending());
  ::close(holder);
  TDataFile::SetLockWait(lockWait);
  l.list.Cancel();
  EXPECT_EQ(l.list.Cell(0, 0).Text, "3.14");
  EXPECT_EQ(l.list.Cell(0, 1).Text, "12.50");
  std::ifstream fine_(fine, std::ios::binary);
  const std::string fineBytes((std::istreambuf_iterator<char>(fine_)), {});
  const std::uint32_t pi = Bits(3.14159f);
  EXPECT_NE(fineBytes.find(std::string(reinterpret_cast<const char*>(&pi), 4)), std::string::npos);
}

// Statistics of a file whose records lie 5 minutes past the hour: each hour's
// result is on its row, none lost to an exact-time match.
TEST(IntervalList, StatisticsRowsHoldTheirIntervals) {
  QTemporaryDir dir;
  const std::string path = MakeFileEvery(dir, "OFF", {"OFF.V"}, "03/07/2009", "00:05:00", "00:10:00", 36,
                                         [](int r, int) { return r >= 12 && r < 18 ? kMissingValueBits : Bits(float(r)); });
  TList l;
  ASSERT_TRUE(l.Open(Tag(2009, 3, 7), Tag(2009, 3, 7, 5, 55), {{path, {"OFF.V"}}}, "1 Hour", 4));
  l.list.SetStatKinds({kStatAvg, kStatTimeMax, kStatCount});
  ASSERT_TRUE(l.list.SetStatsMode(true));
  ASSERT_TRUE(l.list.SetTopTime(Tag(2009, 3, 7, 1)));
  EXPECT_EQ(l.Labels(), (std::vector<std::string>{"03/07/09 01:00:00", "03/07/09 02:00:00", "03/07/09 03:00:00",
                                                  "03/07/09 04:00:00"}));
  // the kinds in their own order; 01:05 .. 01:55 are records 6 .. 11
  EXPECT_EQ(l.list.Heading(0)[2], "Time of Max");
  EXPECT_EQ(l.Column(0)[0], "01:55:00");
  EXPECT_EQ(l.Column(1)[0], "8.50");
  EXPECT_EQ(l.Column(2)[0], "6");
  // the hour without values: placeholders, the count too
  EXPECT_EQ(l.Column(1)[1], "---.--");
  EXPECT_EQ(l.Column(2)[1], "---.--");
  EXPECT_EQ(l.Column(1)[2], "20.50");
  // copy: the headings, then the rows from the first data row
  EXPECT_EQ(l.list.CopyText(0, 0, 0, 2), "\tOFF\tOFF\tOFF\r\n\tV\tV\tV\r\nDate/Time\tTime of Max\tAvg\tCount\r\n"
                                         "03/07/09 01:00:00\t01:55:00\t8.50\t6");
}

TEST(IntervalList, LongIntervalsAndTheThumb) {
  QTemporaryDir dir;
  const std::string path = MakeFileEvery(dir, "R", {"R.A"}, "01/01/1990", "00:00:00", "24:00:00", 365 * 30,
                                         [](int r, int) { return Bits(float(r)); });
  TList l;
  // 6 years x 20 rows is past 32 bits of seconds
  ASSERT_TRUE(l.Open(Tag(1990, 1, 1), Tag(2019, 12, 1), {{path, {"R.A"}}}, "6 Years", 20));
  ASSERT_TRUE(l.list.MoveHome());
  // groups begin on 1 January of years divisible by 6
  EXPECT_EQ(l.list.RowLabel(0), "01/01/92 00:00:00");
  EXPECT_EQ(l.list.RowLabel(1), "01/01/98 00:00:00");
  EXPECT_EQ(l.list.RowLabel(5), "");
  ASSERT_TRUE(l.list.MoveEnd());
  EXPECT_NE(l.list.RowLabel(0), "");
  // the thumb moves the times only; the values are read when it is let go
  ASSERT_TRUE(l.list.SetInterval(*FindInterval(FileListIntervals(), "1 Day")));
  const int reads = l.list.Fetches();
  for (int p : {100, 300, 700}) ASSERT_TRUE(l.list.TrackThumb(p));
  EXPECT_EQ(l.list.Fetches(), reads);
  EXPECT_EQ(l.list.Cell(0, 0).Text, "");  // no values beside the wrong times
  ASSERT_TRUE(l.list.ReleaseThumb(700));
  EXPECT_EQ(l.list.Fetches(), reads + 1);
  EXPECT_NE(l.list.Cell(0, 0).Text, "");
  EXPECT_NEAR(l.list.ScrollPosition(), 700, 2);
}

TEST(IntervalList, ARangeEndingAtMidnightLeavesOutTheMidnightRecord) {
  QTemporaryDir dir;
  const std::string path = MakeFileEvery(dir, "H", {"H.A"}, "03/07/2009", "00:00:00", "01:00:00", 48,
                                         [](int r, int) { return Bits(float(r)); });
  TList l;
  ASSERT_TRUE(l.Open(Tag(2009, 3, 7), Tag(2009, 3, 8), {{path, {"H.A"}}}, "1 Hour", 30));
  EXPECT_EQ(l.list.LastTime(), Tag(2009, 3, 7, 23));
  const auto csv = l.list.AllRowsCsv(Tag(2009, 3, 7), -1);
  ASSERT_EQ(csv.size(), 25u);
  EXPECT_EQ(csv.front(), "Time,H.A");
  EXPECT_EQ(csv.back(), "03/07/09 23:00:00,23.00");
}

}  // namespace
