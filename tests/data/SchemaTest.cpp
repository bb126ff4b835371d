/*
 * Tests the schema module: splitting SQL scripts into statements, the built-in table scripts, the
 * program's own statements run against the created tables, and the partitioned PostgreSQL layout
 * with its month spans. The database cases use the DbFixture parameter, so each runs once on
 * SQLite and once on PostgreSQL, and cases meant for one backend skip on the other. RunSql
 * prepares a statement, binds values by name and counts the rows it returns. The partitioned cases
 * drop and recreate the public schema themselves, because the fixture may already have built
 * either layout there.
 */
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <string>
#include <utility>
#include <vector>

#include "DbFixture.h"
#include "data/Schema.h"
#include "data/SqlDateTime.h"

namespace kvq {
namespace {

// The script puts a semicolon in a comment, in a single-quoted string, in a doubled-quote string
// and in a double-quoted identifier. It also has untagged and tagged dollar quoting, a lone ";", a
// comment-only statement and a last statement with no closing semicolon.
TEST(SqlScript, SplitsOutsideQuotesAndComments) {
  const std::string script =
      "-- heading; with a semicolon\n"
      "CREATE TABLE A (X TEXT DEFAULT 'a;b', \"Y;\" INTEGER);\n"
      "\n"
      "-- only a comment;\n"
      ";\n"
      "CREATE FUNCTION F() RETURNS void LANGUAGE sql AS $$ DELETE FROM A; DELETE FROM B; $$;\n"
      "CREATE FUNCTION G() RETURNS void AS $body$ SELECT ';'; $body$ LANGUAGE sql;\n"
      "INSERT INTO A VALUES ('it''s; fine', 1)";
  // Only four statements come back. The comment-only and empty ones are dropped, the leading
  // comment line is not part of the first statement, and each trailing ';' is removed.
  const std::vector<std::string> expected = {
      "CREATE TABLE A (X TEXT DEFAULT 'a;b', \"Y;\" INTEGER)",
      "CREATE FUNCTION F() RETURNS void LANGUAGE sql AS $$ DELETE FROM A; DELETE FROM B; $$",
      "CREATE FUNCTION G() RETURNS void AS $body$ SELECT ';'; $body$ LANGUAGE sql",
      "INSERT INTO A VALUES ('it''s; fine', 1)",
  };
  EXPECT_EQ(SplitSqlScript(script), expected);
}

// A table counts as present only when a statement begins with the IF NOT EXISTS form. That form is
// what lets CreatingTwiceChangesNothing run the schema over existing tables.
TEST(SqlScript, BuiltInScriptsHoldEveryTable) {
  const char* tables[] = {"KV_SITES", "KV_SITESENSORS", "KV_SITESENSORSDECODE", "KV_RECORDIDS",
                          "KV_DATA1", "KV_PPDATA1",     "KV_PPLIST"};
  for (TSqlDialect d : {TSqlDialect::SQLite, TSqlDialect::PostgreSQL}) {
    const std::vector<std::string> statements = SplitSqlScript(SchemaScript(d));
    for (const char* table : tables) {
      bool found = false;
      // rfind with a start position of 0 can match only at the start of the string, so it serves
      // as a starts-with test. found stays true once it is set.
      for (const std::string& s : statements)
        found = found || s.rfind(std::string("CREATE TABLE IF NOT EXISTS ") + table + " (", 0) == 0;
      EXPECT_TRUE(found) << table;
    }
  }
  // The Odbc dialect has no built-in script, so its text is empty.
  EXPECT_TRUE(SchemaScript(TSqlDialect::Odbc).empty());
}

}  // namespace
}  // namespace kvq

// ---- the tables as the program's statements use them --------------------------------

