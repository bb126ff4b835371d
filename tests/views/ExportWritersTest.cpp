// The export writers: their layouts byte for byte, the value texts, the
// files read back by other programs (xmllint, Python's csv module), and
// failures that must leave the old file as it was.
#include <gtest/gtest.h>

#include "GraphFixtures.h"

#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <string>
#include <vector>

#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "views/export/ExportFacts.h"
#include "views/export/ExportWriters.h"
#include "views/graph/GraphModel.h"

using namespace kvq;
using kvq::testing::TFileSizeLimit;

namespace {

struct Point {
  TimeTag time;
  double value;
};

TGraphSeries Series(const std::string& station, const std::string& sensor, const std::string& suffix,
                    TSeriesRole role, bool float32, const std::vector<Point>& points) {
  TGraphSeries s;
  s.Station = station;
  s.Sensor = sensor;
  s.Title = station + "." + sensor + suffix;
  s.Role = role;
  s.Float32 = float32;
  for (const Point& p : points) {
    s.Times.push_back(TimeTagToDateTime(p.time));
    s.Values.push_back(p.value);
  }
  return s;
}

TimeTag At(int h, int mi, int s = 0) { return EncodeTimeTag(2024, 3, 5, h, mi, s); }

// A data-file series with a value that is no double's shortest text, its
// reference line, and a station whose ID holds a dot.
void FillSmall(TGraphModel& model) {
  auto& series = model.MutableSeries();
  series.push_back(Series("RIVER1", "STAGE", "", TSeriesRole::Sensor, true,
                          {{At(14, 30), 12.5}, {At(14, 45), static_cast<double>(12.4f)}}));
  series.push_back(Series("RIVER1", "STAGE", ".Ref1", TSeriesRole::Reference1, false, {{At(0, 0), 3.0}}));
  series.push_back(Series("ST.1", "FLOW", "", TSeriesRole::Sensor, false,
                          {{EncodeTimeTag(2023, 12, 31, 23, 59, 59), -0.1 - 0.2}}));
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs a program; its standard output, and its exit code in `code`.
std::string RunProgram(const QString& program, const QStringList& args, int& code) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000)) {
    code = -1;
    return {};
  }
  code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return p.readAllStandardOutput().toStdString();
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const char kXmlHead[] = "<?xml version=\"1.0\"?>\n<!--Exported data from KVQuillon-->\n";

TEST(ExportWriters, LayoutsByteForByte) {
  TGraphModel model;
  FillSmall(model);
  QTemporaryDir dir;
  const std::string xml = dir.filePath("a.xml").toStdString(), log = dir.filePath("a.log").toStdString();
  std::string error;
  ASSERT_TRUE(WriteXmlFile(model, xml, &error)) << error;
  ASSERT_TRUE(WriteLogFile(model, log, &error)) << error;
  const auto data = [](const char* station, const char* sensor, const char* time, const char* value) {
    return std::string("<DATA><STATION_ID>") + station + "</STATION_ID><SENSORNAME>" + sensor +
           "</SENSORNAME><TIME_TAG>" + time + "</TIME_TAG><SOURCE> </SOURCE><VALUE>" + value + "</VALUE></DATA>";
  };
  EXPECT_EQ(std::string(kXmlHead) + "<KV_DATA>" + data("RIVER1", "STAGE", "2024-03-05 14:30:00", "12.5") +
                data("RIVER1", "STAGE", "2024-03-05 14:45:00", "12.4") +
                data("RIVER1", "STAGE.Ref1", "2024-03-05 00:00:00", "3") +
                data("ST.1", "FLOW", "2023-12-31 23:59:59", "-0.3") + "</KV_DATA>\n",
            Read(xml));
  EXPECT_EQ("03/05/2024 14:30:00,RIVER1.STAGE,12.5\r\n"
            "03/05/2024 14:45:00,RIVER1.STAGE,12.4\r\n"
            "03/05/2024 00:00:00,RIVER1.STAGE.Ref1,3\r\n"
            "12/31/2023 23:59:59,ST.1.FLOW,-0.3\r\n",
            Read(log));
  // any other format position writes the log layout; the spreadsheet its own
  for (const int format : {int(kExportLog), -1, 6}) {
    const std::string other = dir.filePath("other.txt").toStdString();
    ASSERT_TRUE(WriteExport(model, format, other, &error)) << format << ": " << error;
    EXPECT_EQ(Read(log), Read(other)) << format;
  }
  const std::string sheet = dir.filePath("a.xls").toStdString();
  ASSERT_TRUE(WriteExport(model, kExportXls, sheet, &error)) << error;
  EXPECT_EQ(std::string("\x09\x00\x04\x00", 4), Read(sheet).substr(0, 4));  // BOF
  const std::string other = dir.filePath("other.txt").toStdString();
  ASSERT_TRUE(WriteExport(model, kExportXml, other, &error)) << error;
  EXPECT_EQ(Read(xml), Read(other));
  EXPECT_EQ((std::vector<std::string>{"a.log", "a.xls", "a.xml", "other.txt"}), FilesIn(dir.path().toStdString()));
}

