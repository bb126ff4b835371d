// Filters of database sources: the check of the filter text, the filter
// file and panel text, the filtered tree statement on SQLite and PostgreSQL
// against the database's own answer, hostile filters, and the main window's
// filter wiring.
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <set>

#include "DbFixture.h"
#include "MainWindowSupport.h"
#include "app/EntryLoader.h"
#include "app/DialogRunner.h"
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

TEST(Filters, OneConditionOrARefusal) {
  const char* const accepted[] = {
      "KV_SITES.BASIN = 'Upper' AND\nKV_SITES.REPORTING_INTERVAL > 1",
      "KV_SITES.CITY = 'O''Brien'",
      "KV_SITES.CITY = 'a;b' OR \"weird;name\" = 1",
      "KV_SITES.BASIN = 'Upper' -- the upper basin; no other",
      "KV_SITES.BASIN = 'Upper' /* a; b */",
      "KV_SITES.CITY LIKE 'C:\\%'",
      "/* note */ KV_SITES.PRIMARY_CHANNEL > 1",
      "KV_SITES.STATION_ID = '$1$'",
  };
  for (const char* text : accepted) EXPECT_EQ(FilterRefusal(text), "") << text;
  const struct {
    const char* text;
    const char* reason;
  } refused[] = {
      {";DELETE FROM KV_DATA1", "\";\" outside quoted text"},
      {"1=1; DROP TABLE KV_SITES", "\";\" outside quoted text"},
      {"1=1 -- x\n; DELETE FROM KV_DATA1", "\";\" outside quoted text"},
      {"1=1 -- '\n; DELETE FROM KV_DATA1 --'", "\";\" outside quoted text"},
      {"1=1 /* ' */ ; DELETE FROM KV_DATA1 --'", "\";\" outside quoted text"},
      {"KV_SITES.CITY = E'\\''; DELETE FROM KV_DATA1; --'", "backslash before a quote"},
      {"KV_SITES.CITY = '\\'; DELETE FROM KV_DATA1; --'", "backslash before a quote"},
      {"KV_SITES.CITY = $$'$$; DELETE FROM KV_DATA1; --'", "Dollar-quoted"},
      {"KV_SITES.CITY = $q$'$q$; DELETE FROM KV_DATA1; --'", "Dollar-quoted"},
      {"`'`; DELETE FROM KV_DATA1; --'", "quoted with \"`\""},
      {"[']; DELETE FROM KV_DATA1; --'", "quoted with \"[\""},
      {"1=1 /* /* */ ' */ ; DELETE FROM KV_DATA1 --'", "Nested comments"},
      {"KV_SITES.CITY = 'open", "not closed"},
      {"\"open = 1", "not closed"},
      {"1=1 /* open", "not closed"},
  };
  for (const auto& c : refused) {
    const std::string reason = FilterRefusal(c.text);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << " -> " << reason;
  }
  EXPECT_EQ(FilterClause(" \n"), "");
  EXPECT_EQ(FilterClause("A = 1 OR B = 2 -- x"), " AND (A = 1 OR B = 2 -- x\n)");
}