namespace kvq::test {
namespace {

using SchemaDbTest = DbFixture;

// Runs `sql` with named values; the number of rows it returns (or -1 when it
// fails, with the failure recorded).
int RunSql(const QSqlDatabase& db, const std::string& sql, const std::vector<std::pair<const char*, QVariant>>& values = {}) {
  // Forward-only is enough here, because the rows are only stepped through once to be counted.
  QSqlQuery q(db);
  q.setForwardOnly(true);
  // ADD_FAILURE records the statement text and the driver error but lets the test go on. The -1
  // return tells a failed run apart from a run that returned zero rows.
  if (!q.prepare(QString::fromStdString(sql))) {
    ADD_FAILURE() << sql << "\n" << q.lastError().text().toStdString();
    return -1;
  }
  // The names are given with their leading colon, exactly as the placeholders appear in the SQL
  // text.
  for (const auto& [name, value] : values) q.bindValue(QString::fromLatin1(name), value);
  if (!q.exec()) {
    ADD_FAILURE() << sql << "\n" << q.lastError().text().toStdString();
    return -1;
  }
  // A statement that returns no rows, such as an UPDATE, gives 0.
  int rows = 0;
  while (q.next()) ++rows;
  return rows;
}

// The row added before the second CreateSchema is still the only one afterwards. Running the
// schema over existing tables neither drops nor duplicates their data.
TEST_P(SchemaDbTest, CreatingTwiceChangesNothing) {
  AddData("ST1", "STAGE", At(2024, 3, 1, 0, 0), 1.0);
  std::string error;
  ASSERT_TRUE(CreateSchema(Db(), &error)) << error;
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_DATA1"), std::vector<std::string>{"1"});
}

// The insert repeats the station, sensor and time of the row already added, so the table's key
// must refuse it.
TEST_P(SchemaDbTest, KeysRefuseDuplicates) {
  AddData("ST1", "STAGE", At(2024, 3, 1, 0, 0), 1.0);
  QSqlQuery q(Db());
  q.prepare(QStringLiteral("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG) VALUES (?, ?, ?)"));
  q.bindValue(0, QStringLiteral("ST1"));
  q.bindValue(1, QStringLiteral("STAGE"));
  // DateTimeParam gives the time in the form this backend stores, so the second time compares
  // equal to the first.
  q.bindValue(2, DateTimeParam(Db(), At(2024, 3, 1, 0, 0)));
  EXPECT_FALSE(q.exec());
}

// The seeded rows give each of the program's queries below a known row count to check against.
TEST_P(SchemaDbTest, StatementsOfTheProgramRun) {
  const QSqlDatabase db = Db();
  const QVariant t1 = DateTimeParam(db, At(2024, 3, 1, 6, 0));
  const QVariant t2 = DateTimeParam(db, At(2024, 3, 2, 6, 0));
  Exec("INSERT INTO KV_SITES (STATION_ID, ENABLED, REPORTING_INTERVAL, REPORTING_TIME, BASIN, LAST_UPDATE) "
       "VALUES ('ST1', 'Y', 1.0, ?, 'Kessel', ?)",
       {DateTimeParam(db, At(2000, 1, 1, 0, 15)), t1});
  // ST2 is disabled, so queries that filter on ENABLED = 'Y' leave it out.
  Exec("INSERT INTO KV_SITES (STATION_ID, ENABLED) VALUES ('ST2', 'N')");
  AddSensor("ST1", "STAGE", 1.0, 2.0);
  AddSensor("ST2", "RAIN", std::nullopt, std::nullopt);
  Exec("INSERT INTO KV_PPLIST (STATION_ID, SENSORNAME, DATA_LABEL) VALUES ('ST1', 'STAGE', 'DAILY_MEAN')");
  Exec("INSERT INTO KV_RECORDIDS (STE_STATION_ID, RECORD_ID, SENSORS) VALUES ('ST1', 'A', 'STAGE,BATT')");
  // Three decode rows with SEQNUM 0, 1 and 2, so the query for SEQNUM 2 matches exactly one.
  for (int seq = 0; seq < 3; ++seq)
    Exec("INSERT INTO KV_SITESENSORSDECODE (TOPIC, STATION, SENSOR, SEQNUM, DELTA_TIME) VALUES ('GOESTimed', 'ST1', "
         "'STAGE', ?, -900)",
         {seq});

  const std::string tree =
      "SELECT DISTINCT KV_SITES.STATION_ID, KV_SITESENSORS.SENSORNAME, KV_SITES.REPORTING_TIME, "
      "KV_SITES.REPORTING_INTERVAL, KV_SITES.BASIN, KV_SITES.AGENCY, KV_SITES.DISTRICT, KV_SITES.CITY, "
      "KV_SITES.COUNTRY, KV_SITES.STATE, KV_SITES.COUNTY, KV_SITES.PRIMARY_CHANNEL, KV_SITES.RANDOM_CHANNEL, "
      "KV_SITES.LAST_UPDATE, KV_SITESENSORS.RIGHT_DIGIT FROM KV_SITES, KV_SITESENSORS WHERE (KV_SITES.STATION_ID = "
      "KV_SITESENSORS.STE_STATION_ID)";
  // With both ENABLED filters only ST1/STAGE remains. Without them the query returns both
  // station-sensor pairs.
  EXPECT_EQ(RunSql(db, tree + "  AND (KV_SITES.ENABLED = 'Y') AND (KV_SITESENSORS.ENABLED = 'Y')"), 1);
  EXPECT_EQ(RunSql(db, tree), 2);
  // Joining KV_PPLIST keeps only pairs that have a post-processing entry, and only ST1/STAGE has
  // one.
  EXPECT_EQ(RunSql(db,
                "SELECT DISTINCT KV_SITES.STATION_ID, KV_SITESENSORS.SENSORNAME, KV_SITES.REPORTING_TIME, "
                "KV_SITES.REPORTING_INTERVAL, KV_SITES.BASIN, KV_SITES.AGENCY, KV_SITES.DISTRICT, KV_SITES.CITY, "
                "KV_SITES.COUNTRY, KV_SITES.STATE, KV_SITES.COUNTY, KV_SITES.PRIMARY_CHANNEL, "
                "KV_SITES.RANDOM_CHANNEL, DATA_LABEL, KV_SITES.LAST_UPDATE, KV_SITESENSORS.RIGHT_DIGIT FROM "
                "KV_SITES, KV_SITESENSORS, KV_PPLIST WHERE (KV_SITES.STATION_ID = KV_SITESENSORS.STE_STATION_ID) AND "
                "(KV_SITES.STATION_ID = KV_PPLIST.STATION_ID) AND (KV_SITESENSORS.SENSORNAME = KV_PPLIST.SENSORNAME)"),
            1);
  EXPECT_EQ(RunSql(db, "SELECT LAST_UPDATE FROM KV_SITES WHERE (KV_SITES.STATION_ID = :StationID) ",
                {{":StationID", QStringLiteral("ST1")}}),
            1);
  EXPECT_EQ(RunSql(db, "Select * from KV_SITES where STATION_ID = :StationID", {{":StationID", QStringLiteral("ST1")}}), 1);
  EXPECT_EQ(RunSql(db, "Select * from KV_RECORDIDS where STE_STATION_ID = :StationID",
                {{":StationID", QStringLiteral("ST1")}}),
            1);
  EXPECT_EQ(RunSql(db, "SELECT * FROM KV_SITESENSORS WHERE STE_STATION_ID = :StationID AND SENSORNAME = :SensorID",
                {{":StationID", QStringLiteral("ST1")}, {":SensorID", QStringLiteral("STAGE")}}),
            1);
  EXPECT_EQ(RunSql(db,
                "SELECT * FROM KV_SITESENSORSDECODE WHERE STATION = :StationID AND SENSOR = :SensorID AND TOPIC = "
                ":Topic AND SEQNUM = :SeqNum ",
                {{":StationID", QStringLiteral("ST1")},
                 {":SensorID", QStringLiteral("STAGE")},
                 {":Topic", QStringLiteral("GOESTimed")},
                 {":SeqNum", 2}}),
            1);

  // The import's forward-only last update: an earlier time changes nothing.
  const std::string lastUpdate =
      "UPDATE KV_SITES SET LAST_UPDATE = :Timetag WHERE STATION_ID = :Station AND (LAST_UPDATE < :Timetag OR "
      "LAST_UPDATE IS NULL)";
  // 1 February is earlier than ST1's stored 1 March, so ST1 keeps its value. ST2's LAST_UPDATE is
  // NULL, so the IS NULL branch sets it to t2.
  RunSql(db, lastUpdate, {{":Timetag", DateTimeParam(db, At(2024, 2, 1, 0, 0))}, {":Station", QStringLiteral("ST1")}});
  RunSql(db, lastUpdate, {{":Timetag", t2}, {":Station", QStringLiteral("ST2")}});
  // Rows joins the columns with '|' and prints times with milliseconds.
  EXPECT_EQ(Rows("SELECT STATION_ID, LAST_UPDATE FROM KV_SITES ORDER BY STATION_ID"),
            (std::vector<std::string>{"ST1|2024-03-01 06:00:00.000", "ST2|2024-03-02 06:00:00.000"}));
}

// Calling KV_INSERT_OR_UPDATE_DATA_ONLY twice for the same key updates the row instead of adding
// another. KV_UPDATE_LAST_UPDATE only moves the time forward.
TEST_P(SchemaDbTest, ImportFunctionsInsertOrUpdateAndMoveForward) {
  if (!IsPostgres()) GTEST_SKIP() << "stored functions exist on PostgreSQL";
  const QSqlDatabase db = Db();
  // The station needs a KV_SITES row so that KV_UPDATE_LAST_UPDATE has a LAST_UPDATE to set.
  Exec("INSERT INTO KV_SITES (STATION_ID) VALUES ('ST1')");
  const std::string insert =
      "SELECT KV_INSERT_OR_UPDATE_DATA_ONLY(:IN_STATION_ID, :IN_SENSORNAME, :IN_TIME_TAG, :IN_SOURCE, "
      ":IN_ORIG_VALUE, :IN_ED_VALUE)";
  // Every call uses the same station, sensor and time, so the second call hits the row the first
  // call made.
  auto value = [&](double orig, double ed) {
    RunSql(db, insert,
        {{":IN_STATION_ID", QStringLiteral("ST1")},
         {":IN_SENSORNAME", QStringLiteral("STAGE")},
         {":IN_TIME_TAG", DateTimeParam(db, At(2024, 3, 1, 6, 0))},
         {":IN_SOURCE", QStringLiteral("?")},
         {":IN_ORIG_VALUE", orig},
         {":IN_ED_VALUE", ed}});
  };
  value(1.0, 1.0);
  value(2.0, 2.5);  // the second import of the same time keeps ORIG_VALUE
  // "?|1|2.5": ED_VALUE takes the second value, ORIG_VALUE keeps the first, and there is still one
  // row.
  EXPECT_EQ(Rows("SELECT SOURCE, ORIG_VALUE, ED_VALUE FROM KV_DATA1"), std::vector<std::string>{"?|1|2.5"});
  const std::string last = "SELECT KV_UPDATE_LAST_UPDATE(:IN_LAST_UPDATE, :IN_STATION_ID)";
  // The second time is earlier than the first, so LAST_UPDATE stays at 1 March.
  for (DateTimeValue t : {At(2024, 3, 1, 6, 0), At(2024, 2, 1, 0, 0)})
    RunSql(db, last, {{":IN_LAST_UPDATE", DateTimeParam(db, t)}, {":IN_STATION_ID", QStringLiteral("ST1")}});
  EXPECT_EQ(Rows("SELECT LAST_UPDATE FROM KV_SITES"), std::vector<std::string>{"2024-03-01 06:00:00.000"});
}

// BackendName turns each parameter into the instance name, so every case shows up once per
// backend.
INSTANTIATE_TEST_SUITE_P(Backends, SchemaDbTest, ::testing::Values("SQLite", "PostgreSQL"), BackendName);

}  // namespace
}  // namespace kvq::test

