// The sensor window over the demo station database: what it adds to the
// sensor model, namely the controls that show the model's texts, the scheme
// buttons, the clearing between sensors, read-only fields, the error boxes
// and the hand-over to the print preview.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QProcess>
#include <QTabWidget>
#include <QToolButton>
#include <cstdlib>
#include <functional>
#include <map>

#include "ParmsFixture.h"
#include "app/DialogRunner.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/Messages.h"
#include "params/SensorDatabaseParms.h"
#include "params/ValidEdit.h"
#include "views/print/Preview.h"

namespace kvq {
namespace {

using test::ParmsDb;

// The main window as far as the sensor window asks: the source type.
class TSourceServices : public TQuillonServices {
 public:
  // The services the sensor window should not need do nothing or return a fixed value, and the
  // three that return references abort, so a test stops at once if the window reaches for the data
  // cache, the file server or the group setup.
  void RetrieveData(DateTimeValue, DateTimeValue) override {}
  void RefreshViews() override {}
  bool IsPostProcessed() const override { return false; }
  // The window asks for the source type each time it shows a sensor, so setting sourceType before
  // Show is enough to switch the identifier field of other systems.
  int DataSourceType() const override { return sourceType; }
  bool UseGMTData() const override { return false; }
  DateTimeValue Period(bool) const override { return 0; }
  void SetPeriod(bool, DateTimeValue) override {}
  TDBViewDataCache& DataCache() override { std::abort(); }
  // Keeps only the last status text, so a test reads the message that ShowItem put on the status
  // line.
  void SetStatusPanel2(const QString& text) override { status = text; }
  TFileServer& FileServer() override { std::abort(); }
  const TDataStoreGroupSetup& GroupSettings() const override { std::abort(); }
  // With this default, kSourceDatabase, the SDI label and field are hidden, as the first test
  // expects.
  int sourceType = kSourceDatabase;
  QString status;
};

// Records what the window handed to its sheet printer: each Print overwrites the three fields and
// adds one to calls.
struct TSheet {
  QString templateName;
  std::vector<std::pair<std::string, std::string>> values;
  TPrintTexts texts;
  int calls = 0;
};

class SensorWindowTest : public ParmsDb {
 protected:
  void SetUp() override {
    ParmsDb::SetUp();
    // The recorder replaces the printer for every test, so Print opens no preview; the print test
    // later installs the real preview printer itself.
    window.SetSheetPrinter([this](QWidget*, const QString& name,
                                  const std::vector<std::pair<std::string, std::string>>& values,
                                  const TPrintTexts& texts) {
      sheet.templateName = name;
      sheet.values = values;
      sheet.texts = texts;
      ++sheet.calls;
    });
  }