TEST(ExportWriters, EmptyModel) {
  TGraphModel model;
  QTemporaryDir dir;
  const std::string xml = dir.filePath("e.xml").toStdString(), log = dir.filePath("e.log").toStdString();
  ASSERT_TRUE(WriteXmlFile(model, xml));
  ASSERT_TRUE(WriteLogFile(model, log));
  EXPECT_EQ(std::string(kXmlHead) + "<KV_DATA/>\n", Read(xml));
  EXPECT_TRUE(std::filesystem::exists(log));
  EXPECT_EQ("", Read(log));
}

TEST(ExportWriters, ValueTexts) {
  struct Case {
    bool float32;
    double value;
    const char* text;
  } cases[] = {
      {true, 12.4f, "12.4"},  // the 32-bit float, not 12.3999996185303
      {false, 12.4f, "12.3999996185303"},  // the same bits as a double
      {true, 1e-5f, "1e-05"},
      {true, -0.0f, "-0"},
      {true, FLT_MAX, "3.4028235e+38"},
      {false, 0.1 + 0.2, "0.3"},  // 15 significant digits
      {false, 1.0 / 3.0, "0.333333333333333"},
      {false, 123456789012345678.0, "1.23456789012346e+17"},
      {false, 1e-7, "1e-07"},
      {false, -2.5, "-2.5"},
      {false, 100.0, "100"},
      // no number: as the import reads it back (and Python, pandas, XML Schema)
      {true, std::nan(""), "NaN"},
      {false, HUGE_VAL, "INF"},
      {true, -HUGE_VAL, "-INF"},
  };
  for (const Case& c : cases) {
    TGraphSeries s;
    s.Float32 = c.float32;
    EXPECT_EQ(c.text, ExportValueText(s, c.value)) << c.float32 << " " << c.value;
  }
}

// A de_DE locale: the system's own, or one compiled into `dir` when the
// system has the sources (LOCPATH is read on each setlocale).
bool GermanLocale(const QTemporaryDir& dir) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return true;
  int code = 0;
  RunProgram(QStringLiteral("localedef"),
      {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
       dir.filePath(QStringLiteral("de_DE.UTF-8"))},
      code);
  if (code != 0) return false;
  setenv("LOCPATH", dir.path().toLocal8Bit().constData(), 1);
  const bool ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  if (!ok) unsetenv("LOCPATH");
  return ok;
}

