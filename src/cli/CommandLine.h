// The command line of kvq: each command's synopsis, description, options and
// example in one table, and the one parser that reads every command's words
// by it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kvq::cli {

// The words of a command line after the command name, as the command's
// option table read them: the other words (names, paths, expressions) in
// their order, and the options given, each once, by its long name.
struct Args : std::vector<std::string> {
  using std::vector<std::string>::vector;
  // (long name, value); a flag's value is empty
  std::vector<std::pair<std::string, std::string>> options;
};

// One option of a command.
struct TOptionHelp {
  const char* name;   // "--from", or "-d" where there is no long name
  const char* alias;  // "-o", or nullptr
  const char* value;  // "TIME" for an option with a value; nullptr for a flag
  const char* text;   // one line
};

// One form of a command ("list -d DIR ..." and "list --alias A ..." are two)
// and what it does: lines indented by 6 spaces.
struct TFormHelp {
  const char* synopsis;  // one line, wrapped where it is printed
  const char* description;
};

struct TCommandHelp {
  const char* name;  // "values", "db init"
  std::vector<TFormHelp> forms;
  std::vector<TOptionHelp> options;
  const char* example;
};

// Every command in the order kvq --help lists them.
const std::vector<TCommandHelp>& Commands();
// The command of this name, or null.
const TCommandHelp* FindCommand(const std::string& name);

// kvq --help: every command with what it does.
std::string FullHelp();
// kvq COMMAND --help: its forms, what it does, its options and an example.
std::string CommandHelp(const TCommandHelp& command);
// "usage: kvq NAME ..." on one line, for the messages of usage errors.
std::string UsageLine(const TCommandHelp& command);
// Bare kvq: the short usage.
std::string ShortUsage();

// Reads `words` (after the command name) by the command's option table
// into `out`. Returns -1 when the command is to run; otherwise the exit
// status, after printing the command's help on stdout (-h, --help: 0) or a
// usage error with the usage line on stderr (2): an unknown option, an
// option given twice or without its value, or an option where its value is
// expected ("-d --help"). "--" ends the options: later words are names,
// also those beginning with "-". A word of a "-" and a digit ("-1:00",
// "-3.5") is a word, not an option; "-v" and "--verbose" are taken
// everywhere.
int ParseCommandLine(const TCommandHelp& command, const std::vector<std::string>& words, Args& out);

}  // namespace kvq::cli
