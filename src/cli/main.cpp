// kvq: the command-line tool of KV Quillon. It uses the same libraries as the
// desktop program; every command is a thin layer over them.
#include <cstdio>
#include <cstring>
#include <string>

#include "Version.h"
#include "cli/CliCommon.h"
#include "foundation/GroupSetup.h"

namespace {

const char kHelp[] =
    "kvq " KVQ_VERSION " - the command-line tool of KV Quillon\n"
    "\n"
    "Usage: kvq [-v] COMMAND [ARGS...]\n"
    "\n"
    "  -v, --verbose   also print the database layer's own warnings (for\n"
    "                  finding a fault) and the data-file store's progress\n"
    "                  messages (\"Reading - FILE\"); without it a failed\n"
    "                  database read or write prints one message naming what\n"
    "                  failed.\n"
    "\n"
    "Commands:\n"
    "  time EXPR [--now \"MM/DD/YYYY HH:MM:SS\"]\n"
    "      Prints the value of a time expression as \"MM/DD/YYYY HH:MM:SS\".\n"
    "      EXPR is a base and an optional offset after a sign:\n"
    "        bases:   NOW, TODAY, YESTERDAY, TOMORROW, NEXT HOUR, LAST HOUR,\n"
    "                 LAST 2|3|6|12 HOURS, LAST 2|3|5 DAYS, THIS|LAST|NEXT WEEK,\n"
    "                 THIS|LAST|NEXT MONTH, THIS|LAST|NEXT YEAR, or an absolute\n"
    "                 \"MM/DD/YYYY HH:MM:SS\" (any trailing fields may be left out)\n"
    "        offsets: \"H:M:S\" or \"M/D/Y H:M:S\", e.g. NOW-1:00, TODAY+0/1/0\n"
    "      An empty base (\"+1:00\") counts from the reference time, like NOW.\n"
    "      --now pins the clock, so that scripts get repeatable answers.\n"
    "\n"
    "  cmd [-d DIR] [-m MODE] [--now TIME] [--lock-wait SECONDS] [--raw-file FILE]\n"
    "      [--follow] COMMAND...\n"
    "      Runs data-file store commands in order in one client and prints each\n"
    "      reply on its own line. With -d the data folder is DIR and every \".DAT\"\n"
    "      file there is open; without it, name files by their full paths.\n"
    "      MODE 1 (the default) also allows RAW. A missing reply prints N/A; a RAW\n"
    "      reply prints as lower-case hex of its bytes (continuation time tag,\n"
    "      then 32-bit float records), or its records are appended to FILE.\n"
    "      --follow repeats a RAW, BLOCK+, TAG+ or TAG# command from its\n"
    "      continuation time until the whole range is delivered.\n"
    "      Verbs: POINT,STATION.SENSOR,TIME   RAW,FILE,START,END\n"
    "             BLOCK|BLOCK+|TAG|TAG+|TAG-|TAG#,FILE,START,END[,STEP[,SENSOR...]]\n"
    "             SENSOR|FORMAT|INFO|CINFO|DELETE|DEACTIVATE|ACTIVATE,FILE   FILES\n"
    "             CREATE|CHANGE,FILE,\"NAME\",START,OFFSET,INTERVAL,YES|NO,SENSOR,DIGITS,...\n"
    "             SPLIT|ADJUST,FILE,TIME   DIGITS|EXIST,STATION.SENSOR\n"
    "      Store warnings and errors go to stderr (its progress messages only\n"
    "      with -v); a file that cannot be written is named with the reason.\n"
    "      Exit 0 when every command succeeded;\n"
    "      exit 1 when any failed, also a DELETE, SPLIT, ADJUST, CHANGE or\n"
    "      DEACTIVATE that replied \"2\".\n"
    "      Data files may be shared with other programs: every write locks the\n"
    "      file (waiting up to 10 s, or --lock-wait SECONDS, for another writer,\n"
    "      then Error 622) and\n"
    "      first catches up with what others appended; reads see their values.\n"
    "\n"
    "  put [-d DIR] [--now TIME] [--lock-wait SECONDS] \"POINT,STATION.SENSOR,TIME\" VALUE\n"
    "      Stores one value (a VALUE that is not a number stores a missing value).\n"
    "      Exit 1 when it was not stored (unknown sensor, Error 622 when another\n"
    "      program holds the file, Error 623 with the system's reason).\n"
    "\n"
    "  demo-files DIR [--now TIME]\n"
    "      Writes the demo data files: a river gauge (MILLBROOK), a reservoir\n"
    "      (LAKEVIEW) and a weather station (HILLTOP), 400 days up to now.\n"
    "\n"
    "  db aliases [--aliases FILE]\n"
    "      Lists the database aliases, one a line: name, driver, database, host,\n"
    "      port (\"-\" for the default) and where it comes from (\"aliases\": the\n"
    "      aliases file $XDG_CONFIG_HOME/KVQuillon/aliases.ini or --aliases FILE;\n"
    "      \"odbc\": a DSN of unixODBC), separated by tabs.\n"
    "\n"
    "  db init ALIAS [--user NAME] [--aliases FILE]\n"
    "      Creates the station tables (KV_SITES, KV_SITESENSORS, KV_DATA1 ...) that\n"
    "      are missing in the database of ALIAS; an SQLite file is made when it is\n"
    "      not there. The password comes from the environment variable KVQ_PASSWORD.\n"
    "\n"
    "  entries (-d DIR | --alias ALIAS [--user NAME]) [--filter FILE] [--disabled]\n"
    "      [--aliases FILE]\n"
    "      The station-sensor entries the station tree is built from, one CSV\n"
    "      line each in the tree's order: station, sensor, then the fields the\n"
    "      tree can group by (data folder: the data file; database: basin,\n"
    "      agency, district, city, county, state, country, primary and random\n"
    "      channel, as far as its groupings use them). A database lists enabled\n"
    "      stations and sensors only, unless --disabled. --filter FILE narrows\n"
    "      a database's entries by the SQL condition lines of a filter file (as\n"
    "      the main window's Apply Filter does); the statement runs read-only.\n"
    "      Exit 2 with the reason when the filter file cannot be read or its\n"
    "      text is refused (a \";\" outside quoted text, a quote or comment\n"
    "      left open, a backslash before a quote); exit 1 when the database\n"
    "      cannot be read or rejects the condition.\n"
    "\n"
    "  values (-d DIR | --alias A [--user U]) --from TIME --to TIME\n"
    "         [--interval SECONDS] [--offset SECONDS] STATION.SENSOR...\n"
    "      The values of the sensors from --from to --to, one CSV line each:\n"
    "        time (\"MM/DD/YYYY HH:MM:SS\"), STATION.SENSOR, value\n"
    "      (the value is empty where it is missing). Without --interval every\n"
    "      stored value comes; with it only those on the boundaries --offset +\n"
    "      k x SECONDS (the first value at or after each). A database gives\n"
    "      every stored row with a value at its own time (rows closer together\n"
    "      than the station's reporting interval too); a data file every record\n"
    "      at the time its grid and offset give it. Lines come sensor by\n"
    "      sensor for a database, record by record (all sensors of a file\n"
    "      together) for a data-file folder.\n"
    "      TIME is a time expression as for \"kvq time\". A database password\n"
    "      comes from the environment variable KVQ_PASSWORD. When the values of\n"
    "      a sensor cannot be read (a failed query, a lost connection, an\n"
    "      unreadable data file), it prints no line for that sensor, names it\n"
    "      with the reason on stderr and exits 1; the lines of the sensors read\n"
    "      whole stay on stdout.\n"
    "\n"
    "  stats (-d DIR | --alias A [--user U]) --from TIME --to TIME\n"
    "        --interval SECONDS [--offset SECONDS] STATION.SENSOR...\n"
    "      Statistics of each interval (boundaries --offset + k x SECONDS) that\n"
    "      starts from --from to --to, one CSV line per interval and sensor:\n"
    "        time (start of the interval), STATION.SENSOR, count, min,\n"
    "        time of min, max, time of max, avg, std (sample), delta (max - min),\n"
    "        sum, good, bad\n"
    "      good and bad count the values inside and outside the sensor's\n"
    "      limits; an interval without values shows only its count, good and\n"
    "      bad. For a data-file folder the interval that starts at --to also\n"
    "      holds the record that follows it; for a database it holds every row\n"
    "      up to its end. Every database row counts at its own time, also rows\n"
    "      closer together than the station's reporting interval. A sensor\n"
    "      that cannot be read is named on stderr and the exit status is 1,\n"
    "      as for values.\n"
    "\n"
    "  plot (-d DIR | --alias A [--user U]) --from TIME --to TIME [--multi-axes]\n"
    "       [--markers] [--size WxH] -o FILE STATION.SENSOR...\n"
    "      Draws the graph of the sensors from --from to --to, as the graph\n"
    "      view draws it, into FILE: a PNG, an SVG or a PDF by its extension\n"
    "      (size 1000x600 unless --size). --multi-axes gives each sensor its own\n"
    "      axis band, --markers draws the data markers. Headless: no display\n"
    "      is needed. Prints the file, the series and the points drawn.\n"
    "\n"
    "  edit --alias A [--user U] [--settings FILE] --from TIME --to TIME\n"
    "       (--set V | --offset V | --delete) [--post-processed LABEL]\n"
    "       STATION.SENSOR...\n"
    "      Changes the stored database values of the sensors from --from to\n"
    "      --to (both included), as the graph's Modify command changes the\n"
    "      selected points: --set writes V to every value, --offset adds V to\n"
    "      each, --delete deletes them. V is a number with \".\" as its decimal\n"
    "      sign. With --post-processed the values of the data label LABEL\n"
    "      (KV_PPDATA1) are changed, else the sensor data (KV_DATA1). The\n"
    "      sensor name is the part after the last dot, so a station ID may\n"
    "      hold dots. Prints \"N values changed\" (or deleted). An alias that\n"
    "      the main settings file lists as an HDB source takes no changes, one\n"
    "      listed as INSQL only --set with --post-processed: kvq says so,\n"
    "      changes nothing and exits 1. When a write fails, a set goes on with\n"
    "      the other values and a delete stops; both say so on stderr and exit\n"
    "      1. The password comes from the environment variable KVQ_PASSWORD.\n"
    "\n"
    "  list -d DIR --from TIME --to TIME --interval NAME [--stats KIND,...]\n"
    "       [--top TIME] [--rows N] STATION.SENSOR...\n"
    "      The rows that the list view shows for the sensors from --from to\n"
    "      --to, as CSV: a heading line \"Time,STATION.SENSOR,...\", then one line\n"
    "      per row: its time (\"MM/DD/YY HH:MM:SS\") and its cells. NAME is an\n"
    "      interval of the list: \"1 Sec\", \"10 Sec\", \"15 Sec\", \"30 Sec\",\n"
    "      \"1 Min\", \"10 Min\", \"15 Min\", \"30 Min\", \"1 Hour\", \"2 Hours\",\n"
    "      \"6 Hours\", \"12 Hours\", \"1 Day\" ... \"4 Days\", \"1 Week\", \"2 Weeks\",\n"
    "      \"1 Month\", \"2 Months\", \"3 Months\", \"6 Months\", \"1 Year\",\n"
    "      \"2 Years\", \"6 Years\" or \"(All Data)\" (the files' record interval);\n"
    "      letter case is ignored. Without --stats a row holds the values\n"
    "      stored at its time (\"---.--\" where one is missing, nothing where\n"
    "      no record falls on the row). With --stats it holds the statistics\n"
    "      of the interval that starts there, KIND being Min, TimeMin, Max,\n"
    "      TimeMax, Avg, Std, Delta, Sum or Count (letter case ignored; shown\n"
    "      in that order, whatever the order given); the heading names each\n"
    "      column \"STATION.SENSOR KIND\" with the list's column heading\n"
    "      (\"Avg\", \"Time of Min\"). An interval without values shows the\n"
    "      missing-value text in every column. As in the list, a first row\n"
    "      before the interval's boundary (--from between boundaries) stays\n"
    "      empty, and the interval that holds --to also holds the record that\n"
    "      follows it, as for stats. Every row of the range comes,\n"
    "      from the row at --top when given; --rows N lists N rows, those of a\n"
    "      list N rows high with its top row at --top (the list keeps its last\n"
    "      page at least half full, so near the end of the range the first\n"
    "      row may come before --top). A sensor that no data file holds is\n"
    "      named on stderr and left out, and the exit status is 1. A database\n"
    "      (--alias) is not supported yet.\n"
    "\n"
    "  export (-d DIR | --alias A [--user U]) --from TIME --to TIME\n"
    "         --format xml|log|xls -o FILE STATION.SENSOR...\n"
    "      Writes the graph's series of the sensors from --from to --to into\n"
    "      FILE, as the graph view's Export writes them: every point of every\n"
    "      series in the graph's order (as kvq plot draws them).\n"
    "        xml  <?xml version=\"1.0\"?>, the comment \"Exported data from\n"
    "             KVQuillon\", then KV_DATA with one DATA element a point:\n"
    "             STATION_ID, SENSORNAME, TIME_TAG (\"YYYY-MM-DD HH:MM:SS\"),\n"
    "             SOURCE (a blank) and VALUE; UTF-8, no indentation.\n"
    "        log  one line a point, ended by CR LF:\n"
    "               MM/DD/YYYY HH:MM:SS,STATION.SENSOR,value\n"
    "        xls  an Excel (BIFF2) sheet of five columns: station, sensor,\n"
    "             time, a blank, value; at most 65,536 rows (kvq says how many\n"
    "             points were left out).\n"
    "      Values have \".\" as the decimal sign; a data file's values come in\n"
    "      their shortest form (12.4), others with up to 15 significant digits.\n"
    "      The file is written under a temporary name beside FILE and renamed\n"
    "      over it when complete: when writing fails, kvq says why (Error 1408\n"
    "      for XML, Error 1409 for a log), exits 1 and FILE stays as it was.\n"
    "      A sensor that no data file holds is named on stderr and left out,\n"
    "      and the exit status is 1; when values cannot be read, nothing is\n"
    "      written. Prints the file, the series and the points written. A\n"
    "      database password comes from the environment variable KVQ_PASSWORD.\n"
    "\n"
    "  demo DIR [--settings FILE] [--aliases FILE] [--now TIME]\n"
    "      Writes the demo data files into DIR and the demo station database\n"
    "      DIR/demo.sqlite (alias DEMO), and lists both sources in the main\n"
    "      settings file ($XDG_CONFIG_HOME/KVQuillon/KVQuillon.KFG or --settings\n"
    "      FILE), so that the program's data source explorer shows them.\n"
    "\n"
    "  --help, help     This text.\n"
    "  --version        The version.\n"
    "\n"
    "Exit status: 0 success, 1 the operation failed, 2 the command line is wrong.\n";

}  // namespace

