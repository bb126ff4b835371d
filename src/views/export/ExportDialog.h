// "Export": the format and the destination of the graph's export, and the
// hand-over of an exported file to the user's mail program.
#pragma once

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;

namespace kvq {

class TGraphModel;
struct TSeriesFacts;

class TfrmExport : public QDialog {
  Q_OBJECT

 public:
  // Opens at the given positions of the two lists; `zoomed`: the chart
  // shows part of its period, and the export may keep to that part.
  TfrmExport(int format, int destination, bool zoomed = false, QWidget* parent = nullptr);
  int Format() const;
  int Destination() const;
  // "Only the visible range" is checked (the chart is zoomed).
  bool VisibleRangeOnly() const;

  QComboBox* cboFormat;
  QComboBox* cboDest;
  QCheckBox* chkVisibleRange;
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
// `facts` as WriteExport takes them.
bool MailExport(const TGraphModel& model, int format, const std::vector<TSeriesFacts>* facts = nullptr);

}  // namespace kvq
