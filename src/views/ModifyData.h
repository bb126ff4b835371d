// "Modify Data": the value to set the selected points to, or to add to
// them, or their deletion. The graph and the database list both use it.
#pragma once

#include <QDialog>

#include "views/ValueChange.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kvq {

class TfrmModifyData : public QDialog {
  Q_OBJECT

 public:
  // Shows `value` in its shortest decimal form.
  explicit TfrmModifyData(double value, QWidget* parent = nullptr);
  // What was chosen: the action, the number and the offset box.
  TValueChange Result() const { return result_; }

  void btnOKClick();
  void btnDeleteClick();
  void btnClearClick();

  QLineEdit* edtValue;
  QCheckBox* cbxValueOffset;
  QPushButton* btnClear;
  QPushButton* btnDelete;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  TValueChange result_;
};

// Opens the dialog (through the dialog seam) and returns its choice; the
// action None when cancelled.
TValueChange RunModifyData(double value, QWidget* parent);

}  // namespace kvq
