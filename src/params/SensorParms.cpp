/*
 * Loads one sensor's row from KV_SITESENSORS and its decoding schemes from KV_SITESENSORSDECODE
 * into TSensorParms, as named control texts, checks and list selections. LoadSensorParms starts
 * from a fresh model, while ReloadSensorParms runs the same load again on the station and sensor
 * it already holds. A load fills the sensor fields first, then reads the scheme rows and sets
 * SchemeIndex and SchemeCount for the source of the scheme shown. NextSensorScheme and
 * PreviousSensorScheme then fetch one scheme row by SEQNUM and move SchemeIndex. SheetParameters
 * turns the filled fields into the printed sheet's name and text pairs. Every query here only
 * reads.
 */
#include "params/SensorParms.h"

#include <QSqlDatabase>
#include <QSqlRecord>

#include "data/DataSource.h"
#include "data/DatabaseError.h"
#include "foundation/Directive.h"
#include "params/ParmsQuery.h"
#include "params/ParmsText.h"

namespace kvq {

namespace {

// Matches the row on station and sensor name. Load keeps only the first row returned.
constexpr const char* kSensorQuery =
    "SELECT * FROM KV_SITESENSORS WHERE STE_STATION_ID = :StationID AND SENSORNAME = :SensorID";
// Groups rows by TOPIC and, inside a topic, runs from the highest SEQNUM down. The last row read
// is therefore the lowest number of the last topic.
constexpr const char* kAllSchemesQuery =
    "SELECT * FROM KV_SITESENSORSDECODE WHERE STATION = :StationID AND SENSOR = :SensorID ORDER BY TOPIC, STATION, "
    "SENSOR, SEQNUM DESC ";
// Because of the SEQNUM DESC order, the first row holds the source's highest number. That row is
// all LoadSchemes takes from this query.
constexpr const char* kSourceSchemesQuery =
    "SELECT * FROM KV_SITESENSORSDECODE WHERE STATION = :StationID AND SENSOR = :SensorID AND TOPIC = :Topic ORDER "
    "BY TOPIC, STATION, SENSOR, SEQNUM DESC ";
// Fetches one scheme by its number, for the scheme buttons. Binds :Topic from SchemeTopic and
// :SeqNum from the step asked for.
constexpr const char* kOneSchemeQuery =
    "SELECT * FROM KV_SITESENSORSDECODE WHERE STATION = :StationID AND SENSOR = :SensorID AND TOPIC = :Topic AND "
    "SEQNUM = :SeqNum ";

// Passed to ReadParmsRows as the message for a failure: the first for the sensor query, the second
// for every scheme query.
constexpr const char* kDetailFailed = "Failed to populate sensor detail. ";
constexpr const char* kDecodingFailed = "Failed to populate decoding sensor setup. ";

// Pairs a table column with the name of the control in TParmsFields that receives its value. The
// fillers find each control only by that name.
struct Column {
  const char* column;
  const char* control;
};

constexpr Column kTextColumns[] = {
    {"SENSORNAME", "edtSensor"},
    {"TAGNAME", "edtRTUTagname"},
    {"ALERT_ID", "edtAlertID"},
    {"EQUATION", "edtEquation"},
    {"RAW", "edtRawList"},
    {"PARAMETER_CODE", "edtParmCode"},
    {"SHEF_PE_CODE", "edtSHEFPECode"},
    {"UNITS", "edtSensorUnits"},
    {"MODEL_NUMBER", "edtModel"},
    {"MANUFACTURER", "edtManufacturer"},
    {"DESCRIPTION", "edtSensorDescription"},
    {"RATING_TABLE", "edtRatingTable"},
    {"ALT_PARAMETER_CODE_1", "edtSensorAltCharID1"},
    {"ALT_PARAMETER_CODE_2", "edtSensorAltCharID2"},
    {"GPSTRING1", "edtSensorGPString1"},
    {"GPSTRING2", "edtSensorGPString2"},
};

// These go to the combo boxes whose choices the TSensorParms constructor sets.
constexpr Column kCodeColumns[] = {
    {"RIGHT_DIGIT", "cbxRightDigits"},   {"LEFT_DIGIT", "cbxLeftDigits"}, {"STATUS", "cbxSensorStatus"},
    {"HIGH_HIGH_ALARM", "cbxHighHigh"},  {"HIGH_ALARM", "cbxHigh"},       {"LOW_ALARM", "cbxLow"},
    {"LOW_LOW_ALARM", "cbxLowLow"},      {"TEXT_ALARM", "cbxText"},       {"ROC_ALARM", "cbxROC"},
    {"NO_CHANGE_ALARM", "cbxNoChange"},  {"STD_DEV_ALARM", "cbxStdDev"},  {"AVG_ALARM", "cbxAverage"},
};

constexpr Column kNumberColumns[] = {
    {"REFERENCE_1", "edtReference1"},      {"REFERENCE_2", "edtReference2"},
    {"HIGH_HIGH_LIMIT", "edtHighHighValue"}, {"HIGH_LIMIT", "edtHighValue"},
    {"LOW_LIMIT", "edtLowValue"},          {"LOW_LOW_LIMIT", "edtLowLowValue"},
    {"ROC_LIMIT", "edtROCValue"},          {"DEADBAND", "edtDeadbandValue"},
    {"STD_DEV_LIMIT", "edtStdDevValue"},   {"AVG_LIMIT", "edtAverageValue"},
    {"COEFFICIENT1", "edtSensorCoeff1"},   {"COEFFICIENT2", "edtSensorCoeff2"},
    {"COEFFICIENT3", "edtSensorCoeff3"},   {"COEFFICIENT4", "edtSensorCoeff4"},
    {"COEFFICIENT5", "edtSensorCoeff5"},   {"SHIFT", "edtShift"},
    {"OFFSET", "edtOffset"},               {"GPNUMBER1", "edtSensorGPNumber1"},
    {"GPNUMBER2", "edtSensorGPNumber2"},
};

constexpr Column kSchemeTextColumns[] = {
    {"AMOUNT", "edtAmount"},      {"BOUND1", "edt1Bound"},        {"BOUND2", "edt2Bound"},
    {"BLOCK_ID", "edtBlockID"},   {"BYTE_SIZE", "edtSize"},       {"BYTE_POS", "edtPos"},
    {"NEXT", "edtNext"},          {"BIT_SIZE", "edtBitSize"},     {"BIT_POS", "edtBitPos"},
    {"BIT_NEXT", "edtBitNext"},   {"SKIP_BLANK", "edtSkipBlank"}, {"SKIP_COMMA", "edtSkipComma"},
    {"SKIP_LF", "edtSkipLF"},
};

constexpr Column kSchemeCheckColumns[] = {
    {"ENABLED", "chkSensorDecodeEnable"}, {"IGNORE_CASE", "chkIgnoreCase"}, {"ADD_BASE", "chkRelativeData"},
    {"RELATIVE_TIME", "chkRelativeTime"}, {"RELATIVE_POS", "chkRelativePos"},
};

std::vector<std::string> Items(std::initializer_list<const char*> names) { return {names.begin(), names.end()}; }

// Fills only the sensor's own controls. The scheme controls are left to FillScheme.
void FillSensor(const QSqlRecord& record, TSensorParms& parms) {
  TParmsFields& fields = parms.Fields;
  TColumnFiller f(record, fields);
  for (const auto& c : kTextColumns) f.Text(c.column, c.control);
  // EnabledText is replaced only by a present, non-null ENABLED. Otherwise it keeps its value,
  // which is "N" after LoadSensorParms resets the model.
  if (f.Has("ENABLED") && !f.Value("ENABLED").isNull()) parms.EnabledText = f.TextOf("ENABLED");
  f.Check("ENABLED", "chkSensorEnable");
  f.Check("IS_TEXT", "chkIsText");
  f.Match("ALERT_TYPE", "cbxAlertType");
  for (const auto& c : kCodeColumns) f.Code(c.column, c.control);
  for (const auto& c : kNumberColumns) f.Number(c.column, c.control, 2);
  f.TimeOfDay("ROUNDOFF_TIME", "valedtSensorRoundoff");
  f.TimeOfDay("DATA_STORE_INTERVAL", "valedtStoreInterval");
  f.Seconds("ROC_INTERVAL", "valedtROCInterval");
  f.Seconds("STD_DEV_INTERVAL", "valedtStdDevInterval");
  // Each interval fills two controls, a day count and a time text. Interval joins them again for
  // the sheet.
  f.Days("NO_CHANGE_INTERVAL", "edtNoChangeInterval", "valedtNoChangeInterval");
  f.Days("AVG_INTERVAL", "edtAverageInterval", "valedtAverageInterval");
  // the identifier of the other systems' databases
  if (parms.SourceType == kSourceHDB) {
    // Only HDB and INSQL sources show the identifier, each under its own label text and column.
    parms.SdiVisible = true;
    fields.Texts["lblSDI"] = "Site Datatype ID:";
    f.Text("SITE_DATATYPE_ID", "edtSDI");
  } else if (parms.SourceType == kSourceINSQL) {
    parms.SdiVisible = true;
    fields.Texts["lblSDI"] = "WW TagKey:";
    f.Text("WW_TAGKEY", "edtSDI");
  } else {
    // Other sources hide the identifier and empty both texts, so nothing left from an earlier fill
    // stays in them.
    parms.SdiVisible = false;
    fields.Texts["lblSDI"].clear();
    fields.Texts["edtSDI"].clear();
  }
}

// Whether the row names one of the message sources (without regard to case).
bool KnownSource(const TColumnFiller& f) {
  // A missing or null TOPIC counts as an unknown source.
  if (!f.Has("TOPIC") || f.Value("TOPIC").isNull()) return false;
  const std::string topic = f.TextOf("TOPIC");
  // SameText ignores case, so "goestimed" matches "GOESTimed".
  for (const auto& s : SensorSourceItems())
    if (SameText(s, topic)) return true;
  return false;
}

// Shows one scheme row; returns its SEQNUM.
long long FillScheme(const QSqlRecord& record, TSensorParms& parms) {
  TParmsFields& fields = parms.Fields;
  TColumnFiller f(record, fields);
  f.Match("TOPIC", "cbxSensorSource");
  // Keeps the raw topic text. Later queries bind it as :Topic to stay on this source.
  parms.SchemeTopic = f.TextOf("TOPIC");
  f.Match("FORMAT", "cbxSensorFormat");
  for (const auto& c : kSchemeTextColumns) f.Text(c.column, c.control);
  for (const auto& c : kSchemeCheckColumns) f.Check(c.column, c.control);
  // Only when the column exists. A value that is not an integer shows as "-00:15:00".
  if (f.Has("DELTA_TIME")) {
    long long delta = 0;
    fields.Texts["valedtSensorDecodeInterval"] = f.IntegerOf("DELTA_TIME", delta) ? SignedClockText(delta) : "-00:15:00";
  }
  f.TimeOfDay("OFFSET_TIME", "valedtOffset");
  f.TimeOfDay("ROUNDOFF_TIME", "valedtRoundoff", "00:15:00");
  long long seq = 0;
  // An unreadable SEQNUM leaves seq at 0, which LoadSchemes treats as a scheme that turns on no
  // buttons.
  f.IntegerOf("SEQNUM", seq);
  return seq;
}

TParmsBinds SensorBinds(const TSensorParms& parms) {
  return {{QStringLiteral(":StationID"), QString::fromStdString(parms.StationID)},
          {QStringLiteral(":SensorID"), QString::fromStdString(parms.SensorName)}};
}

// The decoding part of a load: every scheme row in order, ending on the last
// one read, then the number of schemes of the source shown.
TParmsResult LoadSchemes(const QSqlDatabase& db, TSensorParms& parms) {
  // Resetting first means a reload that finds no numbered scheme leaves the buttons hidden and the
  // label empty.
  parms.SchemeButtonsVisible = false;
  parms.Page1Enabled = false;
  parms.ReadOnly = false;
  parms.SchemeIndex = 0;
  parms.SchemeCount = 0;
  parms.SchemeTopic.clear();
  long long shownSeq = 0;
  TParmsResult r = ReadParmsRows(db, kAllSchemesQuery, SensorBinds(parms), kDecodingFailed,
                                 [&](const QSqlRecord& record) {
                                   // A scratch field set lets the source check read the row
                                   // without touching parms. An unknown source returns false
                                   // before anything is filled.
                                   TParmsFields scratch;
                                   if (!KnownSource(TColumnFiller(record, scratch))) return false;
                                   shownSeq = FillScheme(record, parms);
                                   // A row numbered above 0 turns on the page, the buttons and
                                   // read-only mode. Later rows never turn them off, so a final
                                   // row numbered 0 still leaves them on.
                                   if (shownSeq > 0) {
                                     parms.Page1Enabled = true;
                                     parms.SchemeButtonsVisible = true;
                                     parms.ReadOnly = true;
                                   }
                                   return true;
                                 });
  // On failure, or with no numbered scheme, SchemeCount stays 0 and SchemeLabel gives an empty
  // text.
  if (!r.Success || !parms.SchemeButtonsVisible) return r;
  // The schemes counted are those of the source shown, which the buttons
  // step through (its highest number comes first).
  TParmsBinds binds = SensorBinds(parms);
  binds.emplace_back(QStringLiteral(":Topic"), QString::fromStdString(parms.SchemeTopic));
  long long highest = -1;
  // The callback returns false after its first row, so only the highest SEQNUM is read. If no row
  // comes, highest stays -1.
  r = ReadParmsRows(db, kSourceSchemesQuery, binds, kDecodingFailed, [&](const QSqlRecord& record) {
    TParmsFields scratch;
    TColumnFiller(record, scratch).IntegerOf("SEQNUM", highest);
    return false;
  });
  // Example: the source has SEQNUMs 3 to 0 and the last row read was 0. Then SchemeCount is 4 and
  // SchemeIndex is 1, so the label reads "1/4". SchemeIndex is always one above the SEQNUM shown.
  if (r.Success && highest >= 0) {
    parms.SchemeCount = static_cast<int>(highest + 1);
    parms.SchemeIndex = static_cast<int>(shownSeq + 1);
  }
  return r;
}

TParmsResult Load(const QSqlDatabase& db, TSensorParms& parms) {
  bool found = false;
  // Cleared so that only this load's unreadable columns are reported.
  parms.Fields.Unreadable.clear();
  const TParmsResult r = ReadParmsRows(db, kSensorQuery, SensorBinds(parms), kDetailFailed, [&](const QSqlRecord& record) {
    found = true;
    FillSensor(record, parms);
    return false;
  });
  if (!r.Success) return r;
  // With no sensor row, the schemes are not read and the result is NotFound.
  if (!found) return TParmsResult::NotFound();
  return LoadSchemes(db, parms);
}

// Shows scheme number `seq` of the source shown; false when it has no row.
TParmsResult ShowScheme(const QSqlDatabase& db, TSensorParms& parms, int seq, bool& shown) {
  // Reset first, so callers move SchemeIndex only after a row has actually been shown.
  shown = false;
  parms.Fields.Unreadable.clear();
  TParmsBinds binds = SensorBinds(parms);
  binds.emplace_back(QStringLiteral(":Topic"), QString::fromStdString(parms.SchemeTopic));
  binds.emplace_back(QStringLiteral(":SeqNum"), seq);
  const TParmsResult r = ReadParmsRows(db, kOneSchemeQuery, binds, kDecodingFailed, [&](const QSqlRecord& record) {
    FillScheme(record, parms);
    shown = true;
    return false;
  });
  // A successful query with no row becomes NotFound, and the shown scheme stays as it was.
  if (!r.Success || shown) return r;
  return TParmsResult::NotFound();
}

std::string Interval(const TParmsFields& f, const char* dayControl, const char* timeControl) {
  const std::string days = f.Text(dayControl);
  const std::string time = f.Text(timeControl);
  // Example: days "2" and time "01:00:00" give "2 day(s) 01:00:00". Empty days give just
  // "01:00:00".
  return days.empty() ? time : days + " day(s) " + time;
}

}  // namespace

// Built once on first use, so the returned reference stays valid. It serves both as the
// cbxSensorSource choices and as the source check in KnownSource.
const std::vector<std::string>& SensorSourceItems() {
  static const std::vector<std::string> items = Items({"GOESTimed", "GOESRandom", "ARGOS", "INTLTimed", "INTLRandom"});
  return items;
}

// EnabledText starts as "N" until a row's ENABLED replaces it. The lists give each combo box its
// choices before any row is read.
TSensorParms::TSensorParms() {
  EnabledText = "N";
  const auto digits = Items({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
  const auto onOff = Items({"NONE", "ON"});
  const auto limit = Items({"NONE", "ABOVE", "BELOW"});
  Fields.Lists["cbxAlertType"].Items = Items({"None", "Normal", "Wind Run", "Wind Dir"});
  Fields.Lists["cbxRightDigits"].Items = digits;
  Fields.Lists["cbxLeftDigits"].Items = digits;
  Fields.Lists["cbxSensorStatus"].Items = Items({"NONE", "NORMAL", "OFFLINE", "MAINTENANCE", "DISCONTINUED", "FUTURE"});
  for (const char* name : {"cbxHighHigh", "cbxHigh", "cbxLow", "cbxLowLow"}) Fields.Lists[name].Items = limit;
  for (const char* name : {"cbxText", "cbxROC", "cbxNoChange", "cbxStdDev", "cbxAverage"})
    Fields.Lists[name].Items = onOff;
  Fields.Lists["cbxSensorSource"].Items = SensorSourceItems();
  Fields.Lists["cbxSensorFormat"].Items = Items({"6BIT", "U6BIT", "8BIT", "U8BIT", "ASCII"});
}

std::string TSensorParms::SchemeLabel() const {
  // No counted schemes gives an empty label. Otherwise the label is position over count, for
  // example index 2 and count 4 give "2/4".
  if (SchemeCount <= 0) return {};
  return std::to_string(SchemeIndex) + "/" + std::to_string(SchemeCount);
}

TParmsResult LoadSensorParms(const QSqlDatabase& db, const std::string& station, const std::string& sensor,
                             int sourceType, TSensorParms& parms) {
  // A fresh model drops the earlier sensor's fields and scheme state before the new identity is
  // set.
  parms = TSensorParms();
  parms.StationID = station;
  parms.SensorName = sensor;
  parms.SourceType = sourceType;
  return Load(db, parms);
}

TParmsResult ReloadSensorParms(const QSqlDatabase& db, TSensorParms& parms) {
  // Without a station and a sensor there is nothing to query, so the result is NotFound.
  if (parms.StationID.empty() || parms.SensorName.empty()) return TParmsResult::NotFound();
  return Load(db, parms);
}

TParmsResult NextSensorScheme(const QSqlDatabase& db, TSensorParms& parms) {
  // At the last position (4/4) there is no next scheme. Otherwise the step reads SEQNUM
  // SchemeIndex, one above the shown one: at 1/4, showing SEQNUM 0, it reads SEQNUM 1 and moves to
  // 2/4.
  if (parms.SchemeCount <= 0 || parms.SchemeIndex >= parms.SchemeCount) return TParmsResult::NotFound();
  bool shown = false;
  TParmsResult r = ShowScheme(db, parms, parms.SchemeIndex, shown);
  if (shown) ++parms.SchemeIndex;
  return r;
}

TParmsResult PreviousSensorScheme(const QSqlDatabase& db, TSensorParms& parms) {
  // The step reads SEQNUM SchemeIndex minus 2: at 3/4, showing SEQNUM 2, it reads SEQNUM 1 and
  // moves to 2/4. At 1/4 there is nothing lower.
  if (parms.SchemeCount <= 0 || parms.SchemeIndex <= 1) return TParmsResult::NotFound();
  bool shown = false;
  TParmsResult r = ShowScheme(db, parms, parms.SchemeIndex - 2, shown);
  if (shown) --parms.SchemeIndex;
  return r;
}

// The window's SheetValues and the print hand-over take the sheet through this function.
std::vector<std::pair<std::string, std::string>> SensorSheetParameters(const TSensorParms& parms) {
  return parms.SheetParameters();
}

// The pairs come out in the sheet's order. Station, sensor and EnabledText come straight from the
// model. Every other value is read back from the filled controls through SheetText, SheetList and
// SheetCheck, so the sheet shows what the window shows.
TParmsModel::TSheet TSensorParms::SheetParameters() const {
  const TParmsFields& f = Fields;
  const auto text = [this](const char* control) { return SheetText(control); };
  const auto list = [this](const char* control) { return SheetList(control); };
  return {
      {"STE_STATION_ID", StationID},
      {"SENSORNAME", SensorName},
      {"ENABLED", EnabledText},
      {"DESCRIPTION", text("edtSensorDescription")},
      {"MANUFACTURER", text("edtManufacturer")},
      {"MODEL_NUMBER", text("edtModel")},
      {"SHEF_PE_CODE", text("edtSHEFPECode")},
      {"PARAMETER_CODE", text("edtParmCode")},
      {"HIGH_HIGH_LIMIT", text("edtHighHighValue")},
      {"HIGH_HIGH_ALARM", list("cbxHighHigh")},
      {"HIGH_LIMIT", text("edtHighValue")},
      {"HIGH_ALARM", list("cbxHigh")},
      {"LOW_LIMIT", text("edtLowValue")},
      {"LOW_ALARM", list("cbxLow")},
      {"LOW_LOW_LIMIT", text("edtLowLowValue")},
      {"LOW_LOW_ALARM", list("cbxLowLow")},
      {"ROC_LIMIT", text("edtROCValue")},
      {"ROC_ALARM", list("cbxROC")},
      {"ROC_INTERVAL", text("valedtROCInterval")},
      {"DEADBAND", text("edtDeadbandValue")},
      {"NO_CHANGE_INTERVAL", Interval(f, "edtNoChangeInterval", "valedtNoChangeInterval")},
      {"NO_CHANGE_ALARM", list("cbxNoChange")},
      {"TEXT_LIMIT", text("edtTextValue")},
      {"TEXT_ALARM", list("cbxText")},
      {"TAGNAME", text("edtRTUTagname")},
      {"IS_TEXT", SheetCheck("chkIsText")},
      {"ALERT_ID", text("edtAlertID")},
      {"ALERT_TYPE", list("cbxAlertType")},
      {"RIGHT_DIGIT", list("cbxRightDigits")},
      {"LEFT_DIGIT", list("cbxLeftDigits")},
      {"STATUS", list("cbxSensorStatus")},
      {"UNITS", text("edtSensorUnits")},
      {"REFERENCE_1", text("edtReference1")},
      {"REFERENCE_2", text("edtReference2")},
      {"STD_DEV_ALARM", list("cbxStdDev")},
      {"STD_DEV_LIMIT", text("edtStdDevValue")},
      {"STD_DEV_INTERVAL", text("valedtStdDevInterval")},
      {"AVG_LIMIT", text("edtAverageValue")},
      {"AVG_ALARM", list("cbxAverage")},
      {"AVG_INTERVAL", Interval(f, "edtAverageInterval", "valedtAverageInterval")},
      {"RATING_TABLE", text("edtRatingTable")},
      {"SHIFT", text("edtShift")},
      {"OFFSET", text("edtOffset")},
      {"COEFFICIENT1", text("edtSensorCoeff1")},
      {"COEFFICIENT2", text("edtSensorCoeff2")},
      {"COEFFICIENT3", text("edtSensorCoeff3")},
      {"COEFFICIENT4", text("edtSensorCoeff4")},
      {"COEFFICIENT5", text("edtSensorCoeff5")},
      {"ALT_PARAMETER_CODE_1", text("edtSensorAltCharID1")},
      {"ALT_PARAMETER_CODE_2", text("edtSensorAltCharID2")},
      {"GPNUMBER1", text("edtSensorGPNumber1")},
      {"GPNUMBER2", text("edtSensorGPNumber2")},
      {"GPSTRING1", text("edtSensorGPString1")},
      {"GPSTRING2", text("edtSensorGPString2")},
  };
}

}  // namespace kvq