int main(int argc, char** argv) {
  kvq::MarkGuiThread();
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kHelp, stdout);
    return argc < 2 ? kvq::cli::kExitUsage : kvq::cli::kExitOk;
  }
  kvq::cli::Args words(argv + 1, argv + argc);
  kvq::cli::SetVerbose(kvq::cli::TakeFlag(words, "-v") | kvq::cli::TakeFlag(words, "--verbose"));
  if (words.empty()) {
    std::fputs(kHelp, stdout);
    return kvq::cli::kExitUsage;
  }
  const std::string command = words.front();
  kvq::cli::Args args(words.begin() + 1, words.end());
  if (command == "--help" || command == "help" || command == "-h") {
    std::fputs(kHelp, stdout);
    return kvq::cli::kExitOk;
  }
  if (command == "--version") {
    std::printf("kvq %s\n", KVQ_VERSION);
    return kvq::cli::kExitOk;
  }
  if (command == "time") return kvq::cli::CmdTime(args);
  if (command == "cmd") return kvq::cli::CmdCmd(args);
  if (command == "put") return kvq::cli::CmdPut(args);
  if (command == "demo-files") return kvq::cli::CmdDemoFiles(args);
  if (command == "db") return kvq::cli::CmdDb(args);
  if (command == "values") return kvq::cli::CmdValues(args);
  if (command == "stats") return kvq::cli::CmdStats(args);
  if (command == "demo") return kvq::cli::CmdDemo(args);
  if (command == "plot") return kvq::cli::CmdPlot(args);
  if (command == "edit") return kvq::cli::CmdEdit(args);
  if (command == "list") return kvq::cli::CmdList(args);
  if (command == "export") return kvq::cli::CmdExport(args);
  if (command == "entries") return kvq::cli::CmdEntries(args);
  return kvq::cli::UsageError("unknown command \"" + command + "\" (kvq --help lists them)");
}
