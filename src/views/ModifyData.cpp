/*
 * Builds the "Modify Data" dialog's widgets in a grid and wires each button to a handler that
 * fills result_ and accepts. OK parses the typed text and asks for confirmation, Delete asks for
 * confirmation, and Clear accepts at once. RunModifyData runs the dialog through ExecDialog and
 * returns result_ only when it was accepted.
 */
#include "views/ModifyData.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/DialogRunner.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "views/graph/GraphDialogs.h"

namespace kvq {

TfrmModifyData::TfrmModifyData(double value, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmModifyData"));
  setWindowTitle(QStringLiteral("Modify Data"));
  auto* grid = new QGridLayout(this);
  auto* label = new QLabel(QStringLiteral("Set Value To:"), this);
  edtValue = new QLineEdit(ShortestText(value), this);
  edtValue->setObjectName(QStringLiteral("edtValue"));
  const QString hint = QStringLiteral(
      "New value can be positive or negative. If used as offset, value will be ADDED to current value.");
  edtValue->setToolTip(hint);
  edtValue->setStatusTip(hint);
  label->setBuddy(edtValue);
  cbxValueOffset = new QCheckBox(QStringLiteral("Use Value as Offset"), this);
  cbxValueOffset->setObjectName(QStringLiteral("cbxValueOffset"));
  btnClear = new QPushButton(QStringLiteral("&Clear"), this);
  btnClear->setObjectName(QStringLiteral("btnClear"));
  btnDelete = new QPushButton(QStringLiteral("&Delete"), this);
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  grid->addWidget(label, 0, 0);
  grid->addWidget(edtValue, 0, 1);
  grid->addWidget(cbxValueOffset, 1, 1);
  auto* buttons = new QHBoxLayout;
  // Auto-default is turned off on every button, so moving the focus to another button does not
  // make it take over Enter.
  for (QPushButton* b : {btnClear, btnDelete, btnOK, btnCancel}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  // OK is made the default again after the loop, so Enter in the value field runs btnOKClick.
  btnOK->setDefault(true);
  grid->addLayout(buttons, 2, 0, 1, 2);
  // layout() is the grid, because it was built with this dialog as its parent; SetFixedSize keeps
  // the dialog at its size hint, so it cannot be resized.
  layout()->setSizeConstraint(QLayout::SetFixedSize);  // a fixed dialog
  connect(btnOK, &QPushButton::clicked, this, &TfrmModifyData::btnOKClick);
  connect(btnDelete, &QPushButton::clicked, this, &TfrmModifyData::btnDeleteClick);
  connect(btnClear, &QPushButton::clicked, this, &TfrmModifyData::btnClearClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmModifyData::btnOKClick() {
  const std::string text = edtValue->text().toStdString();
  double number = 0;
  if (!TryParseReal(text, number)) return;  // not a number: the dialog stays
  const bool offset = cbxValueOffset->isChecked();
  // The question quotes the text as the user typed it, not the parsed number.
  const std::string question =
      offset ? FormatStr("Are you sure to apply an offset of %p to all the selected values?", text)
             : FormatStr("Are you sure to would like to change all the selected values to %p?", text);
  if (!Ask(question)) return;
  // Set carries the parsed number and the offset flag; whether the number replaces the selected
  // values or is added to them is left to the caller.
  result_ = {TModifyAction::Set, number, offset};
  accept();
}

void TfrmModifyData::btnDeleteClick() {
  if (!Ask("Are you sure to want to delete all the values?")) return;
  // Delete and Clear ignore both the value field and the offset box; only Delete asks for
  // confirmation.
  result_ = {TModifyAction::Delete, 0.0, false};
  accept();
}

void TfrmModifyData::btnClearClick() {
  result_ = {TModifyAction::Clear, 0.0, false};
  accept();
}

TValueChange RunModifyData(double value, QWidget* parent) {
  TfrmModifyData dialog(value, parent);
  // Any result other than Accepted, including Cancel's reject, returns a default-constructed
  // TValueChange.
  if (ExecDialog(dialog) != QDialog::Accepted) return {};
  return dialog.Result();
}

}  // namespace kvq