// ---- the partitioned layout (PostgreSQL) ---------------------------------------------

namespace kvq {
namespace {

// 1985-01..2053-12 spans 69 years × 12 = 828 months. The parser needs a four-digit year, a
// two-digit month from 01 to 12, the ".." separator and an end no earlier than the start.
// 1899-12..1900-01 is only two months long and is still refused.
TEST(MonthSpan, ParsesYearMonthSpans) {
  struct Case {
    const char* text;
    bool ok;
    int months;
  } cases[] = {
      {"2024-01..2024-12", true, 12},  {"1985-01..2053-12", true, 828}, {"2024-05..2024-05", true, 1},
      {"2024-05..2024-04", false, 0},  {"2024-13..2025-01", false, 0},  {"2024-00..2025-01", false, 0},
      {"24-01..2024-02", false, 0},    {"2024-01-2024-02", false, 0},   {"2024-01..", false, 0},
      {"1899-12..1900-01", false, 0},  {"1900-01..2000-12", false, 0},  // 1212 months: above the cap
      {"2024-1..2024-02", false, 0},   {"", false, 0},
  };
  for (const Case& c : cases) {
    TMonthSpan span;
    EXPECT_EQ(ParseMonthSpan(c.text, span), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(span.Months(), c.months) << c.text;
    }
  }
  // For 2025 the default runs from January 2015 to December 2026: 12 whole years, 144 months.
  const TMonthSpan d = DefaultMonthSpan(2025);
  EXPECT_EQ(d.FirstYear, 2015);
  EXPECT_EQ(d.LastYear, 2026);
  EXPECT_EQ(d.Months(), 144);
}

}  // namespace
}  // namespace kvq

