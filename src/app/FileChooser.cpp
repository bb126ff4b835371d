/*
 * Routes every file and folder dialog through one replaceable TFileChooser, with a QFileDialog as
 * the fallback. For each kind of file it remembers the folder last picked in the session.
 * ChooseFile fills an empty starting folder from that memory or the documents folder, then calls
 * the installed chooser or the dialog and records the folder of any path returned. The installed
 * chooser and the folder memory are function-local statics shared by all callers.
 */
#include "app/FileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <map>

namespace kvq {

namespace {

// Empty until SetFileChooser installs one; an empty std::function tests false, so ChooseFile falls
// back to the dialog.
TFileChooser& Installed() {
  static TFileChooser chooser;
  return chooser;
}

// The folder last used per kind of file (folders, or files by the request's
// filter), for this session.
std::map<QString, QString>& LastFolders() {
  static std::map<QString, QString> folders;
  return folders;
}

QString RunFileDialog(QWidget* parent, const TFileRequest& r) {
  QFileDialog dialog(parent, r.Caption, r.Folder, r.Filter);
  switch (r.Kind) {
    case TFileDialogKind::Open:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFile);
      break;
    case TFileDialogKind::Save:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      // Overwrite confirmation is turned off exactly when the request asks the caller to confirm
      // instead.
      dialog.setOption(QFileDialog::DontConfirmOverwrite, !r.ConfirmOverwrite);
      break;
    case TFileDialogKind::Folder:
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly, true);
      break;
  }
  if (!r.DefaultSuffix.isEmpty()) dialog.setDefaultSuffix(r.DefaultSuffix);
  // Cancelling, or accepting with nothing selected, both give an empty path.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace

QString DocumentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Falls back to home when the platform reports no documents location or it is not an existing
  // folder.
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString ChooseFile(QWidget* parent, const TFileRequest& request) {
  TFileRequest r = request;
  // All folder requests share the key "/"; file requests are keyed by their filter text, so
  // dialogs with the same filter share one remembered folder.
  const QString key = r.Kind == TFileDialogKind::Folder ? QStringLiteral("/") : r.Filter;
  if (r.Folder.isEmpty()) {
    const auto it = LastFolders().find(key);
    // A remembered folder that no longer exists is passed over for the documents folder.
    r.Folder = it != LastFolders().end() && QFileInfo(it->second).isDir() ? it->second : DocumentsFolder();
  }
  const QString path = Installed() ? Installed()(parent, r) : RunFileDialog(parent, r);
  // For a folder request the chosen path itself is remembered; for a file, the folder containing
  // it.
  if (!path.isEmpty())
    LastFolders()[key] = r.Kind == TFileDialogKind::Folder ? QFileInfo(path).absoluteFilePath()
                                                           : QFileInfo(path).absolutePath();
  return path;
}

TFileChooser SetFileChooser(TFileChooser chooser) {
  // Moved out so the caller receives the previous chooser and can reinstall it later.
  TFileChooser previous = std::move(Installed());
  Installed() = std::move(chooser);
  return previous;
}

}  // namespace kvq
