/*
 * Shows a report in a print preview and prints it to the shared printer or to a PDF file, through
 * one shared dialog. PrintGrid and PrintSheet take the instance, prepare the report from a grid
 * copy or from template values, and open the dialog only when Finish says there is something to
 * show. ShowReport rebuilds the preview widget on the shared printer's page layout whenever the
 * printer or its setup changes. Closing the dialog by any route goes through done, which closes
 * the report and drops the copies it refers to.
 */
#include "views/print/Preview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/DialogRunner.h"
#include "app/Printers.h"
#include "app/WaitCursor.h"
#include "foundation/Messages.h"

namespace kvq {

QString TfrmPreview::PdfFileEntry() { return QStringLiteral("PDF file"); }

TfrmPreview& TfrmPreview::Instance(QWidget* parent) {
  // QPointer becomes null if the window is deleted, so a new one is made then; parent only matters
  // at creation.
  static QPointer<TfrmPreview> window;
  if (!window) window = new TfrmPreview(parent);
  return *window;
}

TfrmPreview::TfrmPreview(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmPreview"));
  setWindowTitle(QStringLiteral("Print Preview"));
  resize(820, 900);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Printer:"), this));
  CBPrinters = new QComboBox(this);
  CBPrinters->setObjectName(QStringLiteral("CBPrinters"));
  CBPrinters->setMinimumWidth(260);
  top->addWidget(CBPrinters, 1);
  BSetupPrinter = new QPushButton(QStringLiteral("&Setup..."), this);
  BSetupPrinter->setObjectName(QStringLiteral("BSetupPrinter"));
  top->addWidget(BSetupPrinter);
  BPrint = new QPushButton(QStringLiteral("&Print"), this);
  BPrint->setObjectName(QStringLiteral("BPrint"));
  top->addWidget(BPrint);
  BClose = new QPushButton(QStringLiteral("Close"), this);
  BClose->setObjectName(QStringLiteral("BClose"));
  top->addWidget(BClose);

  pnlViewer = new QWidget(this);
  pnlViewer->setObjectName(QStringLiteral("pnlViewer"));
  auto* viewer = new QVBoxLayout(pnlViewer);
  viewer->setContentsMargins(0, 0, 0, 0);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(pnlViewer, 1);

  {
    TWaitCursor wait;
    FillPrinters();
  }
  connect(CBPrinters, &QComboBox::currentIndexChanged, this, &TfrmPreview::CBPrintersChange);
  connect(BSetupPrinter, &QPushButton::clicked, this, &TfrmPreview::BSetupPrinterClick);
  connect(BPrint, &QPushButton::clicked, this, &TfrmPreview::BPrintClick);
  connect(BClose, &QPushButton::clicked, this, &QDialog::reject);
  // Print stays disabled until Finish sees a ready report.
  BPrint->setEnabled(false);
}

TfrmPreview::~TfrmPreview() = default;

void TfrmPreview::FillPrinters() {
  const QSignalBlocker block(CBPrinters);
  CBPrinters->clear();
  const QStringList printers = QPrinterInfo::availablePrinterNames();
  CBPrinters->addItems(printers);
  CBPrinters->addItem(PdfFileEntry());
  const QString current = SharedPrinter().printerName();
  const qsizetype at = printers.indexOf(current);
  // The shared printer's entry is selected; when it is not listed, the PDF entry, always last, is
  // chosen.
  CBPrinters->setCurrentIndex(at >= 0 ? static_cast<int>(at) : CBPrinters->count() - 1);
}

void TfrmPreview::CBPrintersChange() {
  const QString name = CBPrinters->currentText();
  // Choosing the PDF entry keeps the shared printer, whose page layout the preview and the PDF
  // still use.
  if (name != PdfFileEntry()) SharedPrinter().setPrinterName(name);
  ShowReport();
}

void TfrmPreview::BSetupPrinterClick() {
  // Setup may change the printers and paper, so the list is refilled and the preview laid out
  // again.
  RunPrinterSetup(this);
  FillPrinters();
  ShowReport();
}

void TfrmPreview::ShowReport() {
  // the preview lays the pages out on the chosen printer's paper
  previewPrinter_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  previewPrinter_->setPageLayout(SharedPrinter().pageLayout());
  auto* preview = new QPrintPreviewWidget(previewPrinter_.get(), pnlViewer);
  preview->setObjectName(QStringLiteral("ReportPreview"));
  connect(preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
    // With the report closed, as after done, the preview paints nothing.
    if (!report_.IsOpen()) return;
    QString error;
    if (!report_.Render(*printer, &error)) ShowError(error.toStdString());
  });
  // The new widget takes the old one's place in the layout, and the old one is deleted.
  if (preview_) {
    pnlViewer->layout()->replaceWidget(preview_, preview);
    delete preview_;
  } else {
    pnlViewer->layout()->addWidget(preview);
  }
  preview_ = preview;
  preview_->fitToWidth();
  preview_->updatePreview();
}