  // As the main window does on a tree selection: clear, then show.
  void Show(const std::string& station, const std::string& sensor, bool clearFirst = true) {
    TStationSensorItem entry;
    entry.StationID = station;
    entry.SensorName = sensor;
    // With clearFirst false the selection skips Clear, so ShowItem alone must reset whatever the
    // previous sensor left.
    if (clearFirst) window.Clear();
    window.ShowItem(entry);
  }
  template <class T = QWidget>
  T* Find(const char* name) {
    // findChild searches all descendants by object name, so a control is found whatever page or
    // group holds it; on a miss the failure is recorded and null is returned.
    T* w = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString Text(const char* name) {
    // A TValidEdit is read through ShownText, the text it displays; any other line edit is read
    // through text().
    if (auto* v = window.findChild<TValidEdit*>(QString::fromLatin1(name))) return v->ShownText();
    auto* e = Find<QLineEdit>(name);
    return e ? e->text() : QString();
  }
  QString Label() { return window.lblScheme->text(); }
  // Prints first so the recorder holds the current sheet, then scans it by name; "(missing)" comes
  // back when no entry has that name.
  std::string SheetValue(const char* name) {
    window.Print();
    for (const auto& [n, v] : sheet.values)
      if (n == name) return v;
    return "(missing)";
  }

  TSourceServices services;
  // services is declared before window, so it is built first and destroyed last, and the pointer
  // the window keeps stays valid for the window's whole life.
  TfrmSensorDatabaseParms window{&services};
  TSheet sheet;
};

// Every text, check and selection of the model reaches a control of its
// name, whatever the control's page or group.
TEST_P(SensorWindowTest, EveryFieldOfTheModelIsShownOnItsControl) {
  // The sink records messages while it lives; an empty list after the load means no error box was
  // raised.
  TRecordingSink messages;
  Show("KSL010", "STAGE");
  EXPECT_TRUE(messages.entries.empty());
  const TSensorParms& p = window.Parms();
  ASSERT_EQ(p.SensorName, "STAGE");
  // Each model text must land on a control with the same object name, whether a TValidEdit or a
  // plain line edit; a name with no such control is a failure.
  for (const auto& [name, text] : p.Fields.Texts) {
    const QString qname = QString::fromStdString(name);
    if (name == "lblSDI") continue;  // hidden for a plain database
    if (auto* v = window.findChild<TValidEdit*>(qname))
      EXPECT_EQ(v->ShownText().toStdString(), text) << name;
    else if (auto* e = window.findChild<QLineEdit*>(qname))
      EXPECT_EQ(e->text().toStdString(), text) << name;
    else
      ADD_FAILURE() << "no field " << name;
  }
  for (const auto& [name, checked] : p.Fields.Checks) {
    auto* c = window.findChild<QCheckBox*>(QString::fromStdString(name));
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->isChecked(), checked) << name;
  }
  for (const auto& [name, list] : p.Fields.Lists) {
    auto* c = window.findChild<QComboBox*>(QString::fromStdString(name));
    ASSERT_NE(c, nullptr) << name;
    // The combo must hold exactly the model's items and select the model's index, so Selected -1
    // must leave the combo unselected.
    EXPECT_EQ(c->count(), static_cast<int>(list.Items.size())) << name;
    EXPECT_EQ(c->currentIndex(), list.Selected) << name;
  }
  // a few of each kind, read off the controls
  const std::pair<const char*, const char*> shown[] = {
      {"edtSensor", "STAGE"},          {"edtReference1", "1.50"},  {"valedtSensorRoundoff", "00:15:00"},
      {"valedtROCInterval", "00:15:00"}, {"edtNoChangeInterval", "1"}, {"valedtNoChangeInterval", "12:00:00"},
      {"valedtSensorDecodeInterval", "-00:15:00"}, {"edtBlockID", ":STAGE"}, {"edtTextValue", ""},
  };
  for (const auto& [name, text] : shown) EXPECT_EQ(Text(name), QString::fromLatin1(text)) << name;
  EXPECT_EQ(Find<QComboBox>("cbxHighHigh")->currentText(), "ABOVE");
  EXPECT_EQ(Find<QComboBox>("cbxSensorSource")->currentText(), "GOESTimed");
  EXPECT_TRUE(Find<QCheckBox>("chkSensorEnable")->isChecked());
  // Both SDI controls are hidden because the services report kSourceDatabase.
  EXPECT_TRUE(window.lblSDI->isHidden());
  EXPECT_TRUE(Find<QLineEdit>("edtSDI")->isHidden());
}

// The station row holds only its keys and the single decode row only topic, station, sensor and
// sequence, so every other column is null.
TEST_P(SensorWindowTest, NullColumnsShowEmptyFieldsAndZeroTimes) {
  Exec("INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME) VALUES ('X', 'S')");
  Exec("INSERT INTO KV_SITESENSORSDECODE (TOPIC, STATION, SENSOR, SEQNUM) VALUES ('ARGOS', 'X', 'S', 0)");
  Show("X", "S");
  for (const char* name : {"edtRTUTagname", "edtReference1", "edtNoChangeInterval", "edtBlockID"})
    EXPECT_EQ(Text(name), "") << name;
  for (const char* name : {"valedtSensorRoundoff", "valedtROCInterval", "valedtOffset"})
    EXPECT_EQ(Text(name), "00:00:00") << name;
  EXPECT_EQ(Text("valedtSensorDecodeInterval"), "-00:15:00");
  EXPECT_EQ(Text("valedtRoundoff"), "00:15:00");
  // With no stored code these combos select nothing, while the source combo still shows the decode
  // row's topic.
  for (const char* name : {"cbxAlertType", "cbxHighHigh", "cbxRightDigits", "cbxSensorFormat"})
    EXPECT_EQ(Find<QComboBox>(name)->currentIndex(), -1) << name;
  EXPECT_EQ(Find<QComboBox>("cbxSensorSource")->currentText(), "ARGOS");
  EXPECT_FALSE(Find<QCheckBox>("chkSensorEnable")->isChecked());
  EXPECT_TRUE(window.pnlDecodeButtons->isHidden());  // one scheme: no paging
}

// KSL010 STAGE has three decoding schemes, paged by the two buttons; each step gives the expected
// label, block ID and decode interval, for example the second scheme with "@1" and -00:30:00.
TEST_P(SensorWindowTest, SchemeButtonsPageOneToThreeAndBack) {
  TRecordingSink messages;
  Show("KSL010", "STAGE");
  ASSERT_FALSE(window.pnlDecodeButtons->isHidden());
  struct Step {
    QToolButton* button;  // null: the state after loading
    const char* label;
    const char* blockId;
    const char* delta;
    bool previousEnabled, nextEnabled;
  };
  const Step steps[] = {
      {nullptr, "1/3", ":STAGE", "-00:15:00", false, true},
      {window.BitBtnNextDecode, "2/3", "@1", "-00:30:00", true, true},
      {window.BitBtnNextDecode, "3/3", "@2", "-00:45:00", true, false},
      {window.BitBtnPreviousDecode, "2/3", "@1", "-00:30:00", true, true},
      {window.BitBtnPreviousDecode, "1/3", ":STAGE", "-00:15:00", false, true},
  };
  // Source stays GOESTimed on every scheme; Previous is disabled only on 1/3 and Next only on 3/3.
  for (const Step& s : steps) {
    if (s.button) s.button->click();
    EXPECT_EQ(Label(), s.label);
    EXPECT_EQ(Text("edtBlockID"), s.blockId) << s.label;
    EXPECT_EQ(Text("valedtSensorDecodeInterval"), s.delta) << s.label;
    EXPECT_EQ(Find<QComboBox>("cbxSensorSource")->currentText(), "GOESTimed") << s.label;
    EXPECT_EQ(window.BitBtnPreviousDecode->isEnabled(), s.previousEnabled) << s.label;
    EXPECT_EQ(window.BitBtnNextDecode->isEnabled(), s.nextEnabled) << s.label;
  }
  // past either end nothing moves, even when asked directly
  window.BitBtnPreviousDecodeClick();
  EXPECT_EQ(Label(), "1/3");
  for (int i = 0; i < 4; ++i) window.BitBtnNextDecodeClick();
  EXPECT_EQ(Label(), "3/3");
  EXPECT_TRUE(messages.entries.empty());
}

// Another sensor shows nothing of the last one: not the scheme on the
// decoding page, not the buttons, not the enabled text of the sheet.
TEST_P(SensorWindowTest, AnotherSensorClearsEveryControl) {
  // Sensor S has a bare row and no decode rows, so everything it shows should be empty, zero or
  // unselected.
  Exec("INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME) VALUES ('X', 'S')");
  // Runs once with Clear before ShowItem and once without, starting each round from STAGE on its
  // second scheme with ENABLED Y on the sheet.
  for (const bool clearFirst : {true, false}) {
    Show("KSL010", "STAGE");
    window.BitBtnNextDecode->click();
    ASSERT_EQ(Label(), "2/3");
    ASSERT_EQ(SheetValue("ENABLED"), "Y");
    Show("X", "S", clearFirst);
    for (auto* e : window.findChildren<QLineEdit*>()) {
      if (e->objectName().isEmpty()) continue;  // a drop-down list's own field
      if (e->objectName() == "edtSensor") {
        EXPECT_EQ(e->text(), "S");
        continue;
      }
      // Time fields of a null row show 00:00:00, so that counts as cleared as well as an empty
      // text.
      const QString text = qobject_cast<TValidEdit*>(e) ? qobject_cast<TValidEdit*>(e)->ShownText() : e->text();
      EXPECT_TRUE(text.isEmpty() || text == "00:00:00") << e->objectName().toStdString() << ": "
                                                        << text.toStdString();
    }
    for (auto* c : window.findChildren<QCheckBox*>()) EXPECT_FALSE(c->isChecked()) << c->objectName().toStdString();
    // This includes the source combo, since S has no decode row to select a topic.
    for (auto* c : window.findChildren<QComboBox*>())
      EXPECT_EQ(c->currentIndex(), -1) << c->objectName().toStdString();
    EXPECT_EQ(Label(), "");
    EXPECT_TRUE(window.pnlDecodeButtons->isHidden());
    // The sheet follows the new sensor, not the fields last shown: ENABLED becomes N and
    // SENSORNAME S.
    EXPECT_EQ(SheetValue("ENABLED"), "N");
    EXPECT_EQ(SheetValue("SENSORNAME"), "S");
  }
  // a sensor without a row leaves the window as it was
  Show("KSL010", "STAGE", false);
  // NOSUCH has no row, so STAGE, just reloaded on scheme 1/3, stays on screen.
  Show("KSL010", "NOSUCH", false);
  EXPECT_EQ(Text("edtSensor"), "STAGE");
  EXPECT_EQ(Label(), "1/3");
}

// Reload after moving to scheme 2 returns to 1/3 and reads the changed description; the item
// counts of 5 and 3 show the lists were refilled, not appended to.
TEST_P(SensorWindowTest, ReloadShowsTheStoredRowAgainWithoutDoublingItems) {
  Show("KSL010", "STAGE");
  window.BitBtnNextDecode->click();
  Exec("UPDATE KV_SITESENSORS SET DESCRIPTION = 'Stage at the weir' WHERE STE_STATION_ID = 'KSL010' AND "
       "SENSORNAME = 'STAGE'");
  window.actReload->trigger();
  EXPECT_EQ(Text("edtSensorDescription"), "Stage at the weir");
  EXPECT_EQ(Label(), "1/3");
  EXPECT_EQ(Text("edtBlockID"), ":STAGE");
  EXPECT_EQ(Find<QComboBox>("cbxSensorSource")->count(), 5);
  EXPECT_EQ(Find<QComboBox>("cbxHighHigh")->count(), 3);
  // the menu the main window merges: "Se&nsor" with the reload under it
  ASSERT_NE(window.ViewMenu(), nullptr);
  // The view menu holds one entry, the sensor submenu, and the reload action sits inside that
  // submenu.
  const auto items = window.ViewMenu()->actions();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0]->text(), "Se&nsor");
  ASSERT_NE(items[0]->menu(), nullptr);
  EXPECT_TRUE(items[0]->menu()->actions().contains(window.actReload));
  EXPECT_EQ(window.actReload->toolTip(), "Reload data from database");
}

