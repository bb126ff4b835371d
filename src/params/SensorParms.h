// The sensor parameter window's content without the window: one sensor's
// row of KV_SITESENSORS and its message decoding schemes from
// KV_SITESENSORSDECODE, as the texts, check marks and list selections the
// window shows, the paging through the schemes of one message source, and
// the sensor sheet's report parameters. Reads only; the window never writes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QtCore/qglobal.h>

#include "params/ParmsFields.h"

QT_FORWARD_DECLARE_CLASS(QSqlDatabase)

namespace kvq {

// The message sources of cbxSensorSource: "GOESTimed", "GOESRandom",
// "ARGOS", "INTLTimed", "INTLRandom".
const std::vector<std::string>& SensorSourceItems();

// Fields by control name (edtSensor, cbxHigh, valedtROCInterval ...);
// EnabledText is the ENABLED column whenever it is not null.
class TSensorParms : public TParmsModel {
 public:
  // An empty window: no sensor, every list with its fixed items and no
  // selection, the enabled text "N".
  TSensorParms();

  std::string SensorName;          // the sensor shown; empty until the first load
  int SourceType = 0;              // data source type the sensor was loaded for (4 database, 5 HDB, 6 INSQL)

  // The source-dependent identifier edtSDI: shown with the label
  // Fields.Text("lblSDI") for HDB and INSQL sources, hidden otherwise.
  bool SdiVisible = false;

  // Paging through the schemes of the source shown: pnlDecodeButtons shown,
  // "Page 1" enabled and every field read-only once a scheme with a number
  // above 0 has been read.
  bool SchemeButtonsVisible = false;
  bool Page1Enabled = false;
  bool ReadOnly = false;
  int SchemeIndex = 0;      // k of "k/N" (1-based); 0 while there is no paging
  int SchemeCount = 0;      // N
  std::string SchemeTopic;  // TOPIC of the scheme shown, exactly as stored on its row

  // lblScheme: "k/N", or empty while there is no paging.
  std::string SchemeLabel() const;
  // SensorSheetParameters.
  TSheet SheetParameters() const;
};

// Loads `station`.`sensor` for a data source of type `sourceType` into a
// fresh model that replaces `parms`. A sensor without a row gives the empty
// model with Found false. A failing statement gives Success false with the
// database's message and the lead-in "Failed to populate sensor detail. "
// (the schemes are then not read) or "Failed to populate decoding sensor
// setup. "; the model holds what was read up to the failure.
TParmsResult LoadSensorParms(const QSqlDatabase& db, const std::string& station, const std::string& sensor,
                             int sourceType, TSensorParms& parms);

// Loads the shown sensor again over what is shown (a column missing from the
// row keeps its text); the paging starts again at the first scheme.
TParmsResult ReloadSensorParms(const QSqlDatabase& db, TSensorParms& parms);

// Shows the next (previous) scheme of the shown source: scheme k+1 (k-1) of
// N, read by its number. Nothing happens (Found false) at the last (first)
// scheme, without paging, or when the scheme has no row.
TParmsResult NextSensorScheme(const QSqlDatabase& db, TSensorParms& parms);
TParmsResult PreviousSensorScheme(const QSqlDatabase& db, TSensorParms& parms);

// The sensor sheet's 54 report parameters, name and text, in the order the
// sheet template takes them (STE_STATION_ID, SENSORNAME, ENABLED ... GPSTRING2).
std::vector<std::pair<std::string, std::string>> SensorSheetParameters(const TSensorParms& parms);

}  // namespace kvq
