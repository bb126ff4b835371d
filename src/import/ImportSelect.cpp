#include "import/ImportSelect.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QStringList>

#include "app/FileChooser.h"
#include "data/DBConnect.h"
#include "foundation/Messages.h"
#include "ui_ImportSelect.h"

namespace kvq {

namespace {

// The open dialog's filters, one per format, in the order of cboFormat. The
// patterns name both letter cases, as folders of data files hold either.
const char* const kFormatFilters[] = {
    "Ombrix2 Data Files (*.DAT *.dat)",
    "XML Files (*.XML *.xml)",
    "Log Files (*.LOG *.log)",
};
const char* const kAllSupportedFilter = "All Supported Files (*.DAT *.XML *.LOG *.dat *.xml *.log)";

// The filter list with the chosen format's filter first, which the file
// dialog preselects.
QString FilterFor(int format) {
  QStringList filters;
  if (format >= 0 && format < 3) filters << QString::fromLatin1(kFormatFilters[format]);
  for (int i = 0; i < 3; ++i)
    if (i != format) filters << QString::fromLatin1(kFormatFilters[i]);
  filters << QString::fromLatin1(kAllSupportedFilter);
  return filters.join(QStringLiteral(";;"));
}

bool IsDatabaseType(int type) { return type >= 4 && type <= 6; }

}  // namespace

TfrmImportSelect::TfrmImportSelect(int sourceType, bool useGmtData, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmImportSelect>()), sourceType_(sourceType), useGmtData_(useGmtData) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  // Nothing chosen, nothing shown: the user picks the format and the file.
  ui_->cboFormat->setCurrentIndex(-1);
  ui_->edtFileName->clear();
  ui_->lblFileName->clear();
  ui_->ProgressBar1->setValue(0);
  ui_->cbxSource->setCurrentIndex(0);
  ui_->cbxIgnoreFirstLine->setEnabled(false);
  ui_->cbxSkipLastUpdate->setEnabled(IsDatabaseType(sourceType_));

  // The buttons show their actions: caption, hint and enabled state.
  const auto bind = [](QPushButton* button, QAction* action) {
    const auto copy = [button, action] {
      button->setText(action->text());
      button->setToolTip(action->toolTip());
      button->setStatusTip(action->statusTip());
      button->setEnabled(action->isEnabled());
    };
    copy();
    QObject::connect(action, &QAction::changed, button, copy);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
  };
  bind(ui_->btnRun, ui_->actRun);
  bind(ui_->btnCancel, ui_->actClose);
  // The actions' shortcuts (Alt+R, Alt+C) work through the buttons' mnemonics.
  connect(ui_->actRun, &QAction::triggered, this, &TfrmImportSelect::actRunExecute);
  connect(ui_->actClose, &QAction::triggered, this, &TfrmImportSelect::actCloseExecute);
  connect(ui_->cboFormat, &QComboBox::currentIndexChanged, this, &TfrmImportSelect::cboFormatChange);
  connect(ui_->btnSelectFile, &QToolButton::clicked, this, &TfrmImportSelect::btnSelectFileClick);
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TfrmImportSelect::UpdateActions);
  UpdateActions();
}

TfrmImportSelect::~TfrmImportSelect() = default;

TImportOptions TfrmImportSelect::Options() const {
  TImportOptions options;
  options.Format = ui_->cboFormat->currentIndex();
  options.Directory = ui_->rdoDir->isChecked();
  options.Path = ui_->edtFileName->text().trimmed().toStdString();
  options.SourceIndex = ui_->cbxSource->currentIndex();
  options.IgnoreFirstLine = ui_->cbxIgnoreFirstLine->isChecked();
  // A disabled box (a source that is not a database) counts as unchecked.
  options.SkipLastUpdate = ui_->cbxSkipLastUpdate->isEnabled() && ui_->cbxSkipLastUpdate->isChecked();
  options.UseGMT = useGmtData_;
  options.LogPath = logPath_;
  return options;
}

void TfrmImportSelect::UpdateActions() { ui_->actRun->setEnabled(!engine_.Running()); }

void TfrmImportSelect::cboFormatChange() {
  // Only log files have a first line to skip; the box stays disabled while
  // a run is under way (ShowRunning sets it again at the end).
  ui_->cbxIgnoreFirstLine->setEnabled(!engine_.Running() && ui_->cboFormat->currentIndex() == kImportFormatLog);
}

