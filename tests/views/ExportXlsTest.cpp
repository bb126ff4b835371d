// The spreadsheet writer: its records byte for byte, the graph's series as
// rows, the row cap, failures that keep the old file, and the file read back
// by xlrd.
#include <gtest/gtest.h>

#include "GraphFixtures.h"
#include <sys/resource.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "views/export/ExportWriters.h"
#include "views/export/WriteXls.h"
#include "views/graph/GraphModel.h"

using namespace kvq;
using kvq::testing::TFileSizeLimit;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty vector, which
// then fails the record checks instead of crashing.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode keeps "\r\n" as written, and the temporary stream closes at the end of the
// statement, so the file is complete before anything reads it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadText(const std::string& path) {
  const Bytes b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

// Sorted so that comparisons with an expected listing do not depend on the order the directory
// returns.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// BOF (worksheet), CODEPAGE 1252, DIMENSIONS; and EOF.
const Bytes kFileStart = {0x09, 0x00, 0x04, 0x00, 0x00, 0x00, 0x10, 0x00,  //
                          0x42, 0x00, 0x02, 0x00, 0xE4, 0x04,              //
                          0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};
const Bytes kFileEnd = {0x0A, 0x00, 0x00, 0x00};

// One record as the file holds it: its number, and its payload without the four header bytes.
struct TRecord {
  std::uint16_t Number = 0;
  Bytes Data;
};

// Little-endian: the bytes 0x34, 0x12 give 0x1234.
std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The records of a file; fails the test when a length runs past the end.
std::vector<TRecord> Records(const Bytes& file) {
  std::vector<TRecord> out;
  // Offset of the next record header; each record takes 4 + its payload length bytes.
  std::size_t at = 0;
  while (at < file.size()) {
    // A header needs four bytes; fewer left over means the file ends mid-header.
    if (at + 4 > file.size()) {
      ADD_FAILURE() << "a record header cut at " << at;
      break;
    }
    TRecord r;
    r.Number = U16(&file[at]);
    const std::size_t length = U16(&file[at + 2]);
    // A length that points beyond the file would make the copy below read out of range, so it
    // stops here.
    if (at + 4 + length > file.size()) {
      ADD_FAILURE() << "record " << r.Number << " at " << at << " runs past the end";
      break;
    }
    r.Data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
    out.push_back(std::move(r));
    // E.g. a BLANK record with payload length 7 moves `at` on by 11.
    at += 4 + length;
  }
  return out;
}

// A cell record as text: "row,col:LABEL text", "row,col:BLANK", "row,col:NUMBER 12.5".
std::string CellText(const TRecord& r) {
  // Every cell payload starts with row (2 bytes), column (2 bytes) and three more bytes, so seven
  // is the least a cell can hold.
  if (r.Data.size() < 7) return "short record " + std::to_string(r.Number);
  std::string s = std::to_string(U16(&r.Data[0])) + "," + std::to_string(U16(&r.Data[2])) + ":";
  switch (r.Number) {
    case 0x0001: return s + "BLANK";
    case 0x0003: {
      double v;
      // The number's eight bytes start right after those seven; memcpy avoids reading a double
      // from an unaligned address.
      std::memcpy(&v, &r.Data[7], 8);
      char buf[32];
      // %.17g shows the double's exact value, which is why 0.1 is expected as 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", v);
      return s + "NUMBER " + buf;
    }
    case 0x0004:
      // In a LABEL the byte at offset 7 is the text length, and the payload must end exactly after
      // the text.
      if (r.Data.size() != 8u + r.Data[7]) return s + "LABEL with a wrong length";
      return s + "LABEL " + std::string(r.Data.begin() + 8, r.Data.end());
    default: return s + "record " + std::to_string(r.Number);
  }
}

