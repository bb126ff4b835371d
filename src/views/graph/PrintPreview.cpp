/*
 * Runs the graph's print preview dialog around a QPrintPreviewWidget. The widget draws on a
 * private PDF-format printer, while real output goes to the shared application printer or to a PDF
 * file. The chart's page layout (margins, proportional flag, detail) is read into layout_ once,
 * changed by the handlers, and stored back on the chart with SetChartPageLayout before the preview
 * is painted again. CurrentPage takes the page from the shared printer, or from pdfPageSize_ and
 * pdfOrientation_ when "PDF file" is chosen. The widgets get their first state before any signal
 * is connected, and later changes made by the code itself run under QSignalBlocker so that no
 * handler re-enters another.
 */
#include "views/graph/PrintPreview.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/Printers.h"
#include "app/WaitCursor.h"
#include "foundation/Messages.h"

namespace kvq {

namespace {

// Gives a widget its object name, under which findChild can reach it, and hands the widget back so
// creation and naming fit in one expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QSpinBox* MarginEdit(QWidget* parent, const char* name) {
  auto* edit = Named(new QSpinBox(parent), name);
  // Margins are whole percentages from 0 to 99, stepped by 5 with the arrows.
  edit->setRange(0, 99);
  edit->setSingleStep(5);
  edit->setSuffix(QStringLiteral(" %"));
  // a typed number counts once it is complete (Enter or leaving the field),
  // not digit by digit: "60" must not pass through "6"
  edit->setKeyboardTracking(false);
  return edit;
}

}  // namespace

const QString TGraphPreview::kPdfFile = QStringLiteral("PDF file");

