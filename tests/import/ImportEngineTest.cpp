// The import engine on a station database, SQLite and PostgreSQL (and the
// partitioned layout when KVQ_TEST_PG_LAYOUT says so): log files of good
// and bad lines, data files read through RAW commands, batches, last
// updates, failures, cancel and directory mode.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "../views/GraphFixtures.h"
#include "BackendKiller.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/SqlDateTime.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "foundation/TimeBase.h"
#include "import/ImportEngine.h"
#include "import/ValueWriter.h"

namespace kvq {
namespace {

using test::DbFixture;
using testing::Bits;

// "03/07/2024 14:05:00" of a local date-time.
std::string LogTime(TimeTag t) { return FormatStr("%j", t); }

class ImportTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure()) return;
    logPath_ = dir_.filePath("QuillonImport.log").toStdString();
    AddSite("ST1");
    AddSite("ST2");
    AddSite("ST2.WIND");
  }

  void AddSite(const std::string& station, std::optional<DateTimeValue> last = std::nullopt) {
    Exec("INSERT INTO KV_SITES (STATION_ID, LAST_UPDATE) VALUES (?, ?)",
         {QString::fromStdString(station), last ? DateTimeParam(Db(), *last) : QVariant(QMetaType::fromType<QString>())});
  }

  std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = Path(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  TImportOptions Options(int format, const std::string& path) const {
    TImportOptions o;
    o.Format = format;
    o.Path = path;
    o.LogPath = logPath_;
    return o;
  }
  TImportSummary Import(const TImportOptions& o, int sourceType = 4, const TImportCallbacks& callbacks = {}) {
    return engine_.Run(o, Db(), sourceType, callbacks);
  }
  TImportSummary ImportLog(const std::string& path, int sourceType = 4, int sourceIndex = 0) {
    TImportOptions o = Options(kImportFormatLog, path);
    o.SourceIndex = sourceIndex;
    return Import(o, sourceType);
  }

  // The rows of KV_DATA1: station|sensor|time|source|orig|edited.
  std::vector<std::string> Data(const std::string& where = "1 = 1") {
    return Rows("SELECT STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE FROM KV_DATA1 WHERE " + where +
                " ORDER BY STATION_ID, SENSORNAME, TIME_TAG");
  }
  int Count(const std::string& where = "1 = 1") {
    const auto rows = Rows("SELECT COUNT(*) FROM KV_DATA1 WHERE " + where);
    return rows.empty() ? -1 : std::stoi(rows[0]);
  }
  std::string LastUpdate(const std::string& station) {
    const auto rows = Rows("SELECT LAST_UPDATE FROM KV_SITES WHERE STATION_ID = ?", {QString::fromStdString(station)});
    return rows.empty() ? "no row" : rows[0];
  }
  std::vector<std::string> LogLines() const {
    std::ifstream in(logPath_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  // A log file of `n` values of ST1.STAGE a quarter hour apart from
  // 03/01/2024, value i at line i (1-based).
  std::string Quarters(const std::string& name, int n, const std::function<std::string(int)>& line = {}) {
    std::string text;
    for (int i = 1; i <= n; ++i)
      text += line ? line(i) : LogTime(Quarter(i)) + ",ST1.STAGE," + std::to_string(i) + "\r\n";
    return Write(name, text);
  }
  static TimeTag Quarter(int i) { return EncodeTimeTag(2024, 3, 1, 0, 0, 0) + (i - 1) * 900; }
  static std::string Stored(TimeTag t) { return Text(TimeTagToDateTime(t)); }

  // A data file of quarter-hour records from 03/07/2024 (see MakeFileEvery).
  std::string MakeDat(const std::string& name, const std::vector<std::string>& sensors, const std::string& offset,
                      bool endOfInterval, int records, const std::function<std::uint32_t(int, int)>& value) {
    return testing::MakeFileEvery(dir_, name, sensors, "03/07/2024", offset, "00:15:00", records, value,
                                  endOfInterval);
  }

  // Makes the database refuse ED_VALUE >= 1000, on insert and update.
  void RefuseLargeValues() {
    if (IsPostgres()) {
      Exec("ALTER TABLE KV_DATA1 ADD CONSTRAINT KVQ_TEST_LIMIT CHECK (ED_VALUE < 1000)");
    } else {
      Exec("CREATE TRIGGER KVQ_LIMIT_I BEFORE INSERT ON KV_DATA1 WHEN NEW.ED_VALUE >= 1000 "
           "BEGIN SELECT RAISE(ABORT, 'value too large'); END");
      Exec("CREATE TRIGGER KVQ_LIMIT_U BEFORE UPDATE ON KV_DATA1 WHEN NEW.ED_VALUE >= 1000 "
           "BEGIN SELECT RAISE(ABORT, 'value too large'); END");
    }
  }

  TImportEngine engine_;
  std::string logPath_;
};

// A line cut off inside its quotes (a power cut at the logger) is refused
// alone: the values after it are written, a quoted name over two lines is
// read whole with its CR LF.
TEST_P(ImportTest, AnOpenQuoteCostsOneLine) {
  std::string text = "03/07/2024 14:00:00,\"Gauge 7, nor\r\n";
  for (int i = 0; i < 3; ++i) text += "03/07/2024 14:1" + std::to_string(i) + ":00,ST1.STAGE,1\r\n";
  text += "03/07/2024 14:30:00,\"ST\r\n1.STAGE\",2\r\n";
  text += "03/07/2024 14:45:00,\"ST1.STAGE,3\r\n";  // open at the end of the file
  const TImportSummary s = ImportLog(Write("cut.LOG", text));
  EXPECT_EQ(s.ValuesWritten, 4);
  EXPECT_EQ(s.LinesRefused, 2);
  const auto log = LogLines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(Contains(log, "Line 1 of " + Path("cut.LOG") + " refused (a quote that is not closed)"));
  EXPECT_TRUE(Contains(log, "Line 7 of " + Path("cut.LOG") + " refused (a quote that is not closed)"));
  // "ST", CR, LF, "1"
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_DATA1 WHERE STATION_ID LIKE 'ST__1' AND length(STATION_ID) = 5"),
            std::vector<std::string>{"1"});
}

TEST_P(ImportTest, LogFileOfGoodAndBadLines) {
  const std::string text =
      "\xEF\xBB\xBF! exported by hand\r\n"                 // 1 comment (after the byte order mark)
      "03/07/2024 14:00:00,ST1.STAGE,1.5\r\n"              // 2
      "03/07/2024 14:15:00,st1.stage,2\r\n"                // 3 the same sensor in other letter case
      "03/07/2024 14:15:00,ST2.WIND.DIR,270\r\n"           // 4 a dotted station
      "\r\n"                                               // 5 empty
      "02/30/2024 00:00:00,ST1.STAGE,9\r\n"                // 6 no such day
      "03/07/24 14:30:00,ST1.STAGE,9\r\n"                  // 7 a two-digit year
      "03/07/2024 14:30:00,ST1.STAGE,12,5\r\n"             // 8 a decimal comma: four fields
      "03/07/2024 14:30:00,ST1.STAGE,nan\r\n"              // 9
      "03/07/2024 14:30:00,ST1.STAGE,1e400\r\n"            // 10
      " 03/07/2024 14:45:00 , ST1.STAGE ,  3.25 \r\n"      // 11 blanks around the fields
      "03/07/2024 15:00:00,ST2.,1\r\n"                     // 12 no sensor
      "! the end\r\n"                                      // 13
      "12/31/2053 00:00:00,ST1.STAGE,5\r\n";               // 14 beyond the time tags
  const TImportSummary s = ImportLog(Write("mixed.LOG", text));
  EXPECT_EQ(s.ValuesWritten, 4);
  EXPECT_EQ(s.LinesRefused, 7);
  EXPECT_EQ(s.ValuesFailed, 0);
  EXPECT_EQ(s.Outcome, TImportOutcome::Problems);
  EXPECT_EQ(s.Kind, MessageKind::Warning);
  EXPECT_NE(s.Message.find("4 values written, 7 lines refused, 0 values failed"), std::string::npos) << s.Message;
  EXPECT_NE(s.Message.find(logPath_), std::string::npos);
  EXPECT_EQ(Data(), (std::vector<std::string>{
                        "ST1|STAGE|2024-03-07 14:00:00.000|C|1.5|1.5",
                        "ST1|STAGE|2024-03-07 14:15:00.000|C|2|2",
                        "ST1|STAGE|2024-03-07 14:45:00.000|C|3.25|3.25",
                        "ST2.WIND|DIR|2024-03-07 14:15:00.000|C|270|270",
                    }));
  // no bad line landed anywhere, least of all at the current time
  EXPECT_EQ(LastUpdate("ST1"), "2024-03-07 14:45:00.000");
  EXPECT_EQ(LastUpdate("ST2.WIND"), "2024-03-07 14:15:00.000");
  const auto log = LogLines();
  ASSERT_EQ(log.size(), 7u);
  for (int line : {6, 7, 8, 9, 10, 12, 14})
    EXPECT_TRUE(Contains(log, "Line " + std::to_string(line) + " of " + Path("mixed.LOG") + " refused")) << line;
}

// A log file copied while the logger writes it ends in a line cut in the
// middle of its number ("1236.25" read as "123"): that line is refused as
// cut, never stored. The whole file, imported later, stores the value as
// measured, its original value too.
TEST_P(ImportTest, ALastLineWithoutItsEndIsRefusedAsCut) {
  const std::string whole = "03/07/2024 14:00:00,ST1.STAGE,1.5\r\n03/07/2024 14:15:00,ST1.STAGE,1236.25\r\n";
  const TImportSummary cut = ImportLog(Write("cut.log", whole.substr(0, whole.size() - 5)));
  EXPECT_EQ(cut.ValuesWritten, 1);
  EXPECT_EQ(cut.LinesRefused, 1);
  EXPECT_EQ(Data(), (std::vector<std::string>{"ST1|STAGE|2024-03-07 14:00:00.000|C|1.5|1.5"}));
  EXPECT_TRUE(Contains(LogLines(), "Line 2 of " + Path("cut.log") +
                                       " refused (it has no end: the file may still be being written): "
                                       "03/07/2024 14:15:00,ST1.STAGE,123"));
  const TImportSummary later = ImportLog(Write("cut.log", whole));
  EXPECT_EQ(later.Outcome, TImportOutcome::Complete) << later.Message;
  EXPECT_EQ(Data("TIME_TAG > '2024-03-07 14:10:00'"),
            (std::vector<std::string>{"ST1|STAGE|2024-03-07 14:15:00.000|C|1236.25|1236.25"}));
}

// Values that are no number, as the export spells them, are read back:
// PostgreSQL keeps them as they were; SQLite, which keeps no NaN, stores
// that one without a value. Other spellings stay refused.
TEST_P(ImportTest, ValuesThatAreNoNumberAsTheExportSpellsThem) {
  const TImportSummary s = ImportLog(Write("odd.log",
                                           "03/07/2024 14:00:00,ST1.STAGE,NaN\r\n"
                                           "03/07/2024 14:15:00,ST1.STAGE,INF\r\n"
                                           "03/07/2024 14:30:00,ST1.STAGE,-INF\r\n"
                                           "03/07/2024 14:45:00,ST1.STAGE,inf\r\n"
                                           "03/07/2024 15:00:00,ST1.STAGE,1e999\r\n"));
  EXPECT_EQ(s.ValuesWritten, 3);
  EXPECT_EQ(s.LinesRefused, 2);
  EXPECT_EQ(Rows("SELECT ED_VALUE FROM KV_DATA1 ORDER BY TIME_TAG"),
            (std::vector<std::string>{IsPostgres() ? "nan" : "NULL", "inf", "-inf"}));
}

// A station's LAST_UPDATE that cannot be written (a trigger of another
// program refuses it; on PostgreSQL also a role without the right to
// change KV_SITES) stops nothing: every value lands, the failure is logged
// and counted once a station, the other stations move on.
TEST_P(ImportTest, LastUpdatesThatCannotBeWrittenAreCountedAndTheValuesLand) {
  for (const bool role : {false, true}) {
    if (role && !IsPostgres()) continue;
    SCOPED_TRACE(role ? "no right to change KV_SITES" : "a trigger refuses ST2's");
    if (role) Exec("DROP TRIGGER IF EXISTS kvq_refuse ON KV_SITES");
    Exec("DELETE FROM KV_DATA1");
    Exec("UPDATE KV_SITES SET LAST_UPDATE = NULL");
    if (role) {
      Exec("DO $$ BEGIN CREATE ROLE kvq_no_sites NOLOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$");
      Exec("GRANT USAGE ON SCHEMA public TO kvq_no_sites");
      Exec("GRANT ALL ON ALL TABLES IN SCHEMA public TO kvq_no_sites");
      Exec("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO kvq_no_sites");
      Exec("REVOKE UPDATE ON KV_SITES FROM kvq_no_sites");
      Exec("SET ROLE kvq_no_sites");
    } else if (IsPostgres()) {
      Exec("CREATE FUNCTION kvq_refuse_site() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'station row held'; END $$ "
           "LANGUAGE plpgsql");
      Exec("CREATE TRIGGER kvq_refuse BEFORE UPDATE ON KV_SITES FOR EACH ROW WHEN (OLD.STATION_ID = 'ST2') "
           "EXECUTE FUNCTION kvq_refuse_site()");
    } else {
      Exec("CREATE TRIGGER kvq_refuse BEFORE UPDATE ON KV_SITES WHEN OLD.STATION_ID = 'ST2' "
           "BEGIN SELECT RAISE(ABORT, 'station row held'); END");
    }
    const int batch = TValueWriter::kBatchSize, n = batch + batch / 2;  // two batches
    const TImportSummary s = ImportLog(Quarters("stations.log", n, [](int i) {
      return LogTime(Quarter(i)) + (i % 2 ? ",ST1.STAGE," : ",ST2.STAGE,") + std::to_string(i) + "\n";
    }));
    if (role) Exec("RESET ROLE");
    EXPECT_EQ(s.ValuesWritten, n);
    EXPECT_EQ(Count(), n);
    EXPECT_EQ(s.LastUpdatesFailed, role ? 2 : 1);
    EXPECT_EQ(s.Outcome, TImportOutcome::Problems);
    EXPECT_NE(s.Message.find(std::string("the last update of ") + (role ? "2 stations" : "1 station") + " not written"),
              std::string::npos)
        << s.Message;
    EXPECT_EQ(LastUpdate("ST1"), role ? "NULL" : Stored(Quarter(n - 1)));
    EXPECT_EQ(LastUpdate("ST2"), "NULL");
    const auto log = LogLines();
    EXPECT_TRUE(Contains(log, "Last update of ST2 to ")) << (log.empty() ? "" : log.back());
    EXPECT_EQ(Contains(log, "Last update of ST1 to "), role);
    std::filesystem::remove(logPath_);
  }
}

// An import log that cannot be written (its folder is a file) is said
// plainly in the message, which then sends nobody to it.
TEST_P(ImportTest, AnImportLogThatCannotBeWrittenIsSaid) {
  Write("blocker", "a file, not a folder");
  TImportOptions o = Options(kImportFormatLog, Write("bad.log", "not a value\r\n"));
  o.LogPath = Path("blocker") + "/QuillonImport.log";
  const TImportSummary s = Import(o);
  EXPECT_EQ(s.LinesRefused, 1);
  EXPECT_EQ(s.Message.find("See the import log"), std::string::npos) << s.Message;
  EXPECT_NE(s.Message.find("The import log " + o.LogPath + " could not be written (Not a directory)"),
            std::string::npos)
      << s.Message;
}

TEST_P(ImportTest, CleanRunIsCompleteAndSkipsTheFirstLineWhenAsked) {
  const std::string path = Write("clean.log", "STATION.SENSOR,TIME,VALUE\n03/07/2024 14:00:00,ST1.STAGE,1\n");
  TImportOptions o = Options(kImportFormatLog, path);
  o.IgnoreFirstLine = true;
  o.SourceIndex = 2;
  const TImportSummary s = Import(o);
  EXPECT_EQ(s.Outcome, TImportOutcome::Complete);
  EXPECT_EQ(s.Message, "Import complete.");
  EXPECT_EQ(s.Kind, MessageKind::Info);
  EXPECT_EQ(s.LinesRefused, 0);
  EXPECT_EQ(Data(), (std::vector<std::string>{"ST1|STAGE|2024-03-07 14:00:00.000|S|1|1"}));
  EXPECT_TRUE(LogLines().empty());
  // without the option the heading is a refused line
  EXPECT_EQ(ImportLog(path).LinesRefused, 1);
}

TEST_P(ImportTest, ReimportUpdatesKeepingOrigValue) {
  ImportLog(Write("a.log", "03/07/2024 14:00:00,ST1.STAGE,1\n"), 4, 0);
  // a row with flags set by someone else: the update of type 4 sets them as
  // the insert would, the procedure of types 5 and 6 leaves them
  Exec("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE, FLAG1, HIGH_FLAG) "
       "VALUES ('ST1', 'FLOW', ?, 'X', 5, 5, 'F', 1)",
       {DateTimeParam(Db(), At(2024, 3, 7, 14, 0))});
  const std::string again = Write("b.log", "03/07/2024 14:00:00,ST1.STAGE,2\n03/07/2024 14:00:00,ST1.FLOW,6\n");
  EXPECT_EQ(ImportLog(again, 4, 1).Outcome, TImportOutcome::Complete);
  EXPECT_EQ(Data(), (std::vector<std::string>{"ST1|FLOW|2024-03-07 14:00:00.000|T|5|6",
                                               "ST1|STAGE|2024-03-07 14:00:00.000|T|1|2"}));
  EXPECT_EQ(Rows("SELECT FLAG1, HIGH_FLAG FROM KV_DATA1 WHERE SENSORNAME = 'FLOW'"),
            (std::vector<std::string>{"NULL|0"}));
  Exec("UPDATE KV_DATA1 SET FLAG1 = 'F', HIGH_FLAG = 1 WHERE SENSORNAME = 'FLOW'");
  const std::string third = Write("c.log", "03/07/2024 14:00:00,ST1.FLOW,7\n");
  EXPECT_EQ(ImportLog(third, 5, 3).Outcome, TImportOutcome::Complete);
  EXPECT_EQ(Data("SENSORNAME = 'FLOW'"), (std::vector<std::string>{"ST1|FLOW|2024-03-07 14:00:00.000|R|5|7"}));
  EXPECT_EQ(Rows("SELECT FLAG1, HIGH_FLAG FROM KV_DATA1 WHERE SENSORNAME = 'FLOW'"),
            (std::vector<std::string>{"F|1"}));
  EXPECT_EQ(Count(), 2);
}

TEST_P(ImportTest, ARowStoredInAnotherTimeLayoutIsTheRowOfItsTime) {
  // other software writes SQLite times without milliseconds: no twin
  Exec("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) "
       "VALUES ('ST1', 'STAGE', '2024-03-07 14:00:00', 'X', 5, 5)");
  for (int type : {4, 5}) {
    const std::string path = Write("layout.log", "03/07/2024 14:00:00,ST1.STAGE,6\n03/07/2024 14:15:00,ST1.STAGE,7\n");
    EXPECT_EQ(ImportLog(path, type).Outcome, TImportOutcome::Complete) << type;
    EXPECT_EQ(Count(), 2) << type;
    EXPECT_EQ(Rows("SELECT SOURCE, ORIG_VALUE, ED_VALUE FROM KV_DATA1 WHERE ORIG_VALUE = 5"),
              (std::vector<std::string>{"C|5|6"}))
        << type;
    EXPECT_EQ(LastUpdate("ST1"), "2024-03-07 14:15:00.000") << type;
  }
}

// Twins go one after the other: the database judges each value, so a value
// it refuses is refused even when a later twin would be taken.
TEST_P(ImportTest, ARefusedValueIsRefusedAlsoBesideItsTwin) {
  RefuseLargeValues();
  const TImportSummary s = ImportLog(Write("twins.log",
                                           "03/09/2024 01:40:00,TW.S,5000\n"
                                           "03/09/2024 01:40:00,TW.S,7.5\n"
                                           "03/09/2024 01:45:00,TW.S,1\n"
                                           "03/09/2024 01:45:00,TW.S,6000\n"
                                           "03/09/2024 01:45:00,TW.S,2\n"));
  EXPECT_EQ(s.ValuesWritten, 3);
  EXPECT_EQ(s.ValuesFailed, 2);
  EXPECT_EQ(Data(), (std::vector<std::string>{"TW|S|2024-03-09 01:40:00.000|C|7.5|7.5",
                                               "TW|S|2024-03-09 01:45:00.000|C|1|2"}));
  EXPECT_EQ(LogLines().size(), 2u);
}

TEST_P(ImportTest, TwoValuesForOneKeyInABatchEndAsOneAfterTheOther) {
  for (int type : {4, 6}) {
    Exec("DELETE FROM KV_DATA1");
    std::string text = "03/07/2024 14:00:00,ST1.STAGE,1\n";
    for (int i = 1; i <= 20; ++i) text += LogTime(Quarter(i)) + ",ST2.STAGE," + std::to_string(i) + "\n";
    text += "03/07/2024 14:00:00,ST1.STAGE,2\n03/07/2024 14:00:00,st1.stage,3\n";
    const TImportSummary s = ImportLog(Write("twice.log", text), type, type == 4 ? 0 : 1);
    EXPECT_EQ(s.ValuesWritten, 23) << type;
    EXPECT_EQ(s.Outcome, TImportOutcome::Complete) << type << s.Message;
    EXPECT_EQ(Data("STATION_ID = 'ST1'"),
              (std::vector<std::string>{std::string("ST1|STAGE|2024-03-07 14:00:00.000|") + (type == 4 ? "C" : "T") +
                                        "|1|3"}))
        << type;
  }
}

TEST_P(ImportTest, LastUpdatesMoveForwardOnly) {
  for (int type : {4, 5}) {
    Exec("DELETE FROM KV_SITES");
    AddSite("ST1", At(2030, 1, 1, 0, 0));
    AddSite("ST2", At(2020, 1, 1, 0, 0));
    AddSite("ST3");
    const std::string path = Write("lu.log",
                                   "03/07/2024 14:00:00,ST1.STAGE,1\n"
                                   "03/07/2024 15:00:00,ST2.STAGE,1\n"
                                   "03/07/2024 14:30:00,ST2.STAGE,1\n"
                                   "03/07/2024 13:00:00,ST3.STAGE,1\n"
                                   "03/07/2024 13:00:00,ST4.STAGE,1\n");
    EXPECT_EQ(ImportLog(path, type).Outcome, TImportOutcome::Complete);
    EXPECT_EQ(LastUpdate("ST1"), "2030-01-01 00:00:00.000") << type;
    EXPECT_EQ(LastUpdate("ST2"), "2024-03-07 15:00:00.000") << type;
    EXPECT_EQ(LastUpdate("ST3"), "2024-03-07 13:00:00.000") << type;
    EXPECT_EQ(LastUpdate("ST4"), "no row") << type;
    // an older file later changes none of them
    ImportLog(Write("older.log", "03/01/2024 00:00:00,ST2.STAGE,1\n03/01/2024 00:00:00,ST3.STAGE,1\n"), type);
    EXPECT_EQ(LastUpdate("ST2"), "2024-03-07 15:00:00.000") << type;
    EXPECT_EQ(LastUpdate("ST3"), "2024-03-07 13:00:00.000") << type;
  }
}

TEST_P(ImportTest, SkipLastUpdateLeavesTheStationsAlone) {
  TImportOptions o = Options(kImportFormatLog, Quarters("skip.log", 1500));
  o.SkipLastUpdate = true;
  EXPECT_EQ(Import(o).ValuesWritten, 1500);
  EXPECT_EQ(LastUpdate("ST1"), "NULL");
  EXPECT_EQ(Count(), 1500);
}

TEST_P(ImportTest, BatchesAndTheirLastUpdatesOverManyValues) {
  const int batch = TValueWriter::kBatchSize;
  const std::string path = Quarters("many.log", batch * 2 + batch / 2);
  std::vector<std::int64_t> written;
  TImportCallbacks callbacks;
  callbacks.Progress = [&](const TImportProgress& p) { written.push_back(p.ValuesWritten); };
  const TImportSummary s = Import(Options(kImportFormatLog, path), 4, callbacks);
  EXPECT_EQ(s.ValuesWritten, batch * 2 + batch / 2);
  EXPECT_EQ(Count(), batch * 2 + batch / 2);
  EXPECT_EQ(LastUpdate("ST1"), Stored(Quarter(batch * 2 + batch / 2)));
  // values count as written when their batch is committed
  ASSERT_FALSE(written.empty());
  for (std::int64_t w : written) EXPECT_EQ(w % batch == 0 || w == batch * 2 + batch / 2, true) << w;
  EXPECT_EQ(written.back(), batch * 2 + batch / 2);
  // the same file again: the same rows, no twins
  EXPECT_EQ(Import(Options(kImportFormatLog, path)).ValuesWritten, batch * 2 + batch / 2);
  EXPECT_EQ(Count(), batch * 2 + batch / 2);
}

TEST_P(ImportTest, CancelAfterAbout1500Values) {
  const std::string path = Quarters("cancel.log", 3000);
  int asked = 0;
  TImportCallbacks callbacks;
  callbacks.Cancelled = [&asked] { return ++asked > 1500; };
  const TImportSummary s = Import(Options(kImportFormatLog, path), 4, callbacks);
  EXPECT_TRUE(s.Cancelled);
  EXPECT_EQ(s.Outcome, TImportOutcome::Cancelled);
  EXPECT_EQ(s.Message, "Import cancelled.");
  // the values read before the cancel are written, with their last update
  EXPECT_GE(s.ValuesWritten, 1490);
  EXPECT_LE(s.ValuesWritten, 1500);
  EXPECT_EQ(Count(), s.ValuesWritten);
  EXPECT_EQ(LastUpdate("ST1"), Stored(Quarter(static_cast<int>(s.ValuesWritten))));
  EXPECT_FALSE(engine_.Running());
  // running it again completes it
  EXPECT_EQ(Import(Options(kImportFormatLog, path)).Outcome, TImportOutcome::Complete);
  EXPECT_EQ(Count(), 3000);
  EXPECT_EQ(LastUpdate("ST1"), Stored(Quarter(3000)));
}

TEST_P(ImportTest, RequestCancelFromTheProgressCallback) {
  const std::string path = Quarters("cancel2.log", 3000);
  TImportCallbacks callbacks;
  bool nestedRefused = false;
  callbacks.Progress = [&](const TImportProgress& p) {
    EXPECT_TRUE(engine_.Running());
    if (p.Position > 0 && !nestedRefused) {
      nestedRefused = engine_.Run(Options(kImportFormatLog, path), Db(), 4).Outcome == TImportOutcome::Refused;
      engine_.RequestCancel();
    }
  };
  const TImportSummary s = Import(Options(kImportFormatLog, path), 4, callbacks);
  EXPECT_TRUE(nestedRefused);
  EXPECT_EQ(s.Outcome, TImportOutcome::Cancelled);
  EXPECT_EQ(s.ValuesWritten, 100);
  EXPECT_EQ(Count(), 100);
}

TEST_P(ImportTest, FailedValuesGetALineEachAndMoveNoLastUpdate) {
  RefuseLargeValues();
  // ST1: three batches and a half, three values too large (in the first
  // batch, the third, and the newest in the last); ST2: one value, too
  // large. Batches before and after a refused one go in whole.
  const int batch = TValueWriter::kBatchSize;
  const int n = batch * 3 + batch / 2;
  const std::vector<int> large = {10, batch * 2 + 100, n - 1};
  const std::string path = Quarters("refused.log", n, [&](int i) {
    if (i == n) return LogTime(Quarter(1)) + ",ST2.STAGE,5000\n";
    const bool refused = std::find(large.begin(), large.end(), i) != large.end();
    return LogTime(Quarter(i)) + ",ST1.STAGE," + (refused ? "5000" : std::to_string(i % 900)) + "\n";
  });
  const TImportSummary s = ImportLog(path);
  EXPECT_EQ(s.ValuesWritten, n - 4);
  EXPECT_EQ(s.ValuesFailed, 4);
  EXPECT_EQ(s.Outcome, TImportOutcome::Problems);
  EXPECT_NE(s.Message.find(std::to_string(n - 4) + " values written, 0 lines refused, 4 values failed"),
            std::string::npos)
      << s.Message;
  EXPECT_EQ(Count(), n - 4);
  EXPECT_EQ(Count("ED_VALUE >= 1000"), 0);
  EXPECT_EQ(LastUpdate("ST1"), Stored(Quarter(n - 2)));
  EXPECT_EQ(LastUpdate("ST2"), "NULL");
  const auto log = LogLines();
  ASSERT_EQ(log.size(), 4u) << log[0];
  for (int i : large) EXPECT_TRUE(Contains(log, " - ST1.STAGE @ " + LogTime(Quarter(i)))) << i;
  EXPECT_TRUE(Contains(log, " - ST2.STAGE @ " + LogTime(Quarter(1))));
  // type 4 writes its three blanks after the time
  EXPECT_EQ(log[0].substr(19, 3), "   ");
  // the database's own words, not the driver's
  EXPECT_TRUE(Contains(log, IsPostgres() ? "kvq_test_limit" : "value too large")) << log[0];
  EXPECT_FALSE(Contains(log, "QPSQL") || Contains(log, "Unable to")) << log[0];
}

TEST_P(ImportTest, ASessionKilledMidBatchStopsTheRunWithWhatWasCommitted) {
  if (!IsPostgres()) GTEST_SKIP() << "a server session to kill";
  // the second batch sleeps on one of its values while the server's
  // administrator ends the session: on COPY (type 4) and the pipeline of
  // the procedure (type 5)
  const int batch = TValueWriter::kBatchSize;
  Exec("CREATE FUNCTION KVQ_SLOW() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.ED_VALUE = " +
       std::to_string(batch + 42) + " THEN PERFORM pg_sleep(20); END IF; RETURN NEW; END $$");
  const std::string path = Quarters("killed.log", batch * 2 + batch / 2);
  // the sleep in the statement, and in the commit (a deferred trigger): the
  // session ends while the pipeline's COMMIT runs
  struct Case {
    int type;
    bool atCommit;
  };
  for (const Case c : {Case{4, false}, Case{5, false}, Case{4, true}, Case{5, true}}) {
    const int type = c.type;
    SCOPED_TRACE(std::string(c.atCommit ? "at the commit, type " : "in the statement, type ") + std::to_string(type));
    Exec("DROP TRIGGER IF EXISTS KVQ_SLOW ON KV_DATA1");
    Exec(c.atCommit ? "CREATE CONSTRAINT TRIGGER KVQ_SLOW AFTER INSERT OR UPDATE ON KV_DATA1 DEFERRABLE INITIALLY "
                      "DEFERRED FOR EACH ROW EXECUTE FUNCTION KVQ_SLOW()"
                    : "CREATE TRIGGER KVQ_SLOW BEFORE INSERT OR UPDATE ON KV_DATA1 FOR EACH ROW EXECUTE FUNCTION "
                      "KVQ_SLOW()");
    Exec("DELETE FROM KV_DATA1");
    std::filesystem::remove(logPath_);
    TImportSummary s;
    {
      test::TBackendKiller killer;
      s = ImportLog(path, type);
      ASSERT_TRUE(killer.Join()) << type;
    }
    EXPECT_EQ(s.ValuesWritten, batch) << type;
    // what was read and not written is counted as failed, the rest of the
    // file as not read
    EXPECT_EQ(s.ValuesFailed + s.LinesNotRead, batch + batch / 2) << type;
    EXPECT_GE(s.ValuesFailed, batch) << type;
    EXPECT_FALSE(s.StopReason.empty()) << type;
    const auto log = LogLines();
    ASSERT_EQ(log.size(), 1u) << type << (log.empty() ? "" : log[0]);
    EXPECT_NE(log[0].find("the import stopped; " + std::to_string(s.ValuesFailed) + " values of its last batch"),
              std::string::npos)
        << log[0];
    DBConnection().Disconnect();
    ASSERT_TRUE(DBConnection().Connect());
    EXPECT_EQ(Count(), batch) << type;
  }
}

TEST_P(ImportTest, AnUpdateThatChangesNoRowIsAFailure) {
  if (IsPostgres()) {
    Exec("CREATE FUNCTION KVQ_DROP() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
         "IF NEW.ED_VALUE = 777 THEN RETURN NULL; END IF; RETURN NEW; END $$");
    Exec("CREATE TRIGGER KVQ_DROP BEFORE INSERT OR UPDATE ON KV_DATA1 FOR EACH ROW EXECUTE FUNCTION KVQ_DROP()");
  } else {
    Exec("CREATE TRIGGER KVQ_DROP BEFORE INSERT ON KV_DATA1 WHEN NEW.ED_VALUE = 777 BEGIN SELECT RAISE(IGNORE); END");
  }
  const TImportSummary s = ImportLog(Write("drop.log",
                                           "03/07/2024 14:00:00,ST1.STAGE,1\n"
                                           "03/07/2024 14:15:00,ST2.STAGE,777\n"
                                           "03/07/2024 14:30:00,ST1.STAGE,2\n"));
  EXPECT_EQ(s.ValuesWritten, 2);
  EXPECT_EQ(s.ValuesFailed, 1);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(LastUpdate("ST2"), "NULL");
  EXPECT_EQ(LastUpdate("ST1"), "2024-03-07 14:30:00.000");
  const auto log = LogLines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("changed no row. - ST2.STAGE @ 03/07/2024 14:15:00"), std::string::npos) << log[0];
}