TEST(ExportWriters, PointIsTheDecimalSignInAGermanLocale) {
  QTemporaryDir dir, locales;
  if (!GermanLocale(locales)) GTEST_SKIP() << "no de_DE.UTF-8 locale here";
  const std::locale before = std::locale::global(std::locale("de_DE.UTF-8"));
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  EXPECT_STREQ("2,5", probe);  // the locale really is in force
  TGraphModel model;
  FillSmall(model);
  const std::string xml = dir.filePath("g.xml").toStdString(), log = dir.filePath("g.log").toStdString();
  const bool written = WriteXmlFile(model, xml) && WriteLogFile(model, log);
  std::locale::global(before);
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  ASSERT_TRUE(written);
  EXPECT_NE(std::string::npos, Read(xml).find("<VALUE>12.5</VALUE>"));
  EXPECT_NE(std::string::npos, Read(log).find(",RIVER1.STAGE,12.4\r\n"));
  EXPECT_EQ(std::string::npos, Read(log).find(",-0,3"));
}

// Names that XML must escape or cannot hold at all: the escapes are
// undone by the reader, the forbidden characters are replaced, and xmllint
// accepts the file.
TEST(ExportWriters, ReadBackByXmllintAndPythonCsv) {
  TGraphModel model;
  FillSmall(model);
  model.MutableSeries().push_back(Series("A&B<C>\"'", "S\x01" "X\x0B\xFF", "", TSeriesRole::Sensor, false,
                                         {{At(1, 2, 3), 7.25}}));
  QTemporaryDir dir;
  const std::string xml = dir.filePath("r.xml").toStdString(), log = dir.filePath("r.log").toStdString();
  ASSERT_TRUE(WriteXmlFile(model, xml));
  ASSERT_TRUE(WriteLogFile(model, log));
  const QString file = QString::fromStdString(xml);
  int code = 0;
  RunProgram(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file}, code);
  EXPECT_EQ(0, code) << Read(xml);
  struct Query {
    const char* xpath;
    std::string expected;
  } queries[] = {
      {"count(/KV_DATA/DATA)", "5"},
      {"count(/KV_DATA/DATA/*)", "25"},
      {"count(//text()[normalize-space() = ''])", "5"},  // only the SOURCE blanks
      {"count(//@*)", "0"},
      {"string(/KV_DATA/DATA[3]/STATION_ID)", "RIVER1"},
      {"string(/KV_DATA/DATA[3]/SENSORNAME)", "STAGE.Ref1"},
      {"string(/KV_DATA/DATA[4]/STATION_ID)", "ST.1"},
      {"string(/KV_DATA/DATA[2]/VALUE)", "12.4"},
      {"string(/KV_DATA/DATA[5]/STATION_ID)", "A&B<C>\"'"},
      {"string(/KV_DATA/DATA[5]/SENSORNAME)", "S\xEF\xBF\xBDX\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"string(/KV_DATA/DATA[5]/TIME_TAG)", "2024-03-05 01:02:03"},
      {"string(/comment())", "Exported data from KVQuillon"},
      {"name(/*)", "KV_DATA"},
  };
  for (const Query& q : queries) {
    const std::string out = RunProgram(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), QString::fromUtf8(q.xpath), file}, code);
    EXPECT_EQ(0, code) << q.xpath;
    EXPECT_EQ(q.expected, out.substr(0, out.find_last_not_of('\n') + 1)) << q.xpath;
  }
  // the log through Python's csv module: every line ended by CR LF, three fields
  const char script[] =
      "import csv, sys\n"
      "raw = open(sys.argv[1], 'rb').read()\n"
      "assert raw.count(b'\\n') == raw.count(b'\\r\\n'), 'a line without CR LF'\n"
      "for row in csv.reader(open(sys.argv[1], newline='', encoding='utf-8', errors='replace')):\n"
      "    print(len(row), row[0], row[1], repr(float(row[2])), sep='|')\n";
  const std::string rows =
      RunProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), QString::fromStdString(log)}, code);
  EXPECT_EQ(0, code);
  EXPECT_EQ("3|03/05/2024 14:30:00|RIVER1.STAGE|12.5\n"
            "3|03/05/2024 14:45:00|RIVER1.STAGE|12.4\n"
            "3|03/05/2024 00:00:00|RIVER1.STAGE.Ref1|3.0\n"
            "3|12/31/2023 23:59:59|ST.1.FLOW|-0.3\n"
            "3|03/05/2024 01:02:03|A&B<C>\"'.S\x01X\x0B\xEF\xBF\xBD|7.25\n",
            rows);
}

