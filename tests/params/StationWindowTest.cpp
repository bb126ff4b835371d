// The station window over the demo network's station database: what its
// controls show, that another station leaves nothing behind, that nothing
// can be edited, the messages of failing queries, the reload and the
// station sheet handed to the print preview.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include <cstdlib>
#include <map>

#include "ParmsFixture.h"
#include "data/DataDef.h"
#include "foundation/Messages.h"
#include "params/StationDatabaseParms.h"
#include "params/ValidEdit.h"

namespace kvq {
namespace {

using test::ParmsDb;

using TSheet = std::vector<std::pair<std::string, std::string>>;

// Fixture for the station window: each test gets a fresh window over the ParmsDb database, run
// once for each backend named at the bottom, and print output is captured here instead of being
// printed.
class StationWindowTest : public ParmsDb {
 protected:
  void SetUp() override {
    // The base fixture is set up before the window is made, and TearDown destroys the window
    // before the base is torn down, so the window never outlives the database fixture.
    ParmsDb::SetUp();
    window_ = std::make_unique<TfrmStationDatabaseParms>(nullptr);
    window_->resize(760, 620);
    // Replaces printing with a lambda that keeps the template name and the sheet's name/value
    // pairs; the print test reads printedTemplate_ and printed_ after calling Print.
    window_->SetSheetPrinter([this](QWidget*, const QString& name, const TSheet& values, const TPrintTexts&) {
      printedTemplate_ = name;
      printed_ = values;
    });
  }
  void TearDown() override {
    window_.reset();
    ParmsDb::TearDown();
  }

