/*
 * Holds one printer for the whole program and runs its page setup and the PDF file choice through
 * the dialog and file-chooser helpers.
 */
#include "app/Printers.h"

#include <QPageSetupDialog>
#include <QPrinter>

#include "app/DialogRunner.h"
#include "app/FileChooser.h"

namespace kvq {

QPrinter& SharedPrinter() {
  // This function-local static is made on the first call; every later caller gets the same object,
  // so page setup choices carry over to later prints.
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

bool RunPrinterSetup(QWidget* parent) {
  QPageSetupDialog dialog(&SharedPrinter(), parent);
  dialog.setWindowTitle(QStringLiteral("Print Setup"));
  return ExecDialog(dialog) == QDialog::Accepted;
}

QString ChoosePdfFile(QWidget* parent) {
  TFileRequest request;
  request.Kind = TFileDialogKind::Save;
  request.Caption = QStringLiteral("Print to PDF File");
  request.Filter = QStringLiteral("PDF files (*.pdf)");
  request.DefaultSuffix = QStringLiteral("pdf");
  return ChooseFile(parent, request);
}

}  // namespace kvq
