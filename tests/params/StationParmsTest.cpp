// The station window's content read from the station database.
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QTime>

#include <map>

#include "ParmsFixture.h"
#include "params/StationParms.h"

namespace kvq {
namespace {

using test::ParmsDb;

// Loads station parameters from the parameterised backend and edits single columns of KV_SITES to
// drive the loader's cases.
class StationParmsTest : public ParmsDb {
 protected:
  // Success and Found are checked without stopping the test, so a failed load still returns
  // whatever was filled.
  TStationParms Load(const std::string& station) {
    TStationParms p;
    const TParmsResult r = LoadStationParms(Db(), station, p);
    EXPECT_TRUE(r.Success) << r.ErrorText();
    EXPECT_TRUE(r.Found) << station;
    return p;
  }
  // A station row holding only its key: every other column null.
  void AddBareStation(const std::string& id) { Exec("INSERT INTO KV_SITES (STATION_ID) VALUES (?)", {QString::fromStdString(id)}); }
  // The column name is spliced into the statement because a placeholder cannot name a column; the
  // value and station ID are bound.
  void Set(const std::string& id, const std::string& column, const QVariant& value) {
    Exec("UPDATE KV_SITES SET " + column + " = ? WHERE STATION_ID = ?", {value, QString::fromStdString(id)});
  }
};

// KSL030 is a polled station of the demo network.
TEST_P(StationParmsTest, DemoStationShowsEveryKindOfColumn) {
  const TStationParms p = Load("KSL030");
  EXPECT_EQ(p.StationID, "KSL030");
  EXPECT_EQ(p.EnabledText, "Y");
  const std::pair<const char*, const char*> texts[] = {
      {"edtStation", "KSL030"},                     // text
      {"edtComment", "Kessel River at Cobb Mills"},
      {"edtSatID", ""},                             // null text
      {"edtUSGSID", "05020339"},
      {"edtHours", "0.0"},                          // number(1)
      {"edtWeightingFactor", "1.0"},
      {"edtElevation", "231.00"},                   // number(2)
      {"edtRiverMile", "43.75"},
      {"edtStationGPNumber1", "0.00"},
      {"edtStationGPNumber2", ""},                  // null number
      {"edtStationCoeff1", "1.000"},                // number(3)
      {"valedtRDIBaseTime", "00:10:00"},            // time of day
      {"valedtRDIInterval", "01:00:00"},
      {"valedtDwell", "00:02:00"},
      {"valedtSTReportTime", "00:00:00"},
      {"valedtSTReportInterval", "00:15:00"},       // 0.25 hours
      {"valedtInstallationDate", "04/04/2004 00:00:00"},  // date-time
      {"edtLatitudeDeg", "41"}, {"edtLatitudeMin", "46"}, {"edtLatitudeSec", "44"},        // 41.779
      {"edtLongitudeDeg", "-96"}, {"edtLongitudeMin", "-3"}, {"edtLongitudeSec", "-4"},    // -96.051
      {"edtPrimaryRadio", "KSL030"},
      {"edtSecondaryRadio", ""},
      {"edtPrimaryRXTimeout", "10"},                // "10 20": the blank splits
      {"edtSecondaryRXTimeout", "20"},
      {"edtPrimaryTXTimeout", "15"},
      {"edtSecondaryTXTimeout", "30"},
      {"edtPrimaryPhone", "555-0103"},
      {"edtSecondaryPhone", "555-0203"},
      {"edtReservoir", ""},
      {"edtSTChannel", "0"},
      {"edtGMTOffset", "-06:00"},
  };
  // Fields.Text looks up the text held for a control name.
  for (const auto& [control, text] : texts) EXPECT_EQ(p.Fields.Text(control), text) << control;
  // These two are only required to be non-empty.
  EXPECT_FALSE(p.Fields.Text("valedtLastPoll").empty());
  EXPECT_FALSE(p.Fields.Text("lblLastUpdate").empty());
  EXPECT_TRUE(p.Fields.Checked("chkStationEnable"));
  EXPECT_FALSE(p.Fields.Checked("chkConcentrator"));
  EXPECT_TRUE(p.Fields.Checked("chkLogreqd"));
  EXPECT_TRUE(p.Fields.Checked("chkAutoProtocol"));
  EXPECT_EQ(p.Fields.List("cbxSiteType").SelectedText(), "Model-A");
  EXPECT_EQ(p.Fields.List("cbxPollType").SelectedText(), "Current");
  EXPECT_EQ(p.Fields.List("cbxStationStatus").SelectedText(), "NORMAL");
  EXPECT_EQ(p.Fields.List("cbxTimeZone").SelectedText(), "CST");
  // The time zone list holds 42 items whatever the station selects.
  EXPECT_EQ(p.Fields.List("cbxTimeZone").Items.size(), 42u);
  EXPECT_EQ(p.Fields.List("cbxPrimaryPort").SelectedText(), "COM1");
  EXPECT_EQ(p.Fields.List("cbxSecondaryPort").SelectedText(), "COM2");
  // The logging order comes from the statement that reads KV_RECORDIDS, as the failure test below
  // shows; this station has the single record "0".
  EXPECT_EQ(p.Fields.List("cbxLoggingOrder").Items, std::vector<std::string>{"0"});
  EXPECT_EQ(p.Fields.List("cbxLoggingOrder").Selected, 0);
  EXPECT_EQ(p.Fields.List("lbxSensors").Items, (std::vector<std::string>{"STAGE", "FLOW", "WTEMP", "BATT"}));
}

// KSL020 reports by satellite and has two logging records.
TEST_P(StationParmsTest, SatelliteStationWithTwoLoggingRecords) {
  const TStationParms p = Load("KSL020");
  EXPECT_EQ(p.Fields.Text("edtSatID"), "3A41B24A");
  EXPECT_EQ(p.Fields.Text("edtSTChannel"), "83");
  EXPECT_EQ(p.Fields.Text("edtRRChannel"), "162");
  EXPECT_EQ(p.Fields.Text("valedtSTReportInterval"), "01:00:00");
  EXPECT_EQ(p.Fields.Text("valedtSTReportTime"), "00:30:00");
  EXPECT_EQ(p.Fields.List("cbxSiteType").SelectedText(), "Model-F");
  EXPECT_EQ(p.Fields.List("cbxPollType").SelectedText(), "Newest");
  EXPECT_EQ(p.Fields.Text("edtLatitudeMin"), "23");
  EXPECT_EQ(p.Fields.Text("edtLatitudeSec"), "46");
  EXPECT_EQ(p.Fields.Text("edtPrimaryRadio"), "RPT1 UNIT");  // the blank inside survives
  EXPECT_EQ(p.Fields.Text("edtSecondaryRadio"), "KSL020");
  EXPECT_EQ(p.Fields.List("cbxLoggingOrder").Items, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(p.Fields.List("cbxLoggingOrder").SelectedText(), "A");
  EXPECT_EQ(p.Fields.List("lbxSensors").Items, (std::vector<std::string>{"STAGE", "FLOW", "WTEMP", "BATT"}));
  EXPECT_FALSE(p.Fields.Checked("chkConcentrator"));
}

// A station row with every column but its key null.
TEST_P(StationParmsTest, NullColumnsLeaveFieldsEmptyAndListsUnselected) {
  AddBareStation("BARE");
  const TStationParms p = Load("BARE");
  // A null enabled column gives an empty text, not "N", and leaves the check box clear.
  EXPECT_EQ(p.EnabledText, "");
  EXPECT_FALSE(p.Fields.Checked("chkStationEnable"));
  for (const char* control : {"edtUnitId", "edtHours", "edtElevation", "edtStationCoeff2", "valedtLastPoll",
                              "valedtInstallationDate", "lblLastUpdate", "edtLatitudeDeg", "edtLatitudeMin",
                              "edtLatitudeSec", "edtLongitudeSec", "edtPrimaryRadio", "edtSecondaryPhone"})
    EXPECT_EQ(p.Fields.Text(control), "") << control;
  // Times of day and intervals show 00:00:00 for null, while dates stay empty.
  for (const char* control : {"valedtRDIBaseTime", "valedtSTReportTime", "valedtSTReportInterval"})
    EXPECT_EQ(p.Fields.Text(control), "00:00:00") << control;
  for (const char* list : {"cbxSiteType", "cbxPollType", "cbxStationStatus", "cbxTimeZone", "cbxLoggingOrder"})
    EXPECT_EQ(p.Fields.List(list).Selected, -1) << list;
  // a blank port list is the single port "None", shown on both sides
  EXPECT_EQ(p.Fields.List("cbxPrimaryPort").Items, std::vector<std::string>{"None"});
  EXPECT_EQ(p.Fields.List("cbxSecondaryPort").SelectedText(), "None");
  EXPECT_TRUE(p.Fields.List("lbxSensors").Items.empty());
}

// Each case sets one column of station K and reloads; later cases of the same column overwrite
// earlier ones.
TEST_P(StationParmsTest, ColumnKinds) {
  AddBareStation("K");
  struct Case {
    const char* column;
    QVariant value;
    const char* control;
    const char* text;
  };
  // Intervals are hours: 1.5 gives 01:30:00 and 36.25 gives 36:15:00, not wrapped at 24. Numbers
  // round to the field's places, so -2.25 gives -2.3. Coordinates split into whole minutes and
  // rounded seconds: 30.2625 leaves 0.2625×60 = 15.75 minutes, so 15 minutes and 0.75×60 = 45
  // seconds; -97.5 carries its sign into the minutes as -30.
  const Case cases[] = {
      {"REPORTING_INTERVAL", 1.5, "valedtSTReportInterval", "01:30:00"},
      {"REPORTING_INTERVAL", 24.0, "valedtSTReportInterval", "24:00:00"},   // whole hours, not 00:00:00
      {"REPORTING_INTERVAL", 36.25, "valedtSTReportInterval", "36:15:00"},
      {"REPORTING_TIME", "2000-01-01 06:45:00.000", "valedtSTReportTime", "06:45:00"},
      {"LAST_POLL", "2024-03-07 18:05:09.000", "valedtLastPoll", "03/07/2024 18:05:09"},
      {"INSTALLATION_DATE", "1999-12-31 00:00:00.000", "valedtInstallationDate", "12/31/1999 00:00:00"},
      {"HOURS_AHEAD", -2.25, "edtHours", "-2.3"},
      {"RIVER_MILE", 1234.567, "edtRiverMile", "1234.57"},
      {"COEFFICIENT3", 0.0005, "edtStationCoeff3", "0.001"},
      {"GMT_OFFSET", "+01:00", "edtGMTOffset", "+01:00"},
      {"PRIMARY_CHANNEL", 195, "edtSTChannel", "195"},
      {"LATITUDE", 30.2625, "edtLatitudeSec", "45"},
      {"LONGITUDE", -97.5, "edtLongitudeMin", "-30"},
      {"LONGITUDE", 45.15, "edtLongitudeMin", "9"},
  };
  for (const auto& c : cases) {
    Set("K", c.column, c.value);
    EXPECT_EQ(Load("K").Fields.Text(c.control), c.text) << c.column << " = " << c.value.toString().toStdString();
  }
}

// SITE_TYPE 1 to 9 selects index 0 to 8 and 0, 10, 99 or -1 select nothing; POLL_TYPE 3 selects 3
// and 4 or 5 nothing; time zones match regardless of case, so "cst" selects 17 and "Z" the last of
// the 42.
TEST_P(StationParmsTest, CodesAreMatchedByNameAndUnknownNamesSelectNothing) {
  AddBareStation("C");
  struct Case {
    const char* column;
    QVariant value;
    const char* list;
    int selected;
  };
  const Case cases[] = {
      {"SITE_TYPE", 1, "cbxSiteType", 0},       {"SITE_TYPE", 4, "cbxSiteType", 3},   // "MODEL-D"
      {"SITE_TYPE", 9, "cbxSiteType", 8},       {"SITE_TYPE", 0, "cbxSiteType", -1},  // "None" is no item
      {"SITE_TYPE", 10, "cbxSiteType", -1},     {"SITE_TYPE", 99, "cbxSiteType", -1},
      {"SITE_TYPE", -1, "cbxSiteType", -1},     {"POLL_TYPE", 3, "cbxPollType", 3},
      {"POLL_TYPE", 4, "cbxPollType", -1},      {"POLL_TYPE", 5, "cbxPollType", -1},
      {"STATUS", 5, "cbxStationStatus", 5},     {"STATUS", 0, "cbxStationStatus", 0},
      {"TZONE_CODE", "cst", "cbxTimeZone", 17}, {"TZONE_CODE", "Z", "cbxTimeZone", 41},
      {"TZONE_CODE", "XYZ", "cbxTimeZone", -1},
  };
  for (const auto& c : cases) {
    Set("C", c.column, c.value);
    EXPECT_EQ(Load("C").Fields.List(c.list).Selected, c.selected) << c.column << " = " << c.value.toString().toStdString();
  }
}

// Ports split on commas or blanks; a single port gets a secondary list with "None" added, a blank
// list becomes the single port "None", and "NONE" is kept as spelt.
TEST_P(StationParmsTest, PortsRule) {
  AddBareStation("P");
  struct Case {
    const char* ports;
    std::vector<std::string> secondaryItems;
    const char* primary;
    const char* secondary;
  };
  const Case cases[] = {
      {"COM1", {"COM1", "None"}, "COM1", "None"},
      {"None", {"None"}, "None", "None"},
      {"NONE", {"NONE"}, "NONE", "NONE"},
      {"COM1,COM2,COM3", {"COM1", "COM2", "COM3"}, "COM1", "COM2"},
      {"COM1 COM2", {"COM1", "COM2"}, "COM1", "COM2"},
      {"  ", {"None"}, "None", "None"},
  };
  for (const auto& c : cases) {
    Set("P", "COMPORT_LIST", QString::fromLatin1(c.ports));
    const TStationParms p = Load("P");
    EXPECT_EQ(p.Fields.List("cbxSecondaryPort").Items, c.secondaryItems) << c.ports;
    EXPECT_EQ(p.Fields.List("cbxPrimaryPort").SelectedText(), c.primary) << c.ports;
    EXPECT_EQ(p.Fields.List("cbxSecondaryPort").SelectedText(), c.secondary) << c.ports;
  }
}

// Dropping KV_RECORDIDS fails the logging order statement after the station row was read, so the
// unit ID is already filled when the load stops.
TEST_P(StationParmsTest, FailingStatementsGiveTheDatabasesMessage) {
  Exec("DROP TABLE KV_RECORDIDS");
  TStationParms p;
  TParmsResult r = LoadStationParms(Db(), "KSL010", p);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Context, "Failed to populate RTU sensor logging order. ");
  EXPECT_NE(QString::fromStdString(r.Message).toLower().indexOf("kv_recordids"), -1) << r.Message;
  EXPECT_EQ(p.Fields.Text("edtUnitId"), "KSL010");  // the station's own row was read

  Exec("DROP TABLE KV_SITES");
  // Reload reads KV_SITES again, so dropping it fails with the station detail lead-in.
  r = ReloadStationParms(Db(), p);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Context, "Failed to populate station detail. ");
  EXPECT_NE(QString::fromStdString(r.Message).toLower().indexOf("kv_sites"), -1) << r.Message;
  // ErrorText joins lead-in and database text with "\n\r".
  EXPECT_EQ(r.ErrorText(), r.Context + "\n\r" + r.Message);
}

TEST_P(StationParmsTest, UnreadableDateIsReportedNotShownAsEmpty) {
  // SQLite keeps the text "yesterday" in any column; a PostgreSQL timestamp column cannot hold it.
  if (IsPostgres()) GTEST_SKIP() << "a timestamp column holds only dates";
  Set("KSL010", "LAST_POLL", "yesterday");
  TStationParms p;
  const TParmsResult r = LoadStationParms(Db(), "KSL010", p);
  EXPECT_FALSE(r.Success);
  EXPECT_NE(r.Message.find("yesterday"), std::string::npos) << r.Message;
}

// Times of day as other software stores them: a bare time as SQLite's
// time() writes it, with or without seconds and fractions, a date and time
// (its time part), a number of days; on PostgreSQL also a column of the
// database's time type. A value that is no time of day shows empty and is
// noted, and every other field of the record is filled as without it.
TEST_P(StationParmsTest, TimesOfDayInTheLayoutsOtherSoftwareStores) {
  // Read before the column type changes, for comparing the rest of the record in the bad cases.
  const TStationParms before = Load("KSL010");
  // the program's PostgreSQL tables keep a timestamp; other software's a text
  if (IsPostgres()) Exec("ALTER TABLE KV_SITES ALTER COLUMN REPORTING_TIME TYPE text USING REPORTING_TIME::text");
  struct Case {
    QVariant stored;
    const char* shown;
  };
  // Fractions of a second are dropped, not rounded, so 23:59:59.999 shows 23:59:59; the text "1.5"
  // counts as days, and its half day shows as 12:00:00.
  const Case cases[] = {{"00:15:00", "00:15:00"},        {"0:15", "00:15:00"},
                        {"23:59:59.999", "23:59:59"},    {"2000-01-01 06:30:00", "06:30:00"},
                        {"2000-01-01T06:30", "06:30:00"}, {" 07:45:10 ", "07:45:10"},
                        {"1.5", "12:00:00"}};  // a number of days in a text column
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.toString().toStdString());
    Set("KSL010", "REPORTING_TIME", c.stored);
    const TStationParms p = Load("KSL010");
    EXPECT_EQ(p.Fields.Text("valedtSTReportTime"), c.shown);
    EXPECT_TRUE(p.Fields.Unreadable.empty());
  }
  // An hour past 23, a one-digit minute, a word, a trailing character or a missing seconds part
  // each leave the field empty and add one note, while every other text and the enabled check
  // match the earlier load.
  for (const char* bad : {"25:00", "12:5", "noon", "07:45:10x", "07:45:"}) {
    SCOPED_TRACE(bad);
    Set("KSL010", "REPORTING_TIME", bad);
    const TStationParms p = Load("KSL010");
    EXPECT_EQ(p.Fields.Text("valedtSTReportTime"), "");
    ASSERT_EQ(p.Fields.Unreadable.size(), 1u);
    EXPECT_EQ(p.Fields.Unreadable[0], "'" + std::string(bad) + "' in REPORTING_TIME is not a time of day");
    // the rest of the record as it was
    for (const auto& [control, text] : before.Fields.Texts) {
      if (control == "valedtSTReportTime") continue;
      EXPECT_EQ(p.Fields.Text(control), text) << control;
    }
    EXPECT_EQ(p.Fields.Checked("chkStationEnable"), before.Fields.Checked("chkStationEnable"));
  }
  if (IsPostgres()) {
    // USING NULL empties the column while changing its type, then a bound QTime must show as
    // 06:30:15.
    Exec("ALTER TABLE KV_SITES ALTER COLUMN REPORTING_TIME TYPE time USING NULL");
    Set("KSL010", "REPORTING_TIME", QTime(6, 30, 15));
    EXPECT_EQ(Load("KSL010").Fields.Text("valedtSTReportTime"), "06:30:15");
  }
}