// The cell records between the file's start and its EOF, checking both.
std::vector<TRecord> Cells(const std::string& path) {
  // A sheet holds at least the three start records and the EOF; fewer means nothing can be split
  // off.
  std::vector<TRecord> records = Records(ReadBytes(path));
  EXPECT_GE(records.size(), 4u);
  if (records.size() < 4) return {};
  EXPECT_EQ(records[0].Number, 0x0009);
  EXPECT_EQ(records[1].Number, 0x0042);
  EXPECT_EQ(records[2].Number, 0x0000);
  EXPECT_EQ(records.back().Number, 0x000A);
  EXPECT_TRUE(records.back().Data.empty());
  // Drops BOF, CODEPAGE and DIMENSIONS in front and EOF behind, leaving only the cells.
  return std::vector<TRecord>(records.begin() + 3, records.end() - 1);
}

// A series of the graph with its identity and points (time tag, value).
TGraphSeries& AddSeries(TGraphModel& model, const std::string& station, const std::string& sensor,
                        TSeriesRole role = TSeriesRole::Sensor,
                        const std::vector<std::pair<TimeTag, double>>& points = {}) {
  TGraphSeries s;
  s.Station = station;
  s.Sensor = sensor;
  s.Role = role;
  // The title gets the role's suffix, but the expected rows show the sensor column built from role
  // and sensor, not from this title.
  s.Title = station + "." + sensor + (role == TSeriesRole::Reference1   ? ".Ref1"
                                      : role == TSeriesRole::Reference2 ? ".Ref2"
                                                                        : "");
  for (const auto& [tag, value] : points) {
    s.Times.push_back(TimeTagToDateTime(tag));
    s.Values.push_back(value);
  }
  model.MutableSeries().push_back(std::move(s));
  // Callers use this reference at once, before another series is added to the model.
  return model.MutableSeries().back();
}

// Points 600 s apart with values 0, 1, 2, …, so the value of a written cell tells which point of
// the series it came from.
void AddPoints(TGraphSeries& s, TimeTag from, int count) {
  for (int i = 0; i < count; ++i) {
    s.Times.push_back(TimeTagToDateTime(from + i * 600));
    s.Values.push_back(i);
  }
}

// kMidnight falls exactly on midnight, which the export writes as the date alone.
const TimeTag kAfternoon = EncodeTimeTag(2024, 3, 5, 14, 30, 0);
const TimeTag kMidnight = EncodeTimeTag(2024, 3, 6, 0, 0, 0);

// ---- the records ----------------------------------------------------------------