bool TfrmPreview::Finish(TPrepareResult result, const QString& message) {
  // an old report must never print by mistake: anything but a ready report
  // leaves Print disabled
  BPrint->setEnabled(result == TPrepareResult::Ready);
  if (result != TPrepareResult::Ready) {
    source_.reset();
    grid_.reset();
    ShowError(message.toStdString());
  }
  // A missing template is reported, but the preview is still shown and the dialog opens with Print
  // disabled; any other failure returns false so the dialog is not opened.
  if (result == TPrepareResult::Ready || result == TPrepareResult::MissingTemplate) {
    ShowReport();
    return true;
  }
  return false;
}

bool TfrmPreview::PrepareGrid(const TPrintGrid& grid, bool statistics, bool twoHeadingRows, const TPrintTexts& texts) {
  TWaitCursor wait;
  // The old report is closed before its grid copy is replaced.
  report_.Close();
  // The cells are copied into a grid the window owns, because the data source and report keep
  // referring to it while the dialog is open.
  grid_ = std::make_unique<TTablePrintGrid>();
  for (int row = 0; row < grid.RowCount(); ++row) {
    std::vector<QString> cells;
    cells.reserve(static_cast<std::size_t>(grid.ColCount()));
    for (int column = 0; column < grid.ColCount(); ++column) cells.push_back(grid.Cells(column, row));
    grid_->AddRow(std::move(cells));
  }
  source_ = std::make_unique<TGridDataSource>(*grid_, statistics, twoHeadingRows);
  QString message;
  const TPrepareResult result = PrepareGridReport(report_, *grid_, *source_, statistics, texts, &message);
  return Finish(result, message);
}

bool TfrmPreview::PrepareSheet(const QString& templateName,
                               const std::vector<std::pair<std::string, std::string>>& values,
                               const TPrintTexts& texts) {
  TWaitCursor wait;
  // A sheet has no grid, so copies left from a grid report are released.
  source_.reset();
  grid_.reset();
  QString message;
  const TPrepareResult result = PrepareSheetReport(report_, templateName, values, texts, &message);
  return Finish(result, message);
}

void TfrmPreview::PrintGrid(QWidget* parent, const TPrintGrid& grid, bool statistics, bool twoHeadingRows,
                            const TPrintTexts& texts) {
  TfrmPreview& window = Instance(parent);
  if (window.PrepareGrid(grid, statistics, twoHeadingRows, texts)) ExecDialog(window);
}

void TfrmPreview::PrintSheet(QWidget* parent, const QString& templateName,
                             const std::vector<std::pair<std::string, std::string>>& values,
                             const TPrintTexts& texts) {
  TfrmPreview& window = Instance(parent);
  if (window.PrepareSheet(templateName, values, texts)) ExecDialog(window);
}

void TfrmPreview::BPrintClick() {
  if (!report_.IsOpen()) return;
  QString error;
  bool printed = false;
  // The PDF entry is recognised by its text; writing uses the shared printer's page layout.
  if (CBPrinters->currentText() == PdfFileEntry()) {
    const QString path = ChoosePdfFile(this);
    if (path.isEmpty()) return;  // the window stays open for another choice
    TWaitCursor wait;
    printed = report_.WritePdf(path, SharedPrinter().pageLayout(), &error);
  } else {
    TWaitCursor wait;
    printed = report_.Render(SharedPrinter(), &error);
  }
  // A failed print keeps the window open with the error; only success accepts it.
  if (!printed) {
    ShowError(error.toStdString());
    return;
  }
  accept();
}

void TfrmPreview::done(int result) {
  // the report refers to the grid copy: both go with the window
  report_.Close();
  source_.reset();
  grid_.reset();
  BPrint->setEnabled(false);
  // Repaints the preview, now blank since the report is closed.
  if (preview_) preview_->updatePreview();
  QDialog::done(result);
}

}  // namespace kvq
