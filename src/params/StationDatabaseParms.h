// "Station Database Parameters": the station page's view for database
// sources. It shows one station's row of KV_SITES and its RTU logging order
// from KV_RECORDIDS as TStationParms makes them, read-only, reloads them on
// request and prints them as the station sheet. It never writes.
#pragma once

#include <string>

#include "app/BaseQuillonForm.h"
#include "params/ParmsControls.h"
#include "params/StationParms.h"

class QAction;
class QLabel;
class QMenu;
class QTabWidget;

namespace kvq {

class TValidEdit;

class TfrmStationDatabaseParms : public TBaseQuillonForm {
  Q_OBJECT

 public:
  explicit TfrmStationDatabaseParms(TQuillonServices* services, QWidget* parent = nullptr);
  ~TfrmStationDatabaseParms() override;

  void Clear() override;
  TSmallSet TabKinds() const override { return SetOf({kPageStation}); }
  TSmallSet SourceTypes() const override { return SetOf({4, 5, 6}); }
  TSmallSet Ops() const override { return SetOf({kOpPrint}); }
  QMenu* ViewMenu() override { return pmStation; }
  // Loads the entry's station, after clearing what another station left.
  void ShowItem(const TStationSensorItem& entry) override;
  // The station sheet through the print preview.
  void Print() override;

  // Loads `stationId` from the open database connection. Failures are shown
  // as the error box text (the lead-in, LF, CR and the database's text).
  void LoadStation(const std::string& stationId);
  // Loads the shown station again over what is shown, when a station is set
  // and the database is connected.
  void actReloadExecute();

  const TStationParms& Parms() const { return parms_; }
  // Replaces how the sheet is printed (tests record the values).
  void SetSheetPrinter(TSheetPrinter printer) { printer_ = std::move(printer); }

  QMenu* pmStation = nullptr;
  QAction* actReload = nullptr;
  QTabWidget* pgcStation = nullptr;

 private:
  void BuildControls();
  void ShowParms();
  void ShowResult(const TParmsResult& result);

  TStationParms parms_;
  TSheetPrinter printer_;
};

}  // namespace kvq
