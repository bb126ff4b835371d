// The reading of filter text, as filter files come: any bytes, decoded and
// read for each kind of database. Nothing crashes it, and a condition it
// accepts is one expression for every database: no ";", comment or quote
// outside quoted text, parentheses balanced, and reading it again gives it
// back unchanged.
#include <cstdint>
#include <string>

#include "data/FilterReading.h"

namespace {

// Walks `condition` as the databases would and traps on anything that could
// end the expression or hide text from the reading.
void CheckCondition(const std::string& condition) {
  int depth = 0;
  for (std::size_t i = 0; i < condition.size(); ++i) {
    const char c = condition[i];
    const char next = i + 1 < condition.size() ? condition[i + 1] : '\0';
    if (c == '\'' || c == '"') {
      const std::size_t end = condition.find(c, i + 1);
      if (end == std::string::npos) __builtin_trap();
      i = end;  // a doubled quote is two texts back to back here: both closed
      continue;
    }
    if (c == ';' || c == '\0' || c == '$' || c == '`' || c == '[' || c == '\\' || c == '#') __builtin_trap();
    if ((c == '-' && next == '-') || (c == '/' && next == '*')) __builtin_trap();
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) __builtin_trap();
  }
  if (depth != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text;
  const bool decoded = kvq::DecodeFilterBytes(bytes, text, nullptr);
  for (const kvq::TSqlDialect dialect : {kvq::TSqlDialect::SQLite, kvq::TSqlDialect::PostgreSQL, kvq::TSqlDialect::Other}) {
    for (const std::string* input : {&bytes, static_cast<const std::string*>(&text)}) {
      if (input == &text && !decoded) continue;
      const kvq::TFilterReading reading = kvq::ReadFilter(*input, dialect);
      if (reading.Accepted != reading.Refusal.empty()) __builtin_trap();
      if (!reading.Accepted) {
        if (reading.Line < 1) __builtin_trap();
        continue;
      }
      CheckCondition(reading.Condition);
      const kvq::TFilterReading again = kvq::ReadFilter(reading.Condition, dialect);
      if (!again.Accepted || again.Condition != reading.Condition) __builtin_trap();
    }
  }
  return 0;
}