  void Show(const std::string& station) {
    // Only StationID is set; every other member of the item keeps its default, so the window must
    // look the rest up itself.
    TStationSensorItem entry;
    entry.StationID = station;
    window_->ShowItem(entry);
  }
  // What the control of that name shows to the eye.
  std::string Shown(const char* name) const {
    const QString objectName = QString::fromLatin1(name);
    // TValidEdit is checked before QLineEdit because a TValidEdit is also found as a QLineEdit
    // (the clearing test casts one to the other); in the other order a masked field would report
    // its raw text rather than ShownText.
    if (auto* valid = window_->findChild<TValidEdit*>(objectName)) return valid->ShownText().toStdString();
    if (auto* edit = window_->findChild<QLineEdit*>(objectName)) return edit->text().toStdString();
    if (auto* label = window_->findChild<QLabel*>(objectName)) return label->text().toStdString();
    if (auto* combo = window_->findChild<QComboBox*>(objectName)) return combo->currentText().toStdString();
    // A check box reads "[x]" when checked and "[ ]" otherwise, so it can be compared as text with
    // the other controls.
    if (auto* box = window_->findChild<QCheckBox*>(objectName)) return box->isChecked() ? "[x]" : "[ ]";
    if (auto* list = window_->findChild<QListWidget*>(objectName)) {
      std::string items;
      // List items are joined with "|", e.g. three items give "a|b|c"; an empty list gives "".
      for (int i = 0; i < list->count(); ++i) items += (i ? "|" : "") + list->item(i)->text().toStdString();
      return items;
    }
    // No control of any known kind has that name: a non-fatal failure is recorded and "" is
    // returned, so a renamed control fails the test instead of crashing it.
    ADD_FAILURE() << "no control " << name;
    return {};
  }
  QStringList Items(const char* name) const {
    QStringList items;
    auto* combo = window_->findChild<QComboBox*>(QString::fromLatin1(name));
    // The `combo &&` guard makes a missing combo box yield an empty list.
    for (int i = 0; combo && i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }
  void Set(const std::string& id, const std::string& column, const QVariant& value) {
    // Only the value and the station ID are bound; the column name is pasted into the SQL, so
    // callers pass only literal column names.
    Exec("UPDATE KV_SITES SET " + column + " = ? WHERE STATION_ID = ?", {value, QString::fromStdString(id)});
  }

  std::unique_ptr<TfrmStationDatabaseParms> window_;
  QString printedTemplate_;
  TSheet printed_;
};

// KSL030 is a polled station of the demo network: every kind of control.
TEST_P(StationWindowTest, DemoStationFillsTheControls) {
  // The sink collects messages while it lives; staying empty means showing the demo station raised
  // none.
  TRecordingSink sink;
  Show("KSL030");
  EXPECT_TRUE(sink.entries.empty());
  // Longitude minutes and seconds carry the minus sign of the degrees, so each part shows its own
  // sign.
  const std::pair<const char*, const char*> shown[] = {
      {"edtStation", "KSL030"},
      {"chkStationEnable", "[x]"},
      {"edtComment", "Kessel River at Cobb Mills"},
      {"edtSatID", ""},
      {"edtElevation", "231.00"},
      {"edtStationCoeff1", "1.000"},
      {"valedtRDIBaseTime", "00:10:00"},
      {"valedtSTReportInterval", "00:15:00"},
      {"valedtInstallationDate", "04/04/2004 00:00:00"},
      {"edtLatitudeDeg", "41"}, {"edtLatitudeMin", "46"}, {"edtLatitudeSec", "44"},
      {"edtLongitudeDeg", "-96"}, {"edtLongitudeMin", "-3"}, {"edtLongitudeSec", "-4"},
      {"edtPrimaryRXTimeout", "10"},
      {"edtSecondaryRXTimeout", "20"},
  };
  for (const auto& [control, text] : shown) EXPECT_EQ(Shown(control), text) << control;
  // Lists and the label show what the model made of their columns.
  const TParmsFields& f = window_->Parms().Fields;
  // The lists are compared with the model's selected text rather than fixed strings, so the test
  // checks what the model reads from the columns.
  for (const char* list : {"cbxSiteType", "cbxPollType", "cbxStationStatus", "cbxTimeZone", "cbxPrimaryPort",
                           "cbxSecondaryPort", "cbxLoggingOrder"})
    EXPECT_EQ(Shown(list), f.List(list).SelectedText()) << list;
  EXPECT_EQ(Shown("lblLastUpdate"), f.Text("lblLastUpdate"));
  EXPECT_FALSE(Shown("lbxSensors").empty());
  // The time-zone list holds 42 entries, running from "A" to "Z".
  EXPECT_EQ(Items("cbxTimeZone").size(), 42);
  EXPECT_EQ(Items("cbxTimeZone").front(), QStringLiteral("A"));
  EXPECT_EQ(Items("cbxTimeZone").back(), QStringLiteral("Z"));
  // The masked fields keep their mask for texts that fit it.
  auto* report = window_->findChild<TValidEdit*>(QStringLiteral("valedtSTReportInterval"));
  // ASSERT rather than EXPECT because the pointer is dereferenced on the next line.
  ASSERT_TRUE(report);
  EXPECT_EQ(report->displayText(), QStringLiteral("00:15:00"));
}

TEST_P(StationWindowTest, DegreesIntervalsAndPortsAsShown) {
  struct Case {
    double latitude;
    double interval;  // hours
    const char* ports;
    const char* deg;
    const char* min;
    const char* sec;
    const char* intervalText;
    const char* primary;
    const char* secondary;
  };
  // Worked numbers: 30.2625° gives 30°, 0.2625×60 = 15.75 so 15', and 0.75×60 = 45"; -97.5 gives
  // -97, -30, 0; 1.5 hours reads 01:30:00. A list with one port leaves the secondary port at
  // "None", while a list of three fills primary with COM1 and secondary with COM2.
  const Case cases[] = {
      {30.2625, 1.5, "COM1", "30", "15", "45", "01:30:00", "COM1", "None"},
      {-97.5, 24.0, "None", "-97", "-30", "0", "24:00:00", "None", "None"},
      {45.15, 100.0, "COM1,COM2,COM3", "45", "9", "0", "100:00:00", "COM1", "COM2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deg);
    Set("KSL030", "LATITUDE", c.latitude);
    Set("KSL030", "REPORTING_INTERVAL", c.interval);
    Set("KSL030", "COMPORT_LIST", QString::fromLatin1(c.ports));
    // The window is cleared between cases, so no case depends on what the case before left shown.
    window_->Clear();
    Show("KSL030");
    EXPECT_EQ(Shown("edtLatitudeDeg"), c.deg);
    EXPECT_EQ(Shown("edtLatitudeMin"), c.min);
    EXPECT_EQ(Shown("edtLatitudeSec"), c.sec);
    // 100 hours do not fit the time mask: shown whole, not cut.
    auto* interval = window_->findChild<TValidEdit*>(QStringLiteral("valedtSTReportInterval"));
    EXPECT_EQ(interval->displayText().toStdString(), c.intervalText);
    EXPECT_EQ(Shown("cbxPrimaryPort"), c.primary);
    EXPECT_EQ(Shown("cbxSecondaryPort"), c.secondary);
  }
}

// Another station, with only its key, leaves nothing of the one before:
// not in nested group boxes, not in the lists, not in the enabled text.
TEST_P(StationWindowTest, AnotherStationClearsEveryControl) {
  // BARE01 has only its key; every other column is null.
  Exec("INSERT INTO KV_SITES (STATION_ID) VALUES ('BARE01')");
  Show("KSL030");
  // This precondition proves KSL030 sets the enabled text, so the empty text checked later shows
  // that showing BARE01 reset it.
  ASSERT_EQ(window_->Parms().EnabledText, "Y");
  Show("BARE01");
  EXPECT_EQ(Shown("edtStation"), "BARE01");
  for (auto* edit : window_->findChildren<QLineEdit*>()) {
    // The line edit inside a combo box is skipped, since the combo checks below cover it, and so
    // is the station key, which holds BARE01.
    if (qobject_cast<QComboBox*>(edit->parentWidget()) || edit->objectName() == QStringLiteral("edtStation")) continue;
    const std::string name = edit->objectName().toStdString();
    if (auto* valid = qobject_cast<TValidEdit*>(edit)) {
      // a null time of day reads midnight, a null date-time nothing
      EXPECT_EQ(valid->ShownText().toStdString(), window_->Parms().Fields.Text(name)) << name;
      EXPECT_TRUE(valid->ShownText().isEmpty() || valid->ShownText() == QStringLiteral("00:00:00")) << name;
    } else {
      EXPECT_TRUE(edit->text().isEmpty()) << name << " shows " << edit->text().toStdString();
    }
  }
  for (auto* box : window_->findChildren<QCheckBox*>()) EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
  // The port combos are left out here because a blank port list reads "None" rather than "".
  for (const char* list : {"cbxSiteType", "cbxPollType", "cbxStationStatus", "cbxTimeZone", "cbxLoggingOrder"})
    EXPECT_EQ(Shown(list), "") << list;
  EXPECT_EQ(Shown("lbxSensors"), "");
  EXPECT_EQ(Shown("lblLastUpdate"), "");
  EXPECT_EQ(window_->Parms().EnabledText, "");
  // A blank port list reads "None" on both.
  EXPECT_EQ(Shown("cbxPrimaryPort"), "None");
  EXPECT_EQ(Items("cbxPrimaryPort"), QStringList{QStringLiteral("None")});
}

TEST_P(StationWindowTest, NothingCanBeEditedButEverythingStaysReadable) {
  Show("KSL030");
  // Every line edit stays enabled but read-only, so its text is shown in full colour yet cannot be
  // changed.
  for (auto* edit : window_->findChildren<QLineEdit*>()) {
    EXPECT_TRUE(edit->isReadOnly()) << edit->objectName().toStdString();
    EXPECT_TRUE(edit->isEnabled()) << edit->objectName().toStdString();
    // and looks it: the window's colour, not an editor's white
    EXPECT_EQ(edit->palette().color(QPalette::Base), edit->palette().color(QPalette::Window))
        << edit->objectName().toStdString();
  }
  for (QWidget* w : window_->findChildren<QWidget*>()) {
    // Only check boxes and combo boxes are checked: they ignore the mouse and take no focus, yet
    // stay enabled, so they cannot be changed and still read normally.
    if (!qobject_cast<QCheckBox*>(w) && !qobject_cast<QComboBox*>(w)) continue;
    EXPECT_TRUE(w->testAttribute(Qt::WA_TransparentForMouseEvents)) << w->objectName().toStdString();
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  }
  // Typing into a field changes nothing.
  auto* comment = window_->findChild<QLineEdit*>(QStringLiteral("edtComment"));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  // The key press goes straight to the field; a read-only QLineEdit ignores it, and the text stays
  // as loaded.
  QCoreApplication::sendEvent(comment, &press);
  EXPECT_EQ(comment->text(), QStringLiteral("Kessel River at Cobb Mills"));
}

// A reload shows what changed in the database, keeps one of each logging ID
// and port, and does nothing without a station.
TEST_P(StationWindowTest, ReloadEmptiesTheListsBeforeFillingThem) {
  TRecordingSink sink;
  // A reload with no station shown leaves the window empty, and the sink checked at the end shows
  // it raised no message.
  window_->actReloadExecute();  // no station yet
  EXPECT_EQ(Shown("edtStation"), "");
  Show("KSL030");
  // Snapshots of the logging-order and port lists, taken before any reload.
  const QStringList order = Items("cbxLoggingOrder"), ports = Items("cbxPrimaryPort");
  ASSERT_FALSE(order.isEmpty());
  Set("KSL030", "SITE_COMMENT", QStringLiteral("Moved upstream"));
  window_->actReload->trigger();
  // Reloading twice would double the lists if a reload appended without emptying them first;
  // equality with the snapshots rules that out.
  window_->actReload->trigger();
  EXPECT_EQ(Shown("edtComment"), "Moved upstream");
  EXPECT_EQ(Items("cbxLoggingOrder"), order);
  EXPECT_EQ(Items("cbxPrimaryPort"), ports);
  EXPECT_TRUE(sink.entries.empty());
}

// Every failing query is reported with the database's text; what was read
// before it stays shown.
TEST_P(StationWindowTest, FailingQueriesAreReported) {
  {
    TRecordingSink sink;
    Exec("DROP TABLE KV_RECORDIDS");
    Show("KSL030");
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].kind, MessageKind::Error);
    // rfind with position 0 is a starts-with test; the next check shows the database's own text
    // follows the prefix.
    EXPECT_EQ(sink.entries[0].text.rfind("Failed to populate RTU sensor logging order. \n\r", 0), 0u)
        << sink.entries[0].text;
    EXPECT_GT(sink.entries[0].text.size(), std::string("Failed to populate RTU sensor logging order. \n\r").size());
    // The comment, read before the failing query, stays shown.
    EXPECT_EQ(Shown("edtComment"), "Kessel River at Cobb Mills");
  }
  {
    TRecordingSink sink;
    // KV_RECORDIDS stays dropped from the block before, yet exactly one message is expected,
    // naming the station detail, and the comment is blank.
    Exec("DROP TABLE KV_SITES");
    Show("KSL030");
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].text.rfind("Failed to populate station detail. \n\r", 0), 0u) << sink.entries[0].text;
    EXPECT_EQ(Shown("edtComment"), "");
  }
}

