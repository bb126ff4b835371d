// kvquillon, the desktop program: one main window on the GUI thread. Its
// options are those of the usage text below (also its man page).
#include <QApplication>
#include <QLocale>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <xcb/xcb.h>

#include "BuildInfo.h"
#include "ProgramViews.h"
#include "app/DialogRunner.h"
#include "app/LocaleSeparators.h"
#include "app/Main.h"
#include "app/MessageBoxSink.h"
#include "data/AppPaths.h"
#include "data/DBConnect.h"
#include "data/Passwords.h"
#include "data/SqlFailure.h"
#include "foundation/GroupSetup.h"
#include "import/ImportSelect.h"

namespace {

// -v (--verbose) lets the database layer's own warnings through to stderr;
// without it the user reads one message box for a failed database read.
const char kUsage[] =
    "Usage: kvquillon [OPTION]... [SENSORS.SFG]\n"
    "The desktop program of KV Quillon: browse the stations and sensors of a data\n"
    "source (a folder of Ombrix2 data files or a station database), collect\n"
    "sensors in a retrieval list and look at their values as a graph, as a list\n"
    "at any interval and as interval statistics; in a database correct, offset or\n"
    "delete values and take corrections back; import, export, print and filter.\n"
    "\n"
    "  -v, --verbose        also show the database layer's own warnings on stderr\n"
    "      --settings FILE  the main settings file (default\n"
    "                       $XDG_CONFIG_HOME/KVQuillon/KVQuillon.KFG)\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "A first argument ending in \".SFG\" (any letter case) is read as a sensor\n"
    "settings file once the last session is restored.\n"
    "\n"
    "The window needs a display (X11 or Wayland). kvq, the command-line tool,\n"
    "does the views' work without one (kvq --help); the manual is in\n"
    "/usr/share/kvquillon/docs/index.html and under Help in the window.\n";

// Why Qt cannot be given a display, or "" when it can: an X11 server that
// answers at DISPLAY, a Wayland socket at WAYLAND_DISPLAY, or a platform
// chosen by QT_QPA_PLATFORM (offscreen, vnc ...). Qt itself aborts when the
// display it is given is not there.
std::string DisplayProblem() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
  };
  if (!set("QT_QPA_PLATFORM").empty()) return {};
  const std::string x11 = set("DISPLAY"), wayland = set("WAYLAND_DISPLAY");
  if (x11.empty() && wayland.empty())
    return "there is no display to open the window on (neither DISPLAY nor\nWAYLAND_DISPLAY is set).";
  if (!x11.empty()) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = connection && !xcb_connection_has_error(connection);
    if (connection) xcb_disconnect(connection);
    if (answers) return {};
  }
  if (!wayland.empty()) {
    const std::string socket = wayland.front() == '/' ? wayland : set("XDG_RUNTIME_DIR") + "/" + wayland;
    struct stat st {};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return {};
  }
  return "the display " + (!x11.empty() ? "DISPLAY=" + x11 : "WAYLAND_DISPLAY=" + wayland) +
         " does not answer (no display\nserver there).";
}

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
  // a file over the size limit fails its write and is named
  std::signal(SIGXFSZ, SIG_IGN);
  // help and version need no display
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
      std::printf("kvquillon %s\n", KVQ_FULL_VERSION);
      return 0;
    }
  }
  if (const std::string problem = DisplayProblem(); !problem.empty()) {
    std::fprintf(stderr,
                 "kvquillon: %s Start it in a desktop session, or use kvq,\n"
                 "the command-line tool, for the views' work without one (kvq --help).\n",
                 problem.c_str());
    return 1;
  }
  // a session bus that takes connections and never answers would hold the
  // window before it opens (Qt's accessibility and the keyring ask it)
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus && *bus && !kvq::SessionBusAnswers(2000)) {
    std::fprintf(stderr, "kvquillon: the session bus %s does not answer: working without it.\n", bus);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KV Quillon"));
  kvq::MarkGuiThread();
  kvq::ApplyRegionalSeparators(QLocale::system());

  QStringList args = QApplication::arguments();
  args.removeFirst();
  const bool verbose = args.removeAll(QStringLiteral("-v")) + args.removeAll(QStringLiteral("--verbose")) > 0;
  kvq::InstallSqlMessageFilter(verbose);
  if (!TakeSettingsOption(args)) {
    std::fprintf(stderr, "usage: kvquillon [-v] [--settings FILE] [SENSORS.SFG] (kvquillon --help)\n");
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