namespace kvq::test {
namespace {

using PartitionedLayoutTest = DbFixture;

// On SQLite the partitioned layout is refused with an error naming PostgreSQL, and the layout
// check stays false.
TEST_P(PartitionedLayoutTest, RefusedOnSqlite) {
  if (IsPostgres()) GTEST_SKIP() << "SQLite case";
  std::string error;
  EXPECT_FALSE(CreatePartitionedSchema(Db(), TMonthSpan{2024, 1, 2024, 2}, &error));
  EXPECT_NE(error.find("needs a PostgreSQL"), std::string::npos) << error;
  EXPECT_FALSE(IsPartitionedLayout(Db()));
}

// The plain layout is built in its own schema so its catalog entries can be compared with the
// partitioned tables in public.
TEST_P(PartitionedLayoutTest, SameColumnsAndKeysRowsInTheirMonthsAndMonthsAddedLater) {
  if (!IsPostgres()) GTEST_SKIP() << "PostgreSQL only";
  // A fresh public schema: the fixture may have made either layout.
  Exec("DROP SCHEMA IF EXISTS public CASCADE");
  Exec("CREATE SCHEMA public");
  // The plain layout in a schema of its own, to compare with.
  Exec("DROP SCHEMA IF EXISTS plain CASCADE");
  Exec("CREATE SCHEMA plain");
  // CreateSchema uses unqualified names, so the search_path decides which schema its tables land
  // in. It is switched back to public before the partitioned layout is created.
  Exec("SET search_path TO plain");
  std::string error;
  ASSERT_TRUE(CreateSchema(Db(), &error)) << error;
  Exec("SET search_path TO public");
  ASSERT_TRUE(CreatePartitionedSchema(Db(), TMonthSpan{2024, 1, 2024, 3}, &error)) << error;
  EXPECT_TRUE(IsPartitionedLayout(Db()));

  // PostgreSQL folds unquoted names to lower case, so the catalogs hold kv_data1, not KV_DATA1.
  for (const char* table : {"kv_data1", "kv_ppdata1"}) {
    const std::string columns =
        "SELECT column_name, data_type, is_nullable, COALESCE(column_default, '-') FROM information_schema.columns "
        "WHERE table_schema = ? AND table_name = ? ORDER BY ordinal_position";
    const std::vector<std::string> plain = Rows(columns, {QStringLiteral("plain"), QString::fromLatin1(table)});
    // Checking that the plain list is non-empty stops the comparison below from passing on two
    // empty lists.
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(Rows(columns, {QStringLiteral("public"), QString::fromLatin1(table)}), plain) << table;
    const std::string key =
        "SELECT k.column_name FROM information_schema.table_constraints c JOIN information_schema.key_column_usage k "
        "ON k.constraint_name = c.constraint_name AND k.table_schema = c.table_schema WHERE c.constraint_type = "
        "'PRIMARY KEY' AND c.table_schema = ? AND c.table_name = ? ORDER BY k.ordinal_position";
    EXPECT_EQ(Rows(key, {QStringLiteral("public"), QString::fromLatin1(table)}),
              Rows(key, {QStringLiteral("plain"), QString::fromLatin1(table)}))
        << table;
  }
  // partstrat 'r' means range partitioning, and partattrs[0] is the first key column. Both tables
  // are range-partitioned on time_tag.
  EXPECT_EQ(Rows("SELECT c.relname, p.partstrat, a.attname FROM pg_partitioned_table p JOIN pg_class c ON c.oid = "
                 "p.partrelid JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_attribute a ON a.attrelid = "
                 "p.partrelid AND a.attnum = p.partattrs[0] WHERE n.nspname = 'public' ORDER BY 1"),
            (std::vector<std::string>{"kv_data1|r|time_tag", "kv_ppdata1|r|time_tag"}));

  // Rows land in their month, the month boundaries exactly; other times in
  // the DEFAULT partition.
  AddData("ST1", "STAGE", At(2023, 12, 31, 23, 59, 59), 1.0);
  // The span covers January to March 2024. So 23:59:59 on 31 December goes to DEFAULT, midnight on
  // 1 January starts January's partition, and midnight on 1 April, the exclusive upper bound of
  // March, falls to DEFAULT.
  AddData("ST1", "STAGE", At(2024, 1, 1, 0, 0), 2.0);
  AddData("ST1", "STAGE", At(2024, 3, 31, 23, 59, 59), 3.0);
  AddData("ST1", "STAGE", At(2024, 4, 1, 0, 0), 4.0);
  AddPostProcessed("ST1", "STAGE", "DAILY", At(2024, 2, 10, 0, 0), 5.0);
  AddPostProcessed("ST1", "STAGE", "DAILY", At(2024, 4, 10, 0, 0), 6.0);
  const std::string where =
      "SELECT tableoid::regclass, ED_VALUE FROM KV_DATA1 ORDER BY TIME_TAG";
  EXPECT_EQ(Rows(where), (std::vector<std::string>{"kv_data1_default|1", "kv_data1_y2024m01|2",
                                                   "kv_data1_y2024m03|3", "kv_data1_default|4"}));
  // The key holds across partitions, and the import function's ON CONFLICT
  // updates the row in its partition.
  QSqlQuery dup(Db());
  dup.prepare(QStringLiteral("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG) VALUES (?, ?, ?)"));
  dup.addBindValue(QStringLiteral("ST1"));
  dup.addBindValue(QStringLiteral("STAGE"));
  dup.addBindValue(DateTimeParam(Db(), At(2024, 4, 1, 0, 0)));
  // The duplicate is refused even though the existing row sits in the DEFAULT partition.
  EXPECT_FALSE(dup.exec());
  // This updates the 31 March row's ED_VALUE to 9 in place. Its ORIG_VALUE stays 0, as the listing
  // below shows.
  EXPECT_EQ(RunSql(Db(), "SELECT KV_INSERT_OR_UPDATE_DATA_ONLY(:S, :N, :T, 'C', 9, 9)",
                   {{":S", QStringLiteral("ST1")},
                    {":N", QStringLiteral("STAGE")},
                    {":T", DateTimeParam(Db(), At(2024, 3, 31, 23, 59, 59))}}),
            1);

  // Months added later take their rows out of the DEFAULT partition; running
  // again changes nothing.
  for (int run = 0; run < 2; ++run) {
    // The wider span, December 2023 to April 2024, adds partitions for December and April. The
    // rows in DEFAULT move into them, and the second run must leave everything the same.
    ASSERT_TRUE(CreatePartitionedSchema(Db(), TMonthSpan{2023, 12, 2024, 4}, &error)) << error;
    EXPECT_EQ(Rows("SELECT tableoid::regclass, ORIG_VALUE, ED_VALUE FROM KV_DATA1 ORDER BY TIME_TAG"),
              (std::vector<std::string>{"kv_data1_y2023m12|0|1", "kv_data1_y2024m01|0|2", "kv_data1_y2024m03|0|9",
                                        "kv_data1_y2024m04|0|4"}))
        << "run " << run;
    EXPECT_EQ(Rows("SELECT tableoid::regclass, PP_VALUE FROM KV_PPDATA1 ORDER BY TIME_TAG"),
              (std::vector<std::string>{"kv_ppdata1_y2024m02|5", "kv_ppdata1_y2024m04|6"}));
  }
  // Six children: December, January, February, March and April, plus DEFAULT.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhparent WHERE c.relname = "
                 "'kv_data1'"),
            std::vector<std::string>{"6"});  // five months and the DEFAULT
  // The plain schema is dropped so it does not stay on the shared server for later cases.
  Exec("DROP SCHEMA plain CASCADE");
}

