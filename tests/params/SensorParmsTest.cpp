// The sensor window's content read from the station database, and the paging
// through a sensor's decoding schemes.
#include <gtest/gtest.h>

#include <map>

#include "ParmsFixture.h"
#include "data/DataSource.h"
#include "params/SensorParms.h"

namespace kvq {
namespace {

using test::ParmsDb;

// Each test runs once per backend, on a fresh copy of the demo's parameter tables made by ParmsDb.
class SensorParmsTest : public ParmsDb {
 protected:
  // Load fails the test if the query fails or if the station and sensor have no row, but it still
  // returns whatever was filled in.
  TSensorParms Load(const std::string& station, const std::string& sensor, int sourceType = kSourceDatabase) {
    TSensorParms p;
    const TParmsResult r = LoadSensorParms(Db(), station, sensor, sourceType, p);
    EXPECT_TRUE(r.Success) << r.ErrorText();
    EXPECT_TRUE(r.Found) << station << "." << sensor;
    return p;
  }
  // Changes one column of the demo's KSL010.STAGE row; the column name is pasted into the SQL
  // text, so a quoted name such as "offset" reaches the database as written.
  void SetSensor(const std::string& column, const QVariant& value) {
    Exec("UPDATE KV_SITESENSORS SET " + column + " = ? WHERE STE_STATION_ID = 'KSL010' AND SENSORNAME = 'STAGE'",
         {value});
  }
  // Scheme `seq` of source `topic` for X.S; a distinct block ID per row.
  void AddScheme(const std::string& topic, int seq) {
    // Block IDs are B followed by the sequence number, so the shown block ID tells which scheme's
    // page is loaded.
    Exec("INSERT INTO KV_SITESENSORSDECODE (TOPIC, STATION, SENSOR, SEQNUM, BLOCK_ID) VALUES (?, 'X', 'S', ?, ?)",
         {QString::fromStdString(topic), seq, QStringLiteral("B%1").arg(seq)});
  }
};

// KSL010.STAGE is the demo's sensor with three GOESTimed schemes and one
// GOESRandom scheme.
TEST_P(SensorParmsTest, DemoSensorShowsEveryKindOfColumn) {
  const TSensorParms p = Load("KSL010", "STAGE");
  EXPECT_EQ(p.EnabledText, "Y");
  const std::pair<const char*, const char*> texts[] = {
      {"edtSensor", "STAGE"},                 // text
      {"edtRTUTagname", "KSL010_STAGE"},
      {"edtRawList", "FLOW"},
      {"edtSensorDescription", "River stage"},
      {"edtSensorAltCharID1", ""},            // null text
      {"edtReference1", "1.50"},              // number
      {"edtReference2", "2.10"},
      {"edtHighValue", "3.15"},
      {"edtLowLowValue", "-1.00"},
      {"edtDeadbandValue", "0.01"},
      {"edtSensorGPNumber1", "0.00"},
      {"valedtSensorRoundoff", "00:15:00"},   // time of day
      {"valedtStoreInterval", "00:15:00"},
      {"valedtROCInterval", "00:15:00"},      // seconds
      {"valedtStdDevInterval", "01:00:00"},
      {"edtNoChangeInterval", "1"},           // days
      {"valedtNoChangeInterval", "12:00:00"},
      {"edtAverageInterval", "1"},
      {"valedtAverageInterval", "00:00:00"},
      {"edtTextValue", ""},
  };
  for (const auto& [control, text] : texts) EXPECT_EQ(p.Fields.Text(control), text) << control;
  const std::pair<const char*, const char*> lists[] = {
      {"cbxAlertType", "None"}, {"cbxRightDigits", "2"}, {"cbxLeftDigits", "3"}, {"cbxSensorStatus", "NORMAL"},
      {"cbxHighHigh", "ABOVE"}, {"cbxHigh", "ABOVE"},    {"cbxLow", "BELOW"},    {"cbxLowLow", "NONE"},
      {"cbxText", "NONE"},      {"cbxROC", "ON"},        {"cbxNoChange", "ON"},  {"cbxStdDev", "NONE"},
  };
  for (const auto& [list, text] : lists) EXPECT_EQ(p.Fields.List(list).SelectedText(), text) << list;
  EXPECT_TRUE(p.Fields.Checked("chkSensorEnable"));
  EXPECT_FALSE(p.Fields.Checked("chkIsText"));
  // With the database as source, the box for the other system's identifier is hidden and empty.
  EXPECT_FALSE(p.SdiVisible);
  EXPECT_EQ(p.Fields.Text("edtSDI"), "");
}

TEST_P(SensorParmsTest, NullColumnsLeaveFieldsEmptyAndTimesAtZero) {
  // Only the key columns are set, so the sensor's other columns hold no value of their own.
  Exec("INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME) VALUES ('X', 'S')");
  Exec("INSERT INTO KV_SITESENSORSDECODE (TOPIC, STATION, SENSOR, SEQNUM) VALUES ('ARGOS', 'X', 'S', 0)");
  const TSensorParms p = Load("X", "S");
  EXPECT_EQ(p.EnabledText, "N");
  for (const char* control : {"edtRTUTagname", "edtReference1", "edtHighHighValue", "edtNoChangeInterval",
                              "edtAverageInterval", "edtAmount", "edtBlockID"})
    EXPECT_EQ(p.Fields.Text(control), "") << control;
  for (const char* control : {"valedtSensorRoundoff", "valedtROCInterval", "valedtNoChangeInterval",
                              "valedtAverageInterval", "valedtOffset"})
    EXPECT_EQ(p.Fields.Text(control), "00:00:00") << control;
  // These two show a quarter hour, the decode interval as a negative offset, although the inserted
  // scheme row sets neither column.
  EXPECT_EQ(p.Fields.Text("valedtSensorDecodeInterval"), "-00:15:00");
  EXPECT_EQ(p.Fields.Text("valedtRoundoff"), "00:15:00");
  // Selected is -1 when no list item is chosen, as happens for these null columns.
  for (const char* list : {"cbxAlertType", "cbxRightDigits", "cbxSensorStatus", "cbxHigh", "cbxAverage",
                           "cbxSensorFormat"})
    EXPECT_EQ(p.Fields.List(list).Selected, -1) << list;
  // The single ARGOS scheme still selects its source in the list, but one scheme gives no paging
  // buttons.
  EXPECT_EQ(p.Fields.List("cbxSensorSource").SelectedText(), "ARGOS");
  EXPECT_FALSE(p.Fields.Checked("chkSensorEnable"));
  EXPECT_FALSE(p.SchemeButtonsVisible);

  // The sheet comes as name/value pairs, and a map allows lookups by name.
  const auto sheet = SensorSheetParameters(p);
  std::map<std::string, std::string> values(sheet.begin(), sheet.end());
  EXPECT_EQ(values["ENABLED"], "N");
  EXPECT_EQ(values["NO_CHANGE_INTERVAL"], "00:00:00");
  EXPECT_EQ(values["AVG_INTERVAL"], "00:00:00");  // no dangling " day(s) " without a day count
  EXPECT_EQ(values["HIGH_ALARM"], "");
}

TEST_P(SensorParmsTest, ColumnKinds) {
  struct Case {
    const char* column;
    QVariant value;
    const char* control;
    const char* text;
  };
  const Case cases[] = {
      {"NO_CHANGE_INTERVAL", 1.5, "valedtNoChangeInterval", "12:00:00"},
      {"NO_CHANGE_INTERVAL", 2.25, "edtNoChangeInterval", "2"},
      {"NO_CHANGE_INTERVAL", 0.9999999999, "edtNoChangeInterval", "1"},  // the fraction rounds to a whole day
      {"AVG_INTERVAL", 0.0104166667, "valedtAverageInterval", "00:15:00"},
      {"ROC_INTERVAL", 90000, "valedtROCInterval", "25:00:00"},
      {"ROUNDOFF_TIME", "2000-01-01 00:05:00.000", "valedtSensorRoundoff", "00:05:00"},
      {"REFERENCE_1", 3.465, "edtReference1", "3.47"},
      {"SHIFT", -0.004, "edtShift", "0.00"},
      {"\"offset\"", 12.5, "edtOffset", "12.50"},  // a reserved word, quoted as PostgreSQL folds it
      {"ALERT_ID", "8191", "edtAlertID", "8191"},
  };
  for (const auto& c : cases) {
    SetSensor(c.column, c.value);
    EXPECT_EQ(Load("KSL010", "STAGE").Fields.Text(c.control), c.text) << c.column;
  }
  // a time of day as SQLite's time() stores it (other software's column a
  // text on PostgreSQL too), and one that is none: empty and noted
  if (IsPostgres())
    Exec("ALTER TABLE KV_SITESENSORS ALTER COLUMN ROUNDOFF_TIME TYPE text USING ROUNDOFF_TIME::text");
  // With the column stored as text on both backends, a bare clock string is still read as a time
  // of day.
  SetSensor("ROUNDOFF_TIME", "00:15:00");
  EXPECT_EQ(Load("KSL010", "STAGE").Fields.Text("valedtSensorRoundoff"), "00:15:00");
  // Text that is not a time of day leaves the field empty and adds exactly one note, naming both
  // the value and the column.
  SetSensor("ROUNDOFF_TIME", "quarter past");
  const TSensorParms unreadable = Load("KSL010", "STAGE");
  EXPECT_EQ(unreadable.Fields.Text("valedtSensorRoundoff"), "");
  EXPECT_EQ(unreadable.Fields.Unreadable,
            std::vector<std::string>{"'quarter past' in ROUNDOFF_TIME is not a time of day"});
  struct ListCase {
    const char* column;
    QVariant value;
    const char* list;
    int selected;
  };
  // A stored value selects the list item at that index or with that text. A null, a text not in
  // the list such as Gust, or an out-of-range number such as STATUS 6, RIGHT_DIGIT 10 or AVG_ALARM
  // -1 selects nothing.
  const ListCase lists[] = {
      {"ALERT_TYPE", "Wind Run", "cbxAlertType", 2}, {"ALERT_TYPE", QVariant(QMetaType::fromType<QString>()), "cbxAlertType", -1},
      {"ALERT_TYPE", "Gust", "cbxAlertType", -1},    {"STATUS", 5, "cbxSensorStatus", 5},
      {"STATUS", 6, "cbxSensorStatus", -1},          {"RIGHT_DIGIT", 10, "cbxRightDigits", -1},
      {"LOW_ALARM", 1, "cbxLow", 1},                 {"AVG_ALARM", -1, "cbxAverage", -1},
  };
  for (const auto& c : lists) {
    SetSensor(c.column, c.value);
    EXPECT_EQ(Load("KSL010", "STAGE").Fields.List(c.list).Selected, c.selected) << c.column;
  }
}

// The source type decides whether the other system's identifier is shown and under which label;
// the database source hides it.
TEST_P(SensorParmsTest, TheIdentifierOfOtherSystemsFollowsTheSourceType) {
  struct Case {
    int sourceType;
    bool visible;
    const char* label;
    const char* value;
  };
  const Case cases[] = {
      {kSourceDatabase, false, "", ""},
      {kSourceHDB, true, "Site Datatype ID:", nullptr},
      {kSourceINSQL, true, "WW TagKey:", "KSL010.STAGE"},
  };
  for (const auto& c : cases) {
    const TSensorParms p = Load("KSL010", "STAGE", c.sourceType);
    EXPECT_EQ(p.SdiVisible, c.visible) << c.sourceType;
    EXPECT_EQ(p.Fields.Text("lblSDI"), c.label) << c.sourceType;
    // A null expected value skips the text check; the HDB value is checked only by its first digit
    // below.
    if (c.value) {
      EXPECT_EQ(p.Fields.Text("edtSDI"), c.value) << c.sourceType;
    }
  }
  const TSensorParms hdb = Load("KSL010", "STAGE", kSourceHDB);
  EXPECT_EQ(hdb.Fields.Text("edtSDI").substr(0, 1), "1");  // the demo's SITE_DATATYPE_ID 10000 + n
}

// Scheme pages are numbered from 1. Each step applies its move, if it has one, then checks the
// page, the count, the k/3 label, and that page's block ID and decode interval. A move past either
// end reports Found false and leaves the page as it was.
TEST_P(SensorParmsTest, PagingThroughThreeSchemesAndBack) {
  TSensorParms p = Load("KSL010", "STAGE");
  // the scan ends on the last source in order with its lowest scheme
  EXPECT_EQ(p.Fields.List("cbxSensorSource").SelectedText(), "GOESTimed");
  EXPECT_EQ(p.SchemeTopic, "GOESTimed");
  EXPECT_TRUE(p.SchemeButtonsVisible);
  EXPECT_TRUE(p.Page1Enabled);
  EXPECT_TRUE(p.ReadOnly);
  struct Step {
    // The move functions take the database and the parameters, which they update in place.
    TParmsResult (*op)(const QSqlDatabase&, TSensorParms&);
    bool moves;
    int k;
    const char* blockId;
    const char* delta;
  };
  const Step steps[] = {
      {nullptr, false, 1, ":STAGE", "-00:15:00"},
      {NextSensorScheme, true, 2, "@1", "-00:30:00"},
      {NextSensorScheme, true, 3, "@2", "-00:45:00"},
      {NextSensorScheme, false, 3, "@2", "-00:45:00"},  // at the last scheme nothing happens
      {PreviousSensorScheme, true, 2, "@1", "-00:30:00"},
      {PreviousSensorScheme, true, 1, ":STAGE", "-00:15:00"},
      {PreviousSensorScheme, false, 1, ":STAGE", "-00:15:00"},
  };
  for (const auto& s : steps) {
    if (s.op) {
      const TParmsResult r = s.op(Db(), p);
      EXPECT_TRUE(r.Success) << r.ErrorText();
      EXPECT_EQ(r.Found, s.moves) << s.k;
    }
    EXPECT_EQ(p.SchemeIndex, s.k);
    EXPECT_EQ(p.SchemeCount, 3);
    EXPECT_EQ(p.SchemeLabel(), std::to_string(s.k) + "/3");
    EXPECT_EQ(p.Fields.Text("edtBlockID"), s.blockId) << s.k;
    EXPECT_EQ(p.Fields.Text("valedtSensorDecodeInterval"), s.delta) << s.k;
  }
}

// The scheme topic keeps the letter case stored on the rows, so later page moves bound with it
// still match those rows, while the list shows its own item.
TEST_P(SensorParmsTest, TopicIsBoundAsStoredOnTheRow) {
  // a source stored in another letter case than the list's item
  Exec("INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME) VALUES ('X', 'S')");
  // Twelve schemes, with sequence numbers 0 to 11, on a sensor whose row has only its keys.
  for (int seq = 0; seq < 12; ++seq) AddScheme("GoesRandom", seq);
  TSensorParms p = Load("X", "S");
  EXPECT_EQ(p.Fields.List("cbxSensorSource").SelectedText(), "GOESRandom");
  EXPECT_EQ(p.SchemeTopic, "GoesRandom");
  EXPECT_EQ(p.SchemeLabel(), "1/12");
  // Eight moves from page 1 reach page 9. The next move takes the label to two digits, and page 10
  // shows B9 because pages follow the sequence numbers from 0.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(NextSensorScheme(Db(), p).Found) << i;
  EXPECT_EQ(p.SchemeLabel(), "9/12");
  ASSERT_TRUE(NextSensorScheme(Db(), p).Found);
  EXPECT_EQ(p.SchemeLabel(), "10/12");
  EXPECT_EQ(p.Fields.Text("edtBlockID"), "B9");
}

TEST_P(SensorParmsTest, OneSchemeHasNoPagingAndAnUnknownSourceEndsTheScan) {
  const TSensorParms flow = Load("KSL010", "FLOW");
  // FLOW has one scheme, so there are no buttons and no page label, and its fields stay editable.
  EXPECT_FALSE(flow.SchemeButtonsVisible);
  EXPECT_FALSE(flow.Page1Enabled);
  EXPECT_FALSE(flow.ReadOnly);
  EXPECT_EQ(flow.SchemeLabel(), "");
  EXPECT_EQ(flow.Fields.Text("edtBlockID"), ":FLOW");

  Exec("INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME) VALUES ('X', 'S')");
  AddScheme("ARGOS", 0);
  AddScheme("Telex", 0);    // not a source: the scan stops here
  // ZZTimed is never reached, so ARGOS stays selected and its one scheme gives no paging.
  AddScheme("ZZTimed", 1);
  const TSensorParms p = Load("X", "S");
  EXPECT_EQ(p.Fields.List("cbxSensorSource").SelectedText(), "ARGOS");
  EXPECT_FALSE(p.SchemeButtonsVisible);
}

// Context names the step that failed and Message carries the database's own text; the lower-case
// search allows for each backend writing the table name in its own case.
TEST_P(SensorParmsTest, FailingStatementsGiveTheDatabasesMessage) {
  TSensorParms p = Load("KSL010", "STAGE");
  Exec("DROP TABLE KV_SITESENSORSDECODE");
  TParmsResult r = NextSensorScheme(Db(), p);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Context, "Failed to populate decoding sensor setup. ");
  EXPECT_NE(QString::fromStdString(r.Message).toLower().indexOf("kv_sitesensorsdecode"), -1) << r.Message;
  // A failed move leaves the page where it was.
  EXPECT_EQ(p.SchemeLabel(), "1/3");

