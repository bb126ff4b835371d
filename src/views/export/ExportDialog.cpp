/*
 * Builds the export dialog with its format and destination lists and the visible-range box, maps a
 * format position to a file extension and a save-dialog filter, and mails an export as an
 * attachment. The caller opens TfrmExport at remembered positions and reads Format, Destination
 * and VisibleRangeOnly once it is accepted. MailExport writes the file with WriteExport into a
 * temporary folder kept for the program's life, then runs xdg-email on it and waits for the mail
 * program to take it.
 */
#include "views/export/ExportDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

#include "foundation/Messages.h"
#include "views/export/ExportFacts.h"
#include "views/export/ExportWriters.h"

namespace kvq {

TfrmExport::TfrmExport(int format, int destination, bool zoomed, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmExport"));
  setWindowTitle(QStringLiteral("Export"));
  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel(QStringLiteral("Format:"), this));
  cboFormat = new QComboBox(this);
  cboFormat->setObjectName(QStringLiteral("cboFormat"));
  // Format() returns the position in this list, so the order of these entries is the format number
  // handed on to the export.
  cboFormat->addItems({QStringLiteral("XML Files (XML)"), QStringLiteral("Log Files (LOG)"),
                       QStringLiteral("Excel File (XLS)"), QStringLiteral("CSV, a column a sensor (CSV)"),
                       QStringLiteral("CSV, a row a value (CSV)"), QStringLiteral("WaterML 2.0 (XML)")});
  top->addWidget(cboFormat);
  top->addWidget(new QLabel(QStringLiteral("Destination:"), this));
  cboDest = new QComboBox(this);
  cboDest->setObjectName(QStringLiteral("cboDest"));
  cboDest->addItems({QStringLiteral("Disk Files"), QStringLiteral("Mail (MAPI)")});
  top->addWidget(cboDest);
  chkVisibleRange = new QCheckBox(QStringLiteral("Only the &visible range (as zoomed)"), this);
  chkVisibleRange->setObjectName(QStringLiteral("chkVisibleRange"));
  chkVisibleRange->setToolTip(QStringLiteral("Exports the points the zoomed chart shows, not the whole period"));
  // When the chart is not zoomed the box is both disabled and unchecked, so VisibleRangeOnly is
  // false.
  chkVisibleRange->setEnabled(zoomed);
  chkVisibleRange->setChecked(zoomed);
  top->addWidget(chkVisibleRange);
  auto* row = new QHBoxLayout;
  auto* save = new QPushButton(QStringLiteral("&OK"), this);
  save->setObjectName(QStringLiteral("btnSave"));
  save->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  row->addStretch(1);
  row->addWidget(save);
  row->addWidget(cancel);
  top->addLayout(row);
  // The dialog takes the size its layout needs and cannot be resized.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects too
  // An out-of-range format leaves no format selected (index -1), while an out-of-range destination
  // falls back to the first entry, Disk Files.
  cboFormat->setCurrentIndex(format >= 0 && format < cboFormat->count() ? format : -1);
  cboDest->setCurrentIndex(destination >= 0 && destination < cboDest->count() ? destination : 0);
}

int TfrmExport::Format() const { return cboFormat->currentIndex(); }
int TfrmExport::Destination() const { return cboDest->currentIndex(); }
// Requires the box to be enabled as well as checked.
bool TfrmExport::VisibleRangeOnly() const { return chkVisibleRange->isEnabled() && chkVisibleRange->isChecked(); }

const char* ExportExtension(int format) {
  switch (format) {
    case kExportXml: return "xml";
    case kExportLog: return "log";
    case kExportXls: return "xls";
    case kExportCsv:
    case kExportCsvLong: return "csv";
    case kExportWaterMl: return "xml";
    // Any other position, -1 included, gets "txt".
    default: return "txt";
  }
}

QString ExportFilter(int format) {
  switch (format) {
    case kExportXml: return QStringLiteral("XML files (*.xml)");
    case kExportLog: return QStringLiteral("Log files (*.log)");
    case kExportXls: return QStringLiteral("Excel files (*.xls)");
    case kExportCsv:
    case kExportCsvLong: return QStringLiteral("CSV files (*.csv)");
    case kExportWaterMl: return QStringLiteral("WaterML files (*.xml *.wml)");
    default: return QStringLiteral("Text files (*.txt)");
  }
}

bool MailExport(const TGraphModel& model, int format, const std::vector<TSeriesFacts>* facts) {
  // one private folder for the program's life; QTemporaryDir makes it 0700
  static std::unique_ptr<QTemporaryDir> folder;
  // Recreated on the first call or when the previous folder is not valid; a valid one is reused,
  // so each mail of a format overwrites the same file name in it.
  if (!folder || !folder->isValid())
    folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kvquillon-mail-XXXXXX"));
  if (!folder->isValid()) {
    ShowError("Can not find the temp path.");
    return false;
  }
  const QString file = folder->filePath(QStringLiteral("KVQuillonExport.") + QLatin1String(ExportExtension(format)));
  std::string error, warning;
  if (!WriteExport(model, format, file.toStdString(), &error, &warning, facts)) {
    ShowError(error);
    return false;
  }
  // A writer warning is shown but does not stop the mail.
  if (!warning.empty()) ShowWarning(warning);
  QProcess mail;
  mail.setProgram(QStringLiteral("xdg-email"));
  // Arguments go as a list, so a path with blanks needs no quoting.
  mail.setArguments({QStringLiteral("--subject"), QStringLiteral("KVQuillonExport"), QStringLiteral("--attach"), file});
  mail.start();
  // xdg-email returns once the mail program has the message
  const bool sent = mail.waitForStarted(10000) && mail.waitForFinished(60000) &&
                    mail.exitStatus() == QProcess::NormalExit && mail.exitCode() == 0;
  // Success needs a start within 10 s, an end within 60 s, a normal exit and exit code 0.
  if (!sent) {
    ShowError("Can not email the file.");
    return false;
  }
  return true;
}

}  // namespace kvq