// Print hands the station sheet's 58 values, in the sheet's order, with the
// texts the controls show.
TEST_P(StationWindowTest, PrintHandsOverTheShownValuesInOrder) {
  // The values are set before Show so that the sheet reflects them.
  Set("KSL030", "LATITUDE", 30.2625);
  Set("KSL030", "COMPORT_LIST", QStringLiteral("COM1"));
  Show("KSL030");
  window_->Print();
  EXPECT_EQ(printedTemplate_, QStringLiteral("JXPrintStation.rpt"));
  const char* names[] = {
      "STATION_ID", "ENABLED", "UNIT_ID", "SITE_COMMENT", "INSTALLATION_DATE", "AGENCY", "COUNTRY", "DISTRICT",
      "CITY", "STATE", "COUNTY", "BASIN", "LATITUDE", "LONGITUDE", "ELEVATION", "WEIGHTING_FACTOR", "SATELLITE_ID",
      "PRIMARY_CHANNEL", "RANDOM_CHANNEL", "REPORTING_TIME", "REPORTING_INTERVAL", "LAST_UPDATE", "TZONE_CODE",
      "GMT_OFFSET", "SHEF_ID", "ALTERNATE_CHAR_ID_1", "ALTERNATE_CHAR_ID_2", "GPSTRING1", "GPSTRING2", "GPNUMBER1",
      "GPNUMBER2", "SETUP_FILE_NAME", "SITE_TYPE", "USGSID", "SITE_CODE", "SITE_LONG_NAME", "PICTURE_FILE_NAME",
      "STATUS", "POLL_TYPE", "CONCENTRATOR", "IPADDRESS", "LAST_POLL", "HOURS_AHEAD", "COMPORT_LIST",
      "RADIO_PATH_LIST", "RDI_BASE_TIME", "RDI_INTERVAL", "RDI_STAYON", "ACKDELAY_LIST", "RESPONSE_TIMEOUT_LIST",
      "PHONE_NUMBER_LIST", "MODEM_INIT_STRING", "MODEM_HANGUP_STRING", "RESERVOIR", "RIVER_MILE", "COEFFICIENT1",
      "COEFFICIENT2", "COEFFICIENT3"};
  // ASSERT guards the indexing of names[i] below; all 58 names must be present.
  ASSERT_EQ(printed_.size(), std::size(names));
  std::map<std::string, std::string> values;
  for (std::size_t i = 0; i < printed_.size(); ++i) {
    // Checks the order while building a map from name to value for the lookups that follow.
    EXPECT_EQ(printed_[i].first, names[i]) << i;
    values[printed_[i].first] = printed_[i].second;
  }
  EXPECT_EQ(values["STATION_ID"], "KSL030");
  EXPECT_EQ(values["ENABLED"], "Y");
  // 30.2625 prints as degrees 30, minutes 15 and seconds 45, matching the edit fields in the
  // degrees test.
  EXPECT_EQ(values["LATITUDE"], "30\u00B015'45s");
  // The port list is the primary and secondary combo texts joined with ", ".
  EXPECT_EQ(values["COMPORT_LIST"], Shown("cbxPrimaryPort") + ", " + Shown("cbxSecondaryPort"));
  EXPECT_EQ(values["COMPORT_LIST"], "COM1, None");
  EXPECT_EQ(values["ACKDELAY_LIST"], "10, 20");
  EXPECT_EQ(values["SITE_TYPE"], Shown("cbxSiteType"));
  EXPECT_EQ(values["TZONE_CODE"], Shown("cbxTimeZone"));
  EXPECT_EQ(values["INSTALLATION_DATE"], Shown("valedtInstallationDate"));
  EXPECT_EQ(values["SITE_COMMENT"], Shown("edtComment"));
}