TGraphPreview::TGraphPreview(QCustomPlot* chart, QWidget* parent)
    : QDialog(parent), chart_(chart), previewPrinter_(std::make_unique<QPrinter>(QPrinter::ScreenResolution)) {
  setObjectName(QStringLiteral("GraphPreview"));
  setWindowTitle(QStringLiteral("Print Preview"));
  if (chart_) layout_ = ChartPageLayout(*chart_);
  // the PDF file takes the paper of the printer setup, landscape as a graph is
  pdfPageSize_ = SharedPrinter().pageLayout().pageSize();
  // An invalid page size, for example from a printer with no paper set, falls back to A4.
  if (!pdfPageSize_.isValid()) pdfPageSize_ = QPageSize(QPageSize::A4);
  previewPrinter_->setOutputFormat(QPrinter::PdfFormat);  // never printed: no print system needed

  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  top->addLayout(left);

  left->addWidget(new QLabel(QStringLiteral("Printer:"), this));
  CBPrinters = Named(new QComboBox(this), "CBPrinters");
  left->addWidget(CBPrinters);
  BSetupPrinter = Named(new QPushButton(QStringLiteral("&Setup..."), this), "BSetupPrinter");
  left->addWidget(BSetupPrinter);

  Orientation = Named(new QGroupBox(QStringLiteral("Orientation"), this), "Orientation");
  auto* orientationLayout = new QVBoxLayout(Orientation);
  RBPortrait = Named(new QRadioButton(QStringLiteral("P&ortrait"), Orientation), "RBPortrait");
  RBLandscape = Named(new QRadioButton(QStringLiteral("&Landscape"), Orientation), "RBLandscape");
  orientationLayout->addWidget(RBPortrait);
  orientationLayout->addWidget(RBLandscape);
  left->addWidget(Orientation);

  CBProp = Named(new QCheckBox(QStringLiteral("Proport&ional"), this), "CBProp");
  left->addWidget(CBProp);

  auto* detail = Named(new QGroupBox(QStringLiteral("Detail"), this), "GBDetail");
  auto* detailLayout = new QGridLayout(detail);
  Resolution = Named(new QSlider(Qt::Horizontal, detail), "Resolution");
  // The slider runs from 0 to 100 and is stored as value - 100. The right end ("Normal") is layout
  // resolution 0, and the left end ("More") is -100.
  Resolution->setRange(0, 100);
  Resolution->setPageStep(10);
  Resolution->setTickPosition(QSlider::TicksBelow);
  Resolution->setTickInterval(10);
  detailLayout->addWidget(Resolution, 0, 0, 1, 2);
  detailLayout->addWidget(new QLabel(QStringLiteral("More"), detail), 1, 0, Qt::AlignLeft);
  detailLayout->addWidget(new QLabel(QStringLiteral("Normal"), detail), 1, 1, Qt::AlignRight);
  left->addWidget(detail);

  GBMargins = Named(new QGroupBox(QStringLiteral("Margins"), this), "GBMargins");
  auto* marginLayout = new QGridLayout(GBMargins);
  UDLeftMa = MarginEdit(GBMargins, "UDLeftMa");
  UDTopMa = MarginEdit(GBMargins, "UDTopMa");
  UDRightMa = MarginEdit(GBMargins, "UDRightMa");
  UDBotMa = MarginEdit(GBMargins, "UDBotMa");
  marginLayout->addWidget(new QLabel(QStringLiteral("Top"), GBMargins), 0, 1, Qt::AlignHCenter);
  marginLayout->addWidget(UDTopMa, 1, 1);
  marginLayout->addWidget(new QLabel(QStringLiteral("Left"), GBMargins), 2, 0, Qt::AlignHCenter);
  marginLayout->addWidget(new QLabel(QStringLiteral("Right"), GBMargins), 2, 2, Qt::AlignHCenter);
  marginLayout->addWidget(UDLeftMa, 3, 0);
  marginLayout->addWidget(UDRightMa, 3, 2);
  marginLayout->addWidget(UDBotMa, 4, 1);
  marginLayout->addWidget(new QLabel(QStringLiteral("Bottom"), GBMargins), 5, 1, Qt::AlignHCenter);
  BReset = Named(new QPushButton(QStringLiteral("Reset &Margins"), GBMargins), "BReset");
  marginLayout->addWidget(BReset, 6, 0, 1, 3);
  left->addWidget(GBMargins);

  ShowMargins = Named(new QCheckBox(QStringLiteral("&View Margins"), this), "ShowMargins");
  // Margin lines are drawn in the preview from the start; PaintPreview reads this box on every
  // paint.
  ShowMargins->setChecked(true);
  left->addWidget(ShowMargins);
  left->addStretch(1);
  BPrint = Named(new QPushButton(QStringLiteral("&Print"), this), "BPrint");
  // As the default button, Print answers the Enter key.
  BPrint->setDefault(true);
  left->addWidget(BPrint);
  BClose = Named(new QPushButton(QStringLiteral("Close"), this), "BClose");
  left->addWidget(BClose);

  TeePreviewPanel1 = Named(new QPrintPreviewWidget(previewPrinter_.get(), this), "TeePreviewPanel1");
  // FitInView scales the whole page into the widget, whatever the paper size.
  TeePreviewPanel1->setZoomMode(QPrintPreviewWidget::FitInView);
  TeePreviewPanel1->setMinimumSize(480, 400);
  top->addWidget(TeePreviewPanel1, 1);

  // the state before the handlers are connected: setting it runs none of them
  FillPrinters();
  ShowOrientation();
  if (chart_) {
    CBProp->setChecked(layout_.Proportional);
    Resolution->setValue(layout_.Resolution + 100);
    layout_.Remember();  // "Reset Margins" goes back to the margins we opened with
  } else {
    // Without a chart nothing can be laid out or printed, so every control that would change the
    // layout is disabled along with Print.
    CBProp->setEnabled(false);
    Resolution->setEnabled(false);
    GBMargins->setEnabled(false);
    BPrint->setEnabled(false);
  }

  connect(CBPrinters, &QComboBox::currentIndexChanged, this, &TGraphPreview::CBPrintersChange);
  connect(BSetupPrinter, &QPushButton::clicked, this, &TGraphPreview::BSetupPrinterClick);
  // An exclusive switch emits toggled(false) on one button and toggled(true) on the other; acting
  // only on true runs OrientationClick once per switch.
  for (QRadioButton* b : {RBPortrait, RBLandscape})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on) OrientationClick();
    });
  // clicked comes only from the user, so setting the box in code (here and in MarginChange) never
  // reaches CBPropClick.
  connect(CBProp, &QCheckBox::clicked, this, &TGraphPreview::CBPropClick);
  connect(Resolution, &QSlider::valueChanged, this, &TGraphPreview::TrackBar1Change);
  connect(ShowMargins, &QCheckBox::toggled, this, &TGraphPreview::ShowMarginsClick);
  connect(BReset, &QPushButton::clicked, this, &TGraphPreview::BResetClick);
  connect(BPrint, &QPushButton::clicked, this, &TGraphPreview::BPrintClick);
  connect(BClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(UDLeftMa, &QSpinBox::valueChanged, this, [this] { MarginChange(TMarginSide::Left); });
  connect(UDTopMa, &QSpinBox::valueChanged, this, [this] { MarginChange(TMarginSide::Top); });
  connect(UDRightMa, &QSpinBox::valueChanged, this, [this] { MarginChange(TMarginSide::Right); });
  connect(UDBotMa, &QSpinBox::valueChanged, this, [this] { MarginChange(TMarginSide::Bottom); });
  // paintRequested is emitted each time updatePreview runs; PaintPreview then draws the page on
  // previewPrinter_.
  connect(TeePreviewPanel1, &QPrintPreviewWidget::paintRequested, this, &TGraphPreview::PaintPreview);

  // This comes last, after the connections: it fits proportional margins to the current page,
  // fills the margin edits and asks for the first paint.
  ApplyMargins();
  resize(980, 680);
}

