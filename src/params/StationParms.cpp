/*
 * Turns one KV_SITES row, plus the station's KV_RECORDIDS rows, into the texts, check marks and
 * list choices of the station window, keyed by control name. It also turns those fields back into
 * the station sheet's named report values. Constant tables map each column to its control, and the
 * table a column sits in decides how it is read. FillStation walks these tables with a
 * TColumnFiller over the record, with helpers for coded lists, degree triples, ports and
 * primary/secondary pairs. Load reads the site row before the logging order; LoadStationParms
 * starts from a fresh model, while ReloadStationParms reuses the current one.
 */
#include "params/StationParms.h"

#include <QSqlDatabase>
#include <QSqlRecord>

#include <array>
#include <cmath>
#include <functional>

#include "data/DatabaseError.h"
#include "foundation/Directive.h"
#include "params/ParmsQuery.h"
#include "params/ParmsText.h"

namespace kvq {

namespace {

// Both queries bind :StationID from the same bind list.
constexpr const char* kSitesQuery = "Select * from KV_SITES where STATION_ID = :StationID";
constexpr const char* kRecordIdsQuery = "Select * from KV_RECORDIDS where STE_STATION_ID = :StationID";

// Names of the coded columns by code; a name that the list lacks selects nothing.
constexpr std::array<const char*, 15> kSiteTypeNames = {"None",    "Model-A", "Model-B", "Model-C", "MODEL-D",
                                                        "Model-E", "Model-F", "Model-G", "PC",      "OTHER",
                                                        "ALERT",   "Model-H", "Model-J", "Model-K", "Model-L"};
constexpr std::array<const char*, 6> kPollTypeNames = {"None", "Date", "Newest", "Current", "NoWait", "Wait"};
constexpr std::array<const char*, 6> kStatusNames = {"None",        "Normal",       "Offline",
                                                     "Maintenance", "Discontinued", "Future"};

// Pairs a column with the control whose field it fills. The check, time-of-day and date-time
// tables reuse this type, and the table a column sits in decides how the column is read.
struct TextColumn {
  const char* column;
  const char* control;
};

constexpr TextColumn kTextColumns[] = {
    {"STATION_ID", "edtStation"},
    {"UNIT_ID", "edtUnitId"},
    {"SATELLITE_ID", "edtSatID"},
    {"IPADDRESS", "edtIPAdd"},
    {"SETUP_FILE_NAME", "edtSetupFile"},
    {"USER_NAME", "edtUserName"},
    {"PASSWORD", "edtPassword"},
    {"MODEM_INIT_STRING", "edtStationInitStr"},
    {"MODEM_HANGUP_STRING", "edtStationHangupStr"},
    {"SITE_COMMENT", "edtComment"},
    {"SHEF_ID", "edtSHEFID"},
    {"USGS_ID", "edtUSGSID"},
    {"SITE_CODE", "edtSiteCode"},
    {"PICTURE_FILE_NAME", "edtPictureFilename"},
    {"SITE_LONG_NAME", "edtLongName"},
    {"ALTERNATE_CHAR_ID_1", "edtStationAltCharID1"},
    {"ALTERNATE_CHAR_ID_2", "edtStationAltCharID2"},
    {"GPSTRING1", "edtStationGPString1"},
    {"GPSTRING2", "edtStationGPString2"},
    {"AGENCY", "edtAgency"},
    {"COUNTRY", "edtCountry"},
    {"STATE", "edtState"},
    {"COUNTY", "edtCounty"},
    {"DISTRICT", "edtDistrict"},
    {"CITY", "edtCity"},
    {"BASIN", "edtBasin"},
    {"RESERVOIR", "edtReservoir"},
    {"PRIMARY_CHANNEL", "edtSTChannel"},
    {"RANDOM_CHANNEL", "edtRRChannel"},
    {"GMT_OFFSET", "edtGMTOffset"},
};

// Each number column carries its own decimals count, which is passed to TColumnFiller::Number.
struct NumberColumn {
  const char* column;
  const char* control;
  int decimals;
};

constexpr NumberColumn kNumberColumns[] = {
    {"HOURS_AHEAD", "edtHours", 1},
    {"WEIGHTING_FACTOR", "edtWeightingFactor", 1},
    {"GPNUMBER1", "edtStationGPNumber1", 2},
    {"GPNUMBER2", "edtStationGPNumber2", 2},
    {"COEFFICIENT1", "edtStationCoeff1", 3},
    {"COEFFICIENT2", "edtStationCoeff2", 3},
    {"COEFFICIENT3", "edtStationCoeff3", 3},
    {"ELEVATION", "edtElevation", 2},
    {"RIVER_MILE", "edtRiverMile", 2},
};

// QUICK_PROTOCOL fills the login-required box, chkLogreqd.
constexpr TextColumn kCheckColumns[] = {
    {"CONCENTRATOR", "chkConcentrator"},
    {"AUTO_PROTOCOL", "chkAutoProtocol"},
    {"QUICK_PROTOCOL", "chkLogreqd"},
};

constexpr TextColumn kTimeOfDayColumns[] = {
    {"RDI_BASE_TIME", "valedtRDIBaseTime"},
    {"RDI_INTERVAL", "valedtRDIInterval"},
    {"RDI_STAYON", "valedtDwell"},
    {"REPORTING_TIME", "valedtSTReportTime"},
};

// LAST_UPDATE fills a label, lblLastUpdate, through the same date-time path as the edits.
constexpr TextColumn kDateTimeColumns[] = {
    {"LAST_POLL", "valedtLastPoll"},
    {"INSTALLATION_DATE", "valedtInstallationDate"},
    {"LAST_UPDATE", "lblLastUpdate"},
};

// Primary and secondary edit fields of the list columns; the radio path keeps
// the blanks inside its elements ("RPT1 UNIT").
struct ListColumn {
  const char* column;
  const char* primary;
  const char* secondary;
  bool keepBlanks;
};

constexpr ListColumn kListColumns[] = {
    {"RADIO_PATH_LIST", "edtPrimaryRadio", "edtSecondaryRadio", true},
    {"ACKDELAY_LIST", "edtPrimaryRXTimeout", "edtSecondaryRXTimeout", false},
    {"RESPONSE_TIMEOUT_LIST", "edtPrimaryTXTimeout", "edtSecondaryTXTimeout", false},
    {"PHONE_NUMBER_LIST", "edtPrimaryPhone", "edtSecondaryPhone", false},
};

// If the column is absent from the record, the list is left as it was. Otherwise the integer code
// indexes `names` and SelectText picks that name. A value that is not an integer, or a code
// outside 0..N-1, sets Selected to -1. Example: STATUS 2 picks "Offline", while 6 is out of range
// for six names.
template <std::size_t N>
void FillCoded(TColumnFiller& f, TParmsFields& fields, const char* column, const char* control,
               const std::array<const char*, N>& names) {
  if (!f.Has(column)) return;
  TChoice& list = fields.Lists[control];
  long long code = 0;
  if (f.IntegerOf(column, code) && code >= 0 && code < static_cast<long long>(N))
    list.SelectText(names[static_cast<std::size_t>(code)]);
  else
    list.Selected = -1;
}

// If the column is absent, the fields are left as they were. A value present but not real empties
// all three fields. Otherwise DegreesMinutesSeconds splits the value, and each part is written
// with std::to_string into prefix plus Deg, Min or Sec.
void FillDegrees(TColumnFiller& f, TParmsFields& fields, const char* column, const char* prefix) {
  if (!f.Has(column)) return;
  const std::string p = prefix;
  double v = 0;
  if (!f.RealOf(column, v)) {
    for (const char* part : {"Deg", "Min", "Sec"}) fields.Texts[p + part].clear();
    return;
  }
  const auto dms = DegreesMinutesSeconds(v);
  fields.Texts[p + "Deg"] = std::to_string(dms[0]);
  fields.Texts[p + "Min"] = std::to_string(dms[1]);
  fields.Texts[p + "Sec"] = std::to_string(dms[2]);
}

// Both port lists get the column's ports ("None" when it is blank); the
// primary shows the first, the secondary the second, or an added "None" when
// there is no second port and the first is not "None" already.
void FillPorts(TColumnFiller& f, TParmsFields& fields) {
  if (!f.Has("COMPORT_LIST")) return;
  const std::string text = f.TextOf("COMPORT_LIST");
  std::vector<std::string> ports;
  // A blank or whitespace-only column yields no ports rather than an empty element, so the "None"
  // fallback applies. Example with one port P: the primary gets {P} with P selected, and the
  // secondary gets {P, None} with None selected.
  if (text.find_first_not_of(" \t\r\n") != std::string::npos) ports = SplitList(text, false);
  if (ports.empty()) ports = {"None"};
  TChoice& primary = fields.Lists["cbxPrimaryPort"];
  TChoice& secondary = fields.Lists["cbxSecondaryPort"];
  primary.Items = ports;
  primary.Selected = 0;
  secondary.Items = ports;
  if (ports.size() >= 2) {
    secondary.Selected = 1;
  } else if (SameText(ports[0], "NONE")) {
    secondary.Selected = 0;
  } else {
    secondary.Items.push_back("None");
    secondary.Selected = 1;
  }
}

// Missing elements give empty texts. One element fills only the primary, none empties both, and
// elements past the second are not shown.
void FillPair(TColumnFiller& f, TParmsFields& fields, const ListColumn& c) {
  if (!f.Has(c.column)) return;
  const std::vector<std::string> items = SplitList(f.TextOf(c.column), c.keepBlanks);
  fields.Texts[c.primary] = items.size() > 0 ? items[0] : std::string();
  fields.Texts[c.secondary] = items.size() > 1 ? items[1] : std::string();
}

// FillCoded, FillDegrees, FillPorts and FillPair return at once when their column is absent, so
// those fields keep the values already in the model.
void FillStation(const QSqlRecord& record, TStationParms& parms) {
  TParmsFields& fields = parms.Fields;
  TColumnFiller f(record, fields);
  for (const auto& c : kTextColumns) f.Text(c.column, c.control);
  // EnabledText keeps the raw column text, or its earlier value when the column is absent. The
  // enable mark is derived from it at the very end.
  if (f.Has("ENABLED")) parms.EnabledText = f.TextOf("ENABLED");
  FillCoded(f, fields, "SITE_TYPE", "cbxSiteType", kSiteTypeNames);
  FillCoded(f, fields, "POLL_TYPE", "cbxPollType", kPollTypeNames);
  FillCoded(f, fields, "STATUS", "cbxStationStatus", kStatusNames);
  for (const auto& c : kCheckColumns) f.Check(c.column, c.control);
  for (const auto& c : kNumberColumns) f.Number(c.column, c.control, c.decimals);
  for (const auto& c : kTimeOfDayColumns) f.TimeOfDay(c.column, c.control);
  for (const auto& c : kDateTimeColumns) f.DateTime(c.column, c.control);
  if (f.Has("REPORTING_INTERVAL")) {
    // hours, shown as a duration: a day or more keeps its whole hours
    double hours = 0;
    // REPORTING_INTERVAL is in hours and is rounded to whole seconds for ClockText. For example,
    // 1.5 becomes 5400 seconds, and a value that is not real is shown as 0 seconds.
    fields.Texts["valedtSTReportInterval"] =
        ClockText(f.RealOf("REPORTING_INTERVAL", hours) ? std::llround(hours * 3600.0) : 0);
  }
  f.Match("TZONE_CODE", "cbxTimeZone");
  FillDegrees(f, fields, "LATITUDE", "edtLatitude");
  FillDegrees(f, fields, "LONGITUDE", "edtLongitude");
  FillPorts(f, fields);
  for (const auto& c : kListColumns) FillPair(f, fields, c);
  // Only an exact "Y" checks the box; "y", "N" or an empty text leave it clear.
  fields.Checks["chkStationEnable"] = parms.EnabledText == "Y";
}

// Unreadable is cleared first, so only values from this read are reported. The site query stops
// after its first row because the callback returns false. A failure, or no row at all, returns
// before the logging lists are touched.
TParmsResult Load(const QSqlDatabase& db, TStationParms& parms) {
  const TParmsBinds binds = {{QStringLiteral(":StationID"), QString::fromStdString(parms.StationID)}};
  bool found = false;
  parms.Fields.Unreadable.clear();
  const TParmsResult r =
      ReadParmsRows(db, kSitesQuery, binds, "Failed to populate station detail. ", [&](const QSqlRecord& record) {
        found = true;
        FillStation(record, parms);
        return false;
      });
  if (!r.Success) return r;
  if (!found) return TParmsResult::NotFound();

  // Both logging lists are reset on every load, so a reload does not add to the earlier record
  // ids.
  TChoice& order = parms.Fields.Lists["cbxLoggingOrder"];
  TChoice& sensors = parms.Fields.Lists["lbxSensors"];
  order = TChoice();
  sensors = TChoice();
  const TParmsResult logging = ReadParmsRows(
      db, kRecordIdsQuery, binds, "Failed to populate RTU sensor logging order. ", [&](const QSqlRecord& record) {
        TColumnFiller f(record, parms.Fields);
        // The sensor list comes from the first record row only. Once order.Items holds an entry,
        // the SENSORS column of later rows is ignored.
        if (order.Items.empty() && f.Has("SENSORS")) sensors.Items = SplitList(f.TextOf("SENSORS"), true);
        order.Items.push_back(f.TextOf("RECORD_ID"));
        // Returning true keeps reading, so every matching row adds its RECORD_ID in query order.
        return true;
      });
  // The first record id is selected when any row came back. The second query's result is returned,
  // so if it fails the site fields stay filled.
  order.Selected = order.Items.empty() ? -1 : 0;
  return logging;
}

// Joins the parts with a degree sign, a minute mark and "s", so 12, 30 and 5 give 12°30'5s. If all
// three parts are empty the result is empty; a partial set keeps its empty parts.
std::string Degrees(const TParmsFields& fields, const std::string& prefix) {
  const std::string d = fields.Text(prefix + "Deg"), m = fields.Text(prefix + "Min"), s = fields.Text(prefix + "Sec");
  if (d.empty() && m.empty() && s.empty()) return {};
  return d + "\u00B0" + m + "'" + s + "s";
}

}  // namespace

// These function-local statics are built on the first call and then shared by every model.
// TZONE_CODE picks among these codes through Match.
const std::vector<std::string>& StationTimeZones() {
  static const std::vector<std::string> zones = {
      "A",    "ACDT", "ACST", "ADT", "AEDT", "AEST", "AKDT", "AKST", "AST",  "AWST", "B",    "BST",  "C",    "CDT",
      "CEDT", "CEST", "CET",  "CST", "CXT",  "D",    "E",    "EDT",  "EEDT", "EEST", "EET",  "EST",  "GMT",  "I",
      "IST",  "MDT",  "MST",  "N",   "NDT",  "NDFT", "NST",  "PDT",  "PST",  "UTC",  "WEDT", "WEST", "WET",  "Z"};
  return zones;
}

const std::vector<std::string>& StationSiteTypeItems() {
  static const std::vector<std::string> items = {"Model-A", "Model-B", "Model-C", "Model-D", "Model-E",
                                                 "Model-F", "Model-G", "PC",      "Other"};
  return items;
}

const std::vector<std::string>& StationPollTypeItems() {
  static const std::vector<std::string> items = {"None", "Date", "Newest", "Current", "No Wait"};
  return items;
}

const std::vector<std::string>& StationStatusItems() {
  static const std::vector<std::string> items = {"NONE", "NORMAL", "OFFLINE", "MAINTENANCE", "DISCONTINUED", "FUTURE"};
  return items;
}

// Each fresh model carries the fixed items of the four coded lists, and the port and logging lists
// start as default TChoice values. The window's Clear copies these fields to reset the controls
// without losing the items.
TStationParms::TStationParms() {
  Fields.Lists["cbxTimeZone"].Items = StationTimeZones();
  Fields.Lists["cbxSiteType"].Items = StationSiteTypeItems();
  Fields.Lists["cbxPollType"].Items = StationPollTypeItems();
  Fields.Lists["cbxStationStatus"].Items = StationStatusItems();
  for (const char* name : {"cbxPrimaryPort", "cbxSecondaryPort", "cbxLoggingOrder", "lbxSensors"})
    Fields.Lists[name] = TChoice();
}

// Starts from a fresh model so nothing of the previous station remains. It then records the id so
// that ReloadStationParms can repeat the read.
TParmsResult LoadStationParms(const QSqlDatabase& db, const std::string& stationId, TStationParms& parms) {
  parms = TStationParms();
  parms.StationID = stationId;
  return Load(db, parms);
}

TParmsResult ReloadStationParms(const QSqlDatabase& db, TStationParms& parms) {
  // Without an id there is nothing to reload, and the model is left untouched.
  if (parms.StationID.empty()) return TParmsResult::NotFound();
  return Load(db, parms);
}

std::vector<std::pair<std::string, std::string>> StationSheetParameters(const TStationParms& parms) {
  return parms.SheetParameters();
}

// Values are read from the shown fields, not from the record. Lists give their chosen entry
// through SheetList, coordinates are re-joined by Degrees, and the port and pair columns draw on
// both the primary and secondary fields. STATION_ID and ENABLED come directly from the model's own
// members.
TParmsModel::TSheet TStationParms::SheetParameters() const {
  const TParmsFields& f = Fields;
  const auto text = [this](const char* control) { return SheetText(control); };
  const auto list = [this](const char* control) { return SheetList(control); };
  return {
      {"STATION_ID", StationID},
      {"ENABLED", EnabledText},
      {"UNIT_ID", text("edtUnitId")},
      {"SITE_COMMENT", text("edtComment")},
      {"INSTALLATION_DATE", text("valedtInstallationDate")},
      {"AGENCY", text("edtAgency")},
      {"COUNTRY", text("edtCountry")},
      {"DISTRICT", text("edtDistrict")},
      {"CITY", text("edtCity")},
      {"STATE", text("edtState")},
      {"COUNTY", text("edtCounty")},
      {"BASIN", text("edtBasin")},
      {"LATITUDE", Degrees(f, "edtLatitude")},
      {"LONGITUDE", Degrees(f, "edtLongitude")},
      {"ELEVATION", text("edtElevation")},
      {"WEIGHTING_FACTOR", text("edtWeightingFactor")},
      {"SATELLITE_ID", text("edtSatID")},
      {"PRIMARY_CHANNEL", text("edtSTChannel")},
      {"RANDOM_CHANNEL", text("edtRRChannel")},
      {"REPORTING_TIME", text("valedtSTReportTime")},
      {"REPORTING_INTERVAL", text("valedtSTReportInterval")},
      {"LAST_UPDATE", text("lblLastUpdate")},
      {"TZONE_CODE", list("cbxTimeZone")},
      {"GMT_OFFSET", text("edtGMTOffset")},
      {"SHEF_ID", text("edtSHEFID")},
      {"ALTERNATE_CHAR_ID_1", text("edtStationAltCharID1")},
      {"ALTERNATE_CHAR_ID_2", text("edtStationAltCharID2")},
      {"GPSTRING1", text("edtStationGPString1")},
      {"GPSTRING2", text("edtStationGPString2")},
      {"GPNUMBER1", text("edtStationGPNumber1")},
      {"GPNUMBER2", text("edtStationGPNumber2")},
      {"SETUP_FILE_NAME", text("edtSetupFile")},
      {"SITE_TYPE", list("cbxSiteType")},
      {"USGSID", text("edtUSGSID")},
      {"SITE_CODE", text("edtSiteCode")},
      {"SITE_LONG_NAME", text("edtLongName")},
      {"PICTURE_FILE_NAME", text("edtPictureFilename")},
      {"STATUS", list("cbxStationStatus")},
      {"POLL_TYPE", list("cbxPollType")},
      {"CONCENTRATOR", SheetCheck("chkConcentrator")},
      {"IPADDRESS", text("edtIPAdd")},
      {"LAST_POLL", text("valedtLastPoll")},
      {"HOURS_AHEAD", text("edtHours")},
      {"COMPORT_LIST", SheetListPair("cbxPrimaryPort", "cbxSecondaryPort")},
      {"RADIO_PATH_LIST", SheetPair("edtPrimaryRadio", "edtSecondaryRadio")},
      {"RDI_BASE_TIME", text("valedtRDIBaseTime")},
      {"RDI_INTERVAL", text("valedtRDIInterval")},
      {"RDI_STAYON", text("valedtDwell")},
      {"ACKDELAY_LIST", SheetPair("edtPrimaryRXTimeout", "edtSecondaryRXTimeout")},
      {"RESPONSE_TIMEOUT_LIST", SheetPair("edtPrimaryTXTimeout", "edtSecondaryTXTimeout")},
      {"PHONE_NUMBER_LIST", SheetPair("edtPrimaryPhone", "edtSecondaryPhone")},
      {"MODEM_INIT_STRING", text("edtStationInitStr")},
      {"MODEM_HANGUP_STRING", text("edtStationHangupStr")},
      {"RESERVOIR", text("edtReservoir")},
      {"RIVER_MILE", text("edtRiverMile")},
      {"COEFFICIENT1", text("edtStationCoeff1")},
      {"COEFFICIENT2", text("edtStationCoeff2")},
      {"COEFFICIENT3", text("edtStationCoeff3")},
  };
}

}  // namespace kvq
