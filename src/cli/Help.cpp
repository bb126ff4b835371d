// The commands of kvq: what each does, its options and an example. kvq
// --help, kvq COMMAND --help and the parser of every command line read them
// from here, so that the help and what is accepted never disagree.
#include "cli/CommandLine.h"

namespace kvq::cli {

namespace {

// The options several commands share.
constexpr TOptionHelp kNow{"--now", nullptr, "TIME", "the clock for the keywords (NOW, TODAY ...), for repeatable scripts"};
// This is shared by every command that opens a database alias, and by demo; each list holds its
// own copy, so CommandHelp prints the same text for all of them. The value word FILE makes
// ParseCommandLine take the next word, or the part after "=" in "--aliases=FILE", as the path. An
// option-like word in that place is refused. The path in its text is only what the help names.
constexpr TOptionHelp kAliases{"--aliases", nullptr, "FILE", "the aliases file, instead of $XDG_CONFIG_HOME/KVQuillon/aliases.ini"};
// The user name goes with --alias; the password never appears on the command line, since the text
// names KVQ_PASSWORD as its source. ParseCommandLine refuses a second --user, and refuses "--user"
// as the last word with "kvq: --user needs U" followed by the usage line.
constexpr TOptionHelp kUser{"--user", nullptr, "U", "the database user; the password comes from KVQ_PASSWORD"};
// ParseCommandLine accepts --alias and -d together, because the "(-d DIR | --alias A ...)" of the
// synopses is only text to it. An alias word that looks like an option is refused as "--alias
// needs A, not the option ...", while a number-like one such as "-1" is taken as the alias.
constexpr TOptionHelp kAlias{"--alias", nullptr, "A", "the database alias (kvq db aliases lists them)"};
// -d has no long name, so "-d" is both what is typed and the key stored in Args::options. "-d=DIR"
// is not split and is refused as an unknown option. cmd and put list their own -d entries with
// other texts instead of this one; the parsing is the same.
constexpr TOptionHelp kFolder{"-d", nullptr, "DIR", "the folder of data files (every \".DAT\" file in it, any letter case)"};
// Its text refers to --from for the format. Both are value options read as one word, so a time
// holding a blank ("03/08/2009 10:30") must be quoted by the shell to stay one word. edit lists
// its own --from and --to instead, whose texts say both ends are changed.
constexpr TOptionHelp kTo{"--to", nullptr, "TIME", "the last time, written as --from"};
// This is the longest shared text, so CommandHelp wraps it at blanks under the names column. For
// values the widest names are "--interval SECONDS" (18), which makes the column 22, and the text
// continues at column 22 after each break before column 78. A bare offset such as "-1:00" is
// number-like, so it is taken as the value, not as an option.
constexpr TOptionHelp kFrom{"--from", nullptr, "TIME", "the first time: MM/DD/YYYY[ HH:MM[:SS]], YYYY-MM-DD[THH:MM[:SS]] or a keyword such as TODAY or NOW-1:00"};
// Used by edit, import and demo, whose descriptions read or write the main settings file. As with
// kAliases, the path in its text is only the default named to the user; ParseCommandLine just
// records the word given.
constexpr TOptionHelp kSettings{"--settings", nullptr, "FILE", "the main settings file, instead of $XDG_CONFIG_HOME/KVQuillon/KVQuillon.KFG"};
// Like -d, -o has no long name. Its value may be "-", which OptionLike does not count as an
// option, so "-o -" gets through the parser as standard output. plot and export share this entry;
// print lists its own -o whose value word is FILE.pdf.
constexpr TOptionHelp kOutput{"-o", nullptr, "FILE", "the file to write; \"-\" is standard output"};

}  // namespace

// The table is a function-local static, built on the first call (once only, even from several
// threads, as C++11 requires) and kept until exit. So the pointers FindCommand returns and the
// references CommandHelp reads stay valid. Its order is the order of kvq --help and of ShortUsage.
// The two "db" entries must stay adjacent to be listed once there.
const std::vector<TCommandHelp>& Commands() {
  // Each entry holds the name FindCommand matches whole ("db init" with its blank), the forms, the
  // options ParseCommandLine accepts and the example CommandHelp prints last. Synopses are wrapped
  // where printed, but descriptions are appended as they stand, so each line carries its own
  // 6-blank indent and "\n". The options of all forms are one list: in edit, --undo together with
  // --from passes the parser. A word beginning with "-" that no list here holds is refused as an
  // unknown option.
  static const std::vector<TCommandHelp> commands = {
      {"time",
       {
           {"time EXPR [--now TIME]",
            "      Prints the value of a time expression as \"MM/DD/YYYY HH:MM:SS\".\n"
            "      EXPR is a base and an optional offset after a sign:\n"
            "        bases:   NOW, TODAY, YESTERDAY, TOMORROW, THIS HOUR, NEXT HOUR,\n"
            "                 LAST HOUR, LAST 2|3|6|12 HOURS, LAST 2|3|5 DAYS,\n"
            "                 THIS|LAST|NEXT WEEK, THIS|LAST|NEXT MONTH,\n"
            "                 THIS|LAST|NEXT YEAR (any letter case), or an absolute\n"
            "                 \"MM/DD/YYYY[ HH[:MM[:SS]]]\"\n"
            "        offsets: \"H[:M[:S]]\", \"M/D/Y[ H[:M[:S]]]\" or \"M/D\", e.g.\n"
            "                 NOW-1:00, TODAY+0/1/0, NOW-0/1/0 1:30, NOW-1/0\n"
            "      or an ISO 8601 time YYYY-MM-DD[(T| )HH:MM[:SS]] (local time, no\n"
            "      offset). An empty base (\"+1:00\") counts from the reference time,\n"
            "      like NOW. Anything else (a day-first date, a typo, a time outside\n"
            "      01/01/1985 00:00:00 to 01/18/2053 03:14:07) is refused with exit 2.\n"
            "      --now pins the clock, so that scripts get repeatable answers.\n"},
       },
       {
           kNow,
       },
       "kvq time \"TODAY-1/0/0\" --now \"03/08/2009 10:30:00\""},
      {"cmd",
       {
           {"cmd [-d DIR] [-m MODE] [--now TIME] [--lock-wait SECONDS] [--raw-file FILE] [--follow] COMMAND...",
            "      Runs data-file store commands in order in one client and prints each\n"
            "      reply on its own line. With -d the data folder is DIR and every \".DAT\"\n"
            "      file there is open; without it, name files by their full paths.\n"
            "      MODE 1 (the default) also allows RAW. A missing reply prints N/A; a RAW\n"
            "      reply prints as lower-case hex of its bytes (continuation time tag,\n"
            "      then 32-bit float records), or its records are appended to FILE.\n"
            "      --follow repeats a RAW, BLOCK+, TAG+ or TAG# command from its\n"
            "      continuation time until the whole range is delivered; a range whose\n"
            "      data file another program restructures part way ends there, naming\n"
            "      it (\"... changed its layout during the read\"), with exit 1. The\n"
            "      file of --raw-file gets whole records only (a copy killed part way\n"
            "      is mended by the next); a data file of the folder, under any name,\n"
            "      is refused as that file.\n"
            "      Verbs: POINT,STATION.SENSOR,TIME   RAW,FILE,START,END\n"
            "             BLOCK|BLOCK+|TAG|TAG+|TAG-|TAG#,FILE,START,END[,STEP[,SENSOR...]]\n"
            "             SENSOR|FORMAT|INFO|CINFO|DELETE|DEACTIVATE|ACTIVATE,FILE   FILES\n"
            "             CREATE|CHANGE,FILE,\"NAME\",START,OFFSET,INTERVAL,YES|NO,SENSOR,DIGITS,...\n"
            "             SPLIT|ADJUST,FILE,TIME   DIGITS|EXIST,STATION.SENSOR\n"
            "      Store warnings and errors go to stderr (its progress messages only\n"
            "      with -v); a file that cannot be written is named with the reason.\n"
            "      Exit 0 when every command succeeded; exit 1 when any failed or\n"
            "      printed a store error (a CREATE refused with Error 624 too), also a\n"
            "      DELETE, SPLIT, ADJUST, CHANGE or DEACTIVATE that replied \"2\".\n"
            "      Data files may be shared with other programs: every write locks the\n"
            "      file (waiting up to 10 s, or --lock-wait SECONDS, for another writer,\n"
            "      then Error 622) and\n"
            "      first catches up with what others appended; reads see their values.\n"},
       },
       {
           {"-d", nullptr, "DIR", "the data folder: every \".DAT\" file there is open"},
           {"-m", nullptr, "MODE", "0, or 1 (the default) that also allows RAW"},
           kNow,
           {"--lock-wait", nullptr, "SECONDS", "how long a write waits for another writer (10 by default)"},
           {"--raw-file", nullptr, "FILE", "appends the records of RAW replies to FILE, whole, instead of printing them"},
           {"--follow", nullptr, nullptr, "repeats a RAW, BLOCK+, TAG+ or TAG# command until the whole range is delivered"},
       },
       "kvq cmd -d ~/data/rivers \"INFO,MILLBROOK\" \"POINT,MILLBROOK.STAGE,03/08/2009 10:00:00\""},
      {"put",
       {
           {"put [-d DIR] [--now TIME] [--lock-wait SECONDS] \"POINT,STATION.SENSOR,TIME\" VALUE",
            "      Stores one value (a VALUE that is not a number stores a missing value).\n"
            "      TIME is read as strictly as --from (exit 2 for anything else).\n"
            "      Exit 1 when it was not stored (unknown sensor, Error 622 when another\n"
            "      program holds the file, Error 623 with the system's reason).\n"},
       },
       {
           {"-d", nullptr, "DIR", "the data folder"},
           kNow,
           {"--lock-wait", nullptr, "SECONDS", "how long the write waits for another writer (10 by default)"},
       },
       "kvq put -d ~/data/rivers \"POINT,MILLBROOK.STAGE,03/08/2009 10:00:00\" 1.25"},
      {"demo-files",
       {
           {"demo-files DIR [--now TIME]",
            "      Writes the demo data files: a river gauge (MILLBROOK), a reservoir\n"
            "      (LAKEVIEW) and a weather station (HILLTOP), 400 days up to now.\n"},
       },
       {
           kNow,
       },
       "kvq demo-files /tmp/demo"},
      {"db aliases",
       {
           {"db aliases [--aliases FILE]",
            "      Lists the database aliases, one a line: name, driver, database, host,\n"
            "      port (\"-\" for the default) and where it comes from (\"aliases\": the\n"
            "      aliases file $XDG_CONFIG_HOME/KVQuillon/aliases.ini or --aliases FILE;\n"
            "      \"odbc\": a DSN of unixODBC), separated by tabs.\n"},
       },
       {
           kAliases,
       },
       "kvq db aliases"},
      {"db init",
       {
           {"db init ALIAS [--partitioned [--months YYYY-MM..YYYY-MM]] [--user NAME] [--aliases FILE]",
            "      Creates the station tables (KV_SITES, KV_SITESENSORS, KV_DATA1 ...) that\n"
            "      are missing in the database of ALIAS; an SQLite file is made when it is\n"
            "      not there. The password comes from the environment variable KVQ_PASSWORD.\n"
            "      --partitioned (PostgreSQL only) makes KV_DATA1 and KV_PPDATA1 tables\n"
            "      partitioned by month of TIME_TAG, with the same columns and keys: one\n"
            "      partition per month of --months (default: January ten years back to\n"
            "      December of next year) and a DEFAULT partition for any other time.\n"
            "      Run again with other --months, it adds the missing months and moves\n"
            "      their rows out of the DEFAULT partition. Refused when KV_DATA1 or\n"
            "      KV_PPDATA1 exists as a plain table.\n"},
       },
       {
           {"--partitioned", nullptr, nullptr, "PostgreSQL: data tables partitioned by month"},
           {"--months", nullptr, "YYYY-MM..YYYY-MM", "the months to make partitions for"},
           kUser,
           kAliases,
       },
       "KVQ_PASSWORD=secret kvq db init NETWORK --partitioned --months 2020-01..2027-12"},
      {"entries",
       {
           {"entries (-d DIR | --alias ALIAS [--user NAME]) [--filter FILE] [--disabled] [--aliases FILE]",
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
            "      cannot be read or rejects the condition.\n"},
       },
       {
           kFolder,
           kAlias,
           kUser,
           {"--filter", nullptr, "FILE", "narrows a database's entries by the SQL conditions of a filter file"},
           {"--disabled", nullptr, nullptr, "also disabled stations and sensors"},
           kAliases,
       },
       "kvq entries --alias DEMO --filter tarn.flt"},
      {"values",
       {
           {"values (-d DIR | --alias A [--user U] [--as-of TIME]) --from TIME --to TIME [--interval SECONDS] [--offset SECONDS] [--follow [--poll SECONDS]] STATION.SENSOR...",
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
            "      whole stay on stdout. A sensor that does not exist is named on\n"
            "      stderr and the exit status is 1, after the others' lines.\n"
            "      --follow then keeps printing, like \"tail -f\", each value stored\n"
            "      later than the sensor's last value printed, as the collection\n"
            "      software writes it: it looks every reporting interval of the\n"
            "      sensors (at least every minute, at most every 2 seconds; --poll sets\n"
            "      it), one check of each data file or one query per sensor. Missing\n"
            "      values are not printed then (they may still arrive), nor a value\n"
            "      written at a time before one already printed. It runs until it is\n"
            "      stopped or its output is closed, or a sensor can no longer be read\n"
            "      (exit 1). A data file another program removes is named on stderr;\n"
            "      when every file followed is gone, it ends with exit 1.\n"
            "      --as-of TIME gives a database's values as they stood at TIME (this\n"
            "      computer's clock): the corrections made since, as the database's\n"
            "      journal of corrections holds them, are taken back in the output\n"
            "      (nothing stored changes). Rows other programs wrote since stay.\n"
            "      A database without the journal's tables exits 1.\n"},
       },
       {
           kFolder,
           kAlias,
           kUser,
           kFrom,
           kTo,
           {"--interval", nullptr, "SECONDS", "only the values on boundaries this many seconds apart"},
           {"--offset", nullptr, "SECONDS", "the boundaries' offset"},
           {"--as-of", nullptr, "TIME", "a database's values as they stood then (from its journal of corrections)"},
           {"--follow", nullptr, nullptr, "then prints new values as they are stored, like tail -f"},
           {"--poll", nullptr, "SECONDS", "how often --follow looks (the reporting interval by default)"},
           kNow,
           kAliases,
       },
       "kvq values -d ~/data/rivers --from TODAY --to NOW --interval 3600 MILLBROOK.STAGE"},
      {"stats",
       {
           {"stats (-d DIR | --alias A [--user U]) --from TIME --to TIME --interval SECONDS [--offset SECONDS] [--exclude-flags CLASS,...] STATION.SENSOR...",
            "      Statistics of each interval (boundaries --offset + k x SECONDS) that\n"
            "      starts from --from to --to, one CSV line per interval and sensor:\n"
            "        time (start of the interval), STATION.SENSOR, count, min,\n"
            "        time of min, max, time of max, avg, std (sample), delta (max - min),\n"
            "        sum, good, bad\n"
            "      good and bad count the values inside and outside the sensor's\n"
            "      limits; an interval without values shows only its count (0), good\n"
            "      and bad, and every interval of the range has its line. An interval\n"
            "      holds the values from its start up to, not including, the next\n"
            "      boundary: the one that starts at --to is read whole, for a folder\n"
            "      and a database alike. Every database row counts at its own time\n"
            "      (a row at 10:59:59.600 in the hour from 10:00), also rows\n"
            "      closer together than the station's reporting interval. A sensor\n"
            "      that cannot be read is named on stderr and the exit status is 1,\n"
            "      as for values. Database rows stream past once, however long\n"
            "      the range: when the read breaks off, the intervals read whole\n"
            "      before it are printed, the one it broke off in and those after\n"
            "      it are not. --exclude-flags (a database) leaves the values of the\n"
            "      flag classes named out: corrected (changed since stored), alarm\n"
            "      (an alarm flag set), flagged (FLAG1..FLAG4 hold a text).\n"},
       },
       {
           kFolder,
           kAlias,
           kUser,
           kFrom,
           kTo,
           {"--interval", nullptr, "SECONDS", "the length of an interval"},
           {"--offset", nullptr, "SECONDS", "the boundaries' offset"},
           {"--exclude-flags", nullptr, "CLASS,...", "database: leave out corrected, alarm or flagged values"},
           kNow,
           kAliases,
       },
       "kvq stats --alias DEMO --from 2024-03-01 --to 2024-03-31 --interval 86400 KSL010.FLOW"},
      {"plot",
       {
           {"plot (-d DIR | --alias A [--user U]) --from TIME --to TIME [--multi-axes] [--markers] [--size WxH] [--format png|svg|pdf] -o FILE|- STATION.SENSOR...",
            "      Draws the graph of the sensors from --from to --to, as the graph\n"
            "      view draws it, into FILE: a PNG, an SVG or a PDF by --format or by\n"
            "      its extension; \"-\" is standard output. The size is 1000x600\n"
            "      unless --size. --multi-axes gives each sensor its own axis band,\n"
            "      --markers draws the data markers. Headless: no display is needed.\n"
            "      Prints the file, the series and the points drawn.\n"},
       },
       {
           kFolder,
           kAlias,
           kUser,
           kFrom,
           kTo,
           {"--multi-axes", nullptr, nullptr, "each sensor on its own axis band"},
           {"--markers", nullptr, nullptr, "draws the data markers"},
           {"--size", nullptr, "WxH", "the picture's size (1000x600 by default)"},
           {"--format", nullptr, "png|svg|pdf", "the format (by FILE's extension by default)"},
           kOutput,
           kNow,
           kAliases,
       },
       "kvq plot -d ~/data/rivers --from \"LAST 2 DAYS\" --to NOW -o stage.png MILLBROOK.STAGE MILLBROOK.RAIN"},
      {"edit",
       {
           {"edit --alias A [--user U] [--settings FILE] --from TIME --to TIME (--set V | --offset V | --delete) [--post-processed LABEL] STATION.SENSOR...",
            "      Changes the stored database values of the sensors from --from to\n"
            "      --to (both included), as the graph's Modify command changes the\n"
            "      selected points: --set writes V to every value, --offset adds V to\n"
            "      each, --delete deletes them. V is a number with \".\" as its decimal\n"
            "      sign. With --post-processed the values of the data label LABEL\n"
            "      (KV_PPDATA1) are changed, else the sensor data (KV_DATA1). The\n"
            "      sensor name is the part after the last dot, so a station ID may\n"
            "      hold dots. TIME is MM/DD/YYYY[ HH:MM[:SS]], YYYY-MM-DD[THH:MM[:SS]]\n"
            "      or a keyword (NOW, TODAY-1/0/0 ...); anything else exits 2. Prints\n"
            "      \"N values changed from FROM to TO\" (or deleted); -v prints each\n"
            "      sensor's range first. The change is one transaction: when anything\n"
            "      fails (a write, an unknown sensor, a stored time that is no time, a\n"
            "      value an offset cannot change), nothing is changed, kvq says why and\n"
            "      exits 1. Two offsets at once both land. An alias that the main\n"
            "      settings file lists as an HDB source takes no changes, one listed as\n"
            "      INSQL only --set with --post-processed. The password comes from the\n"
            "      environment variable KVQ_PASSWORD. Where the database keeps a journal\n"
            "      of corrections (kvq db init makes its tables), the change is one\n"
            "      batch of it, in the same transaction (-v names its number on\n"
            "      stderr); without one kvq says on stderr that it is not journalled.\n"},
           {"edit --alias A [--user U] (--undo | --redo) [--overwrite] [BATCH]",
            "      Takes back a batch of corrections: every row it changed gets its\n"
            "      old row back exactly (a deleted row with its original value, flags\n"
            "      and source; a row it made goes), in one transaction that is itself\n"
            "      a batch of the journal. --undo takes back BATCH, or without it the\n"
            "      newest batch of the user that is in force; --redo takes back the\n"
            "      user's newest undo (while no correction came after it). When rows\n"
            "      of the batch were changed again after it, nothing is changed, kvq\n"
            "      says how many and exits 1; --overwrite takes it back anyway. Prints\n"
            "      \"Batch N taken back: M rows restored (batch K)\". kvq history lists\n"
            "      the batches.\n"},
       },
       {
           kAlias,
           kUser,
           kSettings,
           {"--from", nullptr, "TIME", "the first time changed (MM/DD/YYYY[ HH:MM[:SS]], YYYY-MM-DD[THH:MM[:SS]] or a keyword)"},
           {"--to", nullptr, "TIME", "the last time changed"},
           {"--set", nullptr, "V", "writes V to every value"},
           {"--offset", nullptr, "V", "adds V to every value"},
           {"--delete", nullptr, nullptr, "deletes the values"},
           {"--post-processed", nullptr, "LABEL", "the values of this data label (KV_PPDATA1)"},
           {"--undo", nullptr, nullptr, "takes back BATCH, or the user's newest batch in force"},
           {"--redo", nullptr, nullptr, "takes back the user's newest undo"},
           {"--overwrite", nullptr, nullptr, "takes back also rows changed again after the batch"},
           kNow,
           kAliases,
       },
       "kvq edit --alias DEMO --from \"2024-03-01 10:00\" --to \"2024-03-01 12:00\" --offset -0.25 KSL010.STAGE"},
      {"history",
       {
           {"history --alias A [--user U] --from TIME --to TIME STATION.SENSOR...",
            "      The database's journal of corrections for the sensors' values from\n"
            "      --from to --to, oldest first, as CSV with a heading line:\n"
            "        entry, batch, action, table, station, sensor, label, time (as\n"
            "        stored), old_exists, old_value, new_exists, new_value, user,\n"
            "        host, changed_utc\n"
            "      action is set, offset, delete, cell, import, undo or redo; a row a\n"
            "      batch made has old_exists 0, one it deleted new_exists 0. A database\n"
            "      without the journal's tables exits 1.\n"},
       },
       {
           kAlias,
           kUser,
           kFrom,
           kTo,
           kNow,
           kAliases,
       },
       "kvq history --alias DEMO --from 2024-03-01 --to 2024-03-02 KSL010.STAGE"},
      {"list",
       {
           {"list -d DIR --from TIME --to TIME --interval NAME [--offset-day DAY] [--offset-hour H] [--offset-minute M] [--stats KIND,...] [--top TIME] [--rows N] STATION.SENSOR...",
            "      The rows that the list view shows for the sensors from --from to\n"
            "      --to, as CSV: a heading line \"Time,STATION.SENSOR,...\", then one line\n"
            "      per row: its time (\"MM/DD/YY HH:MM:SS\") and its cells. NAME is an\n"
            "      interval of the list: \"1 Sec\", \"10 Sec\", \"15 Sec\", \"30 Sec\",\n"
            "      \"1 Min\", \"10 Min\", \"15 Min\", \"30 Min\", \"1 Hour\", \"2 Hours\",\n"
            "      \"6 Hours\", \"12 Hours\", \"1 Day\" ... \"4 Days\", \"1 Week\", \"2 Weeks\",\n"
            "      \"1 Month\", \"2 Months\", \"3 Months\", \"6 Months\", \"1 Year\",\n"
            "      \"2 Years\", \"6 Years\" or \"(All Data)\" (a row at every record's own\n"
            "      time, the records of all files merged); letter case is ignored.\n"
            "      The boundaries may be offset by days (mon..sun or 0..6: days after\n"
            "      Monday for weeks, after the 1st for months and years), hours and\n"
            "      minutes, each below what the interval leaves room for (\"10 Min\"\n"
            "      takes minutes 0 to 9, \"2 Hours\" hours 0 to 1). Without --stats a row\n"
            "      holds the values stored at its time (\"---.--\" where one is\n"
            "      missing, nothing where no record falls on the row). With --stats it holds the statistics\n"
            "      of the interval that starts there, KIND being Min, TimeMin, Max,\n"
            "      TimeMax, Avg, Std, Delta, Sum or Count (letter case ignored; shown\n"
            "      in that order, whatever the order given); the heading names each\n"
            "      column \"STATION.SENSOR KIND\" with the list's column heading\n"
            "      (\"Avg\", \"Time of Min\"). An interval without values shows the\n"
            "      missing-value text in every column. As in the list, when --from lies\n"
            "      between boundaries the first row (labelled --from) holds the\n"
            "      values from --from to the next boundary; the interval that holds\n"
            "      --to is read whole. Every row of the range comes,\n"
            "      from the row at --top when given; --rows N lists N rows, those of a\n"
            "      list N rows high with its top row at --top (the list keeps its last\n"
            "      page at least half full, so near the end of the range the first\n"
            "      row may come before --top). A sensor that no data file holds is\n"
            "      named on stderr and left out, and the exit status is 1.\n"},
           {"list --alias A [--user U] --from TIME --to TIME --interval NAME [--stats KIND,... [--exclude-flags CLASS,...]] [--approx MINUTES] [--originals] [--flags] [--post-processed LABEL] STATION.SENSOR...",
            "      The rows that the database list shows, in the same CSV form: one\n"
            "      column per sensor, headed STATION.SENSOR. NAME is\n"
            "      one of the list's 28 intervals (those above plus \"5 Min\" and\n"
            "      \"3 Hours\"); months and years step by calendar months and years.\n"
            "      Rows run from the interval's boundary at or before --from to --to;\n"
            "      a row holds the value stored at its time, nothing where none is.\n"
            "      --approx M (0..60, not with \"(All Data)\") puts each value on the\n"
            "      nearest row within M minutes (a tie to the earlier row; the first\n"
            "      value to reach a cell keeps it). \"(All Data)\" gives one row per\n"
            "      distinct stored time. --stats as above, Good and Bad too; an\n"
            "      interval without values shows the missing-value text for values,\n"
            "      nothing for times and 0 for counts. More than 86,399 rows give\n"
            "      Error 1406 and exit 1. --originals adds beside each sensor a column\n"
            "      \"STATION.SENSOR original\": the original value of each value that\n"
            "      was corrected or (with an interval) taken away, nothing where the\n"
            "      value still reads as the original or none is kept; originals that\n"
            "      cannot be read are named on stderr after the rows (exit 1).\n"
            "      --flags adds after each sensor (and its originals) a column\n"
            "      \"STATION.SENSOR flags\": what the database says of each value\n"
            "      (\"corrected from 1.234; alarm: high; FLAG1 E; source \"GOES\"\").\n"
            "      --exclude-flags leaves the values of the flag classes named out\n"
            "      of the statistics: corrected (changed since stored), alarm (an\n"
            "      alarm flag set), flagged (FLAG1..FLAG4 hold a text).\n"
            "      --post-processed LABEL lists the values of that data label. The\n"
            "      password comes from KVQ_PASSWORD.\n"},
       },
       {
           kFolder,
           kAlias,
           kUser,
           kFrom,
           kTo,
           {"--interval", nullptr, "NAME", "the list's interval: \"1 Hour\", \"15 Min\", \"(All Data)\" ..."},
           {"--stats", nullptr, "KIND,...", "statistics: Min, TimeMin, Max, TimeMax, Avg, Std, Delta, Sum, Count (Good, Bad)"},
           {"--offset-day", nullptr, "DAY", "data files: the boundaries' day offset (mon..sun or 0..6)"},
           {"--offset-hour", nullptr, "H", "data files: the boundaries' hour offset"},
           {"--offset-minute", nullptr, "M", "data files: the boundaries' minute offset"},
           {"--top", nullptr, "TIME", "data files: the rows from this one on"},
           {"--rows", nullptr, "N", "data files: this many rows"},
           {"--approx", nullptr, "MINUTES", "database: values on the nearest row within this many minutes"},
           {"--originals", nullptr, nullptr, "database: the original value beside each corrected one"},
           {"--flags", nullptr, nullptr, "database: a column of each value's flags and source"},
           {"--exclude-flags", nullptr, "CLASS,...", "database statistics: leave out corrected, alarm or flagged values"},
           {"--post-processed", nullptr, "LABEL", "database: the values of this data label"},
           kNow,
           kAliases,
       },
       "kvq list -d ~/data/rivers --from TODAY --to NOW --interval \"1 Hour\" --stats Min,Max,Avg MILLBROOK.STAGE"},
      {"print",
       {
           {"print (-d DIR | --alias A [--user U]) --from TIME --to TIME --interval NAME [--stats KIND,...] [--paper A4|Letter] [--landscape] -o FILE.pdf|- STATION.SENSOR...",
            "      Prints the rows that kvq list gives (the same NAME and KIND) into a\n"
            "      PDF through the list's print template: \"JXPrint4.rpt\" for up to 4\n"
            "      columns of values, \"JXPrint8.rpt\" up to 8, \"JXPrint12.rpt\" up to\n"
            "      12 (more columns: Error 1404). Every page repeats the title, the\n"
            "      folder, the period and the column headings, and ends with its page\n"
            "      number and the printing date. A4 portrait unless --paper and\n"
            "      --landscape say otherwise. Prints the file and its page count.\n"
            "      A sensor named twice is printed once. With --alias the rows are\n"
            "      those of kvq list --alias (the database list's intervals and kinds).\n"},
           {"print --alias A [--user U] --station ID [--sensor NAME] [--paper A4|Letter] [--landscape] -o FILE.pdf|-",
            "      Prints the station sheet (\"JXPrintStation.rpt\") or, with --sensor,\n"
            "      the sensor sheet (\"JXPrintSensor.rpt\") of the database of alias A,\n"
            "      as the station and sensor parameter windows print them. Exit 1 with\n"
            "      the database's message when a query fails, or when the station or\n"
            "      sensor is not there; nothing is written then.\n"},
       },
       {
           kFolder,
           kAlias,
           kUser,
           kFrom,
           kTo,
           {"--interval", nullptr, "NAME", "the list's interval, as for kvq list"},
           {"--stats", nullptr, "KIND,...", "statistics, as for kvq list"},
           {"--station", nullptr, "ID", "prints the station sheet of this station"},
           {"--sensor", nullptr, "NAME", "with --station: the sensor sheet"},
           {"--paper", nullptr, "A4|Letter", "the paper (A4 by default)"},
           {"--landscape", nullptr, nullptr, "the page turned"},
           {"-o", nullptr, "FILE.pdf", "the PDF to write; \"-\" is standard output"},
           kNow,
           kAliases,
       },
       "kvq print --alias DEMO --from 2024-03-01 --to 2024-03-08 --interval \"1 Day\" -o week.pdf KSL010.FLOW"},
      {"export",
       {
           {"export (-d DIR | --alias A [--user U] [--gmt]) --from TIME --to TIME --format xml|log|xls|csv|waterml [--long] -o FILE|- STATION.SENSOR...",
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
            "        csv  for pandas, R and spreadsheets (RFC 4180, UTF-8, CR LF):\n"
            "             the header \"time\" and each series' title, then a row for\n"
            "             every time any series has a point at, empty where one has\n"
            "             none; with --long the header \"time,station,sensor,value\"\n"
            "             and a row a point. Times in ISO 8601 with their offset from\n"
            "             UTC (2009-03-08T03:00:00-05:00; milliseconds where a point\n"
            "             has them).\n"
            "        waterml  OGC WaterML 2.0: a MeasurementTimeseries a sensor\n"
            "             (reference lines left out) in an OM_Observation, with the\n"
            "             station as its feature of interest (a MonitoringPoint\n"
            "             where the database knows its position), the sensor's unit\n"
            "             and interpolation type (\"TotalPrec\" for rain, else\n"
            "             \"Continuous\"), times as in csv, and for each value the\n"
            "             database flags a qualifier a flag class (corrected,\n"
            "             alarm, flagged; an alarm also the quality \"suspect\")\n"
            "             with the flags' words.\n"
            "      Values have \".\" as the decimal sign; a data file's values come in\n"
            "      their shortest form (12.4), others with up to 15 significant digits;\n"
            "      a value that is no number is NaN, INF or -INF, as the import reads.\n"
            "      --gmt: the database stores its times in UTC (kvq import --gmt, the\n"
            "      option \"GMT To Local\"): xml, log and xls have them in local\n"
            "      standard time, csv and waterml in UTC (\"Z\"), the same instants.\n"
            "      FILE is written beside itself and put in its place when complete:\n"
            "      when writing fails, kvq says why (Error 1408 for XML, Error 1409 for\n"
            "      a log), exits 1 and FILE stays as it was. A link is followed and\n"
            "      kept; a FIFO, a device and \"-\" (standard output; the summary then\n"
            "      goes to stderr) are written directly. kvq print and plot write the\n"
            "      same way.\n"
            "      A sensor that no data file holds is named on stderr and left out,\n"
            "      and the exit status is 1; when values cannot be read, nothing is\n"
            "      written. Prints the file, the series and the points written. A\n"
            "      database password comes from the environment variable KVQ_PASSWORD.\n"},
       },
       {
           kFolder,
           kAlias,
           kUser,
           kFrom,
           kTo,
           {"--format", nullptr, "xml|log|xls|csv|waterml", "the file format"},
           {"--long", nullptr, nullptr, "csv: a row a value (time, station, sensor, value)"},
           {"--gmt", nullptr, nullptr, "the database stores UTC: times written as the instants they are"},
           kOutput,
           kNow,
           kAliases,
       },
       "kvq export -d ~/data/rivers --from YESTERDAY --to TODAY --format log -o day.log MILLBROOK.STAGE"},
      {"import",
       {
           {"import --alias A [--user U] --format dat|log [--source C|T|S|R] [--skip-first-line] [--skip-last-update] [--gmt] [--settings FILE] [--aliases FILE] PATH...",
            "      Imports data files (dat) or log files (log) into KV_DATA1 of the\n"
            "      database of alias A, as the program's Import dialog does. A PATH\n"
            "      that is a folder imports every file of the format directly in it\n"
            "      (\".DAT\" or \".LOG\" in any letter case), by name. A log line is\n"
            "        MM/DD/YYYY HH:MM:SS,STATION.SENSOR,value\n"
            "      (the layout of kvq export --format log): empty lines and lines\n"
            "      beginning with \"!\" are skipped; a line with other than three\n"
            "      fields, an impossible date or time (years 1985 to 2053), an empty\n"
            "      station or sensor or a value that is not one finite number is\n"
            "      refused. A value is inserted, or on its key updates SOURCE and\n"
            "      ED_VALUE and keeps ORIG_VALUE (HDB and INSQL sources, as the main\n"
            "      settings file lists them: through KV_INSERT_OR_UPDATE_DATA_ONLY);\n"
            "      each station's LAST_UPDATE moves forward to its newest time unless\n"
            "      --skip-last-update. --source gives log values their source code\n"
            "      (default C; data-file values get a blank); --skip-first-line drops\n"
            "      each log file's first line; --gmt stores the times in UTC (the\n"
            "      option \"GMT To Local\"). Writes go in transactions of 10,000 values\n"
            "      with their last updates: an import that is killed leaves whole\n"
            "      batches, and running it again completes it without twin rows.\n"
            "      Ctrl-C stops after the value in hand and writes what was read.\n"
            "      Every refused line and every value the database refuses has a\n"
            "      line in the import log ($XDG_DATA_HOME/KVQuillon/QuillonImport.log).\n"
            "      Shows its progress on a terminal and prints the values written,\n"
            "      the lines refused, the values failed and the import log's path.\n"
            "      Exit 1 when any line was refused, any value failed or a file could\n"
            "      not be read. The password comes from the environment variable\n"
            "      KVQ_PASSWORD.\n"},
       },
       {
           kAlias,
           kUser,
           {"--format", nullptr, "dat|log", "data files or log files"},
           {"--source", nullptr, "C|T|S|R", "the source code of log values (C by default)"},
           {"--skip-first-line", nullptr, nullptr, "drops each log file's first line"},
           {"--skip-last-update", nullptr, nullptr, "leaves the stations' LAST_UPDATE alone"},
           {"--gmt", nullptr, nullptr, "stores the times in UTC"},
           kSettings,
           kAliases,
       },
       "kvq import --alias NETWORK --format log ~/incoming"},
      {"demo",
       {
           {"demo DIR [--settings FILE] [--aliases FILE] [--now TIME]",
            "      Writes the demo data files into DIR and the demo station database\n"
            "      DIR/demo.sqlite (alias DEMO), and lists both sources in the main\n"
            "      settings file ($XDG_CONFIG_HOME/KVQuillon/KVQuillon.KFG or --settings\n"
            "      FILE), so that the program's data source explorer shows them.\n"},
       },
       {
           kSettings,
           kAliases,
           kNow,
       },
       "kvq demo ~/kvq-demo"},
  };
  // Returns a reference to the one table; callers copy only where they add to it, as CommandHelp
  // does with its options.
  return commands;
}

}  // namespace kvq::cli
