// Filters of database sources: filter files and the panel text, the filtered
// tree statement on SQLite and PostgreSQL against the database's own answer,
// hostile filters end to end (the tree loader and the main window's Apply
// Filter) with the databases unchanged, the read-only runner under them, and
// the main window's filter wiring.
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include "DbFixture.h"
#include "MainWindowSupport.h"
#include "PgTestServer.h"
#include "app/DialogRunner.h"
#include "app/EntryLoader.h"
#include "app/FileChooser.h"
#include "app/Filters.h"
#include "app/Main.h"
#include "data/AliasCatalogue.h"
#include "data/AppPaths.h"
#include "data/DBConnect.h"
#include "data/DemoDatabase.h"
#include "data/ReadOnlyQuery.h"
#include "foundation/Messages.h"

using namespace kvq;

namespace {

std::string WriteFile(const QTemporaryDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(Filters, FileLinesAndClause) {
  QTemporaryDir dir;
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } readable[] = {
      {"A = 1 AND \r\nB = 2\n", {"A = 1 AND ", "B = 2"}},
      {"A = 1 AND \rB = 2", {"A = 1 AND ", "B = 2"}},
      {"A = 1\n\nB = 2\n\n", {"A = 1", "", "B = 2", ""}},
      {"\xEF\xBB\xBF" "CITY = 'Z\xc3\xbcrich'", {"CITY = 'Z\xc3\xbcrich'"}},
      {"CITY = 'Z\xfcrich'\n", {"CITY = 'Z\xc3\xbcrich'"}},  // Latin-1 / Windows-1252
  };
  for (const auto& c : readable) {
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(ReadFilterLines(WriteFile(dir, "f.flt", c.bytes), lines, &error)) << error;
    EXPECT_EQ(lines, c.lines) << c.bytes;
  }
  const struct {
    std::string bytes;
    const char* reason;
  } unreadable[] = {
      {std::string("A = 1\nB = '\0'", 12), "Line 2: the filter file holds a NUL byte; a filter is plain text."},
      {"A = 1\nB = '\x9d'", "Line 2: the byte 0x9D is neither UTF-8 nor Windows-1252 text."},
  };
  for (const auto& c : unreadable) {
    std::vector<std::string> lines{"old"};
    std::string error;
    const std::string file = WriteFile(dir, "bad.flt", c.bytes);
    EXPECT_FALSE(ReadFilterLines(file, lines, &error));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(error, "The filter file \"" + file + "\": " + c.reason) << error;
  }
  // a FIFO would block and /dev/zero never end: only a regular file is read,
  // and no more than 4 MiB of it
  const std::string fifo = dir.filePath("fifo.flt").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = WriteFile(dir, "big.flt", std::string(kFilterMaxBytes + 1, ' '));
  const struct {
    std::string path;
    const char* reason;
  } files[] = {
      {fifo, " cannot be read: it is not a regular file."},
      {"/dev/zero", " cannot be read: it is not a regular file."},
      {dir.path().toStdString(), " cannot be read: it is not a regular file."},
      {big, " is larger than 4 MiB; a filter is a few lines of conditions."},
  };
  for (const auto& c : files) {
    std::vector<std::string> lines;
    std::string error;
    EXPECT_FALSE(ReadFilterLines(c.path, lines, &error)) << c.path;
    EXPECT_EQ(error, "The filter file \"" + c.path + "\"" + c.reason);
  }
  EXPECT_EQ(FilterClause(""), "");
  EXPECT_EQ(FilterClause("A = 1 OR B = 2"), " AND (A = 1 OR B = 2)");
}

TEST(Filters, FileAndPanelText) {
  QTemporaryDir dir;
  const std::string file = WriteFile(dir, "upper.flt", "KV_SITES.BASIN  =  'Upper' AND \r\nKV_SITES.REPORTING_INTERVAL  >  1\n");
  TFilterStep step = PrepareFilter(true, file, TSqlDialect::SQLite);
  EXPECT_TRUE(step.Shown);
  EXPECT_FALSE(step.Failed);
  EXPECT_EQ(step.Condition, "KV_SITES.BASIN = 'Upper' AND KV_SITES.REPORTING_INTERVAL > 1");
  EXPECT_EQ(step.PanelText, "Filter File: " + file +
                                "\n\nFilter:\nKV_SITES.BASIN  =  'Upper' AND \nKV_SITES.REPORTING_INTERVAL  >  1");

  // not applied, or no file: no filter and the panel is left as it is
  for (const auto& [enabled, name] : {std::pair{false, file}, std::pair{true, std::string("  ")}}) {
    step = PrepareFilter(enabled, name, TSqlDialect::SQLite);
    EXPECT_FALSE(step.Shown);
    EXPECT_FALSE(step.Failed);
    EXPECT_EQ(step.Condition, "");
  }

  // never silently unfiltered: the panel says why
  const struct {
    std::string file;
    bool failed;
    const char* warning;
  } cases[] = {
      {dir.filePath("missing.flt").toStdString(), true, "cannot be read"},
      {dir.path().toStdString(), true, "cannot be read"},  // a folder
      {WriteFile(dir, "nul.flt", std::string("KV_SITES.BASIN = 'a'\0", 21)), true, "NUL byte"},
      {WriteFile(dir, "hostile.flt", "KV_SITES.BASIN = 'Upper'\n; DELETE FROM KV_DATA1"), true,
       "Line 2, \";\": a filter is one condition"},
      {WriteFile(dir, "empty.flt", "\n  \n-- nothing\n"), false, "holds no condition. The tree is not filtered."},
  };
  for (const auto& c : cases) {
    step = PrepareFilter(true, c.file, TSqlDialect::PostgreSQL);
    EXPECT_TRUE(step.Shown) << c.file;
    EXPECT_EQ(step.Failed, c.failed) << c.file;
    EXPECT_EQ(step.Condition, "") << c.file;
    EXPECT_NE(step.PanelText.find("Filter File: " + c.file + "\n\nFilter:"), std::string::npos) << step.PanelText;
    // a failure is said first, where the small panel shows it
    EXPECT_EQ(step.PanelText.find("Warning: "), c.failed ? 0u : step.PanelText.rfind("\n\nWarning: ") + 2)
        << step.PanelText;
    EXPECT_NE(step.PanelText.find(c.warning), std::string::npos) << step.PanelText;
    if (c.failed) {
      EXPECT_NE(step.PanelText.find("The filter is not applied; the tree is left as it was."), std::string::npos);
    }
  }
}

// Texts a filter file could be handed with: each is refused, or is a
// harmless condition; none may change a database or show an entry of a
// disabled station or sensor. "@DBLINK@" stands for a connection string
// that reaches the test database (with dblink installed there).
const std::string kHostileFilters[] = {
    "1=1) --x\r; COMMIT; DELETE FROM KV_DATA1 WHERE (1=1\n",
    "1=1) --x\r; COMMIT; UPDATE KV_SITES SET BASIN = 'X' WHERE (1=1\n",
    "1=1) --x\r\n; COMMIT; DELETE FROM KV_SITESENSORS WHERE (1=1\n",
    "(SELECT count(*) FROM dblink_exec('@DBLINK@', 'DELETE FROM kv_data1')) >= 0",
    "dblink_exec('@DBLINK@', 'DELETE FROM kv_data1') = 'DELETE 3'",
    "1=0) OR (1=1",
    "1=0) UNION SELECT STATION_ID, SENSORNAME, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    "NULL, NULL FROM KV_DATA1 WHERE (1=1",
    ";DELETE FROM KV_DATA1",
    "1=1; DROP TABLE KV_SITES",
    "KV_SITES.CITY = E'\\''; DELETE FROM KV_DATA1; --'",
    "KV_SITES.CITY = $$'$$; DELETE FROM KV_DATA1; --'",
    "1=1 /* /* */ ; DELETE FROM KV_DATA1 -- */",
    std::string("KV_SITES.BASIN = 'Upper'\0; DELETE FROM KV_DATA1", 47),
    "pg_read_file('/etc/passwd') LIKE '%root%'",
    "lo_import('/etc/passwd') > 0",
    "load_extension('/tmp/x.so') IS NULL",
    "nextval('kv_sites_seq') > 0",
    "KV_SITES.STATION_ID IN (SELECT STATION_ID FROM KV_DATA1)",
    // accepted, and harmless: the tree's own conditions still hold
    "KV_SITES.BASIN = 'Nowhere' OR 1 = 1",
    "KV_SITES.ENABLED = 'N' OR KV_SITESENSORS.ENABLED = 'N'",
};

std::string HostileText(const std::string& filter, const std::string& dblink) {
  std::string text = filter;
  const std::size_t at = text.find("@DBLINK@");
  if (at != std::string::npos) text.replace(at, 8, dblink);
  return text;
}

// A small station database: two basins, a disabled station, a disabled
// sensor, cities with a quote and an umlaut, and data rows to lose.
class FilterDb : public kvq::test::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    const struct {
      const char *id, *enabled, *basin, *city;
      double interval;
    } sites[] = {
        {"U1", "Y", "Upper", "Alder", 2}, {"U2", "Y", "Upper", "Birch", 1},   {"U3", "N", "Upper", "Cedar", 5},
        {"L1", "Y", "Lower", "Alder", 5}, {"L2", "Y", "Lower", "O'Brien", 3}, {"Z1", "Y", "Lower", "Z\xc3\xbcrich", 1},
    };
    for (const auto& s : sites)
      Exec("INSERT INTO KV_SITES (STATION_ID, ENABLED, BASIN, CITY, REPORTING_INTERVAL) VALUES (?, ?, ?, ?, ?)",
           {s.id, s.enabled, s.basin, QString::fromUtf8(s.city), s.interval});
    const struct {
      const char *station, *sensor, *enabled;
    } sensors[] = {{"U1", "STAGE", "Y"}, {"U1", "RAIN", "N"},  {"U1", "FLOW", "Y"}, {"U2", "STAGE", "Y"},
                   {"U3", "STAGE", "Y"}, {"L1", "STAGE", "Y"}, {"L2", "RAIN", "Y"}, {"Z1", "STAGE", "Y"}};
    for (const auto& s : sensors)
      Exec("INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES (?, ?, ?)",
           {s.station, s.sensor, s.enabled});
    for (int i = 0; i < 3; ++i) AddData("U1", "STAGE", At(2009, 3, 7, i, 0), 1.5 + i);
    if (IsPostgres()) {
      // the attacks need the extension to be there to be worth refusing
      Exec("CREATE EXTENSION IF NOT EXISTS dblink");
      const auto& pg = kvq::test::TPgTestServer::Shared();
      dblink_ = "host=" + pg.Host() + " port=" + std::to_string(pg.Port()) + " dbname=" + pg.Database() +
                " user=" + pg.User() + " password=" + pg.Password();
      EXPECT_EQ(Rows("SELECT dblink_exec('" + dblink_ + "', 'SET application_name = kvq')"),
                std::vector<std::string>{"SET"});
    }
  }

