// The kinds of database the program talks to, where they read SQL text or
// store values differently. Standard C++ only.
#pragma once

#include <cstdint>
#include <string>

namespace kvq {

enum class TSqlDialect : std::uint8_t {
  SQLite,      // a backslash in quoted text is a plain character
  PostgreSQL,  // the same with standard_conforming_strings on, which the program sets where it matters
  Odbc,        // an ODBC driver: the database behind it is not known
  Other,
};

// The dialect of a Qt SQL driver name: "QSQLITE", "QPSQL", "QODBC", anything else.
TSqlDialect DialectOfDriver(const std::string& driver);

}  // namespace kvq