TEST(XlsRecords, EveryCellKindWritesItsRecord) {
  const std::uint16_t integer = 0x1234;
  const double number = 12.5;  // 0x4029000000000000
  const std::uint8_t yes = 5, no = 0;
  const std::string longText(300, 'x');
  std::string accents;
  // In Windows-1252 each é is a single byte, so 400 UTF-8 bytes become 200 and fit the
  // 255-character cap.
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";  // é: 400 bytes of UTF-8, 200 characters
  // every cell at row 0x0102, column 0x0304
  const Bytes at = {0x02, 0x01, 0x04, 0x03, 0x00, 0x00, 0x00};
  // A cell record: the four header bytes, then the shared row/column prefix, then the kind's own
  // data.
  const auto cell = [&](Bytes header, Bytes data) {
    header.insert(header.end(), at.begin(), at.end());
    header.insert(header.end(), data.begin(), data.end());
    return header;
  };
  // Label payload is a length byte and the text; the record length is 8 + text size split into two
  // bytes, e.g. 255 x's give 263, bytes 0x07, 0x01.
  const auto label = [&](const std::string& text) {
    Bytes data = {static_cast<unsigned char>(text.size())};
    data.insert(data.end(), text.begin(), text.end());
    const auto length = static_cast<unsigned char>(8 + text.size());
    return cell({0x04, 0x00, length, static_cast<unsigned char>((8 + text.size()) >> 8)}, data);
  };
  // An empty Expected means the kind writes no record at all, yet WriteCell still returns true for
  // it below.
  struct TCase {
    const char* Name;
    int Kind;
    const void* Data;
    Bytes Expected;
  } cases[] = {
      {"blank", kCellBlank, nullptr, cell({0x01, 0x00, 0x07, 0x00}, {})},
      {"integer", kCellInteger, &integer, cell({0x02, 0x00, 0x09, 0x00}, {0x34, 0x12})},
      {"number", kCellNumber, &number, cell({0x03, 0x00, 0x0F, 0x00}, {0, 0, 0, 0, 0, 0, 0x29, 0x40})},
      {"blank label", kCellLabel, " ", cell({0x04, 0x00, 0x09, 0x00}, {0x01, 0x20})},
      {"empty label", kCellLabel, "", cell({0x04, 0x00, 0x08, 0x00}, {0x00})},
      {"UTF-8 in Windows-1252", kCellLabel, "M\xC3\xBCller \xE2\x82\xAC\xE2\x80\x93\xE6\x97\xA5",
       label("M\xFCller \x80\x96?")},
      {"8-bit text kept", kCellLabel, "M\xFCller\x81", label("M\xFCller?")},
      {"text ends at its NUL", kCellLabel, "AB\0CD", label("AB")},
      {"300 characters cut at 255", kCellLabel, longText.c_str(), label(std::string(255, 'x'))},
      {"200 accented characters fit", kCellLabel, accents.c_str(), label(std::string(200, '\xE9'))},
      {"true", kCellBoolErr, &yes, cell({0x05, 0x00, 0x09, 0x00}, {0x01, 0x00})},
      {"false", kCellBoolErr, &no, cell({0x05, 0x00, 0x09, 0x00}, {0x00, 0x00})},
      {"kind 0", 0, &number, {}},
      {"kind 3", 3, &number, {}},
      {"kind 32", 32, &number, {}},
      {"kind -1", -1, &number, {}},
  };
  QTemporaryDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case reuses one path; each Commit replaces the previous case's file.
    const std::string path = dir.filePath("cell.xls").toStdString();
    // The sheet reaches the path only through Commit, as the uncommitted-sheet test shows.
    TBIFF2 sheet(path);
    EXPECT_TRUE(sheet.WriteCell(c.Kind, 0x0102, 0x0304, c.Data));
    ASSERT_TRUE(sheet.Commit()) << sheet.Error();
    Bytes expected = kFileStart;
    expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
    expected.insert(expected.end(), kFileEnd.begin(), kFileEnd.end());
    EXPECT_EQ(ReadBytes(path), expected);
  }
}

// Each of these kinds returns false on null data and writes nothing, so the committed file is just
// the frame.
TEST(XlsRecords, KindsThatNeedDataRefuseNone) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("cell.xls").toStdString();
  TBIFF2 sheet(path);
  for (int kind : {kCellInteger, kCellNumber, kCellLabel, kCellBoolErr})
    EXPECT_FALSE(sheet.WriteCell(kind, 0, 0, nullptr));
  ASSERT_TRUE(sheet.Commit());
  Bytes expected = kFileStart;
  expected.insert(expected.end(), kFileEnd.begin(), kFileEnd.end());
  EXPECT_EQ(ReadBytes(path), expected);
}

// Destroying the sheet without Commit leaves the old file untouched and no other file beside it.
TEST(XlsRecords, AnUncommittedSheetLeavesTheOldFile) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("old.xls").toStdString();
  WriteText(path, "old contents");
  {
    TBIFF2 sheet(path);
    const double v = 1;
    EXPECT_TRUE(sheet.WriteCell(kCellNumber, 0, 0, &v));
  }
  EXPECT_EQ(ReadText(path), "old contents");
  EXPECT_EQ(Listing(dir.path().toStdString()), std::vector<std::string>{"old.xls"});
}

// ---- the graph's series as rows ---------------------------------------------------

TEST(XlsExport, AnEmptyGraphGivesTheFrameOnly) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("empty.xls").toStdString();
  TGraphModel model;
  AddSeries(model, "RIVER1", "STAGE");  // a series without points writes no row
  // Preset to "stale" to show that a successful export clears the warning.
  std::string error, warning = "stale";
  ASSERT_TRUE(WriteXlsFile(model, path, &error, &warning)) << error;
  EXPECT_TRUE(warning.empty());
  Bytes expected = kFileStart;
  expected.insert(expected.end(), kFileEnd.begin(), kFileEnd.end());
  EXPECT_EQ(ReadBytes(path), expected);
}

