// CHANGE between any two time grids, CHANGE to an earlier start in memory
// that does not grow with the gap, CHANGE failing part way, the descriptions
// CREATE and CHANGE refuse, and data files found under the names users type.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#include "StoreFixture.h"
#include "foundation/Directive.h"
#include "store/FileSrvr.h"
#include "store/GenClient.h"
#include "store/RewriteFile.h"

using namespace kvq;
using namespace kvqtest;

namespace {

// A file server over the temporary folder, reached through a client.
class ChangeTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    Restart("");
  }
  void TearDown() override {
    client_.reset();
    server_.reset();
    TempFolder::TearDown();
  }
  // A new file server with the file list `fileList`, as the program starts one.
  void Restart(const std::string& fileList) {
    client_.reset();
    server_.reset();
    server_ = std::make_unique<TFileServer>(DefaultGroupSetup("1"));
    server_->Settings().DataFolder = Dir();
    server_->Settings().FileList = fileList;
    std::string error;
    initialized_ = server_->Initialize("test", error);
    client_ = std::make_unique<TGenClient>(server_.get());
  }
  std::string Exec(const std::string& command) {
    std::string reply;
    client_->Execute(command, reply, 1);
    return reply;
  }
  // A data file made directly, record k holding value(k, column) for every
  // column (1-based).
  void Write(const std::string& file, const std::string& description, std::int64_t records,
             const std::function<std::uint32_t(std::int64_t, int)>& value) {
    TDataFile f(Path(file), "");
    ASSERT_TRUE(f.CreateFile(description)) << description;
    std::vector<std::uint32_t> values;
    for (std::int64_t k = 0; k < records; ++k)
      for (int c = 1; c <= f.SensorCount; ++c) values.push_back(value(k, c));
    ASSERT_TRUE(f.AppendRecords(values));
    ASSERT_TRUE(f.Close());
  }
  // Writes `bytes` over the file from byte `at` on, as a program other than
  // this one may have written the file.
  void Patch(const std::string& file, std::size_t at, const std::vector<unsigned char>& bytes) {
    auto b = Bytes(Path(file));
    ASSERT_LE(at + bytes.size(), b.size());
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    WriteBytes(Path(file), b);
  }
  // Gives the file an interval that CREATE refuses (its bytes per day to match).
  void PatchInterval(const std::string& file, std::uint32_t interval) {
    TDataFile f(Path(file), "");
    ASSERT_TRUE(f.Open());
    const std::uint32_t perDay = f.RecordSize * (86400 / interval);
    f.Close();
    auto le = [](std::uint32_t v) {
      return std::vector<unsigned char>{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    };
    Patch(file, 42, le(interval));
    Patch(file, 52, le(perDay));
  }

  std::unique_ptr<TFileServer> server_;
  std::unique_ptr<TGenClient> client_;
  bool initialized_ = false;
};

// Runs `command` through a file server of its own over `folder` after
// `limit` (a setrlimit) is set, and writes its reply and error messages, a
// line each, to `report`.
void RunCommand(const std::string& folder, const std::string& fileList, const std::string& command,
                const std::function<void()>& limit, const std::string& report) {
  TRecordingSink messages;
  TFileServer server(DefaultGroupSetup("1"));
  server.Settings().DataFolder = folder;
  server.Settings().FileList = fileList;
  std::string error, reply;
  server.Initialize("elsewhere", error);
  TGenClient client(&server);
  limit();
  client.Execute(command, reply, 1);
  std::string text = reply;
  for (const std::string& e : messages.Texts(MessageKind::Error)) text += "\n" + e;
  if (std::FILE* out = std::fopen(report.c_str(), "w")) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
}