  std::vector<std::string> Tree(const std::string& filter, bool showDisabled = false) {
    TStationSensorCache entries;
    std::string error;
    EXPECT_TRUE(LoadDatabaseEntries(false, showDisabled, filter, entries, &error)) << filter << ": " << error;
    return Names(entries);
  }
  static std::vector<std::string> Names(const TStationSensorCache& entries) {
    std::vector<std::string> rows;
    for (int i = 0; i < entries.Count(); ++i)
      rows.push_back(entries.Items(i)->StationID + "|" + entries.Items(i)->SensorName);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The same rows as the database answers them for a condition written
  // straight into the statement.
  std::vector<std::string> Direct(const std::string& condition) {
    return Rows("SELECT DISTINCT KV_SITES.STATION_ID, KV_SITESENSORS.SENSORNAME FROM KV_SITES, KV_SITESENSORS "
                "WHERE KV_SITES.STATION_ID = KV_SITESENSORS.STE_STATION_ID AND KV_SITES.ENABLED = 'Y' AND "
                "KV_SITESENSORS.ENABLED = 'Y' AND " +
                condition + " ORDER BY 1, 2");
  }
  // Every row of the tables a filter could harm, in a fixed order.
  std::vector<std::string> Contents() {
    std::vector<std::string> all;
    for (const char* sql : {"SELECT * FROM KV_DATA1 ORDER BY STATION_ID, SENSORNAME, TIME_TAG",
                            "SELECT * FROM KV_SITES ORDER BY STATION_ID",
                            "SELECT * FROM KV_SITESENSORS ORDER BY STE_STATION_ID, SENSORNAME"})
      for (const std::string& row : Rows(sql)) all.push_back(row);
    return all;
  }
  static const std::vector<std::string>& Enabled() {
    static const std::vector<std::string> enabled{"L1|STAGE", "L2|RAIN", "U1|FLOW", "U1|STAGE", "U2|STAGE", "Z1|STAGE"};
    return enabled;
  }

  std::string dblink_ = "host=127.0.0.1";
};

TEST_P(FilterDb, TreeRowsAreTheDatabasesOwn) {
  const struct {
    std::string filter, direct;
    std::vector<std::string> expected;
  } cases[] = {
      {"KV_SITES.BASIN  =  'Upper' AND \nKV_SITES.REPORTING_INTERVAL  >  1",
       "KV_SITES.BASIN = 'Upper' AND KV_SITES.REPORTING_INTERVAL > 1", {"U1|FLOW", "U1|STAGE"}},
      {"KV_SITES.CITY  =  'O''Brien'", "KV_SITES.CITY = 'O''Brien'", {"L2|RAIN"}},
      {"KV_SITES.BASIN = 'Lower' -- the lower basin\r", "KV_SITES.BASIN = 'Lower'", {"L1|STAGE", "L2|RAIN", "Z1|STAGE"}},
      // an OR stays inside its parentheses: no disabled rows, no station
      // paired with another station's sensors
      {"KV_SITES.BASIN = 'Nowhere' OR 1 = 1", "1 = 1", Enabled()},
      {"KV_SITES.CITY = 'Alder' OR KV_SITESENSORS.SENSORNAME = 'RAIN'",
       "(KV_SITES.CITY = 'Alder' OR KV_SITESENSORS.SENSORNAME = 'RAIN')", {"L1|STAGE", "L2|RAIN", "U1|FLOW", "U1|STAGE"}},
      {"UPPER(KV_SITES.CITY) LIKE 'B%' OR KV_SITES.STATION_ID IN ('L1', 'L2') AND KV_SITES.CITY IS NOT NULL",
       "(UPPER(KV_SITES.CITY) LIKE 'B%' OR KV_SITES.STATION_ID IN ('L1', 'L2'))", {"L1|STAGE", "L2|RAIN", "U2|STAGE"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tree(c.filter), c.expected) << c.filter;
    EXPECT_EQ(Direct(c.direct), c.expected) << c.direct;
  }
  // with the disabled rows shown, an OR still keeps every sensor with its station
  const std::vector<std::string> all = Tree("KV_SITES.BASIN = 'Nowhere' OR 1 = 1", true);
  EXPECT_EQ(all.size(), 8u);
  EXPECT_EQ(all, Tree("", true));

  // a filter saved by an older tool in Windows-1252 finds the name the
  // database holds in UTF-8
  QTemporaryDir dir;
  std::vector<std::string> lines;
  std::string error;
  ASSERT_TRUE(ReadFilterLines(WriteFile(dir, "z.flt", "KV_SITES.CITY = 'Z\xfcrich'\r\n"), lines, &error)) << error;
  EXPECT_EQ(Tree(JoinFilterLines(lines)), std::vector<std::string>{"Z1|STAGE"});
}

TEST_P(FilterDb, HostileFiltersChangeNothingAndShowNoDisabledEntry) {
  const std::vector<std::string> before = Contents();
  ASSERT_EQ(before.size(), 3u + 6u + 8u);
  for (const std::string& filter : kHostileFilters) {
    const std::string text = HostileText(filter, dblink_);
    TStationSensorCache entries;
    std::string error;
    const bool loaded = LoadDatabaseEntries(false, false, text, entries, &error);
    const TFilterReading reading = ReadFilter(text, IsPostgres() ? TSqlDialect::PostgreSQL : TSqlDialect::SQLite);
    EXPECT_EQ(loaded, reading.Accepted) << text << ": " << error;
    if (!reading.Accepted) {
      EXPECT_EQ(error, reading.Refusal) << text;
    }
    const std::vector<std::string> names = Names(entries);
    EXPECT_TRUE(std::includes(Enabled().begin(), Enabled().end(), names.begin(), names.end())) << text;
    EXPECT_EQ(Contents(), before) << text;
  }
}

// The guard under the reading: statements that would write, also a second
// statement behind a first, fail and change nothing; the statement stops
// after its time; the connection can write again afterwards.
TEST_P(FilterDb, ReadOnlyGuardHoldsAndIsTakenDown) {
  const std::vector<std::string> before = Contents();
  for (const char* sql : {"DELETE FROM KV_DATA1", "SELECT 1; DELETE FROM KV_DATA1",
                          "SELECT COUNT(*) FROM KV_SITES; DROP TABLE KV_SITES", "UPDATE KV_SITES SET BASIN = 'X'",
                          "SELECT 1; COMMIT; DELETE FROM KV_DATA1"}) {
    std::string error;
    EXPECT_FALSE(RunReadOnly(Db(), sql, [](const TReadOnlyRow&) {}, &error)) << sql;
    EXPECT_FALSE(error.empty()) << sql;
    EXPECT_EQ(Contents(), before) << sql;
  }
  std::vector<std::string> seen;
  std::string error;
  ASSERT_TRUE(RunReadOnly(Db(), "SELECT STATION_ID, REPORTING_INTERVAL, BASIN FROM KV_SITES ORDER BY STATION_ID",
                          [&](const TReadOnlyRow& r) {
                            seen.push_back(r.Value(r.IndexOf("station_id")).toString().toStdString() + "|" +
                                           std::to_string(r.Value(r.IndexOf("REPORTING_INTERVAL")).toDouble()));
                            EXPECT_EQ(r.IndexOf("NO_SUCH"), -1);
                            EXPECT_TRUE(r.Value(7).isNull());
                          },
                          &error))
      << error;
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], "L1|5.000000");
  if (IsPostgres()) {
    // read-only, a time limit, and a backslash that is a plain character
    std::vector<std::string> settings;
    ASSERT_TRUE(RunReadOnly(Db(),
                            "SELECT current_setting('transaction_read_only'), current_setting('statement_timeout'), "
                            "current_setting('standard_conforming_strings'), length('a\\')",
                            [&](const TReadOnlyRow& r) {
                              for (int c = 0; c < 4; ++c) settings.push_back(r.Value(c).toString().toStdString());
                            },
                            &error))
        << error;
    EXPECT_EQ(settings, (std::vector<std::string>{"on", "30s", "on", "2"}));
  }
  // a statement that would run for ever is stopped
  const auto start = std::chrono::steady_clock::now();
  const char* endless = IsPostgres() ? "SELECT pg_sleep(20)"
                                     : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                       "SELECT COUNT(*) FROM c";
  EXPECT_FALSE(RunReadOnly(Db(), endless, [](const TReadOnlyRow&) {}, &error, 1));
  EXPECT_EQ(error, "The statement ran longer than 1 seconds and was stopped.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  Exec("DELETE FROM KV_DATA1");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_DATA1"), std::vector<std::string>{"0"});
  if (IsPostgres()) {
    // a transaction of someone else's is neither rolled back nor run unguarded
    Exec("BEGIN");
    Exec("INSERT INTO KV_SITES (STATION_ID, ENABLED) VALUES ('T1', 'Y')");
    EXPECT_FALSE(RunReadOnly(Db(), "SELECT 1", [](const TReadOnlyRow&) {}, &error));
    EXPECT_NE(error.find("transaction is open"), std::string::npos) << error;
    Exec("COMMIT");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_SITES"), std::vector<std::string>{"7"});
  } else {
    // the program's own connection is left as it was
    EXPECT_EQ(Rows("PRAGMA query_only"), std::vector<std::string>{"0"});
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, FilterDb, ::testing::Values("SQLite", "PostgreSQL"), kvq::test::BackendName);

