/*
 * Builds kvq's help texts from the command table and reads a command's words by that same table.
 * FullHelp, CommandHelp and UsageLine lay out each form's synopsis, and Wrap breaks it into 78
 * columns with continuation lines under the text that follows the command name. ParseCommandLine
 * goes over the words twice. The first pass looks only for -h or --help, so help is printed even
 * when a later word would be refused. The second pass sorts the words into names and options, and
 * every refusal goes through Refuse, which prints the problem with UsageLine.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "BuildInfo.h"
#include "cli/CliCommon.h"

namespace kvq::cli {

namespace {

constexpr std::size_t kWidth = 78;

// `text` wrapped at blanks to kWidth columns: the first line after `first`,
// the others after `indent` blanks.
std::string Wrap(const std::string& first, const std::string& text, std::size_t indent) {
  std::string out = first;
  std::size_t column = first.size();
  bool lineStart = true;  // no word on this line yet
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    // Runs of blanks give empty words, so they print as a single blank.
    if (word.empty()) continue;
    // A break comes only once a word is already on the line: at column 75 a four-letter word needs
    // 75+1+4 = 80 > 78 columns, so it moves to a new line at `indent`. A word longer than the room
    // on a fresh line is still placed whole.
    if (!lineStart && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
  }
  return out + "\n";
}

// The alias comes first, then the name and its value word: {"--verbose", "-v", nullptr} gives "-v,
// --verbose", and {"-d", nullptr, "DIR"} gives "-d DIR".
std::string OptionNames(const TOptionHelp& o) {
  std::string names = o.alias ? std::string(o.alias) + ", " + o.name : std::string(o.name);
  if (o.value) names += std::string(" ") + o.value;
  return names;
}

// A "-" and a digit or a point: a negative number, a time offset.
bool NumberLike(const std::string& word) {
  return word.size() > 1 && word[0] == '-' && (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
}

// A lone "-" is neither a number nor an option, so "-o -" keeps "-" as its value (standard
// output).
bool OptionLike(const std::string& word) { return word.size() > 1 && word[0] == '-' && !NumberLike(word); }

const TOptionHelp* FindOption(const TCommandHelp& command, const std::string& name) {
  for (const TOptionHelp& o : command.options)
    if (name == o.name || (o.alias && name == o.alias)) return &o;
  return nullptr;
}

// Prints the problem, every form's usage line and where the full help is, then returns kExitUsage
// for ParseCommandLine to hand back as the exit status.
int Refuse(const TCommandHelp& command, const std::string& problem) {
  std::fprintf(stderr, "kvq: %s\n%s (kvq %s --help)\n", problem.c_str(), UsageLine(command).c_str(), command.name);
  return kExitUsage;
}

}  // namespace

const TCommandHelp* FindCommand(const std::string& name) {
  for (const TCommandHelp& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

std::string FullHelp() {
  std::string out =
      "kvq " KVQ_FULL_VERSION
      " - the command-line tool of KV Quillon\n"
      "\n"
      "Usage: kvq [-v] COMMAND [ARGS...]\n"
      "       kvq COMMAND --help    (or kvq help COMMAND) for a command's options\n"
      "\n"
      "  -v, --verbose   also print the database layer's own warnings (for\n"
      "                  finding a fault) and the data-file store's progress\n"
      "                  messages (\"Reading - FILE\"); without it a failed\n"
      "                  database read or write prints one message naming what\n"
      "                  failed.\n"
      "\n"
      "Commands:\n";
  for (const TCommandHelp& c : Commands()) {
    for (const TFormHelp& f : c.forms) {
      // The continuation indent of 2 + name + 1 puts wrapped synopsis lines under the word after
      // the command's name; for "cmd" that is column 6.
      out += Wrap("  ", f.synopsis, 2 + std::strlen(c.name) + 1);
      out += f.description;
    }
    out += "\n";
  }
  out +=
      "  help [COMMAND], --help, -h   This text, or the command's own.\n"
      "  --version                    The version.\n"
      "\n"
      "Every time argument (--from, --to, --now, kvq time) is read strictly:\n"
      "MM/DD/YYYY[ HH:MM[:SS]], YYYY-MM-DD[(T| )HH:MM[:SS]] or a keyword (NOW,\n"
      "TODAY, LAST 2 HOURS ...), each with an optional offset (NOW-1:00); the\n"
      "times run from 01/01/1985 00:00:00 to 01/18/2053 03:14:07. A name that\n"
      "begins with \"-\" comes after \"--\". STATION.SENSOR: the sensor is the\n"
      "part after the last dot, so a station ID may hold dots.\n"
      "\n"
      "Exit status: 0 success; 1 the operation failed (also when a named sensor\n"
      "does not exist: what could be written is written, each missing one is\n"
      "named on stderr); 2 the command line is wrong (the usage on stderr).\n";
  return out;
}

std::string CommandHelp(const TCommandHelp& command) {
  std::string out = "Usage:\n";
  for (const TFormHelp& f : command.forms) {
    out += Wrap("  kvq ", f.synopsis, 6 + std::strlen(command.name) + 1);
  }
  out += "\n";
  for (const TFormHelp& f : command.forms) out += f.description;
  out += "\nOptions:\n";
  std::vector<TOptionHelp> options = command.options;
  // These are added to a copy, so every command lists -h and -v although no table entry holds
  // them; ParseCommandLine handles both itself.
  options.push_back({"--help", "-h", nullptr, "this text"});
  options.push_back({"--verbose", "-v", nullptr, "also the database layer's warnings and the store's progress messages"});
  std::size_t width = 0;
  for (const TOptionHelp& o : options) width = std::max(width, OptionNames(o).size());
  // The names column is the longest names plus 4 (two leading blanks, two before the text), capped
  // at 24+4. For cmd, "--lock-wait SECONDS" (19) gives 23, so "  --lock-wait SECONDS" (21) plus 2
  // fits exactly. For list, "--exclude-flags CLASS,..." (25) passes the cap, so its text starts on
  // the next line.
  width = std::min<std::size_t>(width, 24) + 4;
  for (const TOptionHelp& o : options) {
    const std::string names = "  " + OptionNames(o);
    const std::string head = names.size() + 2 <= width ? names + std::string(width - names.size(), ' ')
                                                       : names + "\n" + std::string(width, ' ');
    out += Wrap(head, o.text, width);
  }
  out += "\nExample:\n";
  out += std::string("  ") + command.example + "\n";
  return out;
}

std::string UsageLine(const TCommandHelp& command) {
  std::string out = "usage: kvq ";
  out += command.forms.front().synopsis;
  for (std::size_t k = 1; k < command.forms.size(); ++k) out += std::string("\n   or: kvq ") + command.forms[k].synopsis;
  return out;
}

// Only a name equal to the one just added is skipped, so "db aliases" and "db init" show once as
// "db" only while they stand next to each other in Commands().
std::string ShortUsage() {
  std::string out = "usage: kvq [-v] COMMAND [ARGS...]\ncommands:";
  std::string last;
  for (const TCommandHelp& c : Commands()) {
    std::string name = c.name;
    name = name.substr(0, name.find(' '));
    if (name == last) continue;
    last = name;
    out += " " + name;
  }
  return out + "\nkvq --help tells them all; kvq COMMAND --help tells one.\n";
}

int ParseCommandLine(const TCommandHelp& command, const std::vector<std::string>& words, Args& out) {
  out.clear();
  out.options.clear();
  // help before anything else, wherever it stands among the options
  for (std::size_t k = 0; k < words.size() && words[k] != "--"; ++k) {
    const TOptionHelp* option = FindOption(command, words[k]);
    if (option && option->value) {
      ++k;  // "--from -h" is a value, refused below
      continue;
    }
    if (words[k] == "-h" || words[k] == "--help") {
      std::fputs(CommandHelp(command).c_str(), stdout);
      return FlushOutput() ? kExitOk : kExitFailed;
    }
  }
  bool names = false;  // after "--"
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& word = words[k];
    if (names || !OptionLike(word)) {
      out.push_back(word);
      continue;
    }
    if (word == "--") {
      names = true;
      continue;
    }
    if (word == "-h" || word == "--help") {
      std::fputs(CommandHelp(command).c_str(), stdout);
      return FlushOutput() ? kExitOk : kExitFailed;
    }
    if (word == "-v" || word == "--verbose") {
      SetVerbose(true);
      continue;
    }
    std::string name = word, value;
    bool inlineValue = false;
    // Only a word starting with "--" splits at "=": "--from=TODAY" gives --from and TODAY, while
    // "-d=x" is looked up whole and refused as an unknown option.
    if (const std::size_t eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
      inlineValue = true;
    }
    const TOptionHelp* option = FindOption(command, name);
    if (!option) return Refuse(command, "unknown option " + name);
    // Options are recorded by their long name, so an alias given together with its long name also
    // counts as given twice.
    for (const auto& given : out.options)
      if (given.first == option->name) return Refuse(command, std::string(option->name) + " is given twice");
    if (!option->value) {
      if (inlineValue) return Refuse(command, std::string(option->name) + " takes no value");
      out.options.emplace_back(option->name, std::string());
      continue;
    }
    if (!inlineValue) {
      if (k + 1 == words.size())
        return Refuse(command, std::string(option->name) + " needs " + option->value);
      // The next word is the value even when it starts with "-" the way a number does: "--offset
      // -0.25" keeps -0.25 as the value.
      value = words[++k];
      // "-d --help": an option where a name is expected is never taken as one
      if (OptionLike(value))
        return Refuse(command, std::string(option->name) + " needs " + option->value + ", not the option \"" + value +
                                   "\"");
    }
    out.options.emplace_back(option->name, value);
  }
  // -1 means there is no exit status yet: the command runs with `out`.
  return -1;
}

}  // namespace kvq::cli
