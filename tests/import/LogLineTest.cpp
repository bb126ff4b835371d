// The pieces of the import that need no database: the log-line reader, the
// log-file reader, the last-update list and the import log's lines.
#include <gtest/gtest.h>

#include <cmath>

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "import/ImportEngine.h"
#include "import/ImportLog.h"
#include "import/LastUpdate.h"
#include "import/LogLine.h"

namespace kvq {
namespace {

struct LineCase {
  const char* line;
  TLogLineKind kind;
  const char* station = "";
  const char* sensor = "";
  double value = 0.0;
  TimeTag time = 0;
};

// 7 March 2024 14:05:00, the time most cases expect. The range cases show the scale: 01/01/1985
// 00:00:00 is 86400 and 01/18/2053 03:14:07 is 2147483647, the largest signed 32-bit value; one
// second later is refused.
const TimeTag kAt = EncodeTimeTag(2024, 3, 7, 14, 5, 0);

TEST(LogLine, GoodBadAndSkippedLines) {
  // Unquoted names are trimmed and upper-cased, and the last dot splits station from sensor, so
  // ST1.WIND.DIR gives station ST1.WIND. Inside quotes, commas, line breaks, tabs and outer blanks
  // are kept, and a doubled quote is one quote. A quote left open gives Open. A comma decimal such
  // as 12,5 makes a fourth field and is refused.
  const LineCase cases[] = {
      {"03/07/2024 14:05:00,ST1.STAGE,12.5", TLogLineKind::Value, "ST1", "STAGE", 12.5, kAt},
      {"03/07/2024 14:05:00,st1.Stage,-3", TLogLineKind::Value, "ST1", "STAGE", -3, kAt},
      {"03/07/2024 14:05:00,ST1.WIND.DIR,270", TLogLineKind::Value, "ST1.WIND", "DIR", 270, kAt},
      // quoted names as the export writes them, Windows-1252 and Unicode case
      {"03/07/2024 14:05:00,\"Gauge 7, north.STAGE\",1", TLogLineKind::Value, "GAUGE 7, NORTH", "STAGE", 1, kAt},
      {"03/07/2024 14:05:00, \"O\"\"Brien.ST\"\"AGE\" ,1", TLogLineKind::Value, "O\"BRIEN", "ST\"AGE", 1, kAt},
      {"03/07/2024 14:05:00,Z\xfcrich.TEMP,1", TLogLineKind::Value, "Z\xc3\x9cRICH", "TEMP", 1, kAt},
      {"03/07/2024 14:05:00,Z\xe4rich.TEMP,1", TLogLineKind::Value, "Z\xc3\x84RICH", "TEMP", 1, kAt},
      {"03/07/2024 14:05:00,Z\xc3\xbcrich-S\xc3\xbc" "d.TEMP,1", TLogLineKind::Value, "Z\xc3\x9cRICH-S\xc3\x9c" "D", "TEMP", 1,
       kAt},
      {"03/07/2024 14:05:00,\"Line\nbreak.X\",1", TLogLineKind::Value, "LINE\nBREAK", "X", 1, kAt},
      {"03/07/2024 14:05:00,\" lead .STAGE\",1", TLogLineKind::Value, " LEAD ", "STAGE", 1, kAt},  // kept as quoted
      {"03/07/2024 14:05:00,\"TAB\tX.Y\",1", TLogLineKind::Value, "TAB\tX", "Y", 1, kAt},
      {"03/07/2024 14:05:00,TAB\tX.Y,1", TLogLineKind::Refused, "", "", 0, 0},
      {"03/07/2024 14:05:00,\"open.X,1", TLogLineKind::Open, "", "", 0, 0},
      {"03/07/2024 14:05:00,\"a\"b.X,1", TLogLineKind::Refused, "", "", 0, 0},
      {"  03/07/2024 14:05:00 , ST1 . STAGE ,  12.5  ", TLogLineKind::Value, "ST1", "STAGE", 12.5, kAt},
      {"03/07/2024 14:05:00,ST1.STAGE,12.5\r", TLogLineKind::Value, "ST1", "STAGE", 12.5, kAt},
      {"3/7/2024 14:05:00,ST1.STAGE,1e3", TLogLineKind::Value, "ST1", "STAGE", 1000, kAt},
      {"01/01/1985 00:00:00,A.B,0", TLogLineKind::Value, "A", "B", 0, 86400},
      {"01/18/2053 03:14:07,A.B,0", TLogLineKind::Value, "A", "B", 0, 2147483647},
      {"", TLogLineKind::Skipped},
      {"   ", TLogLineKind::Skipped},
      {"\r", TLogLineKind::Skipped},
      {"! a comment, with commas", TLogLineKind::Skipped},
      {"!03/07/2024 14:05:00,ST1.STAGE,1", TLogLineKind::Skipped},
      {"03/07/2024 14:05:00,ST1.STAGE,12,5", TLogLineKind::Refused},
      {"03/07/2024 14:05:00,ST1.STAGE", TLogLineKind::Refused},
      {"03/07/2024 14:05:00,ST1.STAGE,", TLogLineKind::Refused},
      // no number as the export spells it is read; other spellings are not
      {"03/07/2024 14:05:00,ST1.STAGE,NaN", TLogLineKind::Value, "ST1", "STAGE", std::nan(""), kAt},
      {"03/07/2024 14:05:00,ST1.STAGE, -INF ", TLogLineKind::Value, "ST1", "STAGE", -HUGE_VAL, kAt},
      {"03/07/2024 14:05:00,ST1.STAGE,nan", TLogLineKind::Refused},
      {"03/07/2024 14:05:00,ST1.STAGE,inf", TLogLineKind::Refused},
      {"03/07/2024 14:05:00,ST1.STAGE,Infinity", TLogLineKind::Refused},
      {"03/07/2024 14:05:00,ST1.STAGE,1e400", TLogLineKind::Refused},
      {"03/07/2024 14:05:00,ST1.STAGE,12.5x", TLogLineKind::Refused},
      {"03/07/2024 14:05:00,ST1.STAGE,1 000", TLogLineKind::Refused},
      {"03/07/2024 14:05:00,ST1.STAGE,0x10", TLogLineKind::Refused},
      {"03/07/2024 14:05:00,ST1STAGE,1", TLogLineKind::Refused},
      {"03/07/2024 14:05:00,.STAGE,1", TLogLineKind::Refused},
      {"03/07/2024 14:05:00,ST1.,1", TLogLineKind::Refused},
      {"03/07/2024 14:05:00, . ,1", TLogLineKind::Refused},
      {"03/07/2024 14:05:00,ST\x01.STAGE,1", TLogLineKind::Refused},
      {"02/30/2024 00:00:00,ST1.STAGE,1", TLogLineKind::Refused},
      {"02/29/2023 00:00:00,ST1.STAGE,1", TLogLineKind::Refused},
      {"13/01/2024 00:00:00,ST1.STAGE,1", TLogLineKind::Refused},
      {"00/10/2024 00:00:00,ST1.STAGE,1", TLogLineKind::Refused},
      {"03/07/24 14:05:00,ST1.STAGE,1", TLogLineKind::Refused},
      {"03/07/0024 14:05:00,ST1.STAGE,1", TLogLineKind::Refused},
      {"12/31/1984 23:00:00,ST1.STAGE,1", TLogLineKind::Refused},
      {"01/18/2053 03:14:08,ST1.STAGE,1", TLogLineKind::Refused},
      {"12/31/2053 00:00:00,ST1.STAGE,1", TLogLineKind::Refused},
      {"03/07/2024 24:00:00,ST1.STAGE,1", TLogLineKind::Refused},
      {"03/07/2024 14:60:00,ST1.STAGE,1", TLogLineKind::Refused},
      {"03/07/2024 14:05:60,ST1.STAGE,1", TLogLineKind::Refused},
      {"03/07/2024 14:05,ST1.STAGE,1", TLogLineKind::Refused},
      {"03/07/2024,ST1.STAGE,1", TLogLineKind::Refused},
      {"03/07/2024  14:05:00,ST1.STAGE,1", TLogLineKind::Refused},
      {"03/07/2024 14:05:00 PM,ST1.STAGE,1", TLogLineKind::Refused},
      {"2024-03-07 14:05:00,ST1.STAGE,1", TLogLineKind::Refused},
      {"garbage", TLogLineKind::Refused},
      {",,", TLogLineKind::Refused},
  };
  for (const LineCase& c : cases) {
    TLogValue v;
    std::string reason;
    const TLogLineKind kind = ReadLogLine(c.line, v, &reason);
    EXPECT_EQ(kind, c.kind) << "\"" << c.line << "\"";
    if (kind == TLogLineKind::Refused) {
      // Whenever a line is refused, it must come with a reason.
      EXPECT_FALSE(reason.empty()) << c.line;
    }
    // Fields are compared only when both the expected and the actual kind are Value; a wrong kind
    // is already reported above.
    if (c.kind != TLogLineKind::Value || kind != TLogLineKind::Value) continue;
    EXPECT_EQ(v.Station, c.station) << c.line;
    EXPECT_EQ(v.Sensor, c.sensor) << c.line;
    // NaN never compares equal to itself, hence isnan; -HUGE_VAL is negative infinity and matches
    // the -INF read.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(v.Value)) << c.line;
    else
      EXPECT_EQ(v.Value, c.value) << c.line;
    EXPECT_EQ(v.Time, c.time) << c.line;
  }
}

TEST(LogLine, RegionalSeparators) {
  // Sets the date and time separators process-wide. The test ends on '/' and ':' so later tests
  // read lines in the layout they use.
  SetRegionalSeparators(".", ".");
  TLogValue v;
  EXPECT_EQ(ReadLogLine("03.07.2024 14.05.00,ST1.STAGE,1", v), TLogLineKind::Value);
  EXPECT_EQ(v.Time, kAt);
  // the manual's layout is read whatever the separators, as kvq and the
  // desktop program both read it
  v = TLogValue();
  EXPECT_EQ(ReadLogLine("03/07/2024 14:05:00,ST1.STAGE,1", v), TLogLineKind::Value);
  EXPECT_EQ(v.Time, kAt);
  EXPECT_EQ(ReadLogLine("03.07/2024 14:05:00,ST1.STAGE,1", v), TLogLineKind::Refused);
  // and the import log has one stamp layout
  EXPECT_EQ(TImportLog::FailureLine(kAt, 5, "boom", "ST1", "STAGE", TimeTagToDateTime(kAt)),
            "03/07/2024 14:05:00boom - ST1.STAGE @ 03/07/2024 14:05:00");
  SetRegionalSeparators("-", "%");
  EXPECT_EQ(ReadLogLine("03-07-2024 14%05%00,ST1.STAGE,1", v), TLogLineKind::Value);
  SetRegionalSeparators("/", ":");
  EXPECT_EQ(ReadLogLine("03/07/2024 14:05:00,ST1.STAGE,1", v), TLogLineKind::Value);
}

class LogFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Pairs each line's number with a copy of its text. At the end the reader must not have failed,
  // and its position must equal the file size.
  std::vector<std::pair<std::int64_t, std::string>> Lines(const std::string& path) {
    TLogFileReader reader;
    std::string error;
    EXPECT_TRUE(reader.Open(path, &error)) << error;
    std::vector<std::pair<std::int64_t, std::string>> lines;
    std::string_view line;
    std::int64_t number = 0;
    while (reader.Next(line, number)) lines.emplace_back(number, std::string(line));
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(reader.Position(), reader.Size());
    return lines;
  }
  QTemporaryDir dir_;
};

TEST_F(LogFileTest, LineEndsByteOrderMarkAndLastLine) {
  // The UTF-8 byte order mark is dropped from the first line. CR LF and LF both end lines, an
  // empty CR LF line still takes a number, and a last line without an end is still returned.
  const auto lines = Lines(Write("a.log", "\xEF\xBB\xBFone\r\ntwo\n\r\nthree"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::make_pair(std::int64_t{1}, std::string("one")));
  EXPECT_EQ(lines[1], std::make_pair(std::int64_t{2}, std::string("two")));
  EXPECT_EQ(lines[2], std::make_pair(std::int64_t{3}, std::string()));
  EXPECT_EQ(lines[3], std::make_pair(std::int64_t{4}, std::string("three")));
  EXPECT_TRUE(Lines(Write("empty.log", "")).empty());
}

TEST_F(LogFileTest, LinesLongerThanTheBuffer) {
  // kept whole up to the cap, 1 MB exactly; past it only the head comes
  // back, marked, whether the line fits the buffer or not
  const std::string longLine(TLogFileReader::kMaxLine, 'x'), justOver(TLogFileReader::kMaxLine + 1, 'z'),
      tooLong(3 << 20, 'y');
  // Seven lines: a, one at the cap, one byte over, 3 MB, b, then the two long ones again. The last
  // has no line end, so the cut is also tested at end of file.
  const std::string path =
      Write("long.log", "a\n" + longLine + "\n" + justOver + "\n" + tooLong + "\nb\n" + justOver + "\n" + tooLong);
  const auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1].second.size(), longLine.size());
  // Past the cap only the first 256 bytes come back, for one byte over as for 3 MB.
  EXPECT_EQ(lines[2].second, std::string(256, 'z'));
  EXPECT_EQ(lines[3].second, std::string(256, 'y'));
  // Still numbered 5, so lines cut short are counted like any other line.
  EXPECT_EQ(lines[4], std::make_pair(std::int64_t{5}, std::string("b")));
  EXPECT_EQ(lines[5].second, std::string(256, 'z'));
  EXPECT_EQ(lines[6].second, std::string(256, 'y'));
  TLogFileReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(path, &error));
  std::string_view line;
  std::int64_t number = 0;
  std::vector<bool> tooLongs;
  while (reader.Next(line, number)) tooLongs.push_back(reader.TooLong());
  // TooLong is read after each Next and describes the line just returned.
  EXPECT_EQ(tooLongs, (std::vector<bool>{false, false, true, true, false, true, true}));
}

