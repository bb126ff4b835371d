#include "data/Schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cctype>
#include <cstdio>
#include <functional>

#include "SchemaText.h"
#include "data/SqlFailure.h"

namespace kvq {

namespace {

// The dialect behind an ODBC data source, found by asking it.
TSqlDialect ProbeDialect(const QSqlDatabase& db) {
  {
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT sqlite_version()"))) return TSqlDialect::SQLite;
  }
  QSqlQuery q(db);
  if (q.exec(QStringLiteral("SELECT version()")) && q.next() &&
      q.value(0).toString().contains(QLatin1String("PostgreSQL")))
    return TSqlDialect::PostgreSQL;
  return TSqlDialect::Other;
}

bool Blank(std::string_view s) {
  // Blank once comments are taken out.
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n') {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string_view SchemaScript(TSqlDialect dialect) {
  switch (dialect) {
    case TSqlDialect::SQLite: return generated::kSqliteSchema;
    case TSqlDialect::PostgreSQL: return generated::kPostgresqlSchema;
    default: return {};
  }
}

std::vector<std::string> SplitSqlScript(std::string_view script) {
  std::vector<std::string> out;
  std::size_t start = 0, i = 0;
  auto flush = [&](std::size_t end) {
    std::string_view stmt = script.substr(start, end - start);
    if (Blank(stmt)) return;
    // Leading comment lines belong to the file, not to the statement.
    std::size_t first = stmt.find_first_not_of(" \t\r\n");
    while (stmt.substr(first, 2) == "--") {
      first = stmt.find('\n', first);
      first = stmt.find_first_not_of(" \t\r\n", first);
    }
    const std::size_t last = stmt.find_last_not_of(" \t\r\n");
    out.emplace_back(stmt.substr(first, last - first + 1));
  };
  while (i < script.size()) {
    const char c = script[i];
    if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      while (i < script.size() && script[i] != '\n') ++i;
    } else if (c == '\'' || c == '"') {
      // A doubled quote inside is part of the text; the loop sees it as the
      // end and an immediate new start, which comes to the same.
      const std::size_t close = script.find(c, i + 1);
      i = close == std::string_view::npos ? script.size() : close + 1;
    } else if (c == '$') {
      // $tag$ ... $tag$ (tag empty or a name)
      std::size_t j = i + 1;
      while (j < script.size() && (std::isalnum(static_cast<unsigned char>(script[j])) || script[j] == '_')) ++j;
      if (j < script.size() && script[j] == '$') {
        const std::string_view tag = script.substr(i, j - i + 1);
        const std::size_t close = script.find(tag, j + 1);
        i = close == std::string_view::npos ? script.size() : close + tag.size();
      } else {
        i = j;
      }
    } else if (c == ';') {
      flush(i);
      start = ++i;
    } else {
      ++i;
    }
  }
  flush(script.size());
  return out;
}

namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// The dialect of an open connection, an ODBC data source probed for what is
// behind it.
TSqlDialect ConnectionDialect(const QSqlDatabase& db) {
  TSqlDialect dialect = DialectOf(db);
  if (dialect == TSqlDialect::Odbc || dialect == TSqlDialect::Other) dialect = ProbeDialect(db);
  return dialect;
}

// Runs `statements` in one transaction; `check`, when given, runs first
// inside it and may refuse with a text. Nothing is changed on failure.
bool RunInTransaction(QSqlDatabase db, const std::vector<std::string>& statements, std::string* error,
                      const std::function<std::string(QSqlDatabase&)>& check = {}) {
  if (!db.transaction()) return Fail(error, "Cannot start a transaction: " + DatabaseErrorText(db.lastError()));
  if (DialectOf(db) == TSqlDialect::PostgreSQL) {
    // a second run meets its own tables: the server's NOTICEs about them
    // ("already exists, skipping") say nothing the user needs
    QSqlQuery quiet(db);
    quiet.exec(QStringLiteral("SET LOCAL client_min_messages = warning"));
  }
  if (check) {
    const std::string refusal = check(db);
    if (!refusal.empty()) {
      db.rollback();
      return Fail(error, refusal);
    }
  }
  for (const std::string& statement : statements) {
    QSqlQuery q(db);
    if (!q.exec(QString::fromStdString(statement))) {
      const std::string text = DatabaseErrorText(q.lastError());
      q.finish();
      db.rollback();
      const std::string head = statement.substr(0, statement.find('\n'));
      return Fail(error, "Creating the tables failed at \"" + head + "\": " + text);
    }
  }
  if (!db.commit()) {
    const std::string text = DatabaseErrorText(db.lastError());
    db.rollback();
    return Fail(error, "Creating the tables failed: " + text);
  }
  return true;
}

// pg_class.relkind of a table of the search path: 'r' plain, 'p'
// partitioned, empty when there is none.
std::string RelKind(const QSqlDatabase& db, const char* table) {
  QSqlQuery q(db);
  q.prepare(QStringLiteral("SELECT relkind FROM pg_class WHERE oid = to_regclass(?)"));
  q.addBindValue(QString::fromLatin1(table));
  if (!q.exec() || !q.next()) return {};
  return q.value(0).toString().toStdString();
}

int Digits(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return text.empty() ? -1 : value;
}

// "YYYY-MM" into its year and month.
bool ParseMonth(std::string_view text, int& year, int& month) {
  if (text.size() != 7 || text[4] != '-') return false;
  year = Digits(text.substr(0, 4));
  month = Digits(text.substr(5, 2));
  return year >= 1900 && year <= 2199 && month >= 1 && month <= 12;
}

std::string MonthDate(int year, int month) {
  char text[32];
  std::snprintf(text, sizeof text, "DATE '%04d-%02d-01'", year, month);
  return text;
}

}  // namespace