TEST_P(ImportTest, GmtToLocalStoresUtcAsTheCacheDoes) {
  TImportOptions o = Options(kImportFormatLog, Write("gmt.log", "03/07/2024 14:00:00,ST1.STAGE,1\n"));
  o.UseGMT = true;
  EXPECT_EQ(Import(o).ValuesWritten, 1);
  const std::string stored = Text(At(2024, 3, 7, 14, 0) + TDBViewDataCache::GmtOffset());
  EXPECT_EQ(Rows("SELECT TIME_TAG FROM KV_DATA1"), (std::vector<std::string>{stored}));
  EXPECT_EQ(LastUpdate("ST1"), stored);
}

TEST_P(ImportTest, DataFileAcrossTwoRawRepliesWithMissingValues) {
  // 12 bytes a record: a reply holds 341 records, 500 need two
  const std::string path = MakeDat("RIVER", {"ST1.STAGE", "ST1.FLOW", "ST2.RAIN"}, "00:00:00", false, 500,
                                   [](int r, int s) {
                                     if (r == 5 && s == 1) return kMissingValueBits;
                                     if (r == 7 && s == 0) return 0x7FC00000u;  // another not-a-number
                                     if (r == 400 && s == 2) return Bits(INFINITY);
                                     return Bits(static_cast<float>(r) + 0.1f * static_cast<float>(s + 1));
                                   });
  const TImportSummary s = Import(Options(kImportFormatDat, path));
  EXPECT_EQ(s.Outcome, TImportOutcome::Complete) << s.Message;
  EXPECT_EQ(s.ValuesWritten, 1497);
  EXPECT_EQ(Count(), 1497);
  const TimeTag first = EncodeTimeTag(2024, 3, 7, 0, 0, 0);
  EXPECT_EQ(Rows("SELECT MIN(TIME_TAG), MAX(TIME_TAG) FROM KV_DATA1"),
            (std::vector<std::string>{Stored(first) + "|" + Stored(first + 499 * 900)}));
  // the record in the second reply, at its own time; a float as its shortest text
  EXPECT_EQ(Data("SENSORNAME = 'FLOW' AND ORIG_VALUE > 399.5 AND ORIG_VALUE < 400.5"),
            (std::vector<std::string>{"ST1|FLOW|" + Stored(first + 400 * 900) + "| |400.2|400.2"}));
  EXPECT_EQ(Count("SENSORNAME = 'FLOW' AND ORIG_VALUE > 4.5 AND ORIG_VALUE < 5.5"), 0);
  EXPECT_EQ(Count("SENSORNAME = 'STAGE' AND ORIG_VALUE > 6.5 AND ORIG_VALUE < 7.5"), 0);
  EXPECT_EQ(LastUpdate("ST1"), Stored(first + 499 * 900));
  EXPECT_EQ(LastUpdate("ST2"), Stored(first + 499 * 900));
}