// The last line without its line end is said to be one (a file still being
// written); every other line, and a last one with its end, is not.
TEST_F(LogFileTest, ALastLineWithoutItsEnd) {
  for (const bool ended : {false, true}) {
    TLogFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(Write("cut.log", std::string("one\r\ntwo\n123") + (ended ? "\n" : "")), &error));
    std::string_view line;
    std::int64_t number = 0;
    std::vector<bool> noEnd;
    while (reader.Next(line, number)) noEnd.push_back(reader.NoLineEnd());
    // Only the last line, and only when the file ends without a line end, reports NoLineEnd.
    EXPECT_EQ(noEnd, (std::vector<bool>{false, false, !ended}));
  }
}

TEST_F(LogFileTest, AFolderOrAMissingFileDoesNotOpen) {
  TLogFileReader a, b;
  std::string error;
  EXPECT_FALSE(a.Open(dir_.path().toStdString(), &error));
  EXPECT_FALSE(error.empty());
  // A missing file fails to open as well.
  EXPECT_FALSE(b.Open(dir_.filePath("none.log").toStdString(), &error));
}

TEST(LastUpdate, KeepsTheNewestTimePerStationSortedWithoutCase) {
  TLastUpdate list;
  // Names match without case. A later time replaces an earlier one and an earlier time is ignored,
  // so ST2 keeps 100.5 and st1 ends at 101.0.
  list.Add("ST2", 100.5);
  list.Add("st1", 100.0);
  list.Add("ST1", 101.0);
  list.Add("ST2", 99.0);
  list.Add("ABC", 1.0);
  ASSERT_EQ(list.Count(), 3);
  // Items are sorted by name without case: ABC, st1, ST2.
  EXPECT_EQ(list.Items(0).Station, "ABC");
  EXPECT_EQ(list.Items(1).Station, "st1");  // the first item stays, with the later time
  EXPECT_EQ(list.Items(1).Time, 101.0);
  EXPECT_EQ(list.Items(2).Time, 100.5);
  // IndexOf also ignores case; a station never added gives -1.
  EXPECT_EQ(list.IndexOf("St2"), 2);
  EXPECT_EQ(list.IndexOf("ST3"), -1);
  // Deleting index 0 removes ABC and moves the others down by one.
  list.Delete(0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(0).Station, "st1");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(ImportLog, TheTwoLineFormsAndRefusedLines) {
  const TimeTag now = EncodeTimeTag(2024, 3, 9, 12, 0, 0);
  const DateTimeValue at = TimeTagToDateTime(kAt);
  // The first argument is the stamp, not the value's time. The second picks the form: 4 puts three
  // blanks after the stamp, 5 puts none.
  EXPECT_EQ(TImportLog::FailureLine(now, 4, "boom", "ST1", "STAGE", at),
            "03/09/2024 12:00:00   boom - ST1.STAGE @ 03/07/2024 14:05:00");
  EXPECT_EQ(TImportLog::FailureLine(now, 5, "boom", "ST1", "STAGE", at),
            "03/09/2024 12:00:00boom - ST1.STAGE @ 03/07/2024 14:05:00");
  // A line break in the message is written as '?', so each entry stays on one log line.
  EXPECT_EQ(TImportLog::FailureLine(now, 6, "two\nlines", "ST1", "STAGE", at),
            "03/09/2024 12:00:00two?lines - ST1.STAGE @ 03/07/2024 14:05:00");
  EXPECT_EQ(TImportLog::RefusedLine(now, "/d/a.log", 12, "no finite number", "03/07/2024 14:05:00,ST1.STAGE,nan"),
            "03/09/2024 12:00:00   Line 12 of /d/a.log refused (no finite number): 03/07/2024 14:05:00,ST1.STAGE,nan");
  // a binary file named by mistake: its "lines" are shown cut, without control characters
  const std::string junk = std::string(150, 'x') + '\x01' + std::string(300, 'y');
  // The shown line is cut to 200 characters (150 x, the control byte as '?', 49 y), then "..."
  // marks the cut.
  EXPECT_EQ(TImportLog::RefusedLine(now, "a.log", 1, "fewer than three fields", junk),
            "03/09/2024 12:00:00   Line 1 of a.log refused (fewer than three fields): " + std::string(150, 'x') + "?" +
                std::string(49, 'y') + "...");
}

TEST(ImportLog, AppendsToItsFileAndCreatesTheFolder) {
  QTemporaryDir dir;
  // The sub folder does not exist yet, so the log must create it.
  const std::string path = dir.filePath("sub/QuillonImport.log").toStdString();
  {
    TImportLog log(path);
    log.FileFailed("first");
  }
  {
    TImportLog log(path);
    log.ValueFailed(4, "second", "A", "B", TimeTagToDateTime(kAt));
    // Lines counts only what this object wrote, 1, though the file now holds two lines.
    EXPECT_EQ(log.Lines(), 1);
    EXPECT_FALSE(log.WriteFailed());
  }
  std::ifstream in(path);
  std::string a, b, c;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_NE(a.find("   first"), std::string::npos);
  EXPECT_NE(b.find("   second - A.B @ 03/07/2024 14:05:00"), std::string::npos);
  // Exactly two lines, so the second log appended instead of starting the file over.
  EXPECT_FALSE(std::getline(in, c));
}

TEST(ImportEngine, SourceCodesLogPathAndPercent) {
  // Indexes 0 to 3 map to C, T, S and R, the order of the dialog's source list; 4 and -1 fall back
  // to C.
  EXPECT_EQ(SourceCodeOf(0), "C");
  EXPECT_EQ(SourceCodeOf(1), "T");
  EXPECT_EQ(SourceCodeOf(2), "S");
  EXPECT_EQ(SourceCodeOf(3), "R");
  EXPECT_EQ(SourceCodeOf(4), "C");
  EXPECT_EQ(SourceCodeOf(-1), "C");
  const std::string path = ImportLogPath();
  EXPECT_EQ(path.substr(path.size() - 28), "/KVQuillon/QuillonImport.log");
  TImportProgress p;
  EXPECT_EQ(p.Percent(), 0);
  p.Total = 200;
  p.Position = 50;
  // Percent is Position over Total in hundreds: 50 of 200 gives 25. With Total still 0 it gives 0.
  EXPECT_EQ(p.Percent(), 25);
}

}  // namespace
}  // namespace kvq