// RunCommand in a forked child: its own open files, so its own locks, and
// its own limits.
void ExecInChild(const std::string& folder, const std::string& fileList, const std::string& command,
                 const std::function<void()>& limit, const std::string& report) {
  ChildProcess child([&] {
    // whatever happens, the child ends here and never goes on with the tests
    try {
      RunCommand(folder, fileList, command, limit, report);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  });
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child ended with status " << status;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// ---- values by time --------------------------------------------------------

// One time grid: the start, the seconds between records, the offset, values
// placed at the end of their interval, the number of records.
struct Layout {
  std::int64_t start, interval, offset;
  bool end;
  std::int64_t records;
};

// The records a CHANGE from `old` to `to` (its `records` ignored) must
// write, worked out record by record: old record k holds the times from
// lo = start + offset + k x interval up to lo + interval, with lo in and the
// upper bound out (or, with values at the end of their interval, lo out and
// the upper bound in). Each new record takes the old record holding its
// time, nothing before the old start. The new file ends before the first
// record whose time lies past the old records. Values are sensor columns
// `columns` of the old record (0: none), `width` old values a record.
std::vector<std::uint32_t> ByTime(const Layout& old, const std::vector<std::uint32_t>& oldValues, int width,
                                  const Layout& to, const std::vector<int>& columns, std::int64_t& records) {
  std::vector<std::uint32_t> out;
  std::int64_t k = 0;
  records = 0;
  for (std::int64_t j = 0;; ++j) {
    const std::int64_t t = to.start + to.offset + j * to.interval + (to.end ? to.interval : 0);
    auto below = [&](std::int64_t kk) {  // t lies before old record kk's interval
      const std::int64_t lo = old.start + old.offset + kk * old.interval;
      return old.end ? t <= lo : t < lo;
    };
    while (k < old.records && !below(k + 1)) ++k;
    if (k == old.records) break;  // past the last old record
    const bool before = below(k);
    for (int c : columns)
      out.push_back(before || c == 0 ? kMissingValueBits : oldValues[static_cast<std::size_t>(k * width + c - 1)]);
    ++records;
  }
  return out;
}

std::string Description(const std::string& name, const Layout& l, const std::vector<std::string>& sensors) {
  std::string d = FormatStr("\"%p\"%D%T%T%B", name, static_cast<std::int32_t>(l.start / 86400),
                            static_cast<std::int32_t>(l.offset), static_cast<std::int32_t>(l.interval), l.end);
  for (const auto& s : sensors) FormatAppend(d, "%P%W", s, 2);
  return d;
}

// Every pair of intervals among 1, 5, 10, 15 and 60 minutes and one day,
// on grids with and without offsets and with values at the end of their
// interval, and with a new start a day later or earlier. An old file of 7
// minutes (one made before CREATE refused them) is copied by its own records.
// The sensors are matched by name; one the old file lacks stays empty.
TEST_F(ChangeTest, ValuesFollowTheirTimesBetweenAnyTwoGrids) {
  const std::int64_t kIntervals[] = {60, 300, 600, 900, 3600, 86400};
  const struct Grid {
    const char* name;
    std::int64_t oldOffset;
    bool oldEnd;
    std::int64_t newOffset;
    bool newEnd;
    int newStartDays;
  } kGrids[] = {
      {"start of interval", 0, false, 0, false, 0},
      {"offsets of 5 and 2 minutes", 300, false, 120, false, 0},
      {"end of interval, both", 0, true, 0, true, 0},
      {"end of interval to start, offset 10 minutes", 0, true, 600, false, 0},
      {"start to end of interval, a day later", 0, false, 0, true, 1},
      {"end of interval with offset, a day earlier", 120, true, 0, false, -1},
  };
  const TimeTag day = Tag(2009, 3, 7);
  // 2 days 10:45, cut at a whole old record: the old end lies off most new grids
  constexpr std::int64_t kSpan = 2 * 86400 + 10 * 3600 + 45 * 60;
  // A: the record number; B: a quarter more, missing every 7th record
  auto value = [](std::int64_t k, int column) {
    if (column == 2 && k % 7 == 3) return kMissingValueBits;
    return Bits(static_cast<float>(k) + (column == 2 ? 0.25f : 0.0f));
  };
  std::vector<std::int64_t> oldIntervals(std::begin(kIntervals), std::end(kIntervals));
  oldIntervals.push_back(420);
  for (const Grid& g : kGrids) {
    for (const std::int64_t oldI : oldIntervals) {
      for (const std::int64_t newI : kIntervals) {
        const std::string what = FormatStr("%p: %t to %t", g.name, static_cast<std::int32_t>(oldI),
                                           static_cast<std::int32_t>(newI));
        SCOPED_TRACE(what);
        Layout old{day, oldI, g.oldOffset, g.oldEnd, (kSpan + oldI - 1) / oldI};
        const Layout to{day + g.newStartDays * 86400, newI, g.newOffset, g.newEnd, 0};
        if (oldI == 420) {
          // made with 15 minutes, then given 7 minutes as another program could
          old.interval = 900;
          Write("OLD.DAT", Description("OLD", old, {"OLD.A", "OLD.B"}), old.records, value);
          PatchInterval("OLD.DAT", 420);
          old.interval = 420;
        } else {
          Write("OLD.DAT", Description("OLD", old, {"OLD.A", "OLD.B"}), old.records, value);
        }
        std::vector<std::uint32_t> oldValues;
        for (std::int64_t k = 0; k < old.records; ++k)
          for (int c = 1; c <= 2; ++c) oldValues.push_back(value(k, c));
        Restart("OLD");
        ASSERT_TRUE(initialized_);
        ASSERT_EQ(Exec("CHANGE,OLD," + Description("OLD", to, {"OLD.B", "OLD.NEW", "OLD.A"})), "1");

        std::int64_t records = 0;
        const auto expected = ByTime(old, oldValues, 2, to, {2, 0, 1}, records);
        TDataFile f(Path("OLD.DAT"), "");
        ASSERT_TRUE(f.Open());
        EXPECT_EQ(f.StartTime(), to.start);
        EXPECT_EQ(f.Interval, newI);
        ASSERT_EQ(f.RecordCount(), records);
        std::vector<std::uint32_t> values;
        ASSERT_TRUE(f.ReadRecords(0, records, values));
        const auto diff = std::mismatch(values.begin(), values.end(), expected.begin());
        if (diff.first != values.end()) {
          const std::int64_t at = diff.first - values.begin();
          ADD_FAILURE() << "record " << at / 3 << " at " << FormatStr("%j", f.TagOfGrid(f.StartTime() + at / 3 * newI))
                        << ", column " << at % 3 + 1 << ": " << *diff.first << " instead of " << *diff.second;
        }
        f.Close();
        client_.reset();
        server_.reset();
        fs::remove(Path("OLD.DAT"));
      }
    }
  }
}

// The same rule as the users see it: 15 to 10 minutes and back.
TEST_F(ChangeTest, IntervalsThatAreNoMultipleOfEachOther) {
  Write("R.DAT", "\"R\",03/07/2009,00:00:00,00:15:00,No,R.A,1", 6,
        [](std::int64_t k, int) { return Bits(static_cast<float>(k)); });
  Restart("R");
  ASSERT_EQ(Exec("CHANGE,R,\"R\",03/07/2009,00:00:00,00:10:00,No,R.A,1"), "1");
  EXPECT_EQ(Exec("TAG,R,03/07/2009 00:00:00,03/07/2009 02:00:00"),
            "DATE/TIME,R.A\r\n"
            "03/07/2009 00:00:00,0.0\r\n03/07/2009 00:10:00,0.0\r\n03/07/2009 00:20:00,1.0\r\n"
            "03/07/2009 00:30:00,2.0\r\n03/07/2009 00:40:00,2.0\r\n03/07/2009 00:50:00,3.0\r\n"
            "03/07/2009 01:00:00,4.0\r\n03/07/2009 01:10:00,4.0\r\n03/07/2009 01:20:00,5.0\r\n");
  EXPECT_EQ(Exec("INFO,R"), "\"R\",03/07/2009,03/07/2009 01:30:00,00:00:00,00:10:00,No,1");
  // back to 15 minutes: the values at the half hours stay, the others come
  // from the 10-minute records holding their times
  ASSERT_EQ(Exec("CHANGE,R,\"R\",03/07/2009,00:00:00,00:15:00,No,R.A,1"), "1");
  EXPECT_EQ(Exec("TAG,R,03/07/2009 00:00:00,03/07/2009 02:00:00"),
            "DATE/TIME,R.A\r\n"
            "03/07/2009 00:00:00,0.0\r\n03/07/2009 00:15:00,0.0\r\n03/07/2009 00:30:00,2.0\r\n"
            "03/07/2009 00:45:00,2.0\r\n03/07/2009 01:00:00,4.0\r\n03/07/2009 01:15:00,4.0\r\n");
  EXPECT_EQ(Exec("INFO,R"), "\"R\",03/07/2009,03/07/2009 01:30:00,00:00:00,00:15:00,No,1");
  // to an hour: the value at 01:00, the last time both grids share, is kept,
  // so the file ends with the hour that holds it
  ASSERT_EQ(Exec("CHANGE,R,\"R\",03/07/2009,00:00:00,01:00:00,No,R.A,1"), "1");
  EXPECT_EQ(Exec("TAG,R,03/07/2009 00:00:00,03/07/2009 02:00:00"),
            "DATE/TIME,R.A\r\n03/07/2009 00:00:00,0.0\r\n03/07/2009 01:00:00,4.0\r\n");
  EXPECT_EQ(Exec("INFO,R"), "\"R\",03/07/2009,03/07/2009 02:00:00,00:00:00,01:00:00,No,1");
}

// ---- memory and failures -------------------------------------------------------

// AddressSanitizer reserves address space far beyond any limit a test could set.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The address space a process has now, in bytes.
rlim_t AddressSpaceNow() {
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// 256 sensors of one minute moved 22 days back: 32 MB of empty records,
// written by a process allowed 16 MB more address space than it has.
TEST_F(ChangeTest, EarlierStartInMemoryThatDoesNotGrowWithTheGap) {
  if (kAddressSanitizer) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  std::vector<std::string> sensors;
  for (int i = 0; i < 256; ++i) sensors.push_back("BIG.S" + std::to_string(i));
  const Layout big{Tag(2009, 3, 7), 60, 0, false, 90};
  Write("BIG.DAT", Description("BIG", big, sensors), big.records,
        [](std::int64_t k, int column) { return Bits(static_cast<float>(k * 1000 + column)); });
  Layout moved = big;
  moved.start = Tag(2009, 2, 13);
  ExecInChild(
      Dir(), "BIG", "CHANGE,BIG," + Description("BIG", moved, sensors),
      [] {
        const rlim_t allowed = AddressSpaceNow() + (16u << 20);
        const rlimit limit{allowed, allowed};
        ::setrlimit(RLIMIT_AS, &limit);
      },
      Path("child.txt"));
  EXPECT_EQ(ReadText(Path("child.txt")), "1");
  TDataFile f(Path("BIG.DAT"), "");
  ASSERT_TRUE(f.Open());
  EXPECT_EQ(f.StartTime(), Tag(2009, 2, 13));
  ASSERT_EQ(f.RecordCount(), 22 * 1440 + 90);
  std::vector<std::uint32_t> values;
  ASSERT_TRUE(f.ReadRecords(22 * 1440 - 1, 2, values));
  EXPECT_EQ(values[0], kMissingValueBits);
  EXPECT_EQ(values[255], kMissingValueBits);
  EXPECT_EQ(values[256], Bits(1.0f));
  EXPECT_EQ(values[511], Bits(256.0f));
  ASSERT_TRUE(f.ReadRecords(22 * 1440 + 89, 1, values));
  EXPECT_EQ(values[4], Bits(89005.0f));
}

// A CHANGE that the file-size limit cuts off part way (as a full disk
// would), in the empty records before the old start or in the copied ones,
// after several pieces are written: the data file stays byte for byte as it
// was and reads as before, and no rewrite file is left.
TEST_F(ChangeTest, FailingPartWayLeavesTheFileAsItWas) {
  std::vector<std::string> sensors;
  for (int i = 0; i < 16; ++i) sensors.push_back("W.S" + std::to_string(i));
  const Layout w{Tag(2009, 3, 7), 60, 0, false, 3 * 1440};  // 64-byte records, 270 KB
  const std::int64_t dataOffset = 180 + 16 * 50;
  const struct {
    const char* name;
    Layout to;
    std::int64_t cutAt;  // bytes of records the new file may hold
  } cases[] = {
      {"two days earlier, cut in the empty records", {Tag(2009, 3, 5), 60, 0, false, 0}, 150000},
      {"two days earlier, cut in the values", {Tag(2009, 3, 5), 60, 0, false, 0}, 2 * 1440 * 64 + 100000},
      {"one minute to 45 seconds, cut in the values", {Tag(2009, 3, 7), 45, 0, false, 0}, 200000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("W.DAT", Description("W", w, sensors), w.records,
          [](std::int64_t k, int column) { return Bits(static_cast<float>(k + column)); });
    const auto bytes = Bytes(Path("W.DAT"));
    const rlim_t cut = static_cast<rlim_t>(dataOffset + c.cutAt);
    ExecInChild(
        Dir(), "W", "CHANGE,W," + Description("W", c.to, sensors),
        [cut] {
          const rlimit limit{cut, cut};
          ::setrlimit(RLIMIT_FSIZE, &limit);
          ::signal(SIGXFSZ, SIG_IGN);
        },
        Path("child.txt"));
    EXPECT_EQ(ReadText(Path("child.txt")), "2\nError 623: Unable to write to file " + Path("W.DAT") + ": File too large");
    EXPECT_EQ(Bytes(Path("W.DAT")), bytes);
    EXPECT_FALSE(fs::exists(RewritePathOf(Path("W.DAT"))));
    Restart("W");
    EXPECT_EQ(Exec("POINT,W.S3,03/08/2009 00:10:00"), "1454.00");  // record 1450, column 4
    client_.reset();
    server_.reset();
    fs::remove(Path("W.DAT"));
  }
}

// ---- refused descriptions ---------------------------------------------------

// CREATE and CHANGE refuse an interval that does not divide a day (its
// records would stand at other times than the grid reads them at) and a
// sensor name holding a comma (the lines of the store could not carry it):
// a numbered message, no file made, the file to change byte for byte as it was.
TEST_F(ChangeTest, RefusedIntervalsAndSensorNames) {
  Write("RIVER1.DAT", "\"RIVER1\",03/07/2009,00:00:00,00:15:00,No,RIVER1.STAGE,2", 8,
        [](std::int64_t k, int) { return Bits(static_cast<float>(k)); });
  Restart("RIVER1");
  const auto river = Bytes(Path("RIVER1.DAT"));
  const std::string head = "\"X\",03/07/2009,00:00:00,";
  const struct {
    std::string verb;  // CREATE,NEW or CHANGE,RIVER1
    std::string description;
    std::string error;  // "" when accepted
  } cases[] = {
      {"CREATE,NEW", head + "00:07:00,No,X.A,1", "Error 624: Unable to create {}: the interval 00:07:00 does not divide a day"},
      {"CREATE,NEW", head + "00:00:07,No,X.A,1", "Error 624: Unable to create {}: the interval 00:00:07 does not divide a day"},
      {"CREATE,NEW", head + "48:00:00,No,X.A,1", "Error 624: Unable to create {}: the interval 48:00:00 does not divide a day"},
      {"CREATE,NEW", head + "00:15:00,No,X.A,1,\"ST.C,D\",2",
       "Error 625: Unable to create {}: the sensor name \"ST.C,D\" holds a comma"},
      {"CREATE,NEW", head + "00:15:00,No,'ST.C,D',2,X.A,1",
       "Error 625: Unable to create {}: the sensor name \"ST.C,D\" holds a comma"},
      {"CHANGE,RIVER1", head + "00:07:00,No,RIVER1.STAGE,2",
       "Error 624: Unable to create {}: the interval 00:07:00 does not divide a day"},
      {"CHANGE,RIVER1", head + "00:15:00,No,RIVER1.STAGE,2,\"RIVER1.C,D\",1",
       "Error 625: Unable to create {}: the sensor name \"RIVER1.C,D\" holds a comma"},
      {"CREATE,NEW", head + "00:07:30,No,X.A,1", ""},
      {"CREATE,NEW", head + "24:00:00,No,X.A,1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb + "," + c.description);
    messages_.entries.clear();
    const bool change = c.verb.starts_with("CHANGE");
    const std::string target = Path(change ? "RIVER1.DAT" : "NEW.DAT");
    Exec(c.verb + "," + c.description);
    if (c.error.empty()) {
      EXPECT_EQ(messages_.Texts(MessageKind::Error), std::vector<std::string>{});
      EXPECT_EQ(Exec("DELETE,NEW"), "1");
      continue;
    }
    std::string error = c.error;
    error.replace(error.find("{}"), 2, target);
    EXPECT_EQ(messages_.Texts(MessageKind::Error), std::vector<std::string>{error});
    EXPECT_EQ(Bytes(Path("RIVER1.DAT")), river);
    EXPECT_FALSE(fs::exists(Path("NEW.DAT")));
    EXPECT_FALSE(fs::exists(RewritePathOf(target)));
    EXPECT_EQ(Exec("FILES"), Path("RIVER1"));
  }
}

// Files other programs made keep being read: a sensor name with a comma and
// an interval of 7 minutes.
TEST_F(ChangeTest, FilesOnDiskWithSuchNamesAndIntervalsAreRead) {
  Write("ODD.DAT", "\"ODD\",03/07/2009,00:00:00,00:15:00,No,ST.C_D,1,ST.X,2", 4,
        [](std::int64_t k, int column) { return Bits(static_cast<float>(k * 10 + column)); });
  Patch("ODD.DAT", 180 + 32 + 1, {','});  // ST.C_D -> ST.C,D
  Write("SEVEN.DAT", "\"SEVEN\",03/07/2009,00:00:00,00:15:00,No,SEVEN.A,1", 4,
        [](std::int64_t k, int) { return Bits(static_cast<float>(k)); });
  PatchInterval("SEVEN.DAT", 420);
  Restart("ODD,SEVEN");
  ASSERT_TRUE(initialized_);
  EXPECT_EQ(Exec("SENSOR,ODD"), "ST.C,D,ST.X");
  EXPECT_EQ(Exec("TAG,ODD,03/07/2009 00:15:00,03/07/2009 00:30:00"),
            "DATE/TIME,ST.C,D,ST.X\r\n03/07/2009 00:15:00,11.0,12.00\r\n03/07/2009 00:30:00,21.0,22.00\r\n");
  EXPECT_EQ(Exec("POINT,ST.X,03/07/2009 00:45:00"), "32.00");
  std::string value;
  EXPECT_TRUE(server_->ReadPoint("ST", "C,D", "03/07/2009 00:45:00", value));
  EXPECT_EQ(value, "31.0");
  EXPECT_EQ(Exec("INFO,SEVEN"), "\"SEVEN\",03/07/2009,03/07/2009 00:28:00,00:00:00,00:07:00,No,1");
  EXPECT_EQ(Exec("CINFO,SEVEN"), "\"SEVEN\",03/07/2009,00:00:00,00:07:00,No,SEVEN.A,1");
}

// ---- file names -----------------------------------------------------------------

// Files named as found on a Linux disk, registered by the names users type:
// each opens the file as it is named, no other file is made beside it, and
// reads and rewrites go to that file.
TEST_F(ChangeTest, FilesAreFoundAsTheyAreNamedOnDisk) {
  // made through the server under their own names, and by hand
  ASSERT_EQ(Exec("CREATE,river.dat,\"river\",03/07/2009,00:00:00,00:15:00,No,RIVER.STAGE,2"), std::string(NotAvailable));
  ASSERT_TRUE(fs::exists(Path("river.dat")));
  Write("Lake.Dat", "\"Lake\",03/07/2009,00:00:00,00:15:00,No,LAKE.LEVEL,2", 4,
        [](std::int64_t k, int) { return Bits(static_cast<float>(k) + 0.5f); });
  ASSERT_EQ(Exec("CREATE," + Path("RIVER.2020.DAT") + ",\"R2020\",03/07/2009,00:00:00,00:15:00,No,R2020.FLOW,1"),
            std::string(NotAvailable));
  ASSERT_TRUE(client_->Store("POINT,RIVER.STAGE,03/07/2009 00:15:00", "1.25", 1));
  ASSERT_TRUE(client_->Store("POINT,R2020.FLOW,03/07/2009 00:30:00", "7", 1));
  const std::vector<std::string> onDisk = {"Lake.Dat", "RIVER.2020.DAT", "river.dat"};
  auto folder = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  ASSERT_EQ(folder(), onDisk);

  const struct {
    std::string name;  // as typed, in the file list and the commands
    std::string file;  // the file on disk
    std::string info, sensor, value;
  } cases[] = {
      {"river", "river.dat", "\"river\",03/07/2009,03/07/2009 00:30:00,00:00:00,00:15:00,No,1", "RIVER.STAGE,03/07/2009 00:15:00", "1.25"},
      {"RIVER", "river.dat", "\"river\",03/07/2009,03/07/2009 00:30:00,00:00:00,00:15:00,No,1", "RIVER.STAGE,03/07/2009 00:15:00", "1.25"},
      {"Lake", "Lake.Dat", "\"Lake\",03/07/2009,03/07/2009 01:00:00,00:00:00,00:15:00,No,1", "LAKE.LEVEL,03/07/2009 00:45:00", "3.50"},
      {"lake.dat", "Lake.Dat", "\"Lake\",03/07/2009,03/07/2009 01:00:00,00:00:00,00:15:00,No,1", "LAKE.LEVEL,03/07/2009 00:45:00", "3.50"},
      {"RIVER.2020", "RIVER.2020.DAT", "\"R2020\",03/07/2009,03/07/2009 00:45:00,00:00:00,00:15:00,No,1", "R2020.FLOW,03/07/2009 00:30:00", "7.0"},
      {Path("river.2020"), "RIVER.2020.DAT", "\"R2020\",03/07/2009,03/07/2009 00:45:00,00:00:00,00:15:00,No,1", "R2020.FLOW,03/07/2009 00:30:00", "7.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart(c.name);
    EXPECT_TRUE(initialized_);
    const std::string path = Path(c.file);
    ASSERT_NE(server_->FindFile(c.name), nullptr);
    EXPECT_EQ(server_->FindFile(c.name)->Path(), path);
    EXPECT_EQ(Exec("INFO," + c.name), c.info);
    EXPECT_EQ(Exec("POINT," + c.sensor), c.value);
    const std::string raw = Exec("RAW," + c.name + ",03/07/2009 00:00:00,03/07/2009 00:00:00");
    EXPECT_EQ(raw.size(), 8u);
    // ACTIVATE by the name typed finds the file registered; a second server registers it by that name
    EXPECT_EQ(Exec("ACTIVATE," + c.name), std::string(NotAvailable));
    EXPECT_EQ(Exec("FILES"), path.substr(0, path.size() - 4));
    Restart("");
    Exec("ACTIVATE," + c.name);
    EXPECT_EQ(Exec("FILES"), path.substr(0, path.size() - 4));
    EXPECT_EQ(Exec("POINT," + c.sensor), c.value);
    // CREATE of the name leaves the file alone; CHANGE rewrites it in its place
    const auto bytes = Bytes(path);
    Exec("CREATE," + c.name + ",\"X\",03/01/2009,00:00:00,01:00:00,No,X.Y,1");
    EXPECT_EQ(Bytes(path), bytes);
    EXPECT_EQ(Exec("CHANGE," + c.name + "," + Exec("CINFO," + c.name)), "1");
    EXPECT_EQ(Bytes(path), bytes);
    EXPECT_EQ(Exec("POINT," + c.sensor), c.value);
    EXPECT_EQ(folder(), onDisk);
  }
  // two files that differ by letter case only: neither is guessed
  Write("LAKE.DAT", "\"LAKE2\",03/07/2009,00:00:00,00:15:00,No,LAKE2.LEVEL,2", 1,
        [](std::int64_t, int) { return kMissingValueBits; });
  Restart("lake");
  EXPECT_FALSE(initialized_);
  EXPECT_EQ(Exec("FILES"), "");
  Restart("LAKE");  // its exact name still opens it
  EXPECT_TRUE(initialized_);
  EXPECT_EQ(Exec("INFO,LAKE"), "\"LAKE2\",03/07/2009,03/07/2009 00:15:00,00:00:00,00:15:00,No,1");
}

}  // namespace