// Reload must replace list items, not add to them: KSL020 has two logging records, so four would
// mean the lists were doubled.
TEST_P(StationParmsTest, ReloadRefillsListsAndAnotherStationStartsFresh) {
  TStationParms p = Load("KSL020");
  Set("KSL020", "UNIT_ID", "NEWUNIT");
  TParmsResult r = ReloadStationParms(Db(), p);
  ASSERT_TRUE(r.Success) << r.ErrorText();
  EXPECT_EQ(p.Fields.Text("edtUnitId"), "NEWUNIT");
  EXPECT_EQ(p.Fields.List("cbxLoggingOrder").Items.size(), 2u);  // not four
  EXPECT_EQ(p.Fields.List("lbxSensors").Items.size(), 4u);
  EXPECT_EQ(p.Fields.List("cbxSecondaryPort").Items.size(), 2u);

  // Loading another station into the same object must drop KSL020's satellite ID and logging
  // records.
  r = LoadStationParms(Db(), "KSL030", p);
  ASSERT_TRUE(r.Success) << r.ErrorText();
  EXPECT_EQ(p.Fields.Text("edtSatID"), "");
  EXPECT_EQ(p.Fields.List("cbxLoggingOrder").Items, std::vector<std::string>{"0"});

  // An unknown station is a success with Found false, and its fields and lists are emptied.
  r = LoadStationParms(Db(), "NOSUCH", p);
  EXPECT_TRUE(r.Success);
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(p.Fields.Text("edtUnitId"), "");
  EXPECT_TRUE(p.Fields.List("cbxLoggingOrder").Items.empty());
}

