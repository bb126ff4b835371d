// kvq: the command-line tool of KV Quillon. It uses the same libraries as the
// desktop program; every command is a thin layer over them.
#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "BuildInfo.h"
#include "cli/CliCommon.h"
#include "data/Passwords.h"
#include "foundation/GroupSetup.h"

namespace {

using namespace kvq::cli;

// The function of each command of the table in Help.cpp.
int Run(const std::string& name, Args& args) {
  static const std::pair<const char*, int (*)(Args)> commands[] = {
      {"time", CmdTime},       {"cmd", CmdCmd},         {"put", CmdPut},          {"demo-files", CmdDemoFiles},
      {"db aliases", CmdDbAliases}, {"db init", CmdDbInit}, {"entries", CmdEntries}, {"values", CmdValues},
      {"stats", CmdStats},     {"plot", CmdPlot},       {"edit", CmdEdit},        {"history", CmdHistory}, {"list", CmdList},
      {"print", CmdPrint},     {"export", CmdExport},   {"import", CmdImport},    {"demo", CmdDemo}};
  for (const auto& [n, run] : commands)
    if (name == n) return run(std::move(args));
  return UsageError("no function for the command \"" + name + "\"");
}

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h" || word == "help"; }

}  // namespace

int main(int argc, char** argv) {
  // a file over the size limit fails its write (and is named), rather than
  // ending the program without a word
  std::signal(SIGXFSZ, SIG_IGN);
  kvq::MarkGuiThread();
  std::vector<std::string> words(argv + 1, argv + argc);
  // -v before the command
  while (!words.empty() && (words.front() == "-v" || words.front() == "--verbose")) {
    SetVerbose(true);
    words.erase(words.begin());
  }
  if (words.empty()) {
    std::fputs(ShortUsage().c_str(), stderr);
    return kExitUsage;
  }
  if (IsHelp(words.front())) {
    if (words.size() == 1) {
      std::fputs(FullHelp().c_str(), stdout);
      return FlushOutput() ? kExitOk : kExitFailed;
    }
    if (IsHelp(words[1])) {
      std::fputs(FullHelp().c_str(), stdout);
      return FlushOutput() ? kExitOk : kExitFailed;
    }
    // kvq help COMMAND [SUBCOMMAND]
    std::string name = words[1];
    if (words.size() > 2) name += " " + words[2];
    const TCommandHelp* command = FindCommand(name);
    if (!command) command = FindCommand(words[1]);
    if (!command && words[1] == "db") {
      std::fputs(CommandHelp(*FindCommand("db aliases")).c_str(), stdout);
      std::fputs("\n", stdout);
      std::fputs(CommandHelp(*FindCommand("db init")).c_str(), stdout);
      return FlushOutput() ? kExitOk : kExitFailed;
    }
    if (!command) return UsageError("no command \"" + name + "\" (kvq --help lists them)");
    std::fputs(CommandHelp(*command).c_str(), stdout);
    return FlushOutput() ? kExitOk : kExitFailed;
  }
  if (words.front() == "--version" || words.front() == "-V") {
    std::printf("kvq %s\n", KVQ_FULL_VERSION);
    // with -v, where database passwords are kept on this machine
    if (Verbose()) {
      const auto app = MakeQtCore();
      std::printf("Passwords are kept %s\n", kvq::PasswordStorageText().c_str());
    }
    return FlushOutput() ? kExitOk : kExitFailed;
  }
  std::string name = words.front();
  words.erase(words.begin());
  if (name == "db") {
    // two commands under one name: kvq db aliases, kvq db init
    if (!words.empty() && (words.front() == "aliases" || words.front() == "init")) {
      name += " " + words.front();
      words.erase(words.begin());
    } else if (!words.empty() && IsHelp(words.front())) {
      std::fputs(CommandHelp(*FindCommand("db aliases")).c_str(), stdout);
      std::fputs("\n", stdout);
      std::fputs(CommandHelp(*FindCommand("db init")).c_str(), stdout);
      return FlushOutput() ? kExitOk : kExitFailed;
    } else {
      return UsageError("usage: kvq db aliases | kvq db init ALIAS (kvq db --help)");
    }
  }
  const TCommandHelp* command = FindCommand(name);
  if (!command) return UsageError("unknown command \"" + name + "\" (kvq --help lists them)");
  Args args;
  if (const int rc = ParseCommandLine(*command, words, args); rc >= 0) return rc;
  // the store's errors are counted: a command that printed one failed (a
  // data file of the folder that could not be read), whatever else it wrote
  CountStoreErrors();
  int rc = Run(name, args);
  if (rc == kExitOk && StoreErrorsShown() > 0) rc = kExitFailed;
  // what stdout still holds, written (a full disk is a failure)
  if (!FlushOutput()) rc = std::max(rc, kExitFailed);
  return rc;
}