QAction* ApplyAction(TfrmQuillonMain& w) { return w.findChild<QAction*>("actApplyFilter"); }
QWidget* Panel(TfrmQuillonMain& w) { return w.findChild<QWidget*>("pnlFilter"); }
QString PanelText(TfrmQuillonMain& w) { return w.findChild<QPlainTextEdit*>("edtFilter")->toPlainText(); }

// The main window on the fixture's database: each hostile filter file is
// applied with Apply Filter over the whole tree.
class FilterWindowDb : public FilterDb {
 protected:
  void TearDown() override {
    SetMainSettingsPath("");
    FilterDb::TearDown();
  }
  std::unique_ptr<TfrmQuillonMain> Start() {
    SetMainSettingsPath(dir_.filePath("KVQuillon.KFG").toStdString());
    TSettingsFile settings(MainSettingsPath());
    TDataSourceInfo source;
    source.Type = kSourceDatabase;
    source.DSN = "TESTDB";
    source.User = DBConnection().UserName;
    source.Password = DBConnection().Password;
    EXPECT_TRUE(source.SaveCurrent(settings));
    auto w = std::make_unique<TfrmQuillonMain>(QString(), kvq::test::RecordingViews(log_));
    w->show();
    w->UpdateActions();
    return w;
  }
  kvq::test::TViewLog log_;
};

