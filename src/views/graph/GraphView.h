// The graph view: the retrieved sensors as time-series lines in the graph
// page, with one or one-per-sensor vertical axes, a data cursor, shifting of
// the period by a quarter, and an Edit mode whose rubber band selects points
// whose stored values Modify sets, offsets or deletes in a database source.
#pragma once

#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseQuillonForm.h"
#include "views/ValueChange.h"
#include "views/graph/GraphChart.h"
#include "views/graph/GraphModel.h"
#include "views/graph/PointSelection.h"

class QAction;
class QCustomPlot;
class QCPItemStraightLine;
class QCheckBox;
class QLabel;
class QTimer;
class QMouseEvent;
class QRubberBand;
class QScrollArea;
class QToolBar;
class QToolButton;

namespace kvq {

class TfrmGraph : public TBaseQuillonForm {
  Q_OBJECT

 public:
  // The smallest rubber band, in pixels each way, that zooms or selects.
  static constexpr int kMinimumPixels = 16;

  explicit TfrmGraph(TQuillonServices* services, QWidget* parent = nullptr);
  ~TfrmGraph() override;

  void Clear() override;
  TSmallSet TabKinds() const override { return SetOf({kPageGraph}); }
  TSmallSet SourceTypes() const override { return SetOf({0, 1, 4, 5, 6}); }
  TSmallSet Ops() const override { return SetOf({kOpExport, kOpCopy, kOpPrint}); }
  void Retrieve(const TDataFileStationSensor& request) override;
  void Export() override;
  void Copy() override;
  void Print() override;
  QMenu* ViewMenu() override { return pmGraph; }
  void LoadSettings(const TSettingsFile& settings, const std::string& section) override;
  void SaveSettings(TSettingsFile& settings, const std::string& section) override;

  // ---- the commands ---------------------------------------------------------
  void actShowAxesExecute();
  void actPointerExecute();
  void actOptionsExecute();
  void actEditExecute();
  void actShowSnapExecute();
  void actMoreDataRightExecute() { ShiftPeriod(+1); }
  void actMoreDataLeftExecute() { ShiftPeriod(-1); }
  void actSelectExecute();
  void actModifyExecute();
  // The enabled and checked states of the commands (run on every change).
  void UpdateActions();

  // Draws the model again under the present options: ApplyAxesStyle and
  // ApplyRanges in one, as the chart is rebuilt from the model.
  void ApplyAxesStyle();
  // Toggles the points of the sensor series inside `rect` (chart pixels).
  void ToggleSelection(const QRect& rect);
  // The cursor moved to chart pixel x: snaps to the cursor series' nearest
  // point and writes its text to the main window's status panel.
  void CursorMovedTo(double x);
  // The text the cursor shows for a point: "TITLE:mm/dd/yyyy hh:nn:ss,#.00".
  static QString CursorText(const std::string& title, DateTimeValue time, double value);
  // "#.00": two decimals, no leading zero before the point ("-.50").
  static std::string TwoDecimals(double value);

  // ---- state, for the neighbours (export, print) and tests -----------------
  const TGraphModel& Model() const { return model_; }
  const TPointSelection& Selection() const { return selection_; }
  const TRangeOptions& Ranges() const { return ranges_; }
  void SetRanges(const TRangeOptions& ranges) { ranges_ = ranges; }
  int AxesStyle() const { return axesStyle_; }
  bool ShowPointer() const { return showPointer_; }
  bool ShowReference() const { return showReference_; }
  bool EditMode() const { return editMode_; }
  bool Busy() const { return busy_; }
  int CursorSeries() const { return cursorSeries_; }
  const QString& ExportPath() const { return exportPath_; }
  void SetExportPath(const QString& path) { exportPath_ = path; }
  int ExportFormat() const { return exportFormat_; }
  int ExportDest() const { return exportDest_; }
  void SetExportChoice(int format, int dest) { exportFormat_ = format, exportDest_ = dest; }
  QCustomPlot& Chart() { return *teeChartMain; }
  // Value changes are allowed: data of a database source, retrieved from the
  // source and data kind that are current now.
  bool ChangesAllowed() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateActions();
  void Redraw();
  void MarkSelection();
  void ShowCount();
 public:
  // Follow on or off: while on, the graph looks at its data files every
  // record interval (2 s to 1 min) and adds what was written to the lines,
  // without drawing the rest again; the time axis moves with the data when
  // it showed its end, else the zoom stays. Nothing moves in Edit mode.
  void FollowClick();
  void FollowTimerFired();
  QTimer* FollowTimer() const { return followTimer_; }

 private:
  void ShiftPeriod(int direction);
  void RunChange(const TValueChange& change);
  // Undo / Redo of the database's corrections; the views read it again.
  void TakeBack(bool redo);
  // The original values of the series' corrected points, when shown.
  void LoadOriginals();
  void ChartMouseDown(QMouseEvent* event);
  void ChartMouseMove(QMouseEvent* event);
  void ChartMouseUp(QMouseEvent* event);

  TGraphModel model_;
  TPointSelection selection_;
  TRangeOptions ranges_;
  int axesStyle_ = 0;
  bool showPointer_ = false;
  bool showOriginals_ = false;  // the original values of corrected points
  bool showFlags_ = false;      // the flagged points ringed
  bool showReference_ = false;
  QString exportPath_;
  int exportFormat_ = 0;
  int exportDest_ = 0;
  std::vector<TSeriesLook> looks_;  // Graph Styles' choices for this retrieval
  // where the data came from (value changes go back only there)
  int retrievedType_ = 0;
  bool retrievedPostProcessed_ = false;
  std::uint64_t retrievedSource_ = 0;
  bool editMode_ = false;
  bool dragging_ = false;
  QPoint dragFrom_;
  QPoint zoomFrom_;  // where a zoom band began
  double modifyValue_ = 0.0;
  // a value-change loop runs; a Retrieve or Clear that comes meanwhile waits
  bool busy_ = false;
  QTimer* followTimer_ = nullptr;
  bool refreshAfterLoop_ = false;
  int cursorSeries_ = -1;

  QToolBar* tbGraph;
  QToolButton* btbtnLeft;
  QToolButton* btbtnRight;
  QLabel* lblCount;
  QCheckBox* chkFollow;
  QLabel* lblMode;
  QScrollArea* chartArea_ = nullptr;  // around teeChartMain
  QCustomPlot* teeChartMain;
  QCPItemStraightLine* cursorLine_ = nullptr;
  QRubberBand* band_;
  QMenu* pmGraph;

 public:
  QAction* actShowAxes;
  QAction* actShowSnap;
  QAction* actPrint;
  QAction* actExport;
  QAction* actCopy;
  QAction* FilePrintSetup1;
  QAction* actEdit;
  QAction* actOptions;
  QAction* actSelect;
  QAction* actModify;
  QAction* actShowOriginals = nullptr;
  QAction* actShowFlags = nullptr;
  QAction* actUndo = nullptr;
  QAction* actRedo = nullptr;
  QAction* actPointer;
  QAction* actMoreDataRight;
  QAction* actMoreDataLeft;
};

}  // namespace kvq