bool CreateSchema(const QSqlDatabase& connection, std::string* error) {
  const QSqlDatabase& db = connection;
  if (!db.isOpen()) return Fail(error, "The database is not open.");
  const std::string_view script = SchemaScript(ConnectionDialect(db));
  if (script.empty())
    return Fail(error, "Cannot create the tables: the kind of database behind this alias is not known "
                       "(SQLite and PostgreSQL are).");
  return RunInTransaction(db, SplitSqlScript(script), error);
}

bool ParseMonthSpan(std::string_view text, TMonthSpan& span) {
  const std::size_t dots = text.find("..");
  if (dots == std::string_view::npos) return false;
  TMonthSpan s;
  if (!ParseMonth(text.substr(0, dots), s.FirstYear, s.FirstMonth) ||
      !ParseMonth(text.substr(dots + 2), s.LastYear, s.LastMonth))
    return false;
  if (s.Months() < 1 || s.Months() > kMaxPartitionMonths) return false;
  span = s;
  return true;
}

TMonthSpan DefaultMonthSpan(int year) { return TMonthSpan{year - 10, 1, year + 1, 12}; }

bool CreatePartitionedSchema(const QSqlDatabase& connection, const TMonthSpan& months, std::string* error) {
  const QSqlDatabase& db = connection;
  if (!db.isOpen()) return Fail(error, "The database is not open.");
  if (ConnectionDialect(db) != TSqlDialect::PostgreSQL)
    return Fail(error, "The partitioned layout needs a PostgreSQL database; this alias is not one.");
  if (months.FirstMonth < 1 || months.FirstMonth > 12 || months.LastMonth < 1 || months.LastMonth > 12 ||
      months.Months() < 1 || months.Months() > kMaxPartitionMonths)
    return Fail(error, "The months of the partitions are not a span of 1 to " +
                           std::to_string(kMaxPartitionMonths) + " months.");
  // The plain script with the two data tables partitioned: one text of
  // their columns and keys for both layouts.
  std::vector<std::string> statements;
  for (std::string statement : SplitSqlScript(generated::kPostgresqlSchema)) {
    if (statement.rfind("CREATE TABLE IF NOT EXISTS KV_DATA1 (", 0) == 0 ||
        statement.rfind("CREATE TABLE IF NOT EXISTS KV_PPDATA1 (", 0) == 0)
      statement += "\nPARTITION BY RANGE (TIME_TAG)";
    statements.push_back(std::move(statement));
  }
  for (std::string& statement : SplitSqlScript(generated::kPostgresqlPartitioned))
    statements.push_back(std::move(statement));
  statements.push_back("SELECT KV_ADD_MONTH_PARTITIONS(" + MonthDate(months.FirstYear, months.FirstMonth) + ", " +
                       MonthDate(months.LastYear, months.LastMonth) + ")");
  // Rows of a plain table are not moved behind the user's back: the
  // partitioned layout is made beside nothing, or on top of itself.
  const auto check = [](QSqlDatabase& d) -> std::string {
    for (const char* table : {"KV_DATA1", "KV_PPDATA1"}) {
      const std::string kind = RelKind(d, table);
      if (kind.empty() || kind == "p") continue;
      return std::string(table) + (kind == "r" ? " already exists as a plain table" : " already exists and is not a table") +
             "; the partitioned layout is made only in a database without the data tables. Nothing was changed.";
    }
    return {};
  };
  return RunInTransaction(db, statements, error, check);
}

bool IsPartitionedLayout(const QSqlDatabase& db) {
  return ConnectionDialect(db) == TSqlDialect::PostgreSQL && RelKind(db, "KV_DATA1") == "p";
}

}  // namespace kvq