TEST(Filters, FileAndPanelText) {
  QTemporaryDir dir;
  const std::string file = WriteFile(dir, "upper.flt", "KV_SITES.BASIN  =  'Upper' AND \r\nKV_SITES.REPORTING_INTERVAL  >  1\n");
  std::vector<std::string> lines;
  std::string error;
  ASSERT_TRUE(ReadFilterLines(file, lines, &error)) << error;
  EXPECT_EQ(lines, (std::vector<std::string>{"KV_SITES.BASIN  =  'Upper' AND ", "KV_SITES.REPORTING_INTERVAL  >  1"}));

  TFilterStep step = PrepareFilter(true, file);
  EXPECT_TRUE(step.Shown);
  EXPECT_EQ(step.Condition, "KV_SITES.BASIN  =  'Upper' AND \nKV_SITES.REPORTING_INTERVAL  >  1");
  EXPECT_EQ(step.PanelText, "Filter File: " + file + "\n\nFilter:\n" + step.Condition);

  // not applied, or no file: no filter and the panel is left as it is
  for (const auto& [enabled, name] : {std::pair{false, file}, std::pair{true, std::string("  ")}}) {
    step = PrepareFilter(enabled, name);
    EXPECT_FALSE(step.Shown);
    EXPECT_EQ(step.Condition, "");
  }

  // never silently unfiltered: the panel says why
  const struct {
    std::string file;
    const char* warning;
  } failing[] = {
      {dir.filePath("missing.flt").toStdString(), "cannot be read"},
      {dir.path().toStdString(), "cannot be read"},  // a folder
      {WriteFile(dir, "empty.flt", "\n  \n"), "holds no condition"},
      {WriteFile(dir, "hostile.flt", "KV_SITES.BASIN = 'Upper'\n; DELETE FROM KV_DATA1"), "\";\" outside quoted text"},
  };
  for (const auto& c : failing) {
    step = PrepareFilter(true, c.file);
    EXPECT_TRUE(step.Shown) << c.file;
    EXPECT_EQ(step.Condition, "") << c.file;
    EXPECT_EQ(step.PanelText.rfind("Filter File: " + c.file + "\n\nFilter:", 0), 0u) << step.PanelText;
    EXPECT_NE(step.PanelText.find("Warning: "), std::string::npos) << step.PanelText;
    EXPECT_NE(step.PanelText.find(c.warning), std::string::npos) << step.PanelText;
    EXPECT_NE(step.PanelText.find("The tree is not filtered."), std::string::npos) << step.PanelText;
  }
}

// A small station database: two basins, a disabled station, a disabled
// sensor, a city with a quote in its name, and data rows to lose.
class FilterDb : public kvq::test::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    const struct {
      const char *id, *enabled, *basin, *city;
      double interval;
    } sites[] = {
        {"U1", "Y", "Upper", "Alder", 2}, {"U2", "Y", "Upper", "Birch", 1},  {"U3", "N", "Upper", "Cedar", 5},
        {"L1", "Y", "Lower", "Alder", 5}, {"L2", "Y", "Lower", "O'Brien", 3},
    };
    for (const auto& s : sites)
      Exec("INSERT INTO KV_SITES (STATION_ID, ENABLED, BASIN, CITY, REPORTING_INTERVAL) VALUES (?, ?, ?, ?, ?)",
           {s.id, s.enabled, s.basin, s.city, s.interval});
    const struct {
      const char *station, *sensor, *enabled;
    } sensors[] = {{"U1", "STAGE", "Y"}, {"U1", "RAIN", "N"},  {"U1", "FLOW", "Y"}, {"U2", "STAGE", "Y"},
                   {"U3", "STAGE", "Y"}, {"L1", "STAGE", "Y"}, {"L2", "RAIN", "Y"}};
    for (const auto& s : sensors)
      Exec("INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES (?, ?, ?)",
           {s.station, s.sensor, s.enabled});
    for (int i = 0; i < 3; ++i) AddData("U1", "STAGE", At(2009, 3, 7, i, 0), 1.5 + i);
  }

  std::vector<std::string> Tree(const std::string& filter, bool showDisabled = false) {
    TStationSensorCache entries;
    std::string error;
    EXPECT_TRUE(LoadDatabaseEntries(false, showDisabled, filter, entries, &error)) << filter << ": " << error;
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
  std::vector<std::string> Counts() {
    std::vector<std::string> counts;
    for (const char* table : {"KV_DATA1", "KV_SITES", "KV_SITESENSORS"})
      counts.push_back(Rows(std::string("SELECT COUNT(*) FROM ") + table).at(0));
    return counts;
  }
};