void TfrmImportSelect::btnSelectFileClick() {
  const QString current = ui_->edtFileName->text().trimmed();
  TFileRequest request;
  if (ui_->rdoDir->isChecked()) {
    request.Kind = TFileDialogKind::Folder;
    request.Caption = QStringLiteral("Select a directory");
    request.Folder = current;
  } else {
    request.Kind = TFileDialogKind::Open;
    request.Caption = QStringLiteral("Open");
    // The dialog starts in the folder of the current file, with it selected.
    request.Folder = current;
    request.Filter = FilterFor(ui_->cboFormat->currentIndex());
  }
  const QString chosen = ChooseFile(this, request);
  if (!chosen.isEmpty() && chosen != current) ui_->edtFileName->setText(chosen);
}

void TfrmImportSelect::ShowRunning(bool running) {
  // Nothing the run reads may change under it: the inputs are locked and
  // come back as they were.
  ui_->cboFormat->setEnabled(!running);
  ui_->rdoFile->setEnabled(!running);
  ui_->rdoDir->setEnabled(!running);
  ui_->edtFileName->setEnabled(!running);
  ui_->btnSelectFile->setEnabled(!running);
  ui_->cbxSource->setEnabled(!running);
  ui_->cbxIgnoreFirstLine->setEnabled(!running && ui_->cboFormat->currentIndex() == kImportFormatLog);
  ui_->cbxSkipLastUpdate->setEnabled(!running && IsDatabaseType(sourceType_));
  ui_->actClose->setText(running ? QStringLiteral("&Cancel") : QStringLiteral("&Close"));
  ui_->actRun->setEnabled(!running);
}

void TfrmImportSelect::ShowProgress(const TImportProgress& progress) {
  ui_->lblFileName->setText(QString::fromStdString(progress.FileName));
  ui_->lblFileName->setToolTip(QString::fromStdString(progress.FileName));
  ui_->ProgressBar1->setValue(progress.Percent());
  // The Cancel button is pressed here.
  QApplication::processEvents();
}

void TfrmImportSelect::ShowOutcome(const TImportSummary& summary) {
  if (summary.Message.empty()) return;
  switch (summary.Kind) {
    case MessageKind::Error: ShowError(summary.Message); break;
    case MessageKind::Warning: ShowWarning(summary.Message); break;
    default: ShowInfo(summary.Message); break;
  }
}

void TfrmImportSelect::actRunExecute() {
  if (engine_.Running()) return;
  const TImportOptions options = Options();
  // The run writes through the program's connection; an alias that does not
  // open has said so already (Error 1411) and the engine refuses the closed
  // connection.
  TDBConnection& connection = DBConnection();
  if (IsDatabaseType(sourceType_) && !connection.IsConnected()) connection.Connect();
  TImportCallbacks callbacks;
  callbacks.Progress = [this](const TImportProgress& p) { ShowProgress(p); };
  callbacks.Confirm = [](const std::string& question) { return Ask(question); };
  ui_->ProgressBar1->setValue(0);
  ui_->lblFileName->clear();
  // The engine marks itself running only inside Run; the controls show the
  // running state from here to the end of it.
  bool shownRunning = false;
  const auto progress = callbacks.Progress;
  callbacks.Progress = [this, progress, &shownRunning](const TImportProgress& p) {
    if (!shownRunning) {
      ShowRunning(true);
      shownRunning = true;
    }
    progress(p);
  };
  try {
    summary_ = engine_.Run(options, connection.Database(), sourceType_, callbacks);
  } catch (const std::exception& e) {
    // Nothing may leave a GUI handler: what went wrong is shown, the dialog
    // stays usable.
    summary_ = TImportSummary{};
    summary_.Message = std::string("The import stopped: ") + e.what();
    summary_.Kind = MessageKind::Error;
  }
  ShowRunning(false);
  ShowOutcome(summary_);
  UpdateActions();
}

void TfrmImportSelect::actCloseExecute() {
  if (engine_.Running()) {
    engine_.RequestCancel();
    return;
  }
  QDialog::reject();
}

void TfrmImportSelect::reject() { actCloseExecute(); }

void TfrmImportSelect::closeEvent(QCloseEvent* event) {
  if (engine_.Running()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace kvq
