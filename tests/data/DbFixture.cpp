/*
 * Builds each test's database. SetUp writes the alias TESTDB into a temporary aliases file, points
 * the program's shared connection at it, connects, and creates the schema; TearDown clears the
 * view cache and resets the connection and the aliases path, so the next test starts over. On
 * PostgreSQL the shared test server is started and the public schema is dropped and remade, so
 * each test sees empty tables. On SQLite the database file sits in the fixture's temporary
 * directory. The helpers run statements on that same connection, and the Add helpers bind times
 * through DateTimeParam and empty optionals as typed nulls.
 */
#include "DbFixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cstdlib>

#include "PgTestServer.h"
#include "data/AliasCatalogue.h"
#include "data/DBCache.h"
#include "data/DBConnect.h"
#include "data/NamedConnection.h"
#include "data/Schema.h"
#include "data/SqlDateTime.h"

namespace kvq::test {

void DbFixture::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  // The aliases path is set first, so SaveAlias writes into dir_ and the relative SQLite file
  // lands there too.
  SetAliasesFilePath(dir_.filePath("aliases.ini").toStdString());
  TAliasInfo alias;
  alias.Name = "TESTDB";
  // The fixture fills the fields of the program's one connection and does not open a connection of
  // its own.
  TDBConnection& c = DBConnection();
  c.Alias = "TESTDB";
  if (IsPostgres()) {
    TPgTestServer& pg = TPgTestServer::Shared();
    std::string error;
    ASSERT_TRUE(pg.Start(&error)) << error;
    alias.Driver = "QPSQL";
    alias.Database = pg.Database();
    alias.Host = pg.Host();
    alias.Port = pg.Port();
    c.UserName = pg.User();
    c.Password = pg.Password();
  } else {
    alias.Driver = "QSQLITE";
    alias.Database = "test.sqlite";  // relative to the aliases file
    c.UserName = "Velmora";
    c.Password = "radizuza";
  }
  std::string error;
  ASSERT_TRUE(SaveAlias(alias, &error)) << error;
  if (!IsPostgres()) {
    TNamedConnection create("kvq-test-create");
    // A separate named connection opens TESTDB with the flag set before the program's connection
    // connects.
    ASSERT_TRUE(create.Open("TESTDB", "", "", true, &error)) << error;
  }
  ASSERT_TRUE(c.Connect());
  if (IsPostgres()) {
    // This keeps the notices that DROP ... CASCADE prints out of the test output.
    Exec("SET client_min_messages TO WARNING");
    // The server is shared by all tests, so the schema is dropped and remade to give each test
    // empty tables.
    Exec("DROP SCHEMA IF EXISTS public CASCADE");
    Exec("CREATE SCHEMA public");
  }
  if (IsPostgres() && PartitionedLayout()) {
    // Months of the first half of 2024 get partitions; the other times of the
    // cases land in the DEFAULT partitions, so both kinds are read and written.
    ASSERT_TRUE(CreatePartitionedSchema(Db(), TMonthSpan{2024, 1, 2024, 6}, &error)) << error;
    // The partitioned schema replaces the plain one, so CreateSchema is skipped.
    return;
  }
  ASSERT_TRUE(CreateSchema(Db(), &error)) << error;
}

bool DbFixture::PartitionedLayout() {
  const char* layout = std::getenv("KVQ_TEST_PG_LAYOUT");
  // A missing variable, or any other value, gives the plain layout.
  return layout && std::string(layout) == "partitioned";
}

void DbFixture::TearDown() {
  // The cache is cleared before disconnecting, so nothing read from this database carries into the
  // next test.
  ViewDataCache().Clear();
  TDBConnection& c = DBConnection();
  c.Disconnect();
  c.Alias.clear();
  c.UserName.clear();
  c.Password.clear();
  SetAliasesFilePath("");
}

QSqlDatabase DbFixture::Db() const { return DBConnection().Database(); }

void DbFixture::Exec(const std::string& sql, const QVariantList& values) {
  QSqlQuery q(Db());
  if (values.isEmpty()) {
    // Statements such as DDL cannot be prepared on every server.
    ASSERT_TRUE(q.exec(QString::fromStdString(sql))) << sql << ": " << q.lastError().text().toStdString();
    return;
  }
  ASSERT_TRUE(q.prepare(QString::fromStdString(sql))) << sql << ": " << q.lastError().text().toStdString();
  // Values bind by position, in the order of the "?" marks.
  for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
  ASSERT_TRUE(q.exec()) << sql << ": " << q.lastError().text().toStdString();
}

std::vector<std::string> DbFixture::Rows(const std::string& sql, const QVariantList& values) {
  std::vector<std::string> rows;
  QSqlQuery q(Db());
  q.setForwardOnly(true);
  // EXPECT rather than ASSERT, because the function returns a value; after a failure the loop
  // finds no rows.
  EXPECT_TRUE(q.prepare(QString::fromStdString(sql))) << q.lastError().text().toStdString();
  for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
  EXPECT_TRUE(q.exec()) << sql << ": " << q.lastError().text().toStdString();
  while (q.next()) {
    std::string row;
    for (int i = 0; i < q.record().count(); ++i) {
      if (i) row += "|";
      const QVariant v = q.value(i);
      DateTimeValue t = 0;
      if (v.isNull())
        row += "NULL";
      else if (v.metaType().id() == QMetaType::QDateTime && FieldDateTime(v, t))
        row += DateTimeText(t);  // PostgreSQL timestamps in the SQLite text layout
      else
        row += v.toString().toStdString();
    }
    rows.push_back(row);
  }
  return rows;
}

void DbFixture::AddData(const std::string& station, const std::string& sensor, DateTimeValue time,
                        std::optional<double> value, double orig) {
  // SOURCE is always 'T'. An empty value binds a typed double null for ED_VALUE.
  Exec("INSERT INTO KV_DATA1 (STATION_ID, SENSORNAME, TIME_TAG, SOURCE, ORIG_VALUE, ED_VALUE) VALUES (?, ?, ?, ?, ?, ?)",
       {QString::fromStdString(station), QString::fromStdString(sensor), DateTimeParam(Db(), time), QStringLiteral("T"),
        orig, value ? QVariant(*value) : QVariant(QMetaType::fromType<double>())});
}

void DbFixture::AddPostProcessed(const std::string& station, const std::string& sensor, const std::string& label,
                                 DateTimeValue time, std::optional<double> value) {
  Exec("INSERT INTO KV_PPDATA1 (STATION_ID, SENSORNAME, DATA_LABEL, TIME_TAG, PP_VALUE) VALUES (?, ?, ?, ?, ?)",
       {QString::fromStdString(station), QString::fromStdString(sensor), QString::fromStdString(label),
        DateTimeParam(Db(), time), value ? QVariant(*value) : QVariant(QMetaType::fromType<double>())});
}

void DbFixture::AddSensor(const std::string& station, const std::string& sensor, std::optional<double> ref1,
                          std::optional<double> ref2) {
  // The null carries the double type so the binding knows its column type.
  const QVariant null(QMetaType::fromType<double>());
  Exec("INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED, REFERENCE_1, REFERENCE_2) VALUES (?, ?, 'Y', ?, ?)",
       {QString::fromStdString(station), QString::fromStdString(sensor), ref1 ? QVariant(*ref1) : null,
        ref2 ? QVariant(*ref2) : null});
}

std::string DbFixture::Text(DateTimeValue t) { return DateTimeText(t); }

}  // namespace kvq::test