TEST_P(StationParmsTest, SheetParametersInTheirOrder) {
  const std::vector<std::string> names = {
      "STATION_ID", "ENABLED", "UNIT_ID", "SITE_COMMENT", "INSTALLATION_DATE", "AGENCY", "COUNTRY", "DISTRICT",
      "CITY", "STATE", "COUNTY", "BASIN", "LATITUDE", "LONGITUDE", "ELEVATION", "WEIGHTING_FACTOR", "SATELLITE_ID",
      "PRIMARY_CHANNEL", "RANDOM_CHANNEL", "REPORTING_TIME", "REPORTING_INTERVAL", "LAST_UPDATE", "TZONE_CODE",
      "GMT_OFFSET", "SHEF_ID", "ALTERNATE_CHAR_ID_1", "ALTERNATE_CHAR_ID_2", "GPSTRING1", "GPSTRING2", "GPNUMBER1",
      "GPNUMBER2", "SETUP_FILE_NAME", "SITE_TYPE", "USGSID", "SITE_CODE", "SITE_LONG_NAME", "PICTURE_FILE_NAME",
      "STATUS", "POLL_TYPE", "CONCENTRATOR", "IPADDRESS", "LAST_POLL", "HOURS_AHEAD", "COMPORT_LIST",
      "RADIO_PATH_LIST", "RDI_BASE_TIME", "RDI_INTERVAL", "RDI_STAYON", "ACKDELAY_LIST", "RESPONSE_TIMEOUT_LIST",
      "PHONE_NUMBER_LIST", "MODEM_INIT_STRING", "MODEM_HANGUP_STRING", "RESERVOIR", "RIVER_MILE", "COEFFICIENT1",
      "COEFFICIENT2", "COEFFICIENT3"};
  // The sheet lists 58 parameters in this fixed order.
  ASSERT_EQ(names.size(), 58u);
  // KSL110: the demo's disabled river station, with a poll type the list lacks
  const auto sheet = StationSheetParameters(Load("KSL110"));
  std::vector<std::string> got;
  // got keeps the sheet's order for the comparison with names; values gives lookup by name.
  std::map<std::string, std::string> values;
  for (const auto& [name, value] : sheet) {
    got.push_back(name);
    values[name] = value;
  }
  EXPECT_EQ(got, names);
  // Lists are joined with ", ", so two ports both missing print as "None, None". Coordinates print
  // as degrees, minutes and seconds with the sign on each part, and a poll type the list lacks
  // prints empty.
  const std::pair<const char*, const char*> expected[] = {
      {"STATION_ID", "KSL110"},         {"ENABLED", "N"},
      {"LATITUDE", "41\u00B03'7s"},     {"LONGITUDE", "-96\u00B0-4'-5s"},
      {"CONCENTRATOR", "N"},            {"COMPORT_LIST", "None, None"},
      {"RADIO_PATH_LIST", "RPT1 UNIT, KSL110"}, {"ACKDELAY_LIST", "10, 20"},
      {"RESPONSE_TIMEOUT_LIST", "15, 30"}, {"PHONE_NUMBER_LIST", "555-0104, 555-0204"},
      {"SITE_TYPE", "Model-F"},         {"STATUS", "OFFLINE"},
      {"POLL_TYPE", ""},                {"TZONE_CODE", "CST"},
      {"USGSID", "05020452"},           {"HOURS_AHEAD", "1.5"},
      {"REPORTING_INTERVAL", "01:00:00"}, {"RIVER_MILE", "5.00"},
      {"SATELLITE_ID", "3A41B294"},     {"COEFFICIENT2", "0.000"},
      {"RDI_STAYON", "00:02:00"},       {"MODEM_INIT_STRING", "&F"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(values[name], value) << name;

  // a station without coordinates prints empty texts, not a lone degree sign
  AddBareStation("BARE");
  const auto bare = StationSheetParameters(Load("BARE"));
  EXPECT_EQ(bare.size(), 58u);
  // Index 12 is LATITUDE, empty for a null coordinate; index 39 is CONCENTRATOR, which prints "N"
  // when null.
  EXPECT_EQ(bare[12].second, "");
  EXPECT_EQ(bare[39].second, "N");
}

INSTANTIATE_TEST_SUITE_P(Backends, StationParmsTest, ::testing::Values("SQLite", "PostgreSQL"), test::BackendName);

}  // namespace
}  // namespace kvq