  r = LoadSensorParms(Db(), "KSL010", "STAGE", kSourceDatabase, p);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Context, "Failed to populate decoding sensor setup. ");
  EXPECT_EQ(p.Fields.Text("edtSensorDescription"), "River stage");  // the sensor's row was read

  // Without the sensor table, the reload fails on its first query and reports that step's context.
  Exec("DROP TABLE KV_SITESENSORS");
  r = ReloadSensorParms(Db(), p);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Context, "Failed to populate sensor detail. ");
  EXPECT_NE(QString::fromStdString(r.Message).toLower().indexOf("kv_sitesensors"), -1) << r.Message;
}

// Reload rereads the row and goes back to page 1. Loading another sensor into the same parameters
// clears what the previous one left behind, such as STAGE's raw list and its read-only state.
TEST_P(SensorParmsTest, ReloadStartsThePagingAgainAndAnotherSensorStartsFresh) {
  TSensorParms p = Load("KSL010", "STAGE");
  ASSERT_TRUE(NextSensorScheme(Db(), p).Found);
  ASSERT_TRUE(NextSensorScheme(Db(), p).Found);
  SetSensor("DESCRIPTION", "Stage at the bridge");
  TParmsResult r = ReloadSensorParms(Db(), p);
  ASSERT_TRUE(r.Success) << r.ErrorText();
  EXPECT_EQ(p.SchemeLabel(), "1/3");
  EXPECT_EQ(p.Fields.Text("edtSensorDescription"), "Stage at the bridge");

  r = LoadSensorParms(Db(), "KSL010", "FLOW", kSourceDatabase, p);
  ASSERT_TRUE(r.Success) << r.ErrorText();
  EXPECT_EQ(p.SchemeLabel(), "");
  EXPECT_FALSE(p.ReadOnly);
  EXPECT_EQ(p.Fields.Text("edtRawList"), "");

  // A sensor with no row is not a failure: Success stays true, Found is false, and the fields are
  // cleared, with EnabledText N.
  r = LoadSensorParms(Db(), "KSL010", "NOSUCH", kSourceDatabase, p);
  EXPECT_TRUE(r.Success);
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(p.Fields.Text("edtSensor"), "");
  EXPECT_EQ(p.EnabledText, "N");
}