TEST_P(FilterDb, TreeRowsAreTheDatabasesOwn) {
  const struct {
    std::string filter, direct;
    std::vector<std::string> expected;
  } cases[] = {
      {"KV_SITES.BASIN  =  'Upper' AND \nKV_SITES.REPORTING_INTERVAL  >  1",
       "KV_SITES.BASIN = 'Upper' AND KV_SITES.REPORTING_INTERVAL > 1", {"U1|FLOW", "U1|STAGE"}},
      {"KV_SITES.CITY  =  'O''Brien'", "KV_SITES.CITY = 'O''Brien'", {"L2|RAIN"}},
      {"KV_SITES.BASIN = 'Lower' -- the lower basin", "KV_SITES.BASIN = 'Lower'", {"L1|STAGE", "L2|RAIN"}},
      // an OR stays inside its parentheses: no disabled rows, no station
      // paired with another station's sensors
      {"KV_SITES.BASIN = 'Nowhere' OR 1 = 1", "1 = 1",
       {"L1|STAGE", "L2|RAIN", "U1|FLOW", "U1|STAGE", "U2|STAGE"}},
      {"KV_SITES.CITY = 'Alder' OR KV_SITESENSORS.SENSORNAME = 'RAIN'",
       "(KV_SITES.CITY = 'Alder' OR KV_SITESENSORS.SENSORNAME = 'RAIN')", {"L1|STAGE", "L2|RAIN", "U1|FLOW", "U1|STAGE"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tree(c.filter), c.expected) << c.filter;
    EXPECT_EQ(Direct(c.direct), c.expected) << c.direct;
  }
  // with the disabled rows shown, an OR still keeps every sensor with its station
  const std::vector<std::string> all = Tree("KV_SITES.BASIN = 'Nowhere' OR 1 = 1", true);
  EXPECT_EQ(all.size(), 7u);
  EXPECT_EQ(all, Tree("", true));
}

TEST_P(FilterDb, HostileFiltersChangeNothing) {
  const std::vector<std::string> before = Counts();
  ASSERT_EQ(before, (std::vector<std::string>{"3", "5", "7"}));
  const char* const hostile[] = {
      ";DELETE FROM KV_DATA1",
      "1=1; DROP TABLE KV_SITES",
      "1=1 -- x\n; DELETE FROM KV_DATA1",
      "KV_SITES.CITY = E'\\''; DELETE FROM KV_DATA1; --'",
      "KV_SITES.CITY = $$'$$; DELETE FROM KV_DATA1; --'",
      "KV_SITES.BASIN = 'Upper'\n; DELETE FROM KV_DATA1",
  };
  for (const char* filter : hostile) {
    TStationSensorCache entries;
    std::string error;
    EXPECT_FALSE(LoadDatabaseEntries(false, false, filter, entries, &error)) << filter;
    EXPECT_EQ(error, FilterRefusal(filter)) << filter;
    EXPECT_FALSE(error.empty()) << filter;
    EXPECT_EQ(Counts(), before) << filter;
  }
}

// The guard under the check: statements that would write, also a second
// statement behind a first, fail and change nothing; the connection can
// write again afterwards.
TEST_P(FilterDb, ReadOnlyGuardHoldsAndIsTakenDown) {
  const std::vector<std::string> before = Counts();
  for (const char* sql : {"DELETE FROM KV_DATA1", "SELECT 1; DELETE FROM KV_DATA1",
                          "SELECT COUNT(*) FROM KV_SITES; DROP TABLE KV_SITES", "UPDATE KV_SITES SET BASIN = 'X'"}) {
    std::string error;
    int rows = 0;
    RunReadOnly(Db(), sql, [&](const QSqlQuery&) { ++rows; }, &error);
    EXPECT_EQ(Counts(), before) << sql;
  }
  int rows = 0;
  std::string error;
  ASSERT_TRUE(RunReadOnly(Db(), "SELECT STATION_ID FROM KV_SITES", [&](const QSqlQuery&) { ++rows; }, &error)) << error;
  EXPECT_EQ(rows, 5);
  if (!IsPostgres()) {
    EXPECT_EQ(Rows("PRAGMA query_only"), std::vector<std::string>{"0"});
  }
  Exec("DELETE FROM KV_DATA1");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_DATA1"), std::vector<std::string>{"0"});

  if (IsPostgres()) {
    // a transaction of someone else's is neither rolled back nor run unguarded
    Exec("BEGIN");
    Exec("INSERT INTO KV_SITES (STATION_ID, ENABLED) VALUES ('T1', 'Y')");
    EXPECT_FALSE(RunReadOnly(Db(), "SELECT 1", [](const QSqlQuery&) {}, &error));
    EXPECT_NE(error.find("transaction is open"), std::string::npos) << error;
    Exec("COMMIT");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_SITES"), std::vector<std::string>{"6"});
  } else {
    // an earlier query_only setting is kept
    Exec("PRAGMA query_only = ON");
    EXPECT_TRUE(RunReadOnly(Db(), "SELECT 1", [](const QSqlQuery&) {}, &error)) << error;
    EXPECT_EQ(Rows("PRAGMA query_only"), std::vector<std::string>{"1"});
    Exec("PRAGMA query_only = OFF");
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, FilterDb, ::testing::Values("SQLite", "PostgreSQL"), kvq::test::BackendName);

// The main window with the demo database: applying, removing and applying
// again, and a filter file that cannot be read.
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
  static QWidget* Panel(TfrmQuillonMain& w) { return w.findChild<QWidget*>("pnlFilter"); }
  static QString PanelText(TfrmQuillonMain& w) { return w.findChild<QPlainTextEdit*>("edtFilter")->toPlainText(); }
  static QAction* Apply(TfrmQuillonMain& w) { return w.findChild<QAction*>("actApplyFilter"); }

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
  EXPECT_TRUE(Apply(*w)->isEnabled());
  EXPECT_EQ(Apply(*w)->text(), "&Apply Filter");
  EXPECT_TRUE(Panel(*w)->isHidden());

  Apply(*w)->trigger();
  w->UpdateActions();
  EXPECT_EQ(Basins(*w), std::set<std::string>{"Tarn"});
  EXPECT_LT(w->Entries().Count(), all);
  EXPECT_GT(w->Entries().Count(), 0);
  EXPECT_EQ(Apply(*w)->text(), "&Remove Filter");
  EXPECT_FALSE(Panel(*w)->isHidden());
  EXPECT_EQ(PanelText(*w).toStdString(), "Filter File: " + file + "\n\nFilter:\nKV_SITES.BASIN  =  'Tarn'");

  Apply(*w)->trigger();
  w->UpdateActions();
  EXPECT_EQ(w->Entries().Count(), all);
  EXPECT_TRUE(Panel(*w)->isHidden());
  EXPECT_EQ(Apply(*w)->text(), "&Apply Filter");
  EXPECT_TRUE(sink_.entries.empty());
}

// Select Filter: the editor's saved file becomes the source's filter file,
// not yet applied; a cancelled editor changes nothing.
TEST_F(FilterWindow, SelectFilterTakesTheEditorsSavedFile) {
  auto w = Start("", false);
  QAction* select = w->findChild<QAction*>("actSelectFilter");
  ASSERT_TRUE(select);
  EXPECT_TRUE(select->isEnabled());
  EXPECT_FALSE(Apply(*w)->isEnabled());  // no file yet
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
  EXPECT_TRUE(Apply(*w)->isEnabled());
  Apply(*w)->trigger();
  EXPECT_EQ(Basins(*w), std::set<std::string>{"Tarn"});
}

TEST_F(FilterWindow, FilterThatCannotBeUsedLeavesTheTreeWholeAndSaysSo) {
  auto unfiltered = Start(Path("none.flt"), false);
  const int all = unfiltered->Entries().Count();
  unfiltered.reset();
  const struct {
    std::string file;
    const char* warning;
  } cases[] = {
      {Path("missing.flt"), "cannot be read"},
      {WriteFile(dir_, "hostile.flt", "KV_SITES.BASIN = 'Tarn'\n; DELETE FROM KV_DATA1\n"), "\";\" outside quoted text"},
  };
  for (const auto& c : cases) {
    auto w = Start(c.file, true);
    EXPECT_EQ(w->Entries().Count(), all) << c.file;
    EXPECT_FALSE(Panel(*w)->isHidden()) << c.file;
    EXPECT_EQ(Apply(*w)->text(), "&Remove Filter") << c.file;
    const QString text = PanelText(*w);
    EXPECT_TRUE(text.startsWith(QString::fromStdString("Filter File: " + c.file))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("Warning: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromLatin1(c.warning))) << text.toStdString();
  }
  QSqlQuery q(DBConnection().Database());
  ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM KV_DATA1")) && q.next());
  EXPECT_GT(q.value(0).toInt(), 0);
}

}  // namespace