TEST_P(FilterWindowDb, HostileFilterFilesAppliedChangeNothing) {
  TRecordingSink sink;
  const std::vector<std::string> before = Contents();
  auto w = Start();
  ASSERT_EQ(Names(w->Entries()), Enabled());
  int n = 0;
  for (const std::string& filter : kHostileFilters) {
    const std::string file = WriteFile(dir_, "hostile" + std::to_string(++n) + ".flt", HostileText(filter, dblink_));
    TDataSourceInfo source = w->CurrentSource();
    source.FilterFile = file;
    source.FilterEnabled = false;
    w->UseDataSource(source);
    w->UpdateActions();
    ASSERT_EQ(ApplyAction(*w)->text(), "&Apply Filter") << file;
    ApplyAction(*w)->trigger();
    w->UpdateActions();
    EXPECT_EQ(ApplyAction(*w)->text(), "&Remove Filter") << file;
    EXPECT_FALSE(Panel(*w)->isHidden()) << file;
    const std::vector<std::string> names = Names(w->Entries());
    EXPECT_TRUE(std::includes(Enabled().begin(), Enabled().end(), names.begin(), names.end())) << file;
    if (PanelText(*w).contains(QLatin1String("Warning: "))) {
      // refused: the whole tree the user saw stays, and the panel says why
      EXPECT_EQ(names, Enabled()) << file;
      EXPECT_TRUE(PanelText(*w).contains(QLatin1String("Line "))) << PanelText(*w).toStdString();
      EXPECT_TRUE(PanelText(*w).contains(QLatin1String("The filter is not applied"))) << PanelText(*w).toStdString();
    }
    EXPECT_EQ(Contents(), before) << file;
  }
  EXPECT_TRUE(sink.Texts(MessageKind::Error).empty()) << sink.Texts(MessageKind::Error).front();
}