// The sheet lists 54 parameters in a fixed order. Day-count columns join the day count to the
// time, and AVG_INTERVAL keeps its day part even when its time is zero.
TEST_P(SensorParmsTest, SheetParametersInTheirOrder) {
  const std::vector<std::string> names = {
      "STE_STATION_ID", "SENSORNAME", "ENABLED", "DESCRIPTION", "MANUFACTURER", "MODEL_NUMBER", "SHEF_PE_CODE",
      "PARAMETER_CODE", "HIGH_HIGH_LIMIT", "HIGH_HIGH_ALARM", "HIGH_LIMIT", "HIGH_ALARM", "LOW_LIMIT", "LOW_ALARM",
      "LOW_LOW_LIMIT", "LOW_LOW_ALARM", "ROC_LIMIT", "ROC_ALARM", "ROC_INTERVAL", "DEADBAND", "NO_CHANGE_INTERVAL",
      "NO_CHANGE_ALARM", "TEXT_LIMIT", "TEXT_ALARM", "TAGNAME", "IS_TEXT", "ALERT_ID", "ALERT_TYPE", "RIGHT_DIGIT",
      "LEFT_DIGIT", "STATUS", "UNITS", "REFERENCE_1", "REFERENCE_2", "STD_DEV_ALARM", "STD_DEV_LIMIT",
      "STD_DEV_INTERVAL", "AVG_LIMIT", "AVG_ALARM", "AVG_INTERVAL", "RATING_TABLE", "SHIFT", "OFFSET",
      "COEFFICIENT1", "COEFFICIENT2", "COEFFICIENT3", "COEFFICIENT4", "COEFFICIENT5", "ALT_PARAMETER_CODE_1",
      "ALT_PARAMETER_CODE_2", "GPNUMBER1", "GPNUMBER2", "GPSTRING1", "GPSTRING2"};
  const auto sheet = SensorSheetParameters(Load("KSL010", "STAGE"));
  std::vector<std::string> got;
  std::map<std::string, std::string> values;
  for (const auto& [name, value] : sheet) {
    got.push_back(name);
    values[name] = value;
  }
  EXPECT_EQ(got, names);
  EXPECT_EQ(got.size(), 54u);
  const std::pair<const char*, const char*> expected[] = {
      {"STE_STATION_ID", "KSL010"}, {"SENSORNAME", "STAGE"},
      {"ENABLED", "Y"},             {"IS_TEXT", "N"},
      {"HIGH_HIGH_ALARM", "ABOVE"}, {"LOW_ALARM", "BELOW"},
      {"NO_CHANGE_INTERVAL", "1 day(s) 12:00:00"}, {"AVG_INTERVAL", "1 day(s) 00:00:00"},
      {"TEXT_LIMIT", ""},           {"RIGHT_DIGIT", "2"},
      {"STATUS", "NORMAL"},         {"ROC_INTERVAL", "00:15:00"},
      {"REFERENCE_2", "2.10"},      {"UNITS", "m"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(values[name], value) << name;
}

// Every TEST_P in this suite runs once for SQLite and once for PostgreSQL; BackendName gives each
// instance its name.
INSTANTIATE_TEST_SUITE_P(Backends, SensorParmsTest, ::testing::Values("SQLite", "PostgreSQL"), test::BackendName);

}  // namespace
}  // namespace kvq
