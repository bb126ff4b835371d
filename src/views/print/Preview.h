// "Print Preview" of the reports: the database list's grid and the station
// and sensor sheets, previewed a page at a time and printed on the chosen
// printer or written to a PDF file. One window, made on first use and kept
// for the rest of the run; each print loads its template anew.
#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "views/print/PrintGrid.h"
#include "views/print/Report.h"

class QComboBox;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;
class QWidget;

namespace kvq {

class TfrmPreview : public QDialog {
  Q_OBJECT

 public:
  // The one window (parented to `parent` on first use).
  static TfrmPreview& Instance(QWidget* parent = nullptr);
  ~TfrmPreview() override;

  // Prepares a grid print; false (after showing why) when there is nothing to
  // preview. A missing template still opens the window, without a report.
  bool PrepareGrid(const TPrintGrid& grid, bool statistics, bool twoHeadingRows, const TPrintTexts& texts);
  // Prepares a station or sensor sheet (kStationSheetTemplate,
  // kSensorSheetTemplate) with its named values in order.
  bool PrepareSheet(const QString& templateName, const std::vector<std::pair<std::string, std::string>>& values,
                    const TPrintTexts& texts);
  // Prepares and, when ready, shows the window modally.
  static void PrintGrid(QWidget* parent, const TPrintGrid& grid, bool statistics, bool twoHeadingRows,
                        const TPrintTexts& texts);
  static void PrintSheet(QWidget* parent, const QString& templateName,
                         const std::vector<std::pair<std::string, std::string>>& values, const TPrintTexts& texts);

  TReport& Report() { return report_; }
  // The "PDF file" entry of the printer list.
  static QString PdfFileEntry();

  // Controls, named as in the form.
  QComboBox* CBPrinters;
  QPushButton* BSetupPrinter;
  QPushButton* BPrint;
  QPushButton* BClose;
  QWidget* pnlViewer;

 protected:
  void done(int result) override;

 private:
  explicit TfrmPreview(QWidget* parent);
  void FillPrinters();
  void CBPrintersChange();
  void BSetupPrinterClick();
  void BPrintClick();
  void ShowReport();
  bool Finish(TPrepareResult result, const QString& message);

  TReport report_;
  std::unique_ptr<TGridDataSource> source_;
  std::unique_ptr<TTablePrintGrid> grid_;  // the printed grid, copied: the caller's may go
  std::unique_ptr<QPrinter> previewPrinter_;
  QPrintPreviewWidget* preview_ = nullptr;
};

}  // namespace kvq
