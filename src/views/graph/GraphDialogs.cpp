/*
 * Builds the graph's three modal dialogs and moves their values in and out. The Options dialog
 * ties its range controls together through click handlers. SetValues replays those handlers after
 * filling the boxes, Values reads the boxes back, and accept refuses a min that is not below the
 * max. The series selector records the chosen row, or -1 for Clear. Graph Styles edits its own
 * copy of the entries: Show loads one row into the editors, Keep validates the editors and writes
 * them back, and each row change runs Keep on the old row before Show on the new one.
 */
#include "views/graph/GraphDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <charconv>

#include "app/ChartPalette.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"

namespace kvq {

namespace {

// Shared by the Options range check and the Graph Styles range check.
constexpr char kError1412[] = "Error 1412: The min must be less than the max";

// The number in an edit; a text that is no number counts as 0.
double EditNumber(const QLineEdit* edit) {
  double v = 0;
  // A blank min and a blank max both read 0, so the Options dialog's accept refuses them as min >=
  // max.
  return TryParseReal(edit->text().toStdString(), v) ? v : 0.0;
}

template <class W>
W* Named(W* widget, const char* name) {
  // Returns the same pointer, so a widget can be created, named and stored in one expression.
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

void Hint(QWidget* w, const QString& hint) {
  w->setToolTip(hint);
  w->setStatusTip(hint);
}

// "OK" and "Cancel", running the dialog's accept (which may keep it open)
// and reject.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  // QDialog::accept is virtual, so this connection reaches the overrides in TfrmOptions and
  // TfrmGraphStyles, and they can keep the dialog open.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

QString ShortestText(double value) {
  // -0.0 == 0 is true, so negative zero is replaced by +0.0 and prints as "0".
  if (value == 0) value = 0.0;  // no "-0"
  char buf[64];
  // General format with precision 15 gives "0.1" for 0.1 and "1e+20" for 1e20. Even the longest
  // double text fits the 64-byte buffer, and r.ptr marks its end.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  return QString::fromLatin1(buf, static_cast<qsizetype>(r.ptr - buf));
}

// ---- Options ------------------------------------------------------------------

TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmOptions"));
  setWindowTitle(QStringLiteral("Options"));
  auto* top = new QVBoxLayout(this);
  auto* rdgAxis = Named(new QGroupBox(QStringLiteral("Axis Style"), this), "rdgAxis");
  auto* axisLayout = new QVBoxLayout(rdgAxis);
  rdgAxisSingle = Named(new QRadioButton(QStringLiteral("Single Axis"), rdgAxis), "rdgAxisSingle");
  rdgAxisMulti = Named(new QRadioButton(QStringLiteral("Multi Axes"), rdgAxis), "rdgAxisMulti");
  axisLayout->addWidget(rdgAxisSingle);
  axisLayout->addWidget(rdgAxisMulti);
  rdgAxisSingle->setChecked(true);

  auto* ranges = new QGroupBox(QStringLiteral("Ranges"), this);
  auto* rangeLayout = new QFormLayout(ranges);
  chkRangeAuto = Named(new QCheckBox(QStringLiteral("Auto Range Adjustment"), ranges), "chkRangeAuto");
  edtRangeMin = Named(new QLineEdit(ranges), "edtRangeMin");
  edtRangeMax = Named(new QLineEdit(ranges), "edtRangeMax");
  chkIndiRange = Named(new QCheckBox(QStringLiteral("Indivisual Axis Range"), ranges), "chkIndiRange");
  chkBestView = Named(new QCheckBox(QStringLiteral("Best View"), ranges), "chkBestView");
  rangeLayout->addRow(chkRangeAuto);
  rangeLayout->addRow(QStringLiteral("Min"), edtRangeMin);
  rangeLayout->addRow(QStringLiteral("Max"), edtRangeMax);
  rangeLayout->addRow(chkIndiRange);
  rangeLayout->addRow(chkBestView);

  auto* others = new QGroupBox(QStringLiteral("Others"), this);
  auto* otherLayout = new QVBoxLayout(others);
  chkLinePointer = Named(new QCheckBox(QStringLiteral("Show Data Markers"), others), "chkLinePointer");
  Hint(chkLinePointer, QStringLiteral("Show data markers on graph"));
  chkLineRef = Named(new QCheckBox(QStringLiteral("Show References"), others), "chkLineRef");
  Hint(chkLineRef, QStringLiteral("Show reference lines on graph"));
  otherLayout->addWidget(chkLinePointer);
  otherLayout->addWidget(chkLineRef);

  QDialogButtonBox* buttons = OkCancel(this);
  top->addWidget(rdgAxis);
  top->addWidget(ranges);
  top->addWidget(others);
  top->addWidget(buttons);
  // clicked fires only on user clicks, not on setChecked, so SetValues calls these handlers
  // itself.
  connect(chkRangeAuto, &QCheckBox::clicked, this, &TfrmOptions::chkRangeAutoClick);
  connect(chkIndiRange, &QCheckBox::clicked, this, &TfrmOptions::chkIndiRangeClick);
  connect(chkBestView, &QCheckBox::clicked, this, &TfrmOptions::chkBestViewClick);
}

// Auto range disables the min, max and individual-range controls. Without it, the individual-range
// box decides whether min and max can be edited.
void TfrmOptions::chkRangeAutoClick() {
  if (chkRangeAuto->isChecked()) {
    chkIndiRange->setEnabled(false);
    edtRangeMin->setEnabled(false);
    edtRangeMax->setEnabled(false);
    return;
  }
  chkIndiRange->setEnabled(true);
  if (chkIndiRange->isChecked()) {
    edtRangeMin->setEnabled(false);
    edtRangeMax->setEnabled(false);
    // Individual ranges with manual ranging do not combine with Best View, so Best View is
    // cleared.
    chkBestView->setChecked(false);
  } else {
    edtRangeMin->setEnabled(true);
    edtRangeMax->setEnabled(true);
  }
}

void TfrmOptions::chkIndiRangeClick() {
  const bool on = chkIndiRange->isChecked();
  edtRangeMin->setEnabled(!on);
  edtRangeMax->setEnabled(!on);
  if (on) chkBestView->setChecked(false);
}

void TfrmOptions::chkBestViewClick() {
  // Refuses Best View in the same combination that the two handlers above clear it for.
  if (chkBestView->isChecked() && !chkRangeAuto->isChecked() && chkIndiRange->isChecked())
    chkBestView->setChecked(false);
}

void TfrmOptions::SetValues(const TValues& v) {
  (v.AxesStyle == 1 ? rdgAxisMulti : rdgAxisSingle)->setChecked(true);
  chkLinePointer->setChecked(v.ShowPointer);
  chkLineRef->setChecked(v.ShowReference);
  chkBestView->setChecked(v.BestView);
  chkIndiRange->setChecked(v.IndiRange);
  // The individual-range rule runs first, then auto range, so auto range has the last word on what
  // is enabled. Both can clear Best View, which was set just above. For example, BestView,
  // IndiRange and no AutoRange come back with Best View cleared.
  chkIndiRangeClick();
  chkRangeAuto->setChecked(v.AutoRange);
  chkRangeAutoClick();
  edtRangeMin->setText(ShortestText(v.YAxisMin));
  edtRangeMax->setText(ShortestText(v.YAxisMax));
}

TfrmOptions::TValues TfrmOptions::Values() const {
  TValues v;
  // The inverse of SetValues: 1 for multi axes, else 0.
  v.AxesStyle = rdgAxisMulti->isChecked() ? 1 : 0;
  v.ShowPointer = chkLinePointer->isChecked();
  v.ShowReference = chkLineRef->isChecked();
  v.AutoRange = chkRangeAuto->isChecked();
  v.IndiRange = chkIndiRange->isChecked();
  v.BestView = chkBestView->isChecked();
  v.YAxisMin = EditNumber(edtRangeMin);
  v.YAxisMax = EditNumber(edtRangeMax);
  return v;
}

void TfrmOptions::accept() {
  // Parsed the same way as Values, so text that is not a number counts as 0. For example, "abc"
  // against "5" passes as 0 < 5.
  if (EditNumber(edtRangeMin) >= EditNumber(edtRangeMax)) {
    ShowError(kError1412);
    return;
  }
  QDialog::accept();
}

// ---- Select Chart Series ------------------------------------------------------

TfrmSelectSeries::TfrmSelectSeries(const std::vector<QString>& titles, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSelectSeries"));
  setWindowTitle(QStringLiteral("Select Chart Series"));
  auto* top = new QVBoxLayout(this);
  LBSeries = Named(new QListWidget(this), "LBSeries");
  // List row i is titles[i], so the row stored in chosen_ indexes the caller's titles.
  for (const QString& t : titles) LBSeries->addItem(t);
  top->addWidget(LBSeries);
  auto* row = new QHBoxLayout;
  auto* ok = Named(new QPushButton(QStringLiteral("&OK"), this), "btnOK");
  auto* clear = Named(new QPushButton(QStringLiteral("C&lear"), this), "btnClear");
  auto* cancel = Named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel");
  ok->setDefault(true);
  row->addWidget(ok);
  row->addWidget(clear);
  row->addWidget(cancel);
  top->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &TfrmSelectSeries::Choose);
  connect(LBSeries, &QListWidget::itemDoubleClicked, this, &TfrmSelectSeries::Choose);
  // Clear closes with acceptance and no series. Cancel rejects and leaves chosen_ untouched.
  connect(clear, &QPushButton::clicked, this, [this] {
    chosen_ = -1;
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSelectSeries::Choose() {
  const int row = LBSeries->currentRow();
  // currentRow can point at a row with no selection, so both are checked before accepting.
  if (row < 0 || LBSeries->selectedItems().isEmpty()) return;  // nothing chosen: nothing happens
  chosen_ = row;
  accept();
}

// ---- Graph Styles -------------------------------------------------------------

TfrmGraphStyles::TfrmGraphStyles(std::vector<TEntry> entries, QWidget* parent)
    : QDialog(parent), entries_(std::move(entries)) {
  // entries_ is this dialog's own copy, and Entries() returns the edited result.
  setObjectName(QStringLiteral("frmGraphStyles"));
  setWindowTitle(QStringLiteral("Graph Styles"));
  auto* top = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  lstSeries = Named(new QListWidget(this), "lstSeries");
  // List row i shows entries_[i], and Show and Keep rely on that.
  for (const TEntry& e : entries_) lstSeries->addItem(e.Title);
  body->addWidget(lstSeries, 1);

  auto* form = new QFormLayout;
  cbxColour = Named(new QComboBox(this), "cbxColour");
  const auto& palette = ChartPalette();
  for (std::size_t i = 0; i < palette.size(); ++i) {
    QPixmap swatch(24, 12);
    swatch.fill(palette[i]);
    // The item data is the colour masked to 24 bits, without alpha, so findData in Show matches a
    // series colour whatever its alpha byte holds. Keep stores this masked value.
    cbxColour->addItem(QIcon(swatch), palette[i].name(), QVariant::fromValue(palette[i].rgb() & 0xFFFFFFu));
  }
  spnWidth = Named(new QSpinBox(this), "spnWidth");
  // QSpinBox clamps setValue into this range, so a stored width of 12 shows as 8.
  spnWidth->setRange(1, 8);
  chkMarkers = Named(new QCheckBox(QStringLiteral("Show Data Markers"), this), "chkMarkers");
  cbxMarker = Named(new QComboBox(this), "cbxMarker");
  // The marker's list position is its style number, read and written through the current index.
  for (const char* name : {"Rectangle", "Circle", "Triangle", "Down Triangle", "Cross", "Diagonal Cross",
                           "Left Triangle", "Right Triangle"})
    cbxMarker->addItem(QString::fromLatin1(name));
  edtAxisMin = Named(new QLineEdit(this), "edtAxisMin");
  edtAxisMax = Named(new QLineEdit(this), "edtAxisMax");
  form->addRow(QStringLiteral("Colour"), cbxColour);
  form->addRow(QStringLiteral("Line Width"), spnWidth);
  form->addRow(chkMarkers);
  form->addRow(QStringLiteral("Marker"), cbxMarker);
  form->addRow(QStringLiteral("Axis Min"), edtAxisMin);
  form->addRow(QStringLiteral("Axis Max"), edtAxisMax);
  body->addLayout(form, 1);
  top->addLayout(body);
  QDialogButtonBox* buttons = OkCancel(this);
  top->addWidget(buttons);
  // Before a row change, the old row's edits are saved. If they are invalid, the old row is
  // selected again with signals blocked, so this handler does not re-enter and shown_ keeps the
  // row whose edits are still pending.
  connect(lstSeries, &QListWidget::currentRowChanged, this, [this](int row) {
    if (shown_ >= 0 && shown_ != row && !Keep(shown_)) {
      const QSignalBlocker block(lstSeries);
      lstSeries->setCurrentRow(shown_);
      return;
    }
    Show(row);
  });
  // The first selection arrives while shown_ is -1, so Show(0) runs without a Keep.
  if (!entries_.empty()) lstSeries->setCurrentRow(0);
}

void TfrmGraphStyles::Show(int row) {
  // shown_ takes the row even when it is out of range, and Keep then accepts it with nothing to
  // save.
  shown_ = row;
  if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return;
  const TEntry& e = entries_[static_cast<std::size_t>(row)];
  int colour = cbxColour->findData(QVariant::fromValue(e.Look.Rgb & 0xFFFFFFu));
  // A colour missing from the palette is appended, so it survives the round trip through Keep, and
  // later lookups find the new item.
  if (colour < 0) {
    QPixmap swatch(24, 12);
    swatch.fill(QColor(QRgb(e.Look.Rgb)));
    cbxColour->addItem(QIcon(swatch), QColor(QRgb(e.Look.Rgb)).name(), QVariant::fromValue(e.Look.Rgb & 0xFFFFFFu));
    colour = cbxColour->count() - 1;
  }
  cbxColour->setCurrentIndex(colour);
  spnWidth->setValue(e.Look.Width);
  chkMarkers->setChecked(e.Look.Markers);
  cbxMarker->setCurrentIndex(e.Look.Marker);
  edtAxisMin->setText(ShortestText(e.AxisMin));
  edtAxisMax->setText(ShortestText(e.AxisMax));
}

bool TfrmGraphStyles::Keep(int row) {
  // There is no entry to write, so the change or OK goes ahead.
  if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return true;
  double lo = 0, hi = 0;
  // Unlike the Options dialog, both texts must parse. An empty or non-numeric edit keeps the
  // dialog open on Error 1412.
  if (!TryParseReal(edtAxisMin->text().toStdString(), lo) || !TryParseReal(edtAxisMax->text().toStdString(), hi) ||
      lo >= hi) {
    ShowError(kError1412);
    return false;
  }
  TEntry& e = entries_[static_cast<std::size_t>(row)];
  // Custom marks the entry as carrying user settings.
  e.Look.Custom = true;
  e.Look.Rgb = cbxColour->currentData().toUInt();
  e.Look.Width = spnWidth->value();
  e.Look.Markers = chkMarkers->isChecked();
  e.Look.Marker = cbxMarker->currentIndex();
  e.AxisMin = lo;
  e.AxisMax = hi;
  return true;
}

void TfrmGraphStyles::accept() {
  if (!Keep(shown_)) return;
  // Every entry is marked Custom, including rows that were never shown, as the header's TEntry
  // comment promises.
  for (TEntry& e : entries_) e.Look.Custom = true;
  QDialog::accept();
}

}  // namespace kvq
