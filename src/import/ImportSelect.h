// The Import dialog: data files (.DAT) and log files (.LOG) of one file or of
// a whole folder into the station database of the active data source. The
// import itself is TImportEngine's; the dialog collects the options, shows
// the progress, offers Cancel while a run is under way and shows how it
// ended.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "import/ImportEngine.h"

class QCloseEvent;

namespace Ui {
class TfrmImportSelect;
}

namespace kvq {

class TfrmImportSelect : public QDialog {
  Q_OBJECT

 public:
  // `sourceType` is the main window's DataSourceType(): 4 (database), 5
  // (HDB) and 6 (INSQL) enable "Skip Last Update field" and are the only
  // types an import writes to; `useGmtData` is its UseGMTData() (times are
  // stored in UTC). The dialog writes through the program's database
  // connection (DBConnection()), opened when Run needs it.
  explicit TfrmImportSelect(int sourceType, bool useGmtData = false, QWidget* parent = nullptr);
  ~TfrmImportSelect() override;
  TfrmImportSelect(const TfrmImportSelect&) = delete;
  TfrmImportSelect& operator=(const TfrmImportSelect&) = delete;

  // The options the controls say, as a run would take them.
  TImportOptions Options() const;
  // Whether an import is under way.
  bool Running() const { return engine_.Running(); }
  // The end of the last run (Refused before the first).
  const TImportSummary& LastSummary() const { return summary_; }
  // Where the import log is written; empty: the engine's ImportLogPath().
  // Tests point it into a scratch folder.
  void SetLogPath(const std::string& path) { logPath_ = path; }

 public slots:
  // "&Run": the import of what the controls say. Nothing while one runs.
  void actRunExecute();
  // "&Close": closes the dialog; while an import runs it asks the run to
  // stop after the value in hand instead.
  void actCloseExecute();
  // The enabled state of "&Run" (only while no import runs); run when the
  // GUI goes idle.
  void UpdateActions();

 protected:
  // Closing is refused while an import runs.
  void closeEvent(QCloseEvent* event) override;
  // Escape acts as the close button: while a run is under way it cancels.
  void reject() override;

 private:
  void cboFormatChange();
  void btnSelectFileClick();
  // The controls of the idle (true) or the running state.
  void ShowRunning(bool running);
  void ShowProgress(const TImportProgress& progress);
  void ShowOutcome(const TImportSummary& summary);

  std::unique_ptr<Ui::TfrmImportSelect> ui_;
  TImportEngine engine_;
  TImportSummary summary_;
  int sourceType_;
  bool useGmtData_;
  std::string logPath_;
};

}  // namespace kvq