TEST(XlsExport, EverySeriesInChartOrderFiveCellsAPoint) {
  struct TCase {
    const char* DateSeparator;
    const char* TimeSeparator;
    const char* Afternoon;
    const char* Midnight;
    const char* SecondPast;
  } cases[] = {
      {"/", ":", "03/05/2024 14:30:00", "03/06/2024", "03/06/2024 00:00:01"},
      {".", " h ", "03.05.2024 14 h 30 h 00", "03.06.2024", "03.06.2024 00 h 00 h 01"},
  };
  TGraphModel model;
  // Two points of one sensor, so a sensor gives one row per point in the order of its points.
  AddSeries(model, "RIVER1", "STAGE", TSeriesRole::Sensor, {{kAfternoon, 12.5}, {kMidnight, -3}});
  AddSeries(model, "RIVER1", "STAGE", TSeriesRole::Reference1, {{kAfternoon, 100}});
  // the identity, not the title: a station with a dot, and an empty station
  AddSeries(model, "ST.1", "RAIN", TSeriesRole::Sensor, {{kMidnight + 1, 0.25}});
  AddSeries(model, "", "TEMP", TSeriesRole::Sensor, {{kAfternoon, 0.1}});
  // a data file's 32-bit value as its shortest text says
  AddSeries(model, "LAKE", "LEVEL", TSeriesRole::Sensor, {{kAfternoon, static_cast<float>(12.4)}}).Float32 = true;

  QTemporaryDir dir;
  const std::string path = dir.filePath("rows.xls").toStdString();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.DateSeparator);
    // Separators are restored before the assertion, since a failing ASSERT returns and would
    // otherwise leave them set for later tests.
    SetRegionalSeparators(c.DateSeparator, c.TimeSeparator);
    std::string error, warning;
    const bool written = WriteXlsFile(model, path, &error, &warning);
    SetRegionalSeparators("/", ":");
    ASSERT_TRUE(written) << error;
    EXPECT_TRUE(warning.empty());
    std::vector<std::string> cells;
    for (const TRecord& r : Cells(path)) cells.push_back(CellText(r));
    const std::string a = c.Afternoon, m = c.Midnight, p = c.SecondPast;
    // Each row: station, sensor with the role's suffix, date-time text, a one-space label, the
    // value; an empty station is a BLANK cell, and the 32-bit value shows as 12.4.
    const std::vector<std::string> expected = {
        "0,0:LABEL RIVER1", "0,1:LABEL STAGE",      "0,2:LABEL " + a, "0,3:LABEL  ", "0,4:NUMBER 12.5",
        "1,0:LABEL RIVER1", "1,1:LABEL STAGE",      "1,2:LABEL " + m, "1,3:LABEL  ", "1,4:NUMBER -3",
        "2,0:LABEL RIVER1", "2,1:LABEL STAGE.Ref1", "2,2:LABEL " + a, "2,3:LABEL  ", "2,4:NUMBER 100",
        "3,0:LABEL ST.1",   "3,1:LABEL RAIN",       "3,2:LABEL " + p, "3,3:LABEL  ", "3,4:NUMBER 0.25",
        "4,0:BLANK",        "4,1:LABEL TEMP",       "4,2:LABEL " + a, "4,3:LABEL  ", "4,4:NUMBER 0.10000000000000001",
        "5,0:LABEL LAKE",   "5,1:LABEL LEVEL",      "5,2:LABEL " + a, "5,3:LABEL  ", "5,4:NUMBER 12.4",
    };
    EXPECT_EQ(cells, expected);
  }
}