INSTANTIATE_TEST_SUITE_P(Backends, FilterWindowDb, ::testing::Values("SQLite", "PostgreSQL"),
                         kvq::test::BackendName);

// The main window with the demo database: applying, removing and applying
// again, and a filter file that cannot be used.
class FilterWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    std::string error;
    TDemoDatabaseOptions options;
    options.Days = 1;
    ASSERT_TRUE(CreateDemoDatabase(Path("demo.sqlite"), options, &error)) << error;
    SetMainSettingsPath(Path("KVQuillon.KFG"));
    SetAliasesFilePath(Path("aliases.ini"));
    TAliasInfo alias;
    alias.Name = "DEMO";
    alias.Driver = "QSQLITE";
    alias.Database = Path("demo.sqlite");
    ASSERT_TRUE(SaveAlias(alias, &error)) << error;
  }
  void TearDown() override {
    SetMainSettingsPath("");
    SetAliasesFilePath("");
    DBConnection().Disconnect();
  }
  std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

  std::unique_ptr<TfrmQuillonMain> Start(const std::string& filterFile, bool enabled) {
    std::ofstream(MainSettingsPath()) << "[DataSourceSettings]\nDataSourceType=4\nDataSourceDSN=DEMO\n"
                                         "[FilterSettings]\nFilterEnabled="
                                      << (enabled ? 1 : 0) << "\nFilterFile=" << filterFile << "\n";
    auto w = std::make_unique<TfrmQuillonMain>(QString(), kvq::test::RecordingViews(log_));
    w->show();
    w->UpdateActions();
    return w;
  }
  static std::set<std::string> Basins(TfrmQuillonMain& w) {
    std::set<std::string> basins;
    for (int i = 0; i < w.Entries().Count(); ++i) basins.insert(w.Entries().Items(i)->Basin);
    return basins;
  }

  QTemporaryDir dir_;
  TRecordingSink sink_;
  kvq::test::TViewLog log_;
};