// A model of many points, so that a write runs out of room.
void FillLarge(TGraphModel& model) {
  std::vector<Point> points;
  for (int i = 0; i < 20000; ++i) points.push_back({At(0, 0) + i * 60, i * 0.25});
  model.MutableSeries().push_back(Series("RIVER1", "STAGE", "", TSeriesRole::Sensor, true, points));
}


TEST(ExportWriters, FailuresLeaveTheOldFileAndSayWhy) {
  TGraphModel model;
  FillLarge(model);
  struct Case {
    int format;
    const char* message;
  } cases[] = {
      {kExportXml, "Error 1408: Unable to export graph data to XML file."},
      {kExportLog, "Error 1409: Unable to export graph data to CSV file."},
      {-1, "Error 1409: Unable to export graph data to CSV file."},
      {kExportCsv, "Unable to export graph data to the CSV file."},
      {kExportCsvLong, "Unable to export graph data to the CSV file."},
      {kExportWaterMl, "Unable to export graph data to the WaterML file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    std::string error;
    // no such folder
    EXPECT_FALSE(WriteExport(model, c.format, folder + "/none/x.out", &error));
    EXPECT_EQ(std::string(c.message) + "\n" + folder + "/none/x.out: No such file or directory", error);
    // the disk fills up while writing: the old file stays, nothing is left beside it
    const std::string target = folder + "/x.out";
    WriteText(target, "old contents\r\n");
    {
      TFileSizeLimit limit(16384);
      error.clear();
      EXPECT_FALSE(WriteExport(model, c.format, target, &error));
    }
    EXPECT_EQ(std::string(c.message) + "\n" + target + ": File too large", error);
    EXPECT_EQ("old contents\r\n", Read(target));
    EXPECT_EQ(std::vector<std::string>{"x.out"}, FilesIn(folder));
    // the target is a folder: the rename fails and the folder stays
    const std::string sub = folder + "/sub";
    std::filesystem::create_directory(sub);
    WriteText(sub + "/keep", "k");
    error.clear();
    EXPECT_FALSE(WriteExport(model, c.format, sub, &error));
    EXPECT_EQ(0u, error.rfind(std::string(c.message) + "\n" + sub + ": ", 0)) << error;
    EXPECT_EQ(std::vector<std::string>{"keep"}, FilesIn(sub));
    EXPECT_EQ((std::vector<std::string>{"sub", "x.out"}), FilesIn(folder));
    // and with room the same export replaces the old file whole
    EXPECT_TRUE(WriteExport(model, c.format, target, &error)) << error;
    EXPECT_GT(Read(target).size(), 20000u * 20);
  }
}

// WaterML's interpolation type: precipitation holds the total of the
// interval before each time. The database's SHEF code decides where there
// is one, else a word of the name.
TEST(ExportWriters, InterpolationTypeOfASensor) {
  const struct {
    const char* sensor;
    const char* shef;
    const char* type;
  } cases[] = {
      {"RAIN", "", "TotalPrec"},   {"PRCP", "", "TotalPrec"},     {"RAIN_1", "", "TotalPrec"},
      {"PPT.24", "", "TotalPrec"}, {"DRAIN", "", "Continuous"},   {"TRAIN", "", "Continuous"},
      {"STAGE", "", "Continuous"}, {"GAUGE", "PC", "TotalPrec"},  {"RAIN", "HG", "Continuous"},
      {"BATT", "pp", "TotalPrec"},
  };
  for (const auto& c : cases) EXPECT_EQ(InterpolationType(c.sensor, c.shef), c.type) << c.sensor << " " << c.shef;
}

}  // namespace
