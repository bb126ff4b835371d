// Reading a filter: the condition text of a filter file, tokenized as SQL and
// checked against what a filter may hold before any of it reaches a
// database. A filter is one condition over the columns of KV_SITES and
// KV_SITESENSORS: literals, column names, the comparison, arithmetic and
// logical operators, LIKE, IN, BETWEEN, IS [NOT] NULL, CAST and the
// functions of FilterFunctions(). Everything else (a second statement,
// SELECT, other tables, functions off the list) is refused with the line and
// the token that broke the rule.
//
// Standard C++ only, so that the fuzzer and the sanitizer build take it too.
#pragma once

#include <string>
#include <vector>

#include "data/SqlDialect.h"

namespace kvq {

// The outcome of reading a filter.
struct TFilterReading {
  bool Accepted = false;
  // Accepted: the condition as a database gets it, its tokens joined again
  // with the comments left out, so that the database runs exactly what was
  // checked. Empty when the text holds no condition (blank, comments only).
  std::string Condition;
  // Refused: "Line L, \"TOKEN\": why." for the first token that breaks a rule.
  std::string Refusal;
  int Line = 0;       // refused: the line of that token, from 1
  std::string Token;  // refused: the token as written (cut after 40 bytes)
};

// The columns a filter may name, in upper case, by table. Empty lists take
// any name for a column (the database then says whether it is one).
struct TFilterColumns {
  std::vector<std::string> Sites;    // KV_SITES
  std::vector<std::string> Sensors;  // KV_SITESENSORS
};

// Reads the UTF-8 condition `text` for a database of `dialect` (ODBC and
// other drivers may read a backslash before a quote as an escape: there it
// is refused, elsewhere it is a plain character). Line ends
// are LF, CR LF or a lone CR, as the databases count them for "--"
// comments. With `columns`, every column named must be one of them (a
// database reads TABLE.NAME as a call of the function NAME when the table
// has no such column). Texts longer than 4 MiB, of more than 10,000
// conditions or with an IN list of more than 100,000 values are refused
// whole: the databases would take minutes over them.
TFilterReading ReadFilter(const std::string& text, TSqlDialect dialect, const TFilterColumns* columns = nullptr);

// The most bytes a filter may have.
inline constexpr std::size_t kFilterMaxBytes = std::size_t{4} << 20;

// Decodes the bytes of a filter file into UTF-8 `text`: valid UTF-8 stays as
// it is (a byte order mark at the start is dropped); any other file is read
// as Windows-1252, as filters saved by older tools are. False with the
// reason in `error` for UTF-16, a NUL byte or a byte that Windows-1252
// leaves undefined ("Line L: why."); `text` is then empty.
bool DecodeFilterBytes(const std::string& bytes, std::string& text, std::string* error);

// One function a filter may call.
struct TFilterFunction {
  const char* Name;       // upper case, as the manual lists it
  const char* Kind;       // "text", "number" or "date"
  const char* Databases;  // "SQLite and PostgreSQL", "SQLite" or "PostgreSQL"
};

// Every function a filter may call, text functions first, then number and
// date functions. Widening what a filter may call is one more line here.
const std::vector<TFilterFunction>& FilterFunctions();

// The type names CAST may convert to.
const std::vector<const char*>& FilterCastTypes();

}  // namespace kvq
