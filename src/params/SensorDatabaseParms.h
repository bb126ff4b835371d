// "Sensor Database Parameters": the sensor page's view of a database source.
// It shows one sensor's row of KV_SITESENSORS and its message decoding
// schemes as TSensorParms reads them, pages through the schemes of the
// source shown, reloads, and hands the sensor sheet to the print preview.
// Every text comes from the model; the window only copies it onto the
// control of the same name. Nothing here writes the tables, so every field
// is read-only (and keeps its normal, readable look).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/BaseQuillonForm.h"
#include "params/ParmsControls.h"
#include "params/SensorParms.h"

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QToolButton;

namespace kvq {

class TfrmSensorDatabaseParms : public TBaseQuillonForm {
  Q_OBJECT

 public:
  // `services` (not owned) tells the data source type; it may be null (then
  // the source counts as a plain database).
  explicit TfrmSensorDatabaseParms(TQuillonServices* services, QWidget* parent = nullptr);
  ~TfrmSensorDatabaseParms() override;

  // Empties every control (nested ones too), hides the scheme buttons and
  // forgets the sensor, so the enabled text is "N" again.
  void Clear() override;
  TSmallSet TabKinds() const override { return SetOf({kPageSensor}); }
  TSmallSet SourceTypes() const override { return SetOf({4, 5, 6}); }
  TSmallSet Ops() const override { return SetOf({kOpPrint}); }
  // pmSensor: "Se&nsor" with the reload action under it. Owned by the view.
  QMenu* ViewMenu() override { return pmSensor; }
  // Takes the entry's station and sensor, opens the database connection
  // when needed and, when it is open, loads them. A sensor without a row
  // leaves the window as it was.
  void ShowItem(const TStationSensorItem& entry) override;
  // Hands the sensor sheet's parameters to the print preview (modal).
  void Print() override;
  // Replaces the print preview (tests record the hand-over).
  void SetSheetPrinter(TSheetPrinter printer) { printer_ = std::move(printer); }

  // ---- the controls' actions -------------------------------------------------
  // Loads the shown sensor again (only with a station, a sensor and an open
  // connection).
  void actReloadExecute();
  // The next and the previous decoding scheme of the source shown.
  void BitBtnNextDecodeClick();
  void BitBtnPreviousDecodeClick();

  // ---- state, for tests and the printout ---------------------------------------
  const TSensorParms& Parms() const { return parms_; }
  // The sensor sheet's parameters, name and text, in the sheet's order.
  std::vector<std::pair<std::string, std::string>> SheetValues() const { return SensorSheetParameters(parms_); }

  // Controls, named as in the form (the rest are found by their names).
  QTabWidget* pgSensor = nullptr;
  QWidget* pnlDecodeButtons = nullptr;
  QToolButton* BitBtnPreviousDecode = nullptr;
  QToolButton* BitBtnNextDecode = nullptr;
  QLabel* lblScheme = nullptr;
  QLabel* lblSDI = nullptr;
  QMenu* pmSensor = nullptr;
  QAction* actReload = nullptr;

 private:
  void BuildForm();
  // Copies the model onto the controls: every control emptied first, then
  // the model's texts, checks and selections.
  void ShowParms();
  // Shows a failure's message box; true when the result was a success.
  bool Report(const TParmsResult& result);
  int SourceType() const;

  TSensorParms parms_;
  TSheetPrinter printer_;
};

}  // namespace kvq