TGraphPreview::~TGraphPreview() = default;

bool TGraphPreview::PdfChosen() const { return CBPrinters->currentText() == kPdfFile; }

QPageLayout TGraphPreview::CurrentPage() const {
  // A PDF page has zero margins, so the chart can use the whole sheet. A printer's page layout
  // carries its own margins, so its paint rectangle is the printable area.
  if (PdfChosen()) return QPageLayout(pdfPageSize_, pdfOrientation_, QMarginsF(0, 0, 0, 0));
  return SharedPrinter().pageLayout();
}

QSpinBox* TGraphPreview::Edit(TMarginSide side) const {
  switch (side) {
    case TMarginSide::Left: return UDLeftMa;
    case TMarginSide::Top: return UDTopMa;
    case TMarginSide::Right: return UDRightMa;
    case TMarginSide::Bottom: return UDBotMa;
  }
  // Reached only for a value outside the four enumerators; it keeps every path returning an edit.
  return UDLeftMa;
}

// The system's printers and "PDF file"; the shared printer's own one selected
// when it is among them, else the system's default, else "PDF file".
void TGraphPreview::FillPrinters() {
  TWaitCursor wait;
  // The blocker keeps clear, addItems and setCurrentIndex from calling CBPrintersChange while the
  // list is rebuilt.
  const QSignalBlocker quiet(CBPrinters);
  CBPrinters->clear();
  const QStringList names = QPrinterInfo::availablePrinterNames();
  CBPrinters->addItems(names);
  CBPrinters->addItem(kPdfFile);
  QPrinter& printer = SharedPrinter();
  // A shared printer set to PDF output has no system printer of its own, so the search starts
  // empty and falls to the default.
  QString current = printer.outputFormat() == QPrinter::NativeFormat ? printer.printerName() : QString();
  if (!names.contains(current)) current = QPrinterInfo::defaultPrinterName();
  // With no system printers, names is empty and current becomes kPdfFile, the only entry; findText
  // then selects it.
  if (!names.contains(current)) current = names.isEmpty() ? kPdfFile : names.front();
  CBPrinters->setCurrentIndex(CBPrinters->findText(current));
  // The shared printer is pointed at the chosen system printer so that BPrint prints there;
  // choosing the PDF entry leaves it as it was.
  if (current != kPdfFile && printer.printerName() != current) printer.setPrinterName(current);
  // the printer dialog is about printers; a PDF file takes the orientation here
  BSetupPrinter->setEnabled(!PdfChosen());
}

void TGraphPreview::ShowOrientation() {
  const bool landscape = CurrentPage().orientation() == QPageLayout::Landscape;
  // Blocking both buttons keeps setChecked from running OrientationClick, which would write this
  // orientation back to the printer.
  const QSignalBlocker a(RBPortrait), b(RBLandscape);
  RBLandscape->setChecked(landscape);
  RBPortrait->setChecked(!landscape);
}

void TGraphPreview::CBPrintersChange() {
  // The shared printer follows the combo box only for real printers; the PDF entry changes no
  // printer setting.
  if (!PdfChosen()) SharedPrinter().setPrinterName(CBPrinters->currentText());
  BSetupPrinter->setEnabled(!PdfChosen());
  // Each printer, and the PDF file, has its own orientation and page, so the radio buttons and the
  // margins are worked out again.
  ShowOrientation();
  ApplyMargins();
}

void TGraphPreview::BSetupPrinterClick() {
  if (PdfChosen()) return;
  // The printer dialog can change the printer, paper and orientation, so the list, the orientation
  // and the margins are all read again afterwards.
  RunPrinterSetup(this);
  FillPrinters();
  ShowOrientation();
  ApplyMargins();  // the paper may have changed
}

void TGraphPreview::OrientationClick() {
  const auto orientation = RBLandscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
  // The PDF orientation lives only in this dialog; PrintToPdf passes it to WriteChartPdf.
  if (PdfChosen())
    pdfOrientation_ = orientation;
  else
    SharedPrinter().setPageOrientation(orientation);
  ApplyMargins();
}

void TGraphPreview::CBPropClick() {
  if (!chart_) return;
  layout_.Proportional = CBProp->isChecked();
  ApplyMargins();
}