// Nothing here saves a field, so none can be edited; all stay drawn enabled.
TEST_P(SensorWindowTest, FieldsAreReadOnlyButReadable) {
  Show("KSL010", "STAGE");
  for (auto* e : window.findChildren<QLineEdit*>()) {
    if (e->objectName().isEmpty()) continue;
    EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
    // A read-only edit drawn with the window's background colour instead of the usual base colour.
    EXPECT_EQ(e->palette().color(QPalette::Base), e->palette().color(QPalette::Window)) << e->objectName().toStdString();
  }
  window.show();
  QApplication::processEvents();
  QCheckBox* enable = Find<QCheckBox>("chkSensorEnable");
  QComboBox* status = Find<QComboBox>("cbxSensorStatus");
  // The check box and combo stay enabled, so they draw normally, but with no focus and mouse
  // events passed through they cannot be changed by keyboard or mouse.
  for (QWidget* w : std::initializer_list<QWidget*>{enable, status}) {
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
    // the mouse goes through to the group below it
    EXPECT_TRUE(w->testAttribute(Qt::WA_TransparentForMouseEvents)) << w->objectName().toStdString();
  }
  for (int i = 0; i < window.pgSensor->count(); ++i) EXPECT_TRUE(window.pgSensor->widget(i)->isEnabled());
  window.hide();
}