TEST(XlsExport, AtMost65536RowsAndAWarningForTheRest) {
  struct TCase {
    int First, Second;  // points of two series
    const char* Warning;
  } cases[] = {
      {60000, 5536, ""},
      {60000, 10000, "The spreadsheet holds 65536 rows: the first 65536 of 70000 points were written, 4464 left out."},
      {70000, 1, "The spreadsheet holds 65536 rows: the first 65536 of 70001 points were written, 4465 left out."},
  };
  QTemporaryDir dir;
  const std::string path = dir.filePath("big.xls").toStdString();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Second);
    TGraphModel model;
    AddPoints(AddSeries(model, "A", "S"), kAfternoon, c.First);
    AddPoints(AddSeries(model, "B", "S"), kAfternoon, c.Second);
    std::string error, warning;
    ASSERT_TRUE(WriteXlsFile(model, path, &error, &warning)) << error;
    EXPECT_EQ(warning, c.Warning);
    const std::vector<TRecord> cells = Cells(path);
    // Whatever the totals, exactly 65536 rows of five cells are written.
    ASSERT_EQ(cells.size(), 65536u * 5);
    // rows count on across the series, column 0..4 in each, the last row 65535
    bool inOrder = true;
    for (std::size_t i = 0; i < cells.size() && inOrder; ++i)
      inOrder = U16(&cells[i].Data[0]) == i / 5 && U16(&cells[i].Data[2]) == i % 5;
    EXPECT_TRUE(inOrder);
    // The last row belongs to B only when A has fewer points than the cap.
    const std::string second = c.First < 65536 ? "LABEL B" : "LABEL A";
    EXPECT_EQ(CellText(cells[65535 * 5]), "65535,0:" + second);
    // With A at 60000 points, row 65535 is B's point 5535 (65535 − 60000), whose value is 5535;
    // with A at 70000 it is A's point 65535.
    const int lastIndex = c.First < 65536 ? 65535 - c.First : 65535;
    EXPECT_EQ(CellText(cells[65535 * 5 + 4]), "65535,4:NUMBER " + std::to_string(lastIndex));
  }
}

// ---- failures ---------------------------------------------------------------------

TEST(XlsExport, AFailureReportsAndKeepsTheOldFile) {
  TGraphModel model;
  // More points than the cap, yet a failed write must leave the warning empty.
  AddPoints(AddSeries(model, "RIVER1", "STAGE"), kAfternoon, 70000);
  enum class TFailure { MissingFolder, TargetIsAFolder, DiskFull };
  for (TFailure failure : {TFailure::MissingFolder, TFailure::TargetIsAFolder, TFailure::DiskFull}) {
    SCOPED_TRACE(static_cast<int>(failure));
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    std::string path = folder + "/old.xls";
    // The old file is still made in the folder below, so the listing check shows it untouched
    // beside the missing subfolder.
    if (failure == TFailure::MissingFolder) path = folder + "/missing/new.xls";
    if (failure == TFailure::TargetIsAFolder) {
      fs::create_directory(path);
      WriteText(path + "/inside", "kept");
    } else {
      WriteText(folder + "/old.xls", "old contents");
    }
    std::string error, warning;
    bool written;
    {
      // The limit lives only for the write, so the checks below read and list files without it.
      std::unique_ptr<TFileSizeLimit> limit;
      if (failure == TFailure::DiskFull) limit = std::make_unique<TFileSizeLimit>(64 * 1024);
      written = WriteXlsFile(model, path, &error, &warning);
    }
    EXPECT_FALSE(written);
    // The message must start the error and be followed by some reason text, as the size check
    // requires.
    EXPECT_EQ(error.rfind("Unable to export graph data to Excel file. ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::strlen("Unable to export graph data to Excel file. "));
    EXPECT_TRUE(warning.empty());
    // the old file as it was and nothing beside it
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"old.xls"});
    if (failure == TFailure::TargetIsAFolder)
      EXPECT_EQ(ReadText(path + "/inside"), "kept");
    else
      EXPECT_EQ(ReadText(folder + "/old.xls"), "old contents");
  }
}

// ---- read back by xlrd -------------------------------------------------------------

const char* const kPython = "/usr/bin/python3";