void TGraphPreview::TrackBar1Change() {
  if (!chart_) return;
  // The slider's 0..100 becomes the layout's -100..0. The layout is stored on the chart at once so
  // the preview draws with the new detail.
  layout_.SetResolution(Resolution->value() - 100);
  SetChartPageLayout(*chart_, layout_);
  Repaint();
}

void TGraphPreview::ShowMarginsClick() { Repaint(); }

void TGraphPreview::BResetClick() {
  // Reset returns to the margins remembered in the constructor.
  layout_.Reset();
  ApplyMargins();
  // Right after a reset the margins equal the remembered ones, so there is nothing left to reset.
  BReset->setEnabled(false);
}

void TGraphPreview::MarginChange(TMarginSide side) {
  QSpinBox* edit = Edit(side);
  // A margin the layout refuses, or any margin when there is no chart, is put back to the layout's
  // value. The blocker keeps that setValue from calling MarginChange again.
  if (!chart_ || !layout_.SetMargin(side, edit->value())) {
    const QSignalBlocker quiet(edit);
    edit->setValue(layout_.Margins.Get(side));
    return;
  }
  SetChartPageLayout(*chart_, layout_);
  {
    const QSignalBlocker quiet(CBProp);
    // A margin set by hand ends proportional printing. The box is only unticked here; its clicked
    // signal never fires from code.
    CBProp->setChecked(false);
  }
  BReset->setEnabled(layout_.CanReset());
  Repaint();
}

void TGraphPreview::ApplyMargins() {
  if (chart_) {
    // The page's paint area in points and the chart's widget size in pixels are passed, so the
    // layout can fit its margins to them when proportional printing is on.
    layout_.ApplyProportional(CurrentPage().paintRect(QPageLayout::Point).size(), QSizeF(chart_->size()));
    SetChartPageLayout(*chart_, layout_);
  }
  // The edits are set under blockers; otherwise each would call MarginChange, which would untick
  // proportional printing.
  const std::pair<QSpinBox*, int> edits[] = {{UDLeftMa, layout_.Margins.Left},
                                             {UDTopMa, layout_.Margins.Top},
                                             {UDRightMa, layout_.Margins.Right},
                                             {UDBotMa, layout_.Margins.Bottom}};
  for (const auto& [edit, value] : edits) {
    const QSignalBlocker quiet(edit);
    edit->setValue(value);
  }
  BReset->setEnabled(layout_.CanReset());
  Repaint();
}

void TGraphPreview::Repaint() {
  // The preview sheet takes the size and orientation of the page that will really be used before
  // it is drawn again.
  previewPrinter_->setPageLayout(CurrentPage());
  TeePreviewPanel1->updatePreview();
}

void TGraphPreview::PaintPreview(QPrinter* printer) {
  QPainter painter;
  // If the painter cannot open the device, the preview page stays blank.
  if (!painter.begin(printer)) return;
  // The page rectangle is in the printer's device pixels, the same measure PrintToPrinter uses for
  // the real page.
  const QRect page(0, 0, printer->width(), printer->height());
  if (chart_) DrawChartPage(painter, *chart_, page, layout_);
  // Margin lines appear only in the preview; PrintToPrinter draws the chart alone.
  if (ShowMargins->isChecked()) DrawMarginLines(painter, page, layout_.Margins);
}

bool TGraphPreview::PrintToPrinter() {
  TWaitCursor wait;
  QPrinter& printer = SharedPrinter();
  printer.setDocName(QStringLiteral("KV Quillon graph"));
  QPainter painter;
  // begin fails when the printer cannot be opened; nothing is drawn and the dialog stays open.
  if (!painter.begin(&printer)) {
    ShowError(QStringLiteral("Cannot print to %1.").arg(CBPrinters->currentText()).toStdString());
    return false;
  }
  DrawChartPage(painter, *chart_, QRect(0, 0, printer.width(), printer.height()), layout_);
  // end finishes the print job, so a failure while sending the pages shows up here rather than at
  // begin.
  if (!painter.end()) {
    ShowError(QStringLiteral("Printing to %1 failed.").arg(CBPrinters->currentText()).toStdString());
    return false;
  }
  return true;
}

bool TGraphPreview::PrintToPdf() {
  const QString path = ChoosePdfFile(this);
  if (path.isEmpty()) return false;  // nothing written; the preview stays
  TWaitCursor wait;
  QString error;
  if (!WriteChartPdf(*chart_, layout_, path, pdfOrientation_, pdfPageSize_, &error)) {
    ShowError(error.toStdString());
    return false;
  }
  return true;
}

void TGraphPreview::BPrintClick() {
  if (!chart_) return;
  // The dialog closes only when the print or the PDF write succeeded; otherwise it stays for
  // another try.
  if (PdfChosen() ? PrintToPdf() : PrintToPrinter()) accept();
}

}  // namespace kvq