TEST_P(PartitionedLayoutTest, RefusedOverPlainDataTablesWhichStayAsTheyAre) {
  if (!IsPostgres()) GTEST_SKIP() << "PostgreSQL only";
  // A fresh public schema: the fixture may have made either layout.
  Exec("DROP SCHEMA IF EXISTS public CASCADE");
  Exec("CREATE SCHEMA public");
  std::string error;
  ASSERT_TRUE(CreateSchema(Db(), &error)) << error;
  AddData("ST1", "STAGE", At(2024, 3, 1, 0, 0), 1.0);
  // Data already sits in a plain KV_DATA1, so the partitioned layout must refuse to replace it.
  EXPECT_FALSE(CreatePartitionedSchema(Db(), TMonthSpan{2024, 1, 2024, 3}, &error));
  EXPECT_NE(error.find("KV_DATA1 already exists as a plain table"), std::string::npos) << error;
  EXPECT_FALSE(IsPartitionedLayout(Db()));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_DATA1"), std::vector<std::string>{"1"});
  // No kv_data1_default or kv_data1_y… partition was created before the refusal.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM pg_class WHERE relname ~ '^kv_data1_(default|y)'"), std::vector<std::string>{"0"});
}

// As above, the partition cases run under both backends and skip where they do not apply.
INSTANTIATE_TEST_SUITE_P(Backends, PartitionedLayoutTest, ::testing::Values("SQLite", "PostgreSQL"), BackendName);

}  // namespace
}  // namespace kvq::test
