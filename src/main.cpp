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

#include "app/DialogRunner.h"
#include "app/LocaleSeparators.h"
#include "app/Main.h"
#include "app/MessageBoxSink.h"
#include "data/AppPaths.h"
#include "data/DBConnect.h"
#include "data/SqlFailure.h"
#include "foundation/GroupSetup.h"
#include "import/ImportSelect.h"
#include "params/SensorDatabaseParms.h"
#include "params/StationDatabaseParms.h"
#include "views/DBView.h"
#include "views/GraphView.h"
#include "views/ListView.h"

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

// The views the program has: the graph in the graph page, the interval list
// of data files in the list page, the station and sensor parameter windows
// in theirs, the database list in the list page of database sources.
kvq::TBaseQuillonForm* MakeView(int slot, kvq::TQuillonServices* services, QWidget* page) {
  if (slot == 0) return new kvq::TfrmGraph(services, page);
  if (slot == 1) return new kvq::TfrmDBView(services, page);
  if (slot == 2) return new kvq::TViewForm(services, page);
  if (slot == 3) return new kvq::TfrmStationDatabaseParms(services, page);
  if (slot == 4) return new kvq::TfrmSensorDatabaseParms(services, page);
  return kvq::PlaceholderView(slot, services, page);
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
    kvq::TfrmQuillonMain window(args.value(0), MakeView);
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
