// The graph's dialogs: Options, Select Chart Series (the data cursor's
// series) and Graph Styles (colour, width, markers and axis range of each
// series).
#pragma once

#include <QDialog>

#include <vector>

#include "views/graph/GraphChart.h"
#include "views/graph/GraphModel.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;

namespace kvq {

// "Options": axis style, ranges and the other display choices.
class TfrmOptions : public QDialog {
  Q_OBJECT

 public:
  struct TValues {
    int AxesStyle = 0;
    bool ShowPointer = false;
    bool ShowReference = false;
    bool AutoRange = true;
    bool IndiRange = false;
    bool BestView = false;
    double YAxisMin = 0.0;
    double YAxisMax = 100.0;
  };

  explicit TfrmOptions(QWidget* parent = nullptr);
  // Fills the controls, running the click rules of the range boxes.
  void SetValues(const TValues& values);
  TValues Values() const;
  // OK: Error 1412 and the dialog stays open when min >= max.
  void accept() override;

  void chkRangeAutoClick();
  void chkIndiRangeClick();
  void chkBestViewClick();

  QRadioButton* rdgAxisSingle;
  QRadioButton* rdgAxisMulti;
  QCheckBox* chkRangeAuto;
  QLineEdit* edtRangeMin;
  QLineEdit* edtRangeMax;
  QCheckBox* chkIndiRange;
  QCheckBox* chkBestView;
  QCheckBox* chkLinePointer;
  QCheckBox* chkLineRef;
};

// "Select Chart Series": the series for the data cursor.
class TfrmSelectSeries : public QDialog {
  Q_OBJECT

 public:
  TfrmSelectSeries(const std::vector<QString>& titles, QWidget* parent = nullptr);
  // After OK (or a double click): the chosen series' chart position, -1 for
  // none ("Clear").
  int Chosen() const { return chosen_; }

  QListWidget* LBSeries;

 private:
  void Choose();
  int chosen_ = -1;
};

// "Graph Styles": per series colour, line width, markers and axis range.
class TfrmGraphStyles : public QDialog {
  Q_OBJECT

 public:
  struct TEntry {
    QString Title;
    TSeriesLook Look;  // Custom set on every entry the dialog returns
    double AxisMin = 0.0;
    double AxisMax = 0.0;
  };

  TfrmGraphStyles(std::vector<TEntry> entries, QWidget* parent = nullptr);
  const std::vector<TEntry>& Entries() const { return entries_; }
  // OK: the shown series' edits are kept; a range that is not two numbers
  // with min below max keeps the dialog open (Error 1412).
  void accept() override;

  QListWidget* lstSeries;
  QComboBox* cbxColour;
  QSpinBox* spnWidth;
  QCheckBox* chkMarkers;
  QComboBox* cbxMarker;
  QLineEdit* edtAxisMin;
  QLineEdit* edtAxisMax;

 private:
  void Show(int row);
  bool Keep(int row);
  std::vector<TEntry> entries_;
  int shown_ = -1;
};

// The shortest decimal text of a number ("0", "12.5", "1e+20"), "." as the
// decimal sign and at most 15 significant digits.
QString ShortestText(double value);

}  // namespace kvq