TEST_P(ImportTest, DataFileWithOffsetAndEndOfInterval) {
  const std::string path = MakeDat("SHIFTED", {"ST1.STAGE"}, "00:05:00", true, 400,
                                   [](int r, int) { return Bits(static_cast<float>(r)); });
  const TImportSummary s = Import(Options(kImportFormatDat, path));
  EXPECT_EQ(s.ValuesWritten, 400);
  // the first record holds 00:05 to 00:20 and carries the end of its interval
  const TimeTag first = EncodeTimeTag(2024, 3, 7, 0, 20, 0);
  EXPECT_EQ(Rows("SELECT MIN(TIME_TAG), MAX(TIME_TAG), COUNT(*) FROM KV_DATA1"),
            (std::vector<std::string>{Stored(first) + "|" + Stored(first + 399 * 900) + "|400"}));
  EXPECT_EQ(Data("ORIG_VALUE = 0"), (std::vector<std::string>{"ST1|STAGE|" + Stored(first) + "| |0|0"}));
}

TEST_P(ImportTest, UnreadableFilesAreProblems) {
  const std::string garbage = Write("GARBAGE.DAT", "not a data file");
  TImportSummary s = Import(Options(kImportFormatDat, garbage));
  EXPECT_EQ(s.FilesFailed, 1);
  EXPECT_EQ(s.Outcome, TImportOutcome::Problems);
  EXPECT_NE(s.Message.find("1 file unreadable"), std::string::npos) << s.Message;
  s = Import(Options(kImportFormatLog, Path("missing.log")));
  EXPECT_EQ(s.FilesFailed, 1);
  EXPECT_EQ(LogLines().size(), 2u);
}

