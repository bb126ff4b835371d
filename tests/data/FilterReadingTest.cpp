// The reading of filter text: what it accepts and gives the database, what it
// refuses with which line, token and reason, and how filter files decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/FilterReading.h"

using namespace kvq;

namespace {

// Short names for the three dialects that each table below is read under; the dialect matters
// because quoting differs, as the ODBC backslash case further down shows.
constexpr TSqlDialect kLite = TSqlDialect::SQLite;
constexpr TSqlDialect kPg = TSqlDialect::PostgreSQL;
constexpr TSqlDialect kOdbc = TSqlDialect::Odbc;

// Filters that were accepted before and are harmless: the editor's output,
// the demo's and the manual's examples, hand-written conditions. Each is
// accepted for every database and reaches it as `condition`.
TEST(FilterReading, HarmlessFiltersReachTheDatabaseAsChecked) {
  // Each case pairs raw filter text with the condition expected back: tokens joined by one space,
  // comments and line ends dropped, and a minus split from its number, so "<>-1.5e2" comes back as
  // "<> - 1.5e2".
  const struct {
    std::string text, condition;
  } cases[] = {
      {"KV_SITES.BASIN  =  'Upper' AND \nKV_SITES.REPORTING_INTERVAL  >  1",
       "KV_SITES.BASIN = 'Upper' AND KV_SITES.REPORTING_INTERVAL > 1"},
      {"KV_SITES.BASIN = 'Upper' AND\r\nKV_SITES.REPORTING_INTERVAL > 1\r\n",
       "KV_SITES.BASIN = 'Upper' AND KV_SITES.REPORTING_INTERVAL > 1"},
      {"KV_SITES.CITY  =  'O''Brien'", "KV_SITES.CITY = 'O''Brien'"},
      {"KV_SITES.CITY = 'a;b' OR \"a;)\" = 1", "KV_SITES.CITY = 'a;b' OR \"a;)\" = 1"},
      // comments end at LF, CR LF and a lone CR, and never reach the database
      {"KV_SITES.BASIN = 'Upper' -- the upper basin; no other", "KV_SITES.BASIN = 'Upper'"},
      {"KV_SITES.BASIN = 'Upper' -- one;\r\nOR KV_SITES.BASIN = 'Lower'",
       "KV_SITES.BASIN = 'Upper' OR KV_SITES.BASIN = 'Lower'"},
      {"KV_SITES.BASIN = 'Upper' -- one;\rOR KV_SITES.BASIN = 'Lower'",
       "KV_SITES.BASIN = 'Upper' OR KV_SITES.BASIN = 'Lower'"},
      {"/* note; */ KV_SITES.PRIMARY_CHANNEL>1 /* a; b */", "KV_SITES.PRIMARY_CHANNEL > 1"},
      {"KV_SITES.CITY LIKE 'C:\\%'", "KV_SITES.CITY LIKE 'C:\\%'"},
      {"KV_SITES.STATION_ID = '$1$'", "KV_SITES.STATION_ID = '$1$'"},
      {"KV_SITESENSORS.\"OFFSET\"<>-1.5e2", "KV_SITESENSORS.\"OFFSET\" <> - 1.5e2"},
      {"kv_sites.city = 'Zürich-Süd'", "kv_sites.city = 'Zürich-Süd'"},
      {"Höhe_über_NN IS NULL", "Höhe_über_NN IS NULL"},  // letters of a name, whole characters
      {"NOT (KV_SITES.BASIN = 'Upper') AND KV_SITES.BASIN IS NOT NULL",
       "NOT (KV_SITES.BASIN = 'Upper') AND KV_SITES.BASIN IS NOT NULL"},
      {"UPPER(KV_SITES.CITY) LIKE 'Z%' ESCAPE '!' AND KV_SITES.STATION_ID NOT IN ('A','B')",
       "UPPER(KV_SITES.CITY) LIKE 'Z%' ESCAPE '!' AND KV_SITES.STATION_ID NOT IN ('A', 'B')"},
      {"KV_SITES.REPORTING_INTERVAL BETWEEN 0.25 AND 1 OR CAST(BASIN AS VARCHAR(20)) || 'x' = 'Upperx'",
       "KV_SITES.REPORTING_INTERVAL BETWEEN 0.25 AND 1 OR CAST(BASIN AS VARCHAR(20)) || 'x' = 'Upperx'"},
      {"ROUND(KV_SITES.REPORTING_INTERVAL * 60) % 15 = 0 AND KV_SITES.LAST_UPDATE > CURRENT_DATE",
       "ROUND(KV_SITES.REPORTING_INTERVAL * 60) % 15 = 0 AND KV_SITES.LAST_UPDATE > CURRENT_DATE"},
      {"  \n-- nothing but a comment\n", ""},
      {"", ""},
  };
  // Every case must hold for all three dialects, so no harmless filter depends on which database
  // is configured.
  for (const auto& c : cases)
    for (TSqlDialect dialect : {kLite, kPg, kOdbc}) {
      const TFilterReading r = ReadFilter(c.text, dialect);
      // Refusal is streamed on failure so a wrongly refused case shows its reason next to the
      // text.
      EXPECT_TRUE(r.Accepted) << c.text << " -> " << r.Refusal;
      EXPECT_EQ(r.Condition, c.condition) << c.text;
      // Reading the returned condition again must give it back unchanged, so the text the database
      // receives is itself a filter that ReadFilter accepts as it stands.
      EXPECT_EQ(ReadFilter(r.Condition, dialect).Condition, r.Condition) << c.text;
    }
  // a backslash is a plain character in SQLite and PostgreSQL text
  for (TSqlDialect dialect : {kLite, kPg})
    EXPECT_TRUE(ReadFilter("KV_SITES.SETUP_FILE_NAME = 'C:\\setups\\'", dialect).Accepted);
}

// Each refusal names the line and the token that broke the rule.
TEST(FilterReading, RefusalsNameTheLineAndTheToken) {
  // Expected 1-based line, the exact token reported, and a fragment that the refusal text must
  // contain.
  const struct {
    std::string text;
    int line;
    std::string token, reason;
  } cases[] = {
      // a second statement, behind comments ended by CR, CR LF and LF
      {"1=1) --x\r; COMMIT; DELETE FROM KV_DATA1 WHERE (1=1\n", 2, ";", "another statement"},
      {"1=1 --x\r\n; DELETE FROM KV_DATA1", 2, ";", "another statement"},
      {"1=1 -- x\n; DELETE FROM KV_DATA1", 2, ";", "another statement"},
      {";DELETE FROM KV_DATA1", 1, ";", "another statement"},
      {"1=1 -- '\n; DELETE FROM KV_DATA1 --'", 2, ";", "another statement"},
      // comments: nested (read differently) and unterminated
      {"1=1 /* /* */ ' */ ; DELETE FROM KV_DATA1 --'", 1, "/*", "comment inside a comment"},
      {"1=1\n/* open", 2, "/*", "not closed"},
      // quotes left open; PostgreSQL's own quotings
      {"KV_SITES.CITY = 'open\nstill", 1, "'open\nstill", "(') is not closed"},
      {"\"open = 1", 1, "\"open = 1", "(\") is not closed"},
      {"KV_SITES.CITY = $$'$$; DELETE FROM KV_DATA1; --'", 1, "$$", "dollar-quoted"},
      {"KV_SITES.CITY = $q$'$q$; DELETE FROM KV_DATA1; --'", 1, "$q$", "dollar-quoted"},
      {"KV_SITES.CITY = E'\\''; DELETE FROM KV_DATA1; --'", 1, "E'", "prefix"},
      {"KV_SITES.CITY = e'x'", 1, "e'", "prefix"},
      {"`'`; DELETE FROM KV_DATA1; --'", 1, "`", "quote a name with \""},
      {"[']; DELETE FROM KV_DATA1; --'", 1, "[", "quote a name with \""},
      // parentheses either way
      {"1=0) OR (1=1", 1, ")", "closes none"},
      {"1=0) UNION SELECT STATION_ID, SENSORNAME FROM KV_DATA1 WHERE (1=1", 1, ")", "closes none"},
      {"(KV_SITES.BASIN = 'Upper'\nAND (1 = 1)", 1, "(", "not closed"},
      // what a filter may not hold
      {"KV_SITES.BASIN = 'x' UNION SELECT 1", 1, "UNION", "UNION is not accepted"},
      {"KV_SITES.STATION_ID IN (SELECT STATION_ID FROM KV_DATA1)", 1, "SELECT", "SELECT is not accepted"},
      {"(SELECT count(*) FROM dblink_exec('host=x', 'DELETE FROM kv_data1')) >= 0", 1, "SELECT", "not accepted"},
      {"dblink_exec('host=x dbname=kvq', 'DELETE FROM kv_data1') = 'OK'", 1, "dblink_exec", "function dblink_exec"},
      {"KV_SITES.CITY = 'x' OR\n  pg_read_file('/etc/passwd') LIKE '%'", 2, "pg_read_file", "not on the list"},
      {"lo_import('/etc/passwd') > 0", 1, "lo_import", "not on the list"},
      {"load_extension('x') IS NULL", 1, "load_extension", "not on the list"},
      {"KV_DATA1.ED_VALUE > 0", 1, "KV_DATA1", "KV_SITES and KV_SITESENSORS only"},
      {"pg_catalog.upper(KV_SITES.CITY) = 'X'", 1, "pg_catalog", "KV_SITES and KV_SITESENSORS only"},
      {"KV_SITES.CITY.x = 1", 1, ".", "TABLE.COLUMN"},
      {"main.KV_SITES.CITY = 'x'", 1, "main", "KV_SITES and KV_SITESENSORS only"},
      {"EXISTS (SELECT 1)", 1, "EXISTS", "EXISTS is not accepted"},
      {"current_user = 'postgres'", 1, "current_user", "CURRENT_USER is not accepted"},
      {"KV_SITES.BASIN::text = 'x'", 1, "::", "CAST(value AS type)"},
      {"KV_SITES.BASIN = :NAME", 1, ":NAME", "parameters"},
      {"KV_SITES.BASIN = ?", 1, "?", "parameters"},
      {"KV_SITES.PRIMARY_CHANNEL = $1", 1, "$1", "parameters"},
      {"KV_SITES.PRIMARY_CHANNEL # 1 = 0", 1, "#", "operator is not accepted"},
      {"KV_SITES.PRIMARY_CHANNEL!=-1", 1, "!=-", "two operators; write a space between them (\"!= -\")"},
      {"KV_SITES.LAST_UPDATE > DATE '2024-01-01'", 1, "DATE", "CAST('2024-01-01' AS DATE)"},
      {"KV_SITES.CITY ILIKE 'a%'", 1, "ILIKE", "LOWER(column) LIKE"},
      // what word processors put into text: typographic quotes, special spaces
      {"KV_SITES.BASIN = \u2018Upper\u2019", 1, "\u2018", "straight single quotes"},
      {"KV_SITES.BASIN\u00a0= 'Upper'", 1, "\u00a0", "special space"},
      {"KV_SITES.BASIN = 'Upper'\ufeff", 1, "\ufeff", "special space"},
      {"KV_SITES.PRIMARY_CHANNEL \u2264 2", 1, "\u2264", "<="},
      {"KV_SITES.PRIMARY_CHANNEL = 0x1F", 1, "0x1F", "not a number"},
      {"CAST(KV_SITES.BASIN AS regclass) IS NULL", 1, "regclass", "CAST converts to"},
      {"KV_SITES.BASIN = 'Upper' KV_SITES.CITY = 'x'", 1, "KV_SITES", "ends before this"},
      {"KV_SITES.BASIN =", 1, "", "not complete"},
      {"KV_SITES.BASIN = 'a' AND\nAND 1 = 1", 2, "AND", "expected before AND"},
      // bytes that are no text
      {std::string("KV_SITES.BASIN = 'a'\0; DELETE FROM KV_DATA1", 43), 1, std::string("\0", 1), "NUL"},
      {"KV_SITES.CITY = 'Z\xfcrich'", 1, "\xfc", "not UTF-8"},
      {"KV_SITES.CITY\x01 = 1", 1, "\x01", "control character"},
      {std::string(200, '(') + "1" + std::string(200, ')'), 1, "(", "nested more than 100"},
  };
  // Refusals are checked under every dialect; all of these cases are refused the same way whatever
  // the database.
  for (const auto& c : cases)
    for (TSqlDialect dialect : {kLite, kPg, kOdbc}) {
      const TFilterReading r = ReadFilter(c.text, dialect);
      EXPECT_FALSE(r.Accepted) << c.text;
      // A refused filter leaves Condition empty, so a caller that ignores Accepted still sends no
      // text.
      EXPECT_TRUE(r.Condition.empty()) << c.text;
      EXPECT_EQ(r.Line, c.line) << c.text << " -> " << r.Refusal;
      EXPECT_EQ(r.Token, c.token) << c.text << " -> " << r.Refusal;
      EXPECT_NE(r.Refusal.find(c.reason), std::string::npos) << c.text << " -> " << r.Refusal;
      // rfind at position 0 checks a prefix: every refusal must begin "Line N, " with the same N
      // as Line.
      EXPECT_EQ(r.Refusal.rfind("Line " + std::to_string(c.line) + ", ", 0), 0u) << r.Refusal;
    }
  // An ODBC driver may read a backslash before a quote as an escape: the
  // end of the text would be in doubt.
  const TFilterReading odbc =
      ReadFilter("KV_SITES.CITY IN ('\\', ') ; DELETE FROM KV_DATA1; -- ')", kOdbc);
  // Only the ODBC dialect is tested here; for it the backslash-quote pair makes the string's end
  // ambiguous.
  EXPECT_FALSE(odbc.Accepted);
  // The reported token is the two characters backslash and quote.
  EXPECT_EQ(odbc.Token, "\\'");
  EXPECT_NE(odbc.Refusal.find("ODBC"), std::string::npos) << odbc.Refusal;
  // With the tables' columns known, a name after TABLE. must be one of its
  // columns: PostgreSQL reads KV_SITES.row_to_json as row_to_json(KV_SITES).
  const TFilterColumns columns{{"STATION_ID", "BASIN", "CITY"}, {"STE_STATION_ID", "SENSORNAME", "OFFSET"}};
  // An empty refusal means the text must be accepted; otherwise the whole refusal text is compared
  // exactly.
  const struct {
    std::string text;
    std::string refusal;  // empty: accepted
  } named[] = {
      {"KV_SITES.BASIN = 'x' AND kv_sitesensors.\"offset\" > 1 AND KV_SITESENSORS.OFFSET < 2 AND city = 'y'", ""},
      {"KV_SITES.row_to_json IS NOT NULL", "Line 1, \"row_to_json\": KV_SITES has no column of this name."},
      {"KV_SITES.SENSORNAME = 'x'", "Line 1, \"SENSORNAME\": KV_SITES has no column of this name."},
      {"KV_SITES = 'x'", "Line 1, \"KV_SITES\": neither KV_SITES nor KV_SITESENSORS has a column of this name."},
      {"current_database IS NULL", "Line 1, \"current_database\": neither KV_SITES nor KV_SITESENSORS has a column "
                                   "of this name."},
  };
  // Columns are passed only here. The accepted case shows that names match regardless of case and
  // quoting, and that an unqualified name such as city is looked up in both tables.
  for (const auto& c : named) {
    const TFilterReading r = ReadFilter(c.text, kPg, &columns);
    EXPECT_EQ(r.Accepted, c.refusal.empty()) << c.text;
    EXPECT_EQ(r.Refusal, c.refusal) << c.text;
  }
  // sizes a server would plan for minutes
  std::string ors = "KV_SITES.BASIN = 'B0'";
  // The loop adds 10,000 ORs after the first condition, giving 10,001 conditions: one more than
  // the limit.
  for (int i = 1; i <= 10000; ++i) ors += " OR KV_SITES.BASIN = 'B" + std::to_string(i) + "'";
  EXPECT_NE(ReadFilter(ors, kPg).Refusal.find("at most 10,000 conditions"), std::string::npos);
  // The list holds 'S0' through 'S100000', that is 100,001 values, so it is one over the limit.
  std::string list = "KV_SITES.STATION_ID IN ('S0'";
  for (int i = 1; i <= 100000; ++i) list += ", 'S" + std::to_string(i) + "'";
  EXPECT_NE(ReadFilter(list + ")", kPg).Refusal.find("at most 100,000 values"), std::string::npos);
  // Erasing from the last comma drops 'S100000', leaving exactly 100,000 values; acceptance shows
  // the limit itself is allowed.
  list.erase(list.rfind(','));
  EXPECT_TRUE(ReadFilter(list + ")", kPg).Accepted);
  const TFilterReading huge = ReadFilter(std::string(kFilterMaxBytes + 1, ' '), kPg);
  EXPECT_EQ(huge.Refusal, "The filter is longer than 4 MiB; a filter is a few lines of conditions.");
  EXPECT_EQ(huge.Line, 1);

  // the token shown is cut and its line ends written out
  const TFilterReading long_ = ReadFilter("KV_SITES.CITY = '" + std::string(100, 'x'), kPg);
  EXPECT_EQ(long_.Token.size(), 40u);
  EXPECT_NE(long_.Refusal.find("xxx...\":"), std::string::npos) << long_.Refusal;
}

// Filter files may come as UTF-8 or Windows-1252; the bytes are decoded into UTF-8 text before
// ReadFilter sees them.
TEST(FilterReading, FileBytesDecodeAsUtf8OrWindows1252) {
  // ok says whether decoding succeeds; text is the decoded UTF-8 on success, or the expected start
  // of the error on failure.
  const struct {
    std::string bytes;
    bool ok;
    // Valid UTF-8 passes unchanged and a leading BOM is dropped. A byte that is not UTF-8 is read
    // as Windows-1252. The byte 0x81 is refused, as is a NUL, and UTF-16 is recognised by its BOM
    // or by zero bytes between characters.
    std::string text;  // or a part of the error
  } cases[] = {
      {"KV_SITES.CITY = 'Z\xc3\xbcrich'", true, "KV_SITES.CITY = 'Z\xc3\xbcrich'"},
      {"\xEF\xBB\xBFKV_SITES.CITY = 'A'", true, "KV_SITES.CITY = 'A'"},
      {"KV_SITES.CITY = 'Z\xfcrich'", true, "KV_SITES.CITY = 'Z\xc3\xbcrich'"},
      {"KV_SITES.CITY = '\x80 \x93x\x94'", true, "KV_SITES.CITY = '\xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d'"},
      {"a = 1\nb = '\x81'", false, "Line 2: the byte 0x81 is neither UTF-8 nor Windows-1252 text."},
      {std::string("a = 1\r\nb\0", 9), false, "Line 2: the filter file holds a NUL byte"},
      {std::string("\xff\xfe" "a\0 \0=\0", 8), false, "Line 1: the file is saved as UTF-16"},
      {std::string("a\0 \0=\0 \0", 8), false, "Line 1: the file is saved as UTF-16"},
  };
  for (const auto& c : cases) {
    std::string text, error;
    // The error pointer may be null, as the call at the end of this test shows.
    EXPECT_EQ(DecodeFilterBytes(c.bytes, text, &error), c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(text, c.text);
    } else {
      // Only the start of the error is compared, so the rest of the message may add advice.
      EXPECT_EQ(error.rfind(c.text, 0), 0u) << error;
    }
  }
  // the Latin-1 name read as the database holds it
  std::string text;
  // ReadFilter refuses a raw 0xfc byte as "not UTF-8". Decoding first turns it into the UTF-8 ü
  // that the condition then carries to the database.
  ASSERT_TRUE(DecodeFilterBytes("KV_SITES.CITY = 'Z\xfcrich'", text, nullptr));
  EXPECT_EQ(ReadFilter(text, kPg).Condition, "KV_SITES.CITY = 'Z\xc3\xbcrich'");
}

// Every function on the list is accepted called with arguments; the list
// names each once, in upper case.
TEST(FilterReading, EveryListedFunctionIsAccepted) {
  // Names already met, so a function listed twice fails here.
  std::vector<std::string> seen;
  for (const TFilterFunction& f : FilterFunctions()) {
    const std::string name = f.Name;
    EXPECT_EQ(std::find(seen.begin(), seen.end(), name), seen.end()) << name;
    seen.push_back(name);
    // Each function is accepted with one column argument and also with three arguments of mixed
    // kinds.
    for (const std::string& text : {name + "(KV_SITES.CITY) IS NULL", name + "(KV_SITES.CITY, 'a', 1) IS NULL"})
      EXPECT_TRUE(ReadFilter(text, kPg).Accepted) << text;
  }
  // Every type FilterCastTypes returns must be accepted as a CAST target.
  for (const char* type : FilterCastTypes())
    EXPECT_TRUE(ReadFilter(std::string("CAST(KV_SITES.CITY AS ") + type + ") IS NULL", kLite).Accepted) << type;

  // The manual's table of functions names exactly these, with their databases.
  std::ifstream in(std::string(KVQ_DOCS_DIR) + "/tree.html");
  const std::string manual{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t table = manual.find("<tr><th>Kind</th><th>Functions</th></tr>");
  ASSERT_NE(table, std::string::npos);
  // Only the text from the header row to the end of that table is searched, so other tables on the
  // page do not count.
  const std::string rows = manual.substr(table, manual.find("</table>", table) - table);
  std::string listed;
  for (const TFilterFunction& f : FilterFunctions()) {
    const std::string databases = f.Databases;
    // Each entry is the name in <code>. The databases are added in parentheses unless the function
    // works on both SQLite and PostgreSQL.
    listed += std::string(listed.empty() ? "" : ", ") + "<code>" + f.Name + "</code>" +
              (databases == "SQLite and PostgreSQL" ? "" : " (" + databases + ")");
  }
  std::string shown;
  // Each "</td><td>" starts a row's second cell; its text runs to "</td></tr>", and 9 is the
  // length of "</td><td>".
  for (std::size_t at = rows.find("</td><td>"); at != std::string::npos; at = rows.find("</td><td>", at + 1))
    shown += std::string(shown.empty() ? "" : ", ") + rows.substr(at + 9, rows.find("</td></tr>", at) - at - 9);
  // The comparison is exact, so the manual must name every function once, in the order
  // FilterFunctions gives, with the same databases.
  EXPECT_EQ(shown, listed);
}

}  // namespace