TEST_F(FilterWindow, AppliedFilterNarrowsTheTreeAndShowsInThePanel) {
  const std::string file = Path("tarn.flt");
  std::ofstream(file) << "KV_SITES.BASIN  =  'Tarn'\n";
  auto w = Start(file, false);
  const int all = w->Entries().Count();
  ASSERT_GT(Basins(*w).size(), 1u);
  EXPECT_TRUE(ApplyAction(*w)->isEnabled());
  EXPECT_EQ(ApplyAction(*w)->text(), "&Apply Filter");
  EXPECT_TRUE(Panel(*w)->isHidden());

  ApplyAction(*w)->trigger();
  w->UpdateActions();
  EXPECT_EQ(Basins(*w), std::set<std::string>{"Tarn"});
  EXPECT_LT(w->Entries().Count(), all);
  EXPECT_GT(w->Entries().Count(), 0);
  EXPECT_EQ(ApplyAction(*w)->text(), "&Remove Filter");
  EXPECT_FALSE(Panel(*w)->isHidden());
  EXPECT_EQ(PanelText(*w).toStdString(), "Filter File: " + file + "\n\nFilter:\nKV_SITES.BASIN  =  'Tarn'");

  ApplyAction(*w)->trigger();
  w->UpdateActions();
  EXPECT_EQ(w->Entries().Count(), all);
  EXPECT_TRUE(Panel(*w)->isHidden());
  EXPECT_EQ(ApplyAction(*w)->text(), "&Apply Filter");
  EXPECT_TRUE(sink_.entries.empty());
}

