/*
 * Checks a fixed-record data file store and two helpers from its module. The cases cover the byte
 * layout of a new file, the header checks made on open, how times map to grid records, reads and
 * writes of single values and raw blocks, and the rewrites that move the start or split off older
 * days. Most cases build a file from a one-line description through Create, change it with
 * InsertValue, WriteRawBlock or AppendRecords, and read it back through Record, ReadRawBlock or
 * the raw bytes. The rewrite cases also check which side files survive an open and when a rewrite
 * is refused. The last two suites cover TDayFile name templates and CopyFromMapping on a mapping
 * whose file was cut short.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>

#include "StoreFixture.h"
#include "foundation/Directive.h"
#include "store/Dayfile.h"
#include "store/MappedCopy.h"

using namespace kvq;
using namespace kvqtest;

namespace {

// Station RIVER1 starts 03/07/2009 at midnight with a 15 minute interval and values tagged at the
// start of their interval ("No"). It has two sensors, and the number after each sensor name lands
// in that sensor's table entry. At 4 bytes per sensor, each record is 8 bytes.
const char kRiver[] = "\"RIVER1\",03/07/2009,00:00:00,00:15:00,No,RIVER1.STAGE,2,RIVER1.RAIN,1";

class DataFileTest : public TempFolder {
 protected:
  // Creates NAME.DAT from a description and leaves it open. A refused description is reported
  // through EXPECT, and the object is still returned so that the caller's later checks show what
  // followed.
  std::unique_ptr<TDataFile> Create(const std::string& name, const std::string& description) {
    auto f = std::make_unique<TDataFile>(Path(name + ".DAT"), Path(name));
    EXPECT_TRUE(f->CreateFile(description)) << description;
    return f;
  }
  // Reads the whole record at one grid time and turns each stored 32-bit pattern back into a float
  // through memcpy. A missing value is stored as all ones, so it comes back as NaN.
  static std::vector<float> Record(TDataFile& f, TimeTag grid) {
    TRecordBuffer b;
    b.Grid = grid;
    b.Complete = true;
    EXPECT_TRUE(f.ReadRecord(b));
    std::vector<float> v;
    for (auto bits : b.Values) {
      float x;
      std::memcpy(&x, &bits, 4);
      v.push_back(x);
    }
    return v;
  }
};

// One value at 00:30 gives a 304-byte file: a 180-byte header, two 50-byte sensor entries ending
// at 280, and three 8-byte records for 00:00, 00:15 and 00:30. The two records before the value
// are all 0xFF, and the last holds 1.25f little-endian (00 00 A0 3F) next to a missing RAIN value.
TEST_F(DataFileTest, WorkedExampleByteForByte) {
  auto f = Create("RIVER1", kRiver);
  ASSERT_TRUE(f->InsertValue(1, Tag(2009, 3, 7, 0, 30), Bits(1.25f)));
  ASSERT_TRUE(f->Close());
  const auto b = Bytes(Path("RIVER1.DAT"));
  ASSERT_EQ(b.size(), 304u);
  // Byte 0 is the magic that open ignores and byte 3 is the format id; the station name starts at
  // byte 4 and is padded to 36.
  std::vector<unsigned char> h = {0x01, 0x01, 0x01, 0x20, 'R', 'I', 'V', 'E', 'R', '1'};
  h.resize(36, 0);
  // These are the fields that HeaderValidation probes: the interval 0x0384 = 900 seconds at 42,
  // the data offset 0x0118 = 280 at 46, the record size 8 at 50, bytes per day 0x0300 = 768 = 96
  // records of 8 at 52, and the sensor count 2 at 56.
  for (unsigned char c : {0x80, 0x22, 0x00, 0x00, 0x00, 0x00, 0x84, 0x03, 0x00, 0x00, 0x18, 0x01, 0x00, 0x00, 0x08,
                          0x00, 0x00, 0x03, 0x00, 0x00, 0x02, 0x00, 0x00})
    h.push_back(c);
  h.resize(180, 0);
  // Each sensor entry is the station name padded to 32 bytes, the sensor name padded to 16, and
  // then the description's number as two bytes.
  std::vector<unsigned char> s1 = {'R', 'I', 'V', 'E', 'R', '1'};
  s1.resize(32, 0);
  for (char c : std::string("STAGE")) s1.push_back(static_cast<unsigned char>(c));
  s1.resize(48, 0);
  s1.push_back(2);
  s1.push_back(0);
  EXPECT_EQ(std::vector<unsigned char>(b.begin(), b.begin() + 180), h);
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + 180, b.begin() + 230), s1);
  EXPECT_EQ(b[230 + 32], 'R');  // RAIN
  EXPECT_EQ(b[230 + 48], 1);
  for (int i = 280; i < 296; ++i) EXPECT_EQ(b[i], 0xFF) << i;
  EXPECT_EQ(std::vector<unsigned char>(b.begin() + 296, b.end()),
            (std::vector<unsigned char>{0x00, 0x00, 0xA0, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Headers that do not hold together are refused with a clear message and
// without a crash, a division by zero or an endless loop.
TEST_F(DataFileTest, HeaderValidation) {
  auto f = Create("GOOD", kRiver);
  f->InsertValue(2, Tag(2009, 3, 7, 1), Bits(3.0f));
  f->Close();
  const auto good = Bytes(Path("GOOD.DAT"));
  // Each case damages a copy of GOOD.DAT at the header offsets shown in the worked example. The
  // "no sensors" case keeps offset, record size and bytes per day consistent with zero sensors, so
  // the zero count alone is refused. 0x0401 is 1025 sensors.
  struct Case {
    const char* name;
    std::function<void(std::vector<unsigned char>&)> damage;
    bool accepted;
  } cases[] = {
      {"untouched", [](auto&) {}, true},
      {"wrong magic is ignored", [](auto& b) { b[0] = 0x77; }, true},
      {"wrong format id", [](auto& b) { b[3] = 0x21; }, false},
      {"wrong data offset", [](auto& b) { b[46] = 0x19; }, false},
      {"no sensors", [](auto& b) { b[56] = 0; b[46] = 180; b[50] = 0; b[52] = b[53] = 0; }, false},
      {"interval zero", [](auto& b) { b[42] = b[43] = 0; }, false},
      {"start past the time base", [](auto& b) { b[36] = 0x90; b[37] = 0x8E; }, false},
      {"sensor count above 1024", [](auto& b) { b[56] = 0x01; b[57] = 0x04; }, false},
      {"wrong bytes per day", [](auto& b) { b[52] = 0x01; }, false},
      {"record size not four per sensor", [](auto& b) { b[50] = 9; }, false},
      {"truncated sensor table", [](auto& b) { b.resize(200); }, false},
      {"truncated header", [](auto& b) { b.resize(100); }, false},
      {"truncated record area reads whole records", [](auto& b) { b.resize(b.size() - 3); }, true},
  };
  for (const auto& c : cases) {
    auto bytes = good;
    c.damage(bytes);
    WriteBytes(Path("BAD.DAT"), bytes);
    // Messages are cleared for each case so that the error check sees only this open's output.
    messages_.entries.clear();
    TDataFile bad(Path("BAD.DAT"), Path("BAD"));
    EXPECT_EQ(bad.Open(), c.accepted) << c.name;
    EXPECT_EQ(bad.IsOpen(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(messages_.Texts(MessageKind::Error),
                std::vector<std::string>{"Error 604: Unable to read header from file " + Path("BAD.DAT")})
          << c.name;
    }
  }
}

TEST_F(DataFileTest, GridPlacement) {
  // With end-of-interval tags, a time in (g, g+15 min] belongs to grid g, so exact midnight falls
  // on the grid 15 minutes before the day. With start-of-interval tags the range is [g, g+15 min),
  // so 00:14:59 stays on 00:00.
  struct Case {
    int endOfInterval;
    int h, m, s;
    int gh, gm;
  } cases[] = {
      {1, 0, 15, 0, 0, 0}, {1, 0, 0, 1, 0, 0}, {1, 0, 15, 1, 0, 15}, {1, 0, 0, 0, -1, 45},
      {0, 0, 0, 0, 0, 0},  {0, 0, 14, 59, 0, 0}, {0, 0, 15, 0, 0, 15},
  };
  for (const auto& c : cases) {
    auto f = Create(c.endOfInterval ? "E1" : "E0",
                    std::string("\"G\",03/07/2009,00:00:00,00:15:00,") + (c.endOfInterval ? "Yes" : "No") + ",G.A,1");
    const TimeTag day = Tag(2009, 3, 7);
    EXPECT_EQ(f->GridOf(day + c.h * 3600 + c.m * 60 + c.s), day + c.gh * 3600 + c.gm * 60)
        << c.endOfInterval << " " << c.h << ":" << c.m << ":" << c.s;
    // Erasing lets the next case with the same name create the file again.
    f->EraseFile();
  }
  auto f = Create("OFF", "\"G\",03/07/2009,00:05:00,00:15:00,Yes,G.A,1");
  const TimeTag day = Tag(2009, 3, 7);
  EXPECT_EQ(f->GridOf(day + 20 * 60), day);           // (00:05, 00:20] -> grid 00:00
  EXPECT_EQ(f->TagOfGrid(day), day + 20 * 60);        // its tag is the end of the interval
}

TEST_F(DataFileTest, ReadingOutsideTheFileGivesMissingValues) {
  auto f = Create("R", kRiver);
  ASSERT_TRUE(f->InsertValue(1, Tag(2009, 3, 7, 1), Bits(2.0f)));
  // The times checked are one grid before the start, one just past the last record at 01:00, and
  // one far past the end. Each reads as a full record of NaN rather than failing.
  for (TimeTag g : {Tag(2009, 3, 6, 23, 45), Tag(2009, 3, 7, 1, 15), Tag(2010, 1, 1)}) {
    const auto v = Record(*f, g);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(std::isnan(v[0]) && std::isnan(v[1]));
  }
  EXPECT_EQ(Record(*f, Tag(2009, 3, 7, 1))[0], 2.0f);
}

TEST_F(DataFileTest, WritingFarBeyondTheEndAppendsWholeEmptyRecords) {
  auto f = Create("R", kRiver);
  // A value at 3/8 00:00 with a 3/7 00:00 start needs 96 records for the first day plus one at
  // midnight, 97 in all. The file grows to 280 + 97 × 8 = 1056 bytes, and EndTime lies one
  // interval past the last grid.
  ASSERT_TRUE(f->InsertValue(2, Tag(2009, 3, 8, 0, 0), Bits(7.5f)));
  EXPECT_EQ(f->FileSize(), 280 + 97 * 8);
  EXPECT_EQ(f->EndTime(), Tag(2009, 3, 8, 0, 15));
  // Records added to reach the new end read as missing.
  EXPECT_TRUE(std::isnan(Record(*f, Tag(2009, 3, 7, 12))[1]));
  // a second sensor's value in the same record leaves the first one alone
  ASSERT_TRUE(f->InsertValue(1, Tag(2009, 3, 8, 0, 5), Bits(1.0f)));
  // Under start-of-interval tags 00:05 falls in grid 00:00, so the value fills slot 0 of the
  // existing record and the size stays the same.
  EXPECT_EQ(Record(*f, Tag(2009, 3, 8)), (std::vector<float>{1.0f, 7.5f}));
  EXPECT_EQ(f->FileSize(), 280 + 97 * 8);
}

TEST_F(DataFileTest, RawBlockIsCutAt4096BytesWithContinuation) {
  // 64 sensors: 256-byte records, 16 per block
  std::string d = "\"BIG\",03/07/2009,00:00:00,00:01:00,No";
  // 64 sensors of 4 bytes make 256-byte records, 16 of them to a 4096-byte block.
  for (int i = 0; i < 64; ++i) d += ",BIG.S" + std::to_string(i) + ",1";
  auto f = Create("BIG", d);
  // The insert at 00:59 fills records 00:00 through 00:59.
  ASSERT_TRUE(f->InsertValue(64, Tag(2009, 3, 7, 0, 59), Bits(1.0f)));  // 60 records
  std::string out;
  // A reply is a 4-byte continuation tag followed by raw records. 00:00 to 00:15 inclusive is 16
  // records, exactly one full block.
  ASSERT_TRUE(f->ReadRawBlock(Tag(2009, 3, 7, 0, 0), Tag(2009, 3, 7, 0, 15), out));
  TimeTag cont;
  std::memcpy(&cont, out.data(), 4);
  EXPECT_EQ(out.size(), 4u + 4096u);
  EXPECT_EQ(cont, Tag(2009, 3, 7, 0, 16));  // exactly 16 records asked: continuation all the same
  // 15 records fit within one block, so the continuation tag is 0.
  ASSERT_TRUE(f->ReadRawBlock(Tag(2009, 3, 7, 0, 0), Tag(2009, 3, 7, 0, 14), out));
  std::memcpy(&cont, out.data(), 4);
  EXPECT_EQ(cont, 0);
  EXPECT_EQ(out.size(), 4u + 15 * 256u);
  // the range is clipped at the file end
  ASSERT_TRUE(f->ReadRawBlock(Tag(2009, 3, 7, 0, 55), Tag(2009, 3, 8), out));
  std::memcpy(&cont, out.data(), 4);
  EXPECT_EQ(cont, 0);
  EXPECT_EQ(out.size(), 4u + 5 * 256u);
  // A range that starts before the file's start, or after its last record, is refused.
  EXPECT_FALSE(f->ReadRawBlock(Tag(2009, 3, 6, 23, 0), Tag(2009, 3, 7), out));
  EXPECT_FALSE(f->ReadRawBlock(Tag(2009, 3, 7, 1, 0), Tag(2009, 3, 7, 2), out));
}

// The replies of a chain are copied from a mapping of the file. Another
// program that cuts the file short between the look before a reply and its
// copy leaves the rest of the page of the new end readable, as zeros: the
// reply fails, with the reason, instead of giving values the file never
// held; cut short in a later page, the copy itself fails the same way.
TEST_F(DataFileTest, AMappedReplyOfAFileCutShortUnderItFails) {
  // records left: in the page of the reply's end (zeros after them), in an
  // earlier page (a bus error after them), after the reply
  for (const std::int64_t cutInto : {std::int64_t{8100}, std::int64_t{5000}, std::int64_t{12000}}) {
    // The file ends at 280 + cutInto. At 8100 it ends at 8380, inside the page 8192..12288 that
    // holds the reply's end at 8472. At 5000 it ends at 5280, leaving the reply's second page
    // wholly past the end. At 12000 the reply stays whole.
    SCOPED_TRACE(cutInto);
    auto f = Create("CUT", kRiver);
    std::vector<std::uint32_t> values;
    // 2000 records of two sensors, 8 bytes each, are appended after the header in one call; end is
    // the last record's tag.
    for (int r = 0; r < 2000; ++r) values.push_back(Bits(1.0f + r)), values.push_back(Bits(0.5f));
    ASSERT_TRUE(f->AppendRecords(values));
    const TimeTag start = Tag(2009, 3, 7), end = start + 1999 * 900;
    std::string out;
    ASSERT_TRUE(f->ReadRawBlock(start, end, out));
    TimeTag next = 0;
    std::memcpy(&next, out.data(), 4);
    // The first reply fills 4096 bytes, or 512 records, so it continues 512 intervals of 900
    // seconds after the start.
    ASSERT_EQ(next, start + 512 * 900);
    // the next reply's records lie at bytes 4376 .. 8472
    ASSERT_EQ(::truncate(Path("CUT.DAT").c_str(), 280 + cutInto), 0);
    // The second reply needs records up to 1024, that is 1024 × 8 = 8192 bytes past the header.
    const bool whole = 1024 * 8 <= cutInto;
    EXPECT_EQ(f->ReadRawBlock(next, end, out), whole);
    if (!whole) {
      // A failed reply keeps only the 4-byte continuation field.
      EXPECT_EQ(out.size(), 4u);
      EXPECT_EQ(f->ReadFailure(), "another program cut it short during the read");
    }
    // the next look sees the file as it is now
    ASSERT_TRUE(f->Refresh());
    // Integer division counts only whole records, e.g. 8100 / 8 = 1012.
    EXPECT_EQ(f->RecordCount(), cutInto / 8);
    ASSERT_TRUE(f->Close());
    fs::remove(Path("CUT.DAT"));
  }
}

TEST_F(DataFileTest, WriteRawBlockSpansRecords) {
  auto f = Create("R", kRiver);
  // Values fill sensors in order and flow on into the next record: 1.5 and 2.5 fill 00:30, and 3.5
  // starts 00:45. The token that does not parse becomes missing, and 4.5 starts 01:00, so the line
  // break does not begin a new record.
  ASSERT_TRUE(f->WriteRawBlock(Tag(2009, 3, 7, 0, 30), "1.5,2.5,3.5\r\nbad,4.5"));
  EXPECT_EQ(Record(*f, Tag(2009, 3, 7, 0, 30)), (std::vector<float>{1.5f, 2.5f}));
  const auto r2 = Record(*f, Tag(2009, 3, 7, 0, 45));
  EXPECT_EQ(r2[0], 3.5f);
  EXPECT_TRUE(std::isnan(r2[1]));
  EXPECT_EQ(Record(*f, Tag(2009, 3, 7, 1, 0))[0], 4.5f);
  EXPECT_TRUE(std::isnan(Record(*f, Tag(2009, 3, 7, 0, 0))[0]));
  // A start before the file's start is refused.
  EXPECT_FALSE(f->WriteRawBlock(Tag(2009, 3, 6), "1"));
}

TEST_F(DataFileTest, MoveStartKeepsValuesAtTheirTimes) {
  auto f = Create("R", kRiver);
  ASSERT_TRUE(f->InsertValue(1, Tag(2009, 3, 7, 6), Bits(6.0f)));
  ASSERT_TRUE(f->InsertValue(1, Tag(2009, 3, 8, 6), Bits(8.0f)));
  // The new start of 3/5 13:00 is taken down to midnight of its day. Values keep their times, and
  // the added leading days read as missing.
  ASSERT_TRUE(f->MoveStart(Tag(2009, 3, 5, 13)));
  EXPECT_EQ(f->StartTime(), Tag(2009, 3, 5));
  EXPECT_EQ(Record(*f, Tag(2009, 3, 7, 6))[0], 6.0f);
  EXPECT_EQ(Record(*f, Tag(2009, 3, 8, 6))[0], 8.0f);
  EXPECT_TRUE(std::isnan(Record(*f, Tag(2009, 3, 5, 6))[0]));
  // Moving the start later drops the earlier days.
  ASSERT_TRUE(f->MoveStart(Tag(2009, 3, 8)));
  EXPECT_EQ(f->StartTime(), Tag(2009, 3, 8));
  EXPECT_EQ(Record(*f, Tag(2009, 3, 8, 6))[0], 8.0f);
  EXPECT_TRUE(std::isnan(Record(*f, Tag(2009, 3, 7, 6))[0]));
  // reopened from disk
  f->Close();
  TDataFile again(Path("R.DAT"), Path("R"));
  ASSERT_TRUE(again.Open());
  // The header read back from disk carries the new start day.
  EXPECT_EQ(again.StartDay, EncodeDayNumber(2009, 3, 8));
  EXPECT_EQ(Record(again, Tag(2009, 3, 8, 6))[0], 8.0f);
  // Neither temporary name survives a finished rewrite.
  EXPECT_FALSE(fs::exists(Path("R.DAT.tmp")));
  EXPECT_FALSE(fs::exists(Path("R.DAT.kvq-rewrite")));
}

TEST_F(DataFileTest, SplitBeforeLeavesAnOldFileEndingTheDayBefore) {
  auto f = Create("R", kRiver);
  ASSERT_TRUE(f->InsertValue(1, Tag(2009, 3, 7, 6), Bits(6.0f)));
  ASSERT_TRUE(f->InsertValue(1, Tag(2009, 3, 9, 6), Bits(9.0f)));
  const auto before = f->FileSize();
  // The split works on the day of the given time. 3/10 is past the last day and 3/7 is the start
  // day, so both calls leave the file as it is and make no R.OLD.
  ASSERT_TRUE(f->SplitBefore(Tag(2009, 3, 10, 5)));  // at or after the end: nothing
  EXPECT_EQ(f->FileSize(), before);
  EXPECT_FALSE(fs::exists(Path("R.OLD")));
  ASSERT_TRUE(f->SplitBefore(Tag(2009, 3, 7, 5)));  // at the start: nothing to move
  EXPECT_FALSE(fs::exists(Path("R.OLD")));

  // Days before 3/9 move to R.OLD, whose EndTime of 3/9 midnight closes on the day before; the
  // current file keeps 3/9 onward.
  ASSERT_TRUE(f->SplitBefore(Tag(2009, 3, 9, 5)));
  EXPECT_EQ(f->StartTime(), Tag(2009, 3, 9));
  EXPECT_EQ(Record(*f, Tag(2009, 3, 9, 6))[0], 9.0f);
  TDataFile old(Path("R.OLD"), Path("R"));
  ASSERT_TRUE(old.Open());
  EXPECT_EQ(old.StartTime(), Tag(2009, 3, 7));
  EXPECT_EQ(old.EndTime(), Tag(2009, 3, 9));
  EXPECT_EQ(Record(old, Tag(2009, 3, 7, 6))[0], 6.0f);
  // The archive carries the full sensor table.
  EXPECT_EQ(old.Sensors()[1].FullName, "RIVER1.RAIN");
  EXPECT_FALSE(fs::exists(Path("R.OLD.kvq-rewrite")));
  EXPECT_FALSE(fs::exists(Path("R.DAT.kvq-rewrite")));
}

// What killed rewrites leave, unlocked and half written, goes on the next
// open: the data file's own rewrite file and its archive's, even read-only.
TEST_F(DataFileTest, OpenRemovesWhatKilledRewritesLeft) {
  // Both rewrite files are unlocked and hold junk, and one is read-only. Open must remove both
  // without touching R.DAT or logging anything.
  auto f = Create("R", kRiver);
  ASSERT_TRUE(f->InsertValue(1, Tag(2009, 3, 7, 6), Bits(6.0f)));
  f->Close();
  const auto bytes = Bytes(Path("R.DAT"));
  WriteBytes(Path("R.DAT.kvq-rewrite"), std::vector<unsigned char>(5000, 0x41));
  WriteBytes(Path("R.OLD.kvq-rewrite"), std::vector<unsigned char>(300, 0x42));
  fs::permissions(Path("R.OLD.kvq-rewrite"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TDataFile again(Path("R.DAT"), Path("R"));
  ASSERT_TRUE(again.Open());
  EXPECT_FALSE(fs::exists(Path("R.DAT.kvq-rewrite")));
  EXPECT_FALSE(fs::exists(Path("R.OLD.kvq-rewrite")));
  EXPECT_EQ(Record(again, Tag(2009, 3, 7, 6))[0], 6.0f);
  EXPECT_EQ(Bytes(Path("R.DAT")), bytes);
  EXPECT_TRUE(messages_.entries.empty());
}

// A rewrite at work in another process holds its file locked: an open here
// leaves the file alone and a rewrite here is refused with a message, the
// data file unchanged. Once that process is gone, the next open removes it.
TEST_F(DataFileTest, RewriteFileHeldByAnotherProcessIsLeftAlone) {
  auto f = Create("R", kRiver);
  ASSERT_TRUE(f->InsertValue(1, Tag(2009, 3, 7, 6), Bits(6.0f)));
  f->Close();
  const auto bytes = Bytes(Path("R.DAT"));
  const std::string held = Path("R.DAT.kvq-rewrite");
  // The pipe tells the parent that the child holds the lock before any open happens here.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child creates the file exclusively, locks it with flock, writes four bytes, signals, and
  // waits until it is killed. Any failed step exits with status 1, so the parent's read finds end
  // of file instead of a byte.
  ChildProcess rewriter([&] {
    const int fd = ::open(held.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    const char c = 'R';
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, "half", 4) != 4 || ::write(ready[1], &c, 1) != 1)
      ::_exit(1);
    ::pause();
  });
  ::close(ready[1]);
  // Closing the parent's write end first lets the read return 0 rather than block if the child
  // dies before signalling.
  char c = 0;
  const bool locked = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  ASSERT_TRUE(locked);

  TDataFile again(Path("R.DAT"), Path("R"));
  ASSERT_TRUE(again.Open());
  // The held file keeps its four bytes through the open.
  EXPECT_EQ(Bytes(held), (std::vector<unsigned char>{'h', 'a', 'l', 'f'}));
  // While the lock is held, the rewrite is refused with one error, and the start time and the data
  // file's bytes stay unchanged.
  EXPECT_FALSE(again.MoveStart(Tag(2009, 3, 6)));
  EXPECT_EQ(messages_.Texts(MessageKind::Error),
            std::vector<std::string>{"Unable to rewrite " + Path("R.DAT") + ": another rewrite holds " + held +
                                     ", or it is not a regular file"});
  EXPECT_EQ(again.StartTime(), Tag(2009, 3, 7));
  EXPECT_EQ(Bytes(held), (std::vector<unsigned char>{'h', 'a', 'l', 'f'}));
  ASSERT_TRUE(again.Close());
  EXPECT_EQ(Bytes(Path("R.DAT")), bytes);

  // Killing the child releases its flock, so the next Open removes the file and the rewrite goes
  // ahead.
  rewriter.Kill();
  rewriter.Wait();
  ASSERT_TRUE(again.Open());
  EXPECT_FALSE(fs::exists(held));
  ASSERT_TRUE(again.MoveStart(Tag(2009, 3, 6)));
  EXPECT_EQ(Record(again, Tag(2009, 3, 7, 6))[0], 6.0f);
}

// Files of other software and of the user named like ours, and things that
// are not regular files standing under our name, survive every open and
// rewrite. A rewrite whose name is taken by one of them is refused instead.
TEST_F(DataFileTest, OtherFilesOfSimilarNamesAreLeftAlone) {
  // Each case plants one object, then runs open, MoveStart and SplitBefore and checks the object
  // after each step. A link, folder or pipe at X.DAT.kvq-rewrite blocks both rewrites. A link at
  // X.OLD.kvq-rewrite blocks only the split, which writes X.OLD. The other names block nothing
  // here.
  enum class Kind { File, LinkToUserFile, Folder, Pipe };
  const struct Case {
    const char* name;
    Kind kind;
    bool adjusts;  // MoveStart goes ahead
    bool splits;   // SplitBefore goes ahead
  } cases[] = {
      {"X.NEW", Kind::File, true, true},
      {"X.BAK", Kind::File, true, true},
      {"X.DAT.tmp", Kind::File, true, true},
      {"X.OLD.tmp", Kind::File, true, true},
      {"X.DAT.kvq-rewrite.bak", Kind::File, true, true},
      {"Y.DAT.kvq-rewrite", Kind::File, true, true},
      {"X.DAT.kvq-rewrite", Kind::LinkToUserFile, false, false},
      {"X.DAT.kvq-rewrite", Kind::Folder, false, false},
      {"X.DAT.kvq-rewrite", Kind::Pipe, false, false},
      {"X.OLD.kvq-rewrite", Kind::LinkToUserFile, true, false},
  };
  const std::string user = Path("USER.TXT");
  const std::vector<unsigned char> keep = {'k', 'e', 'e', 'p'};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(static_cast<int>(c.kind)));
    const std::string planted = Path(c.name);
    WriteBytes(user, keep);
    switch (c.kind) {
      case Kind::File: WriteBytes(planted, keep); break;
      case Kind::LinkToUserFile: fs::create_symlink(user, planted); break;
      case Kind::Folder:
        fs::create_directory(planted);
        WriteBytes(planted + "/inside", keep);
        break;
      case Kind::Pipe: ASSERT_EQ(::mkfifo(planted.c_str(), 0644), 0); break;
    }
    // symlink_status checks a link as a link, and the link's target must keep its content.
    auto intact = [&] {
      const auto st = fs::symlink_status(planted);
      switch (c.kind) {
        case Kind::File: return fs::is_regular_file(st) && Bytes(planted) == keep;
        case Kind::LinkToUserFile: return fs::is_symlink(st) && fs::read_symlink(planted) == user && Bytes(user) == keep;
        case Kind::Folder: return fs::is_directory(st) && Bytes(planted + "/inside") == keep;
        case Kind::Pipe: return fs::is_fifo(st);
      }
      return false;
    };
    // Builds X.DAT with a value on 3/8 through a temporary that is gone by the next statement,
    // then opens it again.
    Create("X", kRiver)->InsertValue(1, Tag(2009, 3, 8, 6), Bits(6.0f));
    TDataFile x(Path("X.DAT"), Path("X"));
    messages_.entries.clear();
    ASSERT_TRUE(x.Open());
    EXPECT_TRUE(intact()) << "open";
    EXPECT_EQ(x.MoveStart(Tag(2009, 3, 6)), c.adjusts);
    EXPECT_TRUE(intact()) << "adjust";
    EXPECT_EQ(x.SplitBefore(Tag(2009, 3, 8)), c.splits);
    EXPECT_TRUE(intact()) << "split";
    // Each refused step logs one error.
    EXPECT_EQ(messages_.Texts(MessageKind::Error).size(), (c.adjusts ? 0u : 1u) + (c.splits ? 0u : 1u));
    // A split at 3/8 wins over the move; without the split the move to 3/6 holds; with both
    // refused the start stays at 3/7.
    EXPECT_EQ(x.StartTime(), c.splits ? Tag(2009, 3, 8) : c.adjusts ? Tag(2009, 3, 6) : Tag(2009, 3, 7));
    EXPECT_EQ(Record(x, Tag(2009, 3, 8, 6))[0], 6.0f);
    x.Close();
    // remove_all also clears the folder case, and the archive goes before the next case.
    for (const std::string& p : {planted, user, Path("X.DAT"), Path("X.OLD")}) fs::remove_all(p);
  }
}

TEST_F(DataFileTest, CreateRefusesBadDescriptionsAndExistingFiles) {
  // Each description breaks one rule of CreateFile, and none may leave X.DAT behind.
  const char* bad[] = {
      "RIVER1,03/07/2009,00:00:00,00:15:00,No,A.B,1",            // name not quoted
      "\"R\",03/07/2009,00:00:00,00:00:00,No,A.B,1",             // interval 0
      "\"R\",03/07/2009,00:00:00,00:15:00,No",                   // no sensors
      "\"R\",03/07/2009,00:00:00,00:15:00,No,NODOT,1",           // not STATION.SENSOR
      "\"R\",03/07/2009,00:00:00,00:15:00,No,A.SIXTEEN_CHARS_XX,1",  // sensor name too long
      "\"THIS-NAME-IS-LONGER-THAN-31-CHARS\",03/07/2009,00:00:00,00:15:00,No,A.B,1",
  };
  for (const char* d : bad) {
    TDataFile f(Path("X.DAT"), Path("X"));
    messages_.entries.clear();
    EXPECT_FALSE(f.CreateFile(d)) << d;
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(messages_.Contains("Error 102: Unable to create " + Path("X.DAT"))) << d;
    EXPECT_FALSE(fs::exists(Path("X.DAT"))) << d;
  }
  auto f = Create("R", kRiver);
  f->InsertValue(1, Tag(2009, 3, 7, 1), Bits(1.0f));
  f->Close();
  const auto bytes = Bytes(Path("R.DAT"));
  TDataFile again(Path("R.DAT"), Path("R"));
  // With false as the second argument, an existing file is refused and its bytes stay.
  EXPECT_FALSE(again.CreateFile(kRiver, false));
  EXPECT_EQ(Bytes(Path("R.DAT")), bytes);
}

TEST_F(DataFileTest, OpenFileCounter) {
  // Counts are taken relative to the value on entry.
  const int before = OpenDataFileCount();
  {
    auto f = Create("R", kRiver);
    EXPECT_EQ(OpenDataFileCount(), before + 1);
    f->Close();
    EXPECT_EQ(OpenDataFileCount(), before);
    ASSERT_TRUE(f->Open());
    EXPECT_EQ(OpenDataFileCount(), before + 1);
  }
  // Leaving the scope destroys the still open file, which takes it off the count.
  EXPECT_EQ(OpenDataFileCount(), before);
}

TEST(DayFile, TemplatesAndPeriods) {
  // The backslash separator comes out as '/', and a template that has its own extension gets no
  // second one.
  TDayFile daily("yyyymmdd.log", "LOG\\", "log");
  EXPECT_EQ(daily.Period(), 86400);
  // NameFor returns true only when the time enters a new period and so a new name; 23:59 on the
  // same day keeps the name.
  EXPECT_TRUE(daily.NameFor(Tag(2009, 3, 7, 10)));
  EXPECT_EQ(daily.Name(), "LOG/20090307.log");
  EXPECT_FALSE(daily.NameFor(Tag(2009, 3, 7, 23, 59)));
  EXPECT_TRUE(daily.NameFor(Tag(2009, 3, 8, 0, 0)));
  EXPECT_EQ(daily.Name(), "LOG/20090308.log");

  // "#15" sets a 900-second period and takes minutes down to it: 10:07 gives Q091000, 10:14 keeps
  // it, and 10:15 moves on. "yy" gives two digits of the year, and the extension is appended.
  TDayFile quarter("Qyyhhmi#15", "/var/q", "txt");
  EXPECT_EQ(quarter.Period(), 900);
  EXPECT_TRUE(quarter.NameFor(Tag(2009, 3, 7, 10, 7)));
  EXPECT_EQ(quarter.Name(), "/var/q/Q091000.txt");
  EXPECT_FALSE(quarter.NameFor(Tag(2009, 3, 7, 10, 14)));
  EXPECT_TRUE(quarter.NameFor(Tag(2009, 3, 7, 10, 15)));
  EXPECT_EQ(quarter.Name(), "/var/q/Q091015.txt");

  // An absolute template ignores the folder argument.
  TDayFile absolute("/abs/mm-dd.x", "/ignored", "log");
  EXPECT_TRUE(absolute.NameFor(Tag(2009, 12, 31)));
  EXPECT_EQ(absolute.Name(), "/abs/12-31.x");
}

}  // namespace

namespace kvq {
namespace {

// A copy from a mapping of a file that was cut short after it was mapped:
// the pages gone fail the copy instead of ending the program; the pages
// still there copy as before.
TEST(MappedCopy, PagesOfACutFileFailTheCopy) {
  // The process id in the name keeps parallel runs apart.
  const std::string path = ::testing::TempDir() + "kvq-mapped-copy-" + std::to_string(::getpid());
  const std::vector<char> bytes(3 * 4096, 'x');
  {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Three pages are mapped shared and the file is then cut to one page, so pages two and three lie
  // past its end.
  void* map = ::mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
  std::vector<char> to(4096);
  // The page still backed by the file copies in full.
  EXPECT_TRUE(CopyFromMapping(to.data(), map, 4096));
  EXPECT_EQ(to[4095], 'x');
  // Copies from either page past the end fail, including a short one from the third page.
  EXPECT_FALSE(CopyFromMapping(to.data(), static_cast<char*>(map) + 4096, 4096));
  EXPECT_FALSE(CopyFromMapping(to.data(), static_cast<char*>(map) + 2 * 4096, 100));
  EXPECT_TRUE(CopyFromMapping(to.data(), map, 10));  // and copies go on after a failed one
  ::munmap(map, bytes.size());
  ::close(fd);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace kvq