// Each failing statement shows its lead-in, a line feed, a carriage return
// and the database's own text; the window keeps what was read before.
TEST_P(SensorWindowTest, FailingQueriesShowTheDatabasesText) {
  // Each case drops one table after STAGE is shown, performs one action and expects exactly one
  // error, starting with context then "\n\r", naming the table and carrying more text after.
  struct Case {
    const char* name;
    const char* drop;
    std::function<void()> act;
    const char* context;
    const char* table;
    bool keeps;  // the window keeps the sensor shown before
  };
  const Case cases[] = {
      {"next scheme", "KV_SITESENSORSDECODE", [this] { window.BitBtnNextDecode->click(); },
       "Failed to populate decoding sensor setup. ", "kv_sitesensorsdecode", true},
      {"reload, schemes", "KV_SITESENSORSDECODE", [this] { window.actReload->trigger(); },
       "Failed to populate decoding sensor setup. ", "kv_sitesensorsdecode", true},
      {"reload, sensor", "KV_SITESENSORS", [this] { window.actReload->trigger(); },
       "Failed to populate sensor detail. ", "kv_sitesensors", true},
      {"selection", "KV_SITESENSORS", [this] { Show("KSL010", "FLOW"); }, "Failed to populate sensor detail. ",
       "kv_sitesensors", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies of both tables are taken before anything is dropped so the case can rebuild the
    // dropped one at the end.
    Exec("CREATE TABLE KEEP_SENSORS AS SELECT * FROM KV_SITESENSORS");
    Exec("CREATE TABLE KEEP_DECODE AS SELECT * FROM KV_SITESENSORSDECODE");
    Show("KSL010", "STAGE");
    Exec(std::string("DROP TABLE ") + c.drop);
    {
      TRecordingSink messages;
      c.act();
      const auto errors = messages.Texts(MessageKind::Error);
      ASSERT_EQ(errors.size(), 1u);
      const std::string& text = errors[0];
      // rfind with position 0 matches only at the start, so this checks the text begins with the
      // lead-in.
      EXPECT_EQ(text.rfind(std::string(c.context) + "\n\r", 0), 0u) << text;
      EXPECT_NE(QString::fromStdString(text).toLower().indexOf(QLatin1String(c.table)), -1) << text;
      // The +2 accounts for "\n\r", so at least one character of database text must follow the
      // lead-in.
      EXPECT_GT(text.size(), std::string(c.context).size() + 2) << "no database text";
    }
    // the main window cleared the window before a selection
    EXPECT_EQ(Text("edtSensorDescription"), c.keeps ? "River stage" : "");
    // put the tables back for the next case
    Exec(std::string("DROP TABLE IF EXISTS ") + c.drop);
    Exec(std::string("CREATE TABLE ") + c.drop + " AS SELECT * FROM " +
         (std::string(c.drop) == "KV_SITESENSORS" ? "KEEP_SENSORS" : "KEEP_DECODE"));
    Exec("DROP TABLE KEEP_SENSORS");
    Exec("DROP TABLE KEEP_DECODE");
  }
}

// A stored value that is no time of day: its field empty, every other field
// filled, the reason on the status line and no box.
TEST_P(SensorWindowTest, AnUnreadableTimeOfDayGoesToTheStatusLine) {
  // On PostgreSQL the column is turned to text so it can hold a value that is no time; SQLite
  // stores the text as given.
  if (IsPostgres())
    Exec("ALTER TABLE KV_SITESENSORS ALTER COLUMN ROUNDOFF_TIME TYPE text USING ROUNDOFF_TIME::text");
  Exec("UPDATE KV_SITESENSORS SET ROUNDOFF_TIME = 'quarter past' WHERE STE_STATION_ID = 'KSL010' AND "
       "SENSORNAME = 'STAGE'");
  TRecordingSink sink;
  Show("KSL010", "STAGE");
  // No message is recorded: the unreadable time is reported only through the status line checked
  // below.
  EXPECT_TRUE(sink.entries.empty());
  EXPECT_EQ(Text("valedtSensorRoundoff"), "");
  EXPECT_FALSE(Text("edtSensorDescription").isEmpty());
  EXPECT_EQ(services.status, "'quarter past' in ROUNDOFF_TIME is not a time of day");
}

// SITE_DATATYPE_ID is shown for HDB and WW_TAGKEY for INSQL, each with its own label; for a plain
// database the field stays hidden and empty although both columns hold values.
TEST_P(SensorWindowTest, TheIdentifierOfOtherSystemsFollowsTheSourceType) {
  Exec("UPDATE KV_SITESENSORS SET SITE_DATATYPE_ID = '1234', WW_TAGKEY = '77' WHERE STE_STATION_ID = 'KSL010' AND "
       "SENSORNAME = 'STAGE'");
  const struct {
    int type;
    bool visible;
    const char* label;
    const char* text;
  } cases[] = {{kSourceHDB, true, "Site Datatype ID:", "1234"},
               {kSourceINSQL, true, "WW TagKey:", "77"},
               {kSourceDatabase, false, "", ""}};
  for (const auto& c : cases) {
    services.sourceType = c.type;
    Show("KSL010", "STAGE");
    EXPECT_EQ(!window.lblSDI->isHidden(), c.visible) << c.type;
    EXPECT_EQ(!Find<QLineEdit>("edtSDI")->isHidden(), c.visible) << c.type;
    if (c.visible) {
      EXPECT_EQ(window.lblSDI->text(), c.label) << c.type;
    }
    // For the database source the hidden field is still expected to hold an empty text.
    EXPECT_EQ(Text("edtSDI"), c.text) << c.type;
  }
}

// The print hands the shown sensor to the preview as the sensor sheet; the
// preview fills the template's parameters of the same names.
TEST_P(SensorWindowTest, PrintHandsTheSheetToThePreviewInOrder) {
  Show("KSL010", "STAGE");
  window.BitBtnNextDecode->click();  // the scheme shown does not matter to the sheet
  window.Print();
  ASSERT_EQ(sheet.calls, 1);
  EXPECT_EQ(sheet.templateName, "JXPrintSensor.rpt");
  EXPECT_EQ(sheet.texts.Source, "TESTDB");
  // The window hands over exactly the model's sheet list, 54 name-value pairs beginning with
  // station, sensor and the enabled flag, whatever scheme is shown.
  EXPECT_EQ(sheet.values, SensorSheetParameters(window.Parms()));
  ASSERT_EQ(sheet.values.size(), 54u);
  EXPECT_EQ(sheet.values[0], (std::pair<std::string, std::string>{"STE_STATION_ID", "KSL010"}));
  EXPECT_EQ(sheet.values[1], (std::pair<std::string, std::string>{"SENSORNAME", "STAGE"}));
  EXPECT_EQ(sheet.values[2], (std::pair<std::string, std::string>{"ENABLED", "Y"}));

  // through the real preview: its report holds the values by name
  window.SetSheetPrinter(PreviewSheetPrinter());
  int shown = 0;
  std::map<QString, QString> parameters;
  const QString pdf = dir_.filePath(QStringLiteral("sensor.pdf"));
  {
    TScopedDialogRunner runner([&](QDialog& d) {
      ++shown;
      auto* preview = qobject_cast<TfrmPreview*>(&d);
      if (preview && preview->Report().IsOpen()) {
        // Report parameters are numbered from 1 up to and including ParameterCount.
        for (int i = 1; i <= preview->Report().ParameterCount(); ++i)
          parameters[preview->Report().ParameterName(i)] = preview->Report().ParameterValue(i);
        QString error;
        EXPECT_TRUE(preview->Report().WritePdf(
            pdf, QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36)), &error))
            << error.toStdString();
      }
      return int(QDialog::Rejected);
    });
    window.Print();
  }
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(parameters[QStringLiteral("SENSORNAME")], "STAGE");
  // The report joins the edit's day count and the time field into one text: 1 and 12:00:00 become
  // "1 day(s) 12:00:00".
  EXPECT_EQ(parameters[QStringLiteral("NO_CHANGE_INTERVAL")], "1 day(s) 12:00:00");
  EXPECT_EQ(parameters[QStringLiteral("HIGH_HIGH_ALARM")], "ABOVE");

  // the printed sheet, read back by a reader of its own, in the sheet's order
  QProcess reader;
  // pdftotext with "-" writes the page text to standard output; -layout keeps the page's
  // arrangement.
  reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_TRUE(reader.waitForFinished(60000));
  const QString text = QString::fromUtf8(reader.readAllStandardOutput());
  // at advances to each match's start, so every item must appear at or after the previous one,
  // which checks their order on the sheet.
  qsizetype at = 0;
  for (const char* item : {"KSL010", "STAGE", "River stage", "Dalmere", "HX-STAGE", "NORMAL", "KSL010_STAGE", "3.47",
                           "ABOVE", "1 day(s) 12:00:00", "1.50", "2.10"}) {
    const qsizetype next = text.indexOf(QLatin1String(item), at);
    EXPECT_GE(next, 0) << item << " after " << at << " in\n" << text.toStdString();
    if (next >= 0) at = next;
  }
}

