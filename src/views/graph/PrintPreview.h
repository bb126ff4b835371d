// "Print Preview" of the graph: the chart on its page as it will print, with
// the printer (or a PDF file), the orientation, the margins, the detail and
// proportional printing. Made for one print and freed afterwards.
#pragma once

#include <QDialog>
#include <QPageLayout>

#include <memory>

#include "views/graph/GraphPage.h"

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QGroupBox;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace kvq {

class TGraphPreview : public QDialog {
  Q_OBJECT

 public:
  // The entry of CBPrinters that writes a PDF file instead of printing; it is
  // always there, since many machines have no printer.
  static const QString kPdfFile;

  // Previews `chart` (not owned; may be null: then only a blank page shows and
  // nothing prints). The chart must outlive the dialog. Its page layout is
  // read from it and every change is stored back on it.
  explicit TGraphPreview(QCustomPlot* chart, QWidget* parent = nullptr);
  ~TGraphPreview() override;
  TGraphPreview(const TGraphPreview&) = delete;
  TGraphPreview& operator=(const TGraphPreview&) = delete;

  // ---- the handlers -----------------------------------------------------------
  void CBPrintersChange();
  void BSetupPrinterClick();
  void OrientationClick();
  void CBPropClick();
  void TrackBar1Change();
  void ShowMarginsClick();
  void BResetClick();
  // Prints the chart (to the chosen printer, or to a PDF file named through
  // the file chooser) and closes; a cancelled chooser or a failed write keeps
  // the dialog open.
  void BPrintClick();
  // A typed margin: refused ones are set back, accepted ones drop
  // proportional printing.
  void MarginChange(TMarginSide side);
  // Proportional margins for the present page when asked for, then the
  // edits and the preview follow the layout.
  void ApplyMargins();

  // ---- state, for tests -------------------------------------------------------
  const TGraphPageLayout& Layout() const { return layout_; }
  bool PdfChosen() const;
  // The page the chart goes on: the printer's (its printable area) or the
  // PDF file's (the whole sheet).
  QPageLayout CurrentPage() const;

  QComboBox* CBPrinters;
  QPushButton* BSetupPrinter;
  QGroupBox* Orientation;
  QRadioButton* RBPortrait;
  QRadioButton* RBLandscape;
  QCheckBox* CBProp;
  QSlider* Resolution;
  QGroupBox* GBMargins;
  QSpinBox* UDLeftMa;
  QSpinBox* UDTopMa;
  QSpinBox* UDRightMa;
  QSpinBox* UDBotMa;
  QPushButton* BReset;
  QCheckBox* ShowMargins;
  QPushButton* BPrint;
  QPushButton* BClose;
  QPrintPreviewWidget* TeePreviewPanel1;

 private:
  void FillPrinters();
  void ShowOrientation();
  void PaintPreview(QPrinter* printer);
  void Repaint();
  QSpinBox* Edit(TMarginSide side) const;
  bool PrintToPrinter();
  bool PrintToPdf();

  QCustomPlot* chart_;
  TGraphPageLayout layout_;
  QPageSize pdfPageSize_;
  QPageLayout::Orientation pdfOrientation_ = QPageLayout::Landscape;
  std::unique_ptr<QPrinter> previewPrinter_;  // the preview draws on this one, never printed
};

}  // namespace kvq
