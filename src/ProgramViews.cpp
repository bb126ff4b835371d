/*
 * Builds the form for a view slot: slots 0 to 4 get the graph, database view, list view, station
 * parameter and sensor parameter forms, each on the given services and page, and other slots get
 * PlaceholderView.
 */
#include "ProgramViews.h"

#include "app/ViewRegistry.h"
#include "params/SensorDatabaseParms.h"
#include "params/StationDatabaseParms.h"
#include "views/graph/GraphView.h"
#include "views/lists/DBView.h"
#include "views/lists/ListView.h"

namespace kvq {

TBaseQuillonForm* MakeProgramView(int slot, TQuillonServices* services, QWidget* page) {
  if (slot == 0) return new TfrmGraph(services, page);
  if (slot == 1) return new TfrmDBView(services, page);
  if (slot == 2) return new TViewForm(services, page);
  if (slot == 3) return new TfrmStationDatabaseParms(services, page);
  if (slot == 4) return new TfrmSensorDatabaseParms(services, page);
  return PlaceholderView(slot, services, page);
}

}  // namespace kvq