// Every test of the suite runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, SensorWindowTest, ::testing::Values("SQLite", "PostgreSQL"), test::BackendName);

// KVQ_SCREENSHOT_DIR set: the window on the demo's river stage, each page
// of it, as PNG files (scripts/screenshot-params).
class SensorParmsScreenshots : public ParmsDb {};

// Runs only when KVQ_SCREENSHOT_DIR is set: grabs each page of the window, the second decoding
// scheme and the printed sheet, which pdftoppm turns into PNG pages at 80 dpi.
TEST_P(SensorParmsScreenshots, Save) {
  const char* dir = std::getenv("KVQ_SCREENSHOT_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "KVQ_SCREENSHOT_DIR is not set";
  QDir().mkpath(QString::fromLocal8Bit(dir));
  TSourceServices services;
  TfrmSensorDatabaseParms window(&services);
  // A fixed size makes the images the same size on every run.
  window.resize(860, 560);
  TStationSensorItem entry;
  entry.StationID = "KSL010";
  entry.SensorName = "STAGE";
  window.ShowItem(entry);
  window.show();
  for (int i = 0; i < window.pgSensor->count(); ++i) {
    window.pgSensor->setCurrentIndex(i);
    QApplication::processEvents();
    // Each page's image is named after the page widget's object name.
    const QString name = QStringLiteral("%1/sensor-parms-%2.png")
                             .arg(QString::fromLocal8Bit(dir), window.pgSensor->widget(i)->objectName());
    EXPECT_TRUE(window.grab().save(name)) << name.toStdString();
  }
  window.BitBtnNextDecode->click();
  QApplication::processEvents();
  EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/sensor-parms-tsDecode-2of3.png")));
  // the printed sheet's pages, through the preview the window hands it to
  const QString pdf = QString::fromLocal8Bit(dir) + QStringLiteral("/sensor-sheet.pdf");
  TScopedDialogRunner runner([&](QDialog& d) {
    if (auto* preview = qobject_cast<TfrmPreview*>(&d)) {
      QString error;
      EXPECT_TRUE(preview->Report().WritePdf(
          pdf, QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36)), &error))
          << error.toStdString();
    }
    return int(QDialog::Rejected);
  });
  window.Print();
  QProcess pages;
  pages.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), pdf,
                                           QString::fromLocal8Bit(dir) + QStringLiteral("/sensor-sheet")});
  EXPECT_TRUE(pages.waitForFinished(60000) && pages.exitCode() == 0);
}

// The screenshots use only the SQLite demo database.
INSTANTIATE_TEST_SUITE_P(Demo, SensorParmsScreenshots, ::testing::Values("SQLite"), test::BackendName);

}  // namespace
}  // namespace kvq
