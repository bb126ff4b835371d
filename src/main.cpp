// kvquillon, the desktop program: one main window on the GUI thread.
//
//   kvquillon [-v] [--settings FILE] [SENSORS.SFG]
//
// -v (--verbose) lets the database layer's own warnings through to stderr;
// without it the user reads one message box for a failed database read.
// --settings names the main settings file (default
// $XDG_CONFIG_HOME/KVQuillon/KVQuillon.KFG); a first argument ending in
// ".SFG" (any case) is read as a sensor settings file once the last session
// is restored.
#include <QApplication>
#include <QLocale>
#include <QStringList>

#include <cstdio>

#include "ProgramViews.h"
#include "app/DialogRunner.h"
#include "app/LocaleSeparators.h"
#include "app/Main.h"
#include "app/MessageBoxSink.h"
#include "data/AppPaths.h"
#include "data/DBConnect.h"
#include "data/SqlFailure.h"
#include "foundation/GroupSetup.h"
#include "import/ImportSelect.h"

namespace {

// Takes "--settings FILE" out of `args`; false when FILE is missing.
bool TakeSettingsOption(QStringList& args) {
  const qsizetype at = args.indexOf(QStringLiteral("--settings"));
  if (at < 0) return true;
  if (at + 1 >= args.size()) return false;
  kvq::SetMainSettingsPath(args.at(at + 1).toStdString());
  args.remove(at, 2);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KV Quillon"));
  kvq::MarkGuiThread();
  kvq::ApplyRegionalSeparators(QLocale::system());

  QStringList args = QApplication::arguments();
  args.removeFirst();
  const bool verbose = args.removeAll(QStringLiteral("-v")) + args.removeAll(QStringLiteral("--verbose")) > 0;
  kvq::InstallSqlMessageFilter(verbose);
  if (!TakeSettingsOption(args)) {
    std::fprintf(stderr, "usage: kvquillon [-v] [--settings FILE] [SENSORS.SFG]\n");
    return 2;
  }

  int result = 0;
  {
    kvq::TMessageBoxSink messages;
    kvq::TfrmQuillonMain window(args.value(0), kvq::MakeProgramView);
    messages.SetMainWindow(&window);
    // The Import command: a new dialog for each run, shown modally, gone
    // when it closes.
    window.SetImportRunner([&window](QWidget* parent) {
      kvq::TfrmImportSelect dialog(window.DataSourceType(), window.UseGMTData(), parent);
      kvq::ExecDialog(dialog);
    });
    window.show();
    result = QApplication::exec();
  }
  // the database session goes before Qt's SQL drivers leave with the application
  kvq::DBConnection().Disconnect();
  return result;
}
