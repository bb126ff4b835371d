// "Export": the format and the destination of the graph's export, and the
// hand-over of an exported file to the user's mail program.
#pragma once

#include <QDialog>

class QComboBox;

namespace kvq {

class TGraphModel;

class TfrmExport : public QDialog {
  Q_OBJECT

 public:
  // Opens at the given positions of the two lists.
  TfrmExport(int format, int destination, QWidget* parent = nullptr);
  int Format() const;
  int Destination() const;

  QComboBox* cboFormat;
  QComboBox* cboDest;
};

// The save dialog's default extension and filter of a format position
// ("xml" and "XML files (*.xml)"; "txt" for any other position).
const char* ExportExtension(int format);
QString ExportFilter(int format);

// Writes the export into a private folder of the program (mode 0700, removed
// when the program ends: the mail program may read it later) as
// "KVQuillonExport.<ext>" and hands it to the mail program with
// `xdg-email --subject KVQuillonExport --attach FILE`, run without a shell.
// Shows "Can not find the temp path." or "Can not email the file." when that
// fails; false then, or when the file could not be written.
bool MailExport(const TGraphModel& model, int format);

}  // namespace kvq