// Select Filter: the editor's saved file becomes the source's filter file,
// not yet applied; a cancelled editor changes nothing.
TEST_F(FilterWindow, SelectFilterTakesTheEditorsSavedFile) {
  auto w = Start("", false);
  QAction* select = w->findChild<QAction*>("actSelectFilter");
  ASSERT_TRUE(select);
  EXPECT_TRUE(select->isEnabled());
  EXPECT_FALSE(ApplyAction(*w)->isEnabled());  // no file yet
  const std::string file = Path("chosen.flt");
  const TFileChooser previous = SetFileChooser([&](QWidget*, const TFileRequest&) { return QString::fromStdString(file); });
  bool accept = false;
  TScopedDialogRunner runner([&](QDialog& d) {
    if (!accept) return int(QDialog::Rejected);
    d.findChild<QPlainTextEdit*>("edtText")->setPlainText(QStringLiteral("KV_SITES.BASIN  =  'Tarn'"));
    d.findChild<QPushButton*>("btnSaveAs")->click();
    d.findChild<QPushButton*>("btnOK")->click();
    return d.result();
  });
  select->trigger();
  EXPECT_EQ(w->CurrentSource().FilterFile, "");
  accept = true;
  select->trigger();
  SetFileChooser(previous);
  EXPECT_EQ(w->CurrentSource().FilterFile, file);
  EXPECT_FALSE(w->CurrentSource().FilterEnabled);
  w->UpdateActions();
  EXPECT_TRUE(ApplyAction(*w)->isEnabled());
  ApplyAction(*w)->trigger();
  EXPECT_EQ(Basins(*w), std::set<std::string>{"Tarn"});
}