TEST_P(ImportTest, DirectoryModeAsksThenTakesRegularFilesByName) {
  Write("dir/b.LOG", "03/07/2024 14:00:00,ST1.B,1\n");
  Write("dir/A.log", "03/07/2024 14:00:00,ST1.A,1\n");
  Write("dir/c.Log", "03/07/2024 14:00:00,ST1.C,1\n");
  Write("dir/e.txt", "03/07/2024 14:00:00,ST1.E,1\n");
  Write("dir/sub/d.log", "03/07/2024 14:00:00,ST1.D,1\n");
  ASSERT_TRUE(QDir(dir_.path()).mkpath("dir/f.log"));  // a folder with the extension
  TImportOptions o = Options(kImportFormatLog, Path("dir"));
  o.Directory = true;
  std::vector<std::string> questions, files;
  bool answer = false;
  TImportCallbacks callbacks;
  callbacks.Confirm = [&](const std::string& q) {
    questions.push_back(q);
    return answer;
  };
  callbacks.Progress = [&](const TImportProgress& p) {
    if (files.empty() || files.back() != p.FileName) files.push_back(p.FileName);
  };
  TImportSummary s = Import(o, 4, callbacks);
  EXPECT_EQ(s.Outcome, TImportOutcome::Declined);
  EXPECT_TRUE(s.Message.empty());
  EXPECT_EQ(Count(), 0);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Import all data in the directory may take hours to complete.  Continue?");
  answer = true;
  s = Import(o, 4, callbacks);
  EXPECT_EQ(s.Outcome, TImportOutcome::Complete) << s.Message;
  EXPECT_EQ(files, (std::vector<std::string>{Path("dir/A.log"), Path("dir/b.LOG"), Path("dir/c.Log")}));
  EXPECT_EQ(Rows("SELECT SENSORNAME FROM KV_DATA1 ORDER BY SENSORNAME"), (std::vector<std::string>{"A", "B", "C"}));
  // data files in any letter case too
  std::filesystem::rename(
      MakeDat("dir/river", {"ST2.STAGE"}, "00:00:00", false, 3, [](int r, int) { return Bits(static_cast<float>(r)); }),
      Path("dir/river.dat"));
  o.Format = kImportFormatDat;
  EXPECT_EQ(Import(o, 4, callbacks).ValuesWritten, 3);
  // a folder without files of the format
  o.Path = Path("dir/sub");
  s = Import(o, 4, callbacks);
  EXPECT_EQ(s.Outcome, TImportOutcome::Refused);
  EXPECT_NE(s.Message.find("There are no DAT files"), std::string::npos) << s.Message;
}

TEST_P(ImportTest, RefusedRunsAndXml) {
  const std::string path = Write("x.log", "03/07/2024 14:00:00,ST1.STAGE,1\n");
  TImportOptions none = Options(kImportFormatNone, path);
  EXPECT_EQ(Import(none).Outcome, TImportOutcome::Refused);
  TImportOptions noFile = Options(kImportFormatLog, "  ");
  EXPECT_EQ(Import(noFile).Outcome, TImportOutcome::Refused);
  EXPECT_EQ(Import(Options(kImportFormatLog, path), 1).Outcome, TImportOutcome::Refused);
  const TImportSummary xml = Import(Options(kImportFormatXml, Write("x.xml", "<KV_DATA/>")));
  EXPECT_EQ(xml.Outcome, TImportOutcome::NotImplemented);
  EXPECT_EQ(xml.Message, "Not implemented yet.");
  EXPECT_EQ(Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Db, ImportTest, ::testing::Values("SQLite", "PostgreSQL"), test::BackendName);

}  // namespace
}  // namespace kvq