// KVQ_SCREENSHOT_DIR set: the window on each page with the demo station.
TEST_P(StationWindowTest, ParmsScreenshots) {
  const char* dir = std::getenv("KVQ_SCREENSHOT_DIR");
  // Screenshots are taken only when the variable is set, and only on the SQLite run, so each page
  // is written once.
  if (!dir || IsPostgres()) GTEST_SKIP() << "KVQ_SCREENSHOT_DIR not set";
  QDir().mkpath(QString::fromLocal8Bit(dir));
  Show("KSL030");
  // The window must be shown before grab renders its current page.
  window_->show();
  for (int i = 0; i < window_->pgcStation->count(); ++i) {
    window_->pgcStation->setCurrentIndex(i);
    // Lets the page switch repaint before the window is grabbed.
    QCoreApplication::processEvents();
    // Pages are numbered from 1: station-page1.png, station-page2.png and so on.
    const QString file = QString::fromLocal8Bit(dir) + QStringLiteral("/station-page%1.png").arg(i + 1);
    EXPECT_TRUE(window_->grab().save(file)) << file.toStdString();
  }
}

// Runs every test above once against SQLite and once against PostgreSQL; test::BackendName names
// each instance.
INSTANTIATE_TEST_SUITE_P(Backends, StationWindowTest, ::testing::Values("SQLite", "PostgreSQL"), test::BackendName);

}  // namespace
}  // namespace kvq