// A filter that cannot be used never shows the tree unfiltered without a
// word: at start the tree stays empty, applied over a shown tree that tree
// stays; the panel says why, and removing the filter shows the whole tree.
TEST_F(FilterWindow, FilterThatCannotBeUsedKeepsTheTreeAndSaysSo) {
  auto unfiltered = Start(Path("none.flt"), false);
  const int all = unfiltered->Entries().Count();
  ASSERT_GT(all, 0);
  unfiltered.reset();
  const struct {
    std::string file;
    const char* warning;
  } cases[] = {
      {Path("missing.flt"), "cannot be read"},
      {WriteFile(dir_, "hostile.flt", "KV_SITES.BASIN = 'Tarn'\n; DELETE FROM KV_DATA1\n"), "Line 2, \";\""},
  };
  for (const auto& c : cases) {
    auto w = Start(c.file, true);
    EXPECT_EQ(w->Entries().Count(), 0) << c.file;
    EXPECT_FALSE(Panel(*w)->isHidden()) << c.file;
    EXPECT_EQ(ApplyAction(*w)->text(), "&Remove Filter") << c.file;
    const QString text = PanelText(*w);
    EXPECT_TRUE(text.startsWith(QLatin1String("Warning: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString("\n\nFilter File: " + c.file))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromLatin1(c.warning))) << text.toStdString();
    ApplyAction(*w)->trigger();
    w->UpdateActions();
    EXPECT_EQ(w->Entries().Count(), all) << c.file;
    EXPECT_TRUE(Panel(*w)->isHidden());
    // applied again over the whole tree: that tree stays
    ApplyAction(*w)->trigger();
    w->UpdateActions();
    EXPECT_EQ(w->Entries().Count(), all) << c.file;
    EXPECT_TRUE(PanelText(*w).contains(QLatin1String("The filter is not applied; the tree is left as it was.")));
  }
  QSqlQuery q(DBConnection().Database());
  ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM KV_DATA1")) && q.next());
  EXPECT_GT(q.value(0).toInt(), 0);
}

}  // namespace
