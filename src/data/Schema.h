// The station database's tables: creating them in an open connection. The
// scripts (schema/sqlite.sql, schema/postgresql.sql) are built into the
// program, so an installed program needs no source tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/SqlDateTime.h"

namespace kvq {

// The script for a kind of database; empty for kinds without one.
std::string_view SchemaScript(TSqlDialect dialect);

// Splits an SQL script into its statements at the semicolons that lie outside
// quotes ('…', "…", $tag$…$tag$) and comments (-- to the end of the line).
// Statements that hold nothing but blanks and comments are dropped.
std::vector<std::string> SplitSqlScript(std::string_view script);

// Creates every table (and, on PostgreSQL, the import functions) that is
// missing in the open connection `db`, in one transaction; tables that exist
// stay as they are. An ODBC data source is probed for SQLite or PostgreSQL
// behind it. False with `error` set on failure; nothing is then changed.
bool CreateSchema(const QSqlDatabase& db, std::string* error);

// Months of the partitioned layout, from the first to the last, both included.
struct TMonthSpan {
  int FirstYear = 0;
  int FirstMonth = 0;  // 1..12
  int LastYear = 0;
  int LastMonth = 0;
  int Months() const { return (LastYear - FirstYear) * 12 + LastMonth - FirstMonth + 1; }
};

// The most months one call makes partitions for (a hundred years): a typo in
// a year must not fill the catalogue with thousands of tables.
inline constexpr int kMaxPartitionMonths = 1200;

// Reads "YYYY-MM..YYYY-MM" (years 1900 to 2199). False for any other text, a
// span that ends before it begins or one longer than kMaxPartitionMonths.
bool ParseMonthSpan(std::string_view text, TMonthSpan& span);

// The span `kvq db init --partitioned` takes unless told: January ten years
// before `year` to December of the year after it.
TMonthSpan DefaultMonthSpan(int year);

// The partitioned layout on PostgreSQL: the tables of CreateSchema, with
// KV_DATA1 and KV_PPDATA1 partitioned by range of TIME_TAG (same columns and
// keys), a DEFAULT partition each so that any time has a home, one partition
// per month of `months`, and the function KV_ADD_MONTH_PARTITIONS(first,
// last) that adds months later, moving their rows out of the DEFAULT
// partition. Run again, it adds the months still missing and changes nothing
// else. Refused, with nothing changed, on SQLite and when KV_DATA1 or
// KV_PPDATA1 already exists as a plain table. One transaction; false with
// `error` set on failure.
bool CreatePartitionedSchema(const QSqlDatabase& db, const TMonthSpan& months, std::string* error);

// True when KV_DATA1 of the open PostgreSQL connection `db` is partitioned.
bool IsPartitionedLayout(const QSqlDatabase& db);

}  // namespace kvq
