/*
 * Copies a parameter model onto the named controls under a root widget, clears those controls,
 * makes them read-only but readable, puts unreadable values on the status line, and wraps
 * TfrmPreview::PrintSheet as a TSheetPrinter. Each function reaches nested controls through
 * findChildren, and ShowParmsFields matches them by objectName and acts by the control's type. The
 * functions share no state, so they can be called in any order.
 */
#include "params/ParmsControls.h"

#include <QCheckBox>
#include <QHash>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QListWidget>
#include <QWidget>

#include "app/BaseQuillonForm.h"
#include "params/ValidEdit.h"
#include "views/print/Preview.h"

namespace kvq {

namespace {

QStringList Items(const TChoice& choice) {
  QStringList items;
  items.reserve(static_cast<qsizetype>(choice.Items.size()));
  for (const std::string& item : choice.Items) items << QString::fromStdString(item);
  return items;
}

// Only labels with a true kvqValueLabel property count, so ClearParmsControls leaves caption
// labels alone.
bool IsValueLabel(const QLabel* label) { return label->property("kvqValueLabel").toBool(); }

}  // namespace

TSheetPrinter PreviewSheetPrinter() {
  return [](QWidget* parent, const QString& templateName,
            const std::vector<std::pair<std::string, std::string>>& values,
            const TPrintTexts& texts) { TfrmPreview::PrintSheet(parent, templateName, values, texts); };
}

void ShowParmsFields(QWidget* root, const TParmsFields& fields) {
  // the controls by name in one walk: a window holds a hundred of them
  QHash<QString, QWidget*> controls;
  // If two controls share a name, QHash::insert keeps the one found last.
  for (QWidget* w : root->findChildren<QWidget*>())
    if (!w->objectName().isEmpty()) controls.insert(w->objectName(), w);
  // A name with no control gives nullptr, so every qobject_cast below fails and that entry is
  // skipped.
  const auto control = [&controls](const std::string& name) { return controls.value(QString::fromStdString(name)); };
  for (const auto& [name, text] : fields.Texts) {
    QWidget* w = control(name);
    const QString value = QString::fromStdString(text);
    // TValidEdit is tried before QLineEdit so that it gets SetShownText and not the plain setText
    // branch.
    if (auto* valid = qobject_cast<TValidEdit*>(w)) {
      valid->SetShownText(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      edit->setText(value);
      edit->setCursorPosition(0);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setText(value);
    }
  }
  for (const auto& [name, checked] : fields.Checks)
    if (auto* box = qobject_cast<QCheckBox*>(control(name))) box->setChecked(checked);
  for (const auto& [name, choice] : fields.Lists) {
    QWidget* w = control(name);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      const QStringList items = Items(choice);
      QStringList shown;
      for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
      // The items are rebuilt only when their texts differ, so a list that already shows the same
      // items is not cleared.
      if (shown != items) {
        combo->clear();
        combo->addItems(items);
      }
      // A selection out of range leaves no selection: Selected 5 with 3 items gives index -1.
      combo->setCurrentIndex(choice.Selected >= 0 && choice.Selected < combo->count() ? choice.Selected : -1);
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
      list->clear();
      list->addItems(Items(choice));
      // A list box is always refilled, and a selection out of range sets no row.
      if (choice.Selected >= 0 && choice.Selected < list->count()) list->setCurrentRow(choice.Selected);
    }
  }
}

void ClearParmsControls(QWidget* root) {
  for (auto* valid : root->findChildren<TValidEdit*>()) valid->ClearText();
  for (auto* edit : root->findChildren<QLineEdit*>())
    if (!qobject_cast<TValidEdit*>(edit) && !qobject_cast<QComboBox*>(edit->parentWidget())) edit->clear();
  for (auto* label : root->findChildren<QLabel*>())
    if (IsValueLabel(label)) label->clear();
  for (auto* box : root->findChildren<QCheckBox*>()) box->setChecked(false);
  for (auto* combo : root->findChildren<QComboBox*>()) combo->setCurrentIndex(-1);
  for (auto* list : root->findChildren<QListWidget*>()) list->clear();
}

void MakeParmsReadOnly(QWidget* root) {
  // fields that take no typing look it: on the window's own colour, not on
  // an editor's white
  const auto flat = [](QWidget* w) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    palette.setColor(QPalette::Button, palette.color(QPalette::Window));
    w->setPalette(palette);
  };
  for (auto* edit : root->findChildren<QLineEdit*>()) {
    edit->setReadOnly(true);
    flat(edit);
  }
  for (auto* box : root->findChildren<QCheckBox*>()) {
    // Ignoring the mouse and taking no focus keeps the box enabled and drawn normally, yet it
    // cannot be changed.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
  }
  for (auto* combo : root->findChildren<QComboBox*>()) {
    combo->setAttribute(Qt::WA_TransparentForMouseEvents);
    combo->setFocusPolicy(Qt::NoFocus);
    flat(combo);
  }
  for (auto* list : root->findChildren<QListWidget*>()) {
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    flat(list);
  }
}

void ShowUnreadable(TQuillonServices* services, const TParmsFields& fields) {
  if (!services || fields.Unreadable.empty()) return;
  std::string text;
  // Reasons are joined with "; ", so "a" and "b" become "a; b".
  for (const std::string& reason : fields.Unreadable) text += (text.empty() ? "" : "; ") + reason;
  services->SetStatusPanel2(QString::fromStdString(text));
}

}  // namespace kvq