// The read-back test is skipped, not failed, where python3 lacks the xlrd module.
bool HaveXlrd() {
  QProcess p;
  p.start(kPython, {"-c", "import xlrd"});
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The sheet as xlrd reads it: {"nrows", "ncols", "rows": [[[ctype, value], ...], ...]}.
QJsonObject ReadWithXlrd(const std::string& path) {
  // xlrd's log goes to stderr so that stdout carries only the JSON.
  static const char* const script = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=sys.stderr)
sheet = book.sheet_by_index(0)
rows = [[[c.ctype, c.value] for c in sheet.row(r)] for r in range(sheet.nrows)]
json.dump({"nrows": sheet.nrows, "ncols": sheet.ncols, "codepage": book.codepage, "rows": rows}, sys.stdout)
)";
  QProcess p;
  p.start(kPython, {"-c", script, QString::fromStdString(path)});
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << "xlrd failed: " << p.readAllStandardError().toStdString();
    return {};
  }
  // Output that is not a JSON object gives an empty object, which fails the row count check.
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Three small series give four rows and BULK adds 16380, making 16384 in all.
TEST(XlsReadBack, XlrdReadsEveryCell) {
  if (!HaveXlrd()) GTEST_SKIP() << "python3-xlrd is not installed";
  TGraphModel model;
  // The UTF-8 name is written in Windows-1252; xlrd decodes it with codepage 1252, giving the same
  // UTF-8 back.
  AddSeries(model, "M\xC3\xBCller", "STAGE", TSeriesRole::Sensor, {{kAfternoon, 12.5}, {kMidnight, -3}});
  AddSeries(model, "RIVER1", "STAGE", TSeriesRole::Reference1, {{kAfternoon, 100}});
  AddSeries(model, "", "TEMP", TSeriesRole::Sensor, {{kAfternoon, 0.1}});
  AddPoints(AddSeries(model, "BULK", "FLOW"), kAfternoon, 16384 - 4);
  QTemporaryDir dir;
  const std::string path = dir.filePath("readback.xls").toStdString();
  std::string error;
  ASSERT_TRUE(WriteXlsFile(model, path, &error)) << error;

  const QJsonObject sheet = ReadWithXlrd(path);
  EXPECT_EQ(sheet["codepage"].toInt(), 1252);
  ASSERT_EQ(sheet["nrows"].toInt(), 16384);
  EXPECT_EQ(sheet["ncols"].toInt(), 5);
  const QJsonArray rows = sheet["rows"].toArray();
  // xlrd's cell types: 1 text, 2 number, 6 blank
  const auto row = [&](int r) {
    std::vector<std::string> cells;
    for (const auto& cell : rows[r].toArray()) {
      const QJsonArray c = cell.toArray();
      const QJsonValue v = c[1];
      cells.push_back(std::to_string(c[0].toInt()) + ":" +
                      (v.isDouble() ? QString::number(v.toDouble(), 'g', 17) : v.toString()).toStdString());
    }
    return cells;
  };
  using Row = std::vector<std::string>;
  EXPECT_EQ(row(0), (Row{"1:M\xC3\xBCller", "1:STAGE", "1:03/05/2024 14:30:00", "1: ", "2:12.5"}));
  EXPECT_EQ(row(1), (Row{"1:M\xC3\xBCller", "1:STAGE", "1:03/06/2024", "1: ", "2:-3"}));
  EXPECT_EQ(row(2), (Row{"1:RIVER1", "1:STAGE.Ref1", "1:03/05/2024 14:30:00", "1: ", "2:100"}));
  // The empty station comes back as a blank cell, ctype 6 with an empty value.
  EXPECT_EQ(row(3), (Row{"6:", "1:TEMP", "1:03/05/2024 14:30:00", "1: ", "2:0.10000000000000001"}));
  // BULK's last point is 16379 × 600 s = 113 days 17 h 50 min after 03/05 14:30, landing on 06/27
  // 08:20.
  EXPECT_EQ(row(16383), (Row{"1:BULK", "1:FLOW", "1:06/27/2024 08:20:00", "1: ", "2:16379"}));
}

}  // namespace
