/*
 * Copies the stations, sensors, decoding schemes and record IDs of a demo SQLite database into
 * each test's own database before the test body runs. Demo() builds the demo file in a temporary
 * directory on its first call and registers it under a named Qt connection; later calls only look
 * that connection up. SetUp runs the base fixture's setup first, then reads every row of the four
 * tables and inserts it through a statement prepared from the first row's column names.
 */
#include "ParmsFixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <memory>

#include "data/DemoDatabase.h"

namespace kvq::test {

namespace {

constexpr const char* kDemoConnection = "kvq-params-demo";

// The demo database of this run, made on first use.
QSqlDatabase Demo() {
  // Static so that the directory, and the SQLite file in it, last the whole run; once it is set
  // the demo counts as made, so a failed creation is not tried again.
  static std::unique_ptr<QTemporaryDir> dir;
  if (!dir) {
    dir = std::make_unique<QTemporaryDir>();
    const std::string path = dir->filePath("demo.sqlite").toStdString();
    TDemoDatabaseOptions options;
    options.Days = 1;
    std::string error;
    EXPECT_TRUE(CreateDemoDatabase(path, options, &error)) << error;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kDemoConnection));
    db.setDatabaseName(QString::fromStdString(path));
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
  }
  return QSqlDatabase::database(QLatin1String(kDemoConnection));
}

}  // namespace

void ParmsDb::SetUp() {
  DbFixture::SetUp();
  // A fatal failure in the base setup leaves no usable Db(), so the copy is skipped.
  if (HasFatalFailure()) return;
  QSqlDatabase demo = Demo();
  ASSERT_TRUE(demo.isOpen());
  // All four tables go in under one transaction, committed only after the last row of the last
  // table.
  ASSERT_TRUE(Db().transaction());
  for (const char* table : {"KV_SITES", "KV_SITESENSORS", "KV_SITESENSORSDECODE", "KV_RECORDIDS"}) {
    QSqlQuery rows(demo);
    ASSERT_TRUE(rows.exec(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table))))
        << rows.lastError().text().toStdString();
    QSqlQuery insert(Db());
    bool prepared = false;
    while (rows.next()) {
      const QSqlRecord r = rows.record();
      // The statement is prepared from the first row, so a table with no rows in the demo gets
      // nothing inserted.
      if (!prepared) {
        // column names quoted in lower case: PostgreSQL folded them so, and
        // SQLite ignores the case (OFFSET is a reserved word on both)
        QStringList names, marks;
        for (int i = 0; i < r.count(); ++i) {
          names << "\"" + r.fieldName(i).toLower() + "\"";
          marks << QStringLiteral("?");
        }
        ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                       .arg(QLatin1String(table), names.join(','), marks.join(','))))
            << insert.lastError().text().toStdString();
        prepared = true;
      }
      // Values bind by position, in the same order as the column names in the prepared statement.
      for (int i = 0; i < r.count(); ++i) insert.bindValue(i, r.value(i));
      ASSERT_TRUE(insert.exec()) << table << ": " << insert.lastError().text().toStdString();
    }
  }
  ASSERT_TRUE(Db().commit());
}

}  // namespace kvq::test
