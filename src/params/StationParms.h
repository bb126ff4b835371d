// The station parameter window's content without the window: one station's
// row of KV_SITES and its RTU logging order from KV_RECORDIDS, as the texts,
// check marks and list selections the window shows, and the station sheet's
// report parameters made from them. Reads only; the window never writes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QtCore/qglobal.h>

#include "params/ParmsFields.h"

QT_FORWARD_DECLARE_CLASS(QSqlDatabase)

namespace kvq {

// The fixed items of the station window's drop-down lists.
const std::vector<std::string>& StationTimeZones();      // cbxTimeZone: 42 zones, "A" ... "Z"
const std::vector<std::string>& StationSiteTypeItems();  // cbxSiteType
const std::vector<std::string>& StationPollTypeItems();  // cbxPollType
const std::vector<std::string>& StationStatusItems();    // cbxStationStatus

// Fields by control name (edtUnitId, cbxSiteType, lbxSensors ...);
// EnabledText is the ENABLED column, empty when null.
class TStationParms : public TParmsModel {
 public:
  // An empty window: no station, every list with its fixed items and no
  // selection.
  TStationParms();

  // StationSheetParameters.
  TSheet SheetParameters() const;
};

// Loads `stationId` into a fresh model that replaces `parms` (what the window
// shows after the main window's clear). A station without a row gives the
// empty model with Found false. A failing statement gives Success false with
// the database's message; the model then holds what was read before it.
TParmsResult LoadStationParms(const QSqlDatabase& db, const std::string& stationId, TStationParms& parms);

// Loads parms.StationID again over what is shown: a column missing from the
// row keeps its text, the logging order and the port lists are emptied and
// filled anew. Does nothing (Found false) without a station.
TParmsResult ReloadStationParms(const QSqlDatabase& db, TStationParms& parms);

// The station sheet's 58 report parameters, name and text, in the order the
// sheet template takes them (STATION_ID, ENABLED, UNIT_ID ... COEFFICIENT3).
std::vector<std::pair<std::string, std::string>> StationSheetParameters(const TStationParms& parms);

}  // namespace kvq
