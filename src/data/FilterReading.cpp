/*
 * Checks a filter condition a person types on the columns of KV_SITES and KV_SITESENSORS, and
 * returns either its text rebuilt from its tokens or a refusal that names a line and a token.
 * ReadFilter first refuses text that is too long, holds a NUL byte or is not UTF-8, then hands it
 * to Reader. Reader splits the whole text into tokens, refusing constructs the databases read
 * differently, checks the parentheses, and parses the condition by recursive descent with limits
 * on depth and count. Every refusal is thrown as a Refusal and turned into a message by
 * ReadFilter. DecodeFilterBytes turns a filter file's bytes into the UTF-8 text ReadFilter
 * expects.
 */
#include "data/FilterReading.h"

#include "foundation/TextCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kvq {

namespace {

// A filter of 40,000 station names in an IN list is about 600 KB.
constexpr std::size_t kMaxText = kFilterMaxBytes;
// Deeper nesting is no condition a person writes; the limit keeps the
// reading's own stack small whatever the text.
constexpr int kMaxDepth = 100;
// A server plans a chain of 200,000 ORs for minutes, without a way to stop
// it; an IN list of 100,000 values takes it about a second.
constexpr int kMaxConditions = 10000;
// Counted per IN list, not over the whole filter; the first value counts before any comma, so a
// list of exactly 100,000 values passes and the 100,000th comma is refused.
constexpr int kMaxListValues = 100000;
// The byte limit CutToken applies: a refusal shows at most this much of its token, whole
// characters only, and Shown adds "..." when it cuts.
constexpr std::size_t kShownToken = 40;

// The only names Column accepts before a dot, compared after unquoting and upper-casing, so
// kv_sites.x and "KV_SITES".x both pass; index 0 selects the Sites list of the column lists and
// index 1 the Sensors list.
const char* const kTables[] = {"KV_SITES", "KV_SITESENSORS"};

// This file reads only the names (IsFunction matches an upper-cased word against them); the other
// two strings go out through FilterFunctions. The reader's dialect is not consulted here, so a
// name listed for one database also passes for the other.
const std::vector<TFilterFunction> kFunctions = {
    {"LOWER", "text", "SQLite and PostgreSQL"},
    {"UPPER", "text", "SQLite and PostgreSQL"},
    {"LENGTH", "text", "SQLite and PostgreSQL"},
    {"CHAR_LENGTH", "text", "PostgreSQL"},
    {"TRIM", "text", "SQLite and PostgreSQL"},
    {"LTRIM", "text", "SQLite and PostgreSQL"},
    {"RTRIM", "text", "SQLite and PostgreSQL"},
    {"SUBSTR", "text", "SQLite and PostgreSQL"},
    {"SUBSTRING", "text", "SQLite and PostgreSQL"},
    {"REPLACE", "text", "SQLite and PostgreSQL"},
    {"INSTR", "text", "SQLite"},
    {"STRPOS", "text", "PostgreSQL"},
    {"LEFT", "text", "PostgreSQL"},
    {"RIGHT", "text", "PostgreSQL"},
    {"CONCAT", "text", "PostgreSQL"},
    {"COALESCE", "text", "SQLite and PostgreSQL"},
    {"NULLIF", "text", "SQLite and PostgreSQL"},
    {"IFNULL", "text", "SQLite"},
    {"ABS", "number", "SQLite and PostgreSQL"},
    {"ROUND", "number", "SQLite and PostgreSQL"},
    {"FLOOR", "number", "SQLite and PostgreSQL"},
    {"CEIL", "number", "SQLite and PostgreSQL"},
    {"CEILING", "number", "SQLite and PostgreSQL"},
    {"TRUNC", "number", "SQLite and PostgreSQL"},
    {"SIGN", "number", "SQLite and PostgreSQL"},
    {"MOD", "number", "SQLite and PostgreSQL"},
    {"POWER", "number", "SQLite and PostgreSQL"},
    {"SQRT", "number", "SQLite and PostgreSQL"},
    {"DATE", "date", "SQLite and PostgreSQL"},
    {"TIME", "date", "SQLite"},
    {"DATETIME", "date", "SQLite"},
    {"JULIANDAY", "date", "SQLite"},
    {"STRFTIME", "date", "SQLite"},
    {"NOW", "date", "PostgreSQL"},
    {"DATE_PART", "date", "PostgreSQL"},
    {"DATE_TRUNC", "date", "PostgreSQL"},
    {"TO_CHAR", "date", "PostgreSQL"},
    {"TO_DATE", "date", "PostgreSQL"},
    {"TO_TIMESTAMP", "date", "PostgreSQL"},
};

// The order is the order Cast names the types in its refusal, with "or" before the last one.
const std::vector<const char*> kCastTypes = {"TEXT", "VARCHAR", "CHAR",    "INTEGER", "INT",  "BIGINT", "SMALLINT",
                                             "REAL", "FLOAT",   "NUMERIC", "DECIMAL", "DATE", "TIME",   "TIMESTAMP"};

// Words that make a filter more than a condition: statements, subqueries,
// other sources of rows, session values. A column of one of these names is
// written quoted ("OFFSET").
const char* const kRefusedWords[] = {
    "ABORT",     "ALL",       "ALTER",     "ANALYZE",   "ANY",        "ARRAY",      "ATTACH",   "BEGIN",
    "BY",        "CALL",      "CASE",      "CHECK",     "CLOSE",      "COLLATE",    "COMMIT",   "CONSTRAINT",
    "COPY",      "CREATE",    "CROSS",     "CURRENT_CATALOG",         "CURRENT_ROLE",          "CURRENT_SCHEMA",
    "CURRENT_USER",           "DEALLOCATE", "DECLARE", "DEFAULT",    "DELETE",     "DETACH",   "DISTINCT",
    "DO",        "DROP",      "ELSE",      "END",       "EXCEPT",     "EXECUTE",    "EXISTS",   "EXPLAIN",
    "FETCH",     "FILTER",    "FOR",       "FROM",      "FULL",       "GLOB",       "GRANT",    "GROUP",
    "HAVING",    "ILIKE",     "INNER",     "INSERT",    "INTERSECT",  "INTERVAL",   "INTO",     "ISNULL",
    "JOIN",      "LATERAL",   "LIMIT",     "LISTEN",    "LOCALTIME",  "LOCALTIMESTAMP",       "LOCK",
    "MATCH",     "NATURAL",   "NOTIFY",    "NOTNULL",   "OFFSET",     "ON",         "ONLY",     "ORDER",
    "OUTER",     "OVER",      "OVERLAPS",  "PARTITION", "PRAGMA",     "PREPARE",    "RAISE",    "RECURSIVE",
    "REFERENCES", "REGEXP",   "REINDEX",   "RELEASE",   "RETURNING",  "REVOKE",     "ROLLBACK", "ROW",
    "SAVEPOINT", "SELECT",    "SESSION_USER",           "SET",        "SIMILAR",    "SOME",     "TABLE",
    "TABLESAMPLE",           "THEN",      "TRUNCATE",  "UNION",      "UNIQUE",     "UPDATE",   "USER",
    "USING",     "VACUUM",    "VALUES",    "VARIADIC",  "VIEW",       "WHEN",       "WHERE",    "WINDOW",
    "WITH",
};

// The words the condition itself is made of.
const char* const kGrammarWords[] = {"AND", "OR", "NOT", "LIKE", "ESCAPE", "IN", "BETWEEN", "IS", "AS"};

// The complete set of operators Operator lets through; it also uses the list to recognise two
// operators written together, such as "=<".
const char* const kOperators[] = {"=", "<>", "!=", "<", ">", "<=", ">=", "+", "-", "*", "/", "%", "||"};

// Open and Close have kinds of their own so that CheckParentheses and Render need not look at the
// text. Lex pushes End exactly once, with length 0 at the text's end.
enum class Kind { Word, QuotedName, Text, Number, Op, Open, Close, Comma, Dot, End };

// A token is only a span of the reader's text; Text reads it back, and Render copies the spans, so
// what the database gets is the person's own characters.
struct Token {
  Kind kind;
  std::size_t pos;
  std::size_t len;
};

// A refusal on its way out of the reading; it never leaves this file.
struct Refusal {
  std::size_t pos;
  std::size_t len;
  std::string why;
};

// ASCII whitespace only; Unicode spaces are refused by ForeignCharacter, not skipped.
bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Every byte from 0x80 up counts as a name byte, so a UTF-8 letter can start or continue a word;
// ForeignCheck then refuses the characters that are no letters.
bool IsNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || IsDigit(c); }
// 0 is excluded first because strchr also finds the string's terminating NUL. At returns 0 past
// the end, so this test also stops an operator run at the end of the text.
bool IsOpChar(unsigned char c) { return c != 0 && std::strchr("+-*/<>=~!@#%^&|?:", c) != nullptr; }

// ASCII letters only; bytes from 0x80 up pass unchanged, so UTF-8 stays intact and non-ASCII
// letters are compared as typed.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// An exact, case-sensitive match; callers upper-case words before asking.
template <std::size_t N>
bool Among(const std::string& word, const char* const (&list)[N]) {
  for (const char* w : list)
    if (word == w) return true;
  return false;
}

// The line of byte `pos`: LF, CR LF and a lone CR each end a line.
int LineAt(const std::string& s, std::size_t pos) {
  int line = 1;
  for (std::size_t i = 0; i < pos && i < s.size(); ++i) {
    if (s[i] == '\n') ++line;
    if (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n')) ++line;
  }
  return line;
}

// Length of the UTF-8 sequence at `pos`, or 0 when it is not one.
// The length of the UTF-8 sequence at `pos`: 0 where it is none; 1 at the end.
std::size_t Utf8Length(const std::string& s, std::size_t pos) {
  // Past the end the length is 1, so a caller stepping by it still moves forward.
  if (pos >= s.size()) return 1;
  std::size_t n = 0;
  DecodeUtf8(s, pos, n);
  return n;
}

// The code point of the valid UTF-8 sequence at `pos` (U+FFFD when there is
// none).
unsigned CodePoint(const std::string& s, std::size_t pos) {
  if (pos >= s.size()) return 0xFFFD;
  std::size_t n = 0;
  const char32_t c = DecodeUtf8(s, pos, n);
  return n == 0 ? 0xFFFD : static_cast<unsigned>(c);
}

// Spaces that look like none or like a plain one: no-break, zero-width,
// the byte order mark.
bool SpecialSpace(unsigned c) {
  return c == 0xA0 || (c >= 0x2000 && c <= 0x200F) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

// Why a character other than ASCII may not stand outside quoted text, or
// null when it may (a letter of a name). Word processors put these into
// filters: typographic quotes, special spaces, the symbols for <= and >=.
const char* ForeignCharacter(unsigned c) {
  // The precise messages come first because the general ranges below also contain these characters
  // (U+2018 lies in U+2000–U+2BFF), so the order of the tests decides which message is shown.
  if (c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B || c == 0x2032 || c == 0xB4 || c == 0xFF07)
    return "typographic quotes are not SQL quotes; write text in straight single quotes ('...')";
  if (c == 0x201C || c == 0x201D || c == 0x201E || c == 0x201F || c == 0xAB || c == 0xBB || c == 0xFF02)
    return "typographic quotes are not SQL quotes; write names in straight double quotes (\"...\")";
  if (SpecialSpace(c)) return "this is a special space (no-break, zero-width or a byte order mark); write a plain space";
  if (c == 0x2264 || c == 0x2265 || c == 0x2260) return "write the comparison as <=, >= or <>";
  // Anything not caught here, such as é (U+00E9), returns null and may stand in a name.
  if ((c >= 0x80 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF) ||
      (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFF00 && c <= 0xFF20))
    return "this character is not accepted in a filter outside quoted text";
  return nullptr;
}

// Position of the first byte that is not part of valid UTF-8, or npos.
std::size_t FirstInvalidUtf8(const std::string& s) {
  // The position returned gives the line of the "not UTF-8" refusal.
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8Length(s, i);
    if (n == 0) return i;
    i += n;
  }
  return std::string::npos;
}

// `s` cut after 40 bytes on a character boundary.
std::string CutToken(const std::string& s) {
  // Example: 39 ASCII bytes followed by a 2-byte character stop at 39, since 39 + 2 exceeds 40.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = Utf8Length(s, i);
    // A byte that begins no valid sequence counts as one, so the loop always moves on.
    if (n == 0) n = 1;
    if (i + n > kShownToken) break;
    i += n;
  }
  return s.substr(0, i);
}

// The token as a message shows it: cut after 40 bytes on a character
// boundary, line ends and other control characters written as escapes.
std::string Shown(const std::string& s) {
  // Works on the cut token, so the escapes it adds can make the shown text longer than 40 bytes.
  const std::string token = CutToken(s);
  std::string cut;
  char hex[8];
  for (std::size_t k = 0; k < token.size();) {
    const unsigned char c = static_cast<unsigned char>(token[k]);
    const std::size_t n = Utf8Length(token, k);
    if (c == '\n')
      cut += "\\n";
    else if (c == '\r')
      cut += "\\r";
    else if (c == '\t')
      cut += "\\t";
    else if (c < 0x20 || c == 0x7F || n == 0) {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      cut += hex;
    } else if (n > 1 && (SpecialSpace(CodePoint(token, k)) || CodePoint(token, k) < 0xA0)) {
      char code[16];
      std::snprintf(code, sizeof code, "<U+%04X>", CodePoint(token, k));
      cut += code;
    } else {
      cut.append(token, k, n);
    }
    // An invalid byte has length 0; stepping by 1 shows it as \xNN and goes on.
    k += n == 0 ? 1 : n;
  }
  return token.size() < s.size() ? cut + "..." : cut;
}

// Reads one filter text once: Read tokenizes, checks the parentheses, parses and renders, and
// every refusal leaves as a thrown Refusal. With column lists given, names are checked against
// them; without, only table prefixes are checked.
class Reader {
 public:
  Reader(const std::string& text, TSqlDialect dialect, const TFilterColumns* columns)
      : s_(text), dialect_(dialect), columns_(columns) {}

  // The parentheses are checked before parsing so that an unbalanced one is refused at the
  // parenthesis itself rather than wherever the parse gives up.
  std::string Read() {
    Lex();
    CheckParentheses();
    // Text of only spaces and comments yields an empty condition, which ReadFilter accepts.
    if (t_.front().kind == Kind::End) return {};
    Or();
    if (t_[p_].kind != Kind::End) {
      // A token left over after a whole condition, as in "a = 1 b = 2", is refused; a refused word
      // such as ORDER gets its own message first.
      const std::string word = t_[p_].kind == Kind::Word ? Upper(Text(t_[p_])) : std::string();
      if (Among(word, kRefusedWords)) Refuse(t_[p_], RefusedWord(word));
      Refuse(t_[p_], "the condition ends before this; join conditions with AND or OR");
    }
    return Render();
  }

 private:
  // Marked noreturn so that the switch cases in Lex and Primary that call it need no break.
  [[noreturn]] void Refuse(std::size_t pos, std::size_t len, std::string why) {
    throw Refusal{pos, len, std::move(why)};
  }
  [[noreturn]] void Refuse(const Token& t, std::string why) { Refuse(t.pos, t.len, std::move(why)); }

  std::string Text(const Token& t) const { return s_.substr(t.pos, t.len); }
  // Returns 0 past the end, so the lookahead at i + 1 or j never needs a bounds check.
  unsigned char At(std::size_t i) const { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : 0; }

  // ---- tokens ------------------------------------------------------------

  void Lex() {
    // Runs over the whole text before any parsing, so a forbidden character anywhere is refused
    // even when the condition would fail earlier.
    const std::size_t n = s_.size();
    std::size_t i = 0;
    while (i < n) {
      const unsigned char c = At(i);
      // ReadFilter refuses NUL bytes before this, but the reader does not rely on that.
      if (c == 0) Refuse(i, 1, "a NUL byte is not text; a filter is plain text");
      if (IsSpace(c)) {
        ++i;
        continue;
      }
      if (c < 0x20 || c == 0x7F) Refuse(i, 1, "a control character is not accepted in a filter");
      if (c == '-' && At(i + 1) == '-') {
        // A "--" comment ends at a CR or an LF: PostgreSQL ends it at either.
        while (i < n && s_[i] != '\n' && s_[i] != '\r') ++i;
        continue;
      }
      if (c == '/' && At(i + 1) == '*') {
        i = BlockComment(i);
        continue;
      }
      if (c == '\'' || c == '"') {
        i = Quoted(i);
        continue;
      }
      // Every $ is refused: "$$" and "$tag$" as dollar-quoted text, anything else, such as "$1" (a
      // digit after the $ is no tag), as a parameter.
      if (c == '$') {
        if (At(i + 1) == '$') Refuse(i, 2, DollarText());
        std::size_t j = i + 1;
        while (IsNameChar(At(j))) ++j;
        if (At(j) == '$' && j > i + 1 && !IsDigit(At(i + 1))) Refuse(i, j + 1 - i, DollarText());
        Refuse(i, j - i, "parameters are not accepted in a filter; write the value itself");
      }
      // A number can begin with a point: ".5" is read as a number, while a lone "." is a Dot.
      if (IsDigit(c) || (c == '.' && IsDigit(At(i + 1)))) {
        i = NumberToken(i);
        continue;
      }
      // The foreign-character test comes before IsNameStart, which accepts every byte from 0x80
      // up.
      if (c >= 0x80) ForeignCheck(i);
      if (IsNameStart(c)) {
        i = Word(i);
        continue;
      }
      switch (c) {
        case '(':
          Push(Kind::Open, i, 1);
          ++i;
          continue;
        case ')':
          Push(Kind::Close, i, 1);
          ++i;
          continue;
        case ',':
          Push(Kind::Comma, i, 1);
          ++i;
          continue;
        case '.':
          Push(Kind::Dot, i, 1);
          ++i;
          continue;
        case ';':
          // The case needs no break: Refuse does not return.
          Refuse(i, 1, "a filter is one condition; a \";\" outside quoted text would start another statement");
        case '`':
        case '[':
        case ']':
          Refuse(i, 1,
                 "names quoted with ` or [ ] are read differently by the databases; quote a name with \" "
                 "(KV_SITESENSORS.\"OFFSET\")");
        default:
          break;
      }
      if (IsOpChar(c)) {
        i = Operator(i);
        continue;
      }
      // Reached by characters that are no operator character and have no case above, such as "{".
      Refuse(i, 1, "this character is not accepted in a filter outside quoted text");
    }
    // The End token sits at the text's length with length 0; a refusal at it reads "at the end".
    Push(Kind::End, n, 0);
  }

  static std::string DollarText() {
    return "dollar-quoted text is not accepted in a filter; write text in single quotes ('...', a quote in it "
           "doubled: 'O''Brien')";
  }

  void Push(Kind kind, std::size_t pos, std::size_t len) { t_.push_back(Token{kind, pos, len}); }

  std::size_t BlockComment(std::size_t i) {
    for (std::size_t j = i + 2; j + 1 < s_.size(); ++j) {
      if (s_[j] == '*' && s_[j + 1] == '/') return j + 2;
      // PostgreSQL nests comments, SQLite does not: where this one ends
      // would be in doubt
      if (s_[j] == '/' && s_[j + 1] == '*')
        Refuse(j, 2, "a comment inside a comment is read differently by the databases; close the first one first");
    }
    Refuse(i, 2, "the comment is not closed with \"*/\"");
  }

  // A doubled quote stays inside, as in 'O''Brien'. Only the dialects other than SQLite and
  // PostgreSQL refuse a backslash before a quote.
  std::size_t Quoted(std::size_t i) {
    const char q = s_[i];
    const bool plainBackslash = dialect_ == TSqlDialect::SQLite || dialect_ == TSqlDialect::PostgreSQL;
    std::size_t j = i + 1;
    for (;; ++j) {
      if (j >= s_.size())
        Refuse(i, s_.size() - i,
               q == '\'' ? "the text in quotes (') is not closed; a quote inside text is written twice ('O''Brien')"
                         : "the name in quotes (\") is not closed");
      if (!plainBackslash && s_[j] == '\\' && j + 1 < s_.size() && s_[j + 1] == q)
        Refuse(j, 2,
               "a backslash before a quote ends the text or not depending on the ODBC driver; this source does "
               "not accept it");
      if (s_[j] != q) continue;
      if (j + 1 < s_.size() && s_[j + 1] == q) {
        ++j;
        continue;
      }
      break;
    }
    // The token spans both quotes, and Render sends it as written.
    Push(q == '\'' ? Kind::Text : Kind::QuotedName, i, j + 1 - i);
    return j + 1;
  }

  // Example: "2e3" and "1.5" are numbers; "12abc", "1.2.3" and "2e" are refused as a whole run,
  // because a name byte, $ or point directly after the digits is refused.
  std::size_t NumberToken(std::size_t i) {
    std::size_t j = i;
    while (IsDigit(At(j))) ++j;
    if (At(j) == '.') {
      ++j;
      while (IsDigit(At(j))) ++j;
    }
    if (At(j) == 'e' || At(j) == 'E') {
      std::size_t k = j + 1;
      if (At(k) == '+' || At(k) == '-') ++k;
      if (IsDigit(At(k))) {
        j = k;
        while (IsDigit(At(j))) ++j;
      }
    }
    if (IsNameChar(At(j)) || At(j) == '$' || At(j) == '.') {
      std::size_t end = j;
      while (IsNameChar(At(end)) || At(end) == '$' || At(end) == '.') ++end;
      Refuse(i, end - i, "this is not a number; write numbers as 12, -1.5 or 2e3");
    }
    Push(Kind::Number, i, j - i);
    return j;
  }

  // Refuses the character at `i` (not ASCII) when it is no letter of a name.
  void ForeignCheck(std::size_t i) {
    const std::size_t n = Utf8Length(s_, i);
    if (const char* why = ForeignCharacter(CodePoint(s_, i))) Refuse(i, n, why);
  }

  // Lex has already checked the first byte; each further non-ASCII character is checked in the
  // loop, a whole UTF-8 sequence at a time.
  std::size_t Word(std::size_t i) {
    std::size_t j = i;
    while (IsNameChar(At(j))) {
      if (At(j) < 0x80) {
        ++j;
        continue;
      }
      // the text is valid UTF-8: a whole character at a time
      ForeignCheck(j);
      j += Utf8Length(s_, j);
    }
    // E'...', X'...', N'...', B'...', U&'...': text the databases read
    // each in their own way
    const std::string word = Upper(s_.substr(i, j - i));
    // The refusal spans the prefix and the character after it, as in U&' or E'.
    if ((At(j) == '\'' || At(j) == '"' || (At(j) == '&' && (At(j + 1) == '\'' || At(j + 1) == '"'))) &&
        (word == "E" || word == "X" || word == "N" || word == "B" || word == "U"))
      Refuse(i, j + 1 - i,
             "text with a prefix (E'...', X'...', N'...') is read differently by the databases; write text in plain "
             "single quotes");
    Push(Kind::Word, i, j - i);
    return j;
  }

  // Takes the longest run of operator characters, then trims it by the rules below; whatever
  // remains must be one entry of kOperators.
  std::size_t Operator(std::size_t i) {
    std::size_t j = i;
    while (IsOpChar(At(j))) {
      // "--" and "/*" start comments, also after an operator
      if (j > i && ((At(j) == '-' && At(j + 1) == '-') || (At(j) == '/' && At(j + 1) == '*'))) break;
      ++j;
    }
    std::size_t len = j - i;
    // As PostgreSQL reads "<>-1": an operator of plain characters does not
    // end in + or -; those start the next one.
    if (len > 1 && (At(i + len - 1) == '+' || At(i + len - 1) == '-')) {
      bool special = false;
      for (std::size_t k = i; k < i + len - 1; ++k) special = special || std::strchr("~!@#^&|`?%", s_[k]) != nullptr;
      if (!special)
        while (len > 1 && (At(i + len - 1) == '+' || At(i + len - 1) == '-')) --len;
    }
    const std::string op = s_.substr(i, len);
    if (!Among(op, kOperators)) {
      if (op == "::") Refuse(i, len, "a cast with :: is not accepted in a filter; write CAST(value AS type)");
      // ":name", "?" and "@x" are refused as parameters, the refusal spanning the name after the
      // sign.
      if (op[0] == ':' || op[0] == '?' || op[0] == '@') {
        std::size_t end = i + 1;
        while (IsNameChar(At(end))) ++end;
        Refuse(i, end - i, "parameters are not accepted in a filter; write the value itself");
      }
      // Example: "=<" splits into "=" and "<", and "<>=" into "<>" and "=", both refused with a
      // suggestion to write a space between them.
      for (std::size_t k = len - 1; k > 0; --k)
        if (Among(s_.substr(i, k), kOperators) && Among(s_.substr(i + k, len - k), kOperators))
          Refuse(i, len,
                 "these are two operators; write a space between them (\"" + s_.substr(i, k) + " " +
                     s_.substr(i + k, len - k) + "\")");
      Refuse(i, len,
             "this operator is not accepted in a filter; a filter compares with = <> != < > <= >= and computes "
             "with + - * / % ||");
    }
    Push(Kind::Op, i, len);
    return i + len;
  }

  // Example: in "((a)" the second "(" is closed, so the first one is refused as not closed.
  void CheckParentheses() {
    std::vector<const Token*> open;
    for (const Token& t : t_) {
      if (t.kind == Kind::Open) open.push_back(&t);
      if (t.kind == Kind::Close) {
        if (open.empty()) Refuse(t, "this parenthesis closes none that was opened");
        open.pop_back();
      }
    }
    if (!open.empty()) Refuse(*open.back(), "this parenthesis is not closed");
  }

  // ---- the condition ------------------------------------------------------

  bool IsWord(const Token& t, const char* word) const { return t.kind == Kind::Word && Upper(Text(t)) == word; }
  // Operators are compared as typed; they contain no letters.
  bool IsOp(const Token& t, const char* op) const { return t.kind == Kind::Op && Text(t) == op; }
  // Stays at the End token instead of running past it.
  const Token& Next() const { return t_[p_ + 1 < t_.size() ? p_ + 1 : p_]; }

  // Depth grows at Or, Not, Unary, Arguments and Cast, the points where the grammar recurses into
  // itself, so the limit bounds the C++ call depth; each "(" adds one through Primary and Or.
  void Nest() {
    if (++depth_ > kMaxDepth) Refuse(t_[p_], "the condition is nested more than 100 deep");
  }

  // Advances only on a match. Since End is never expected, p_ never moves past the End token.
  void Expect(Kind kind, const char* why) {
    if (t_[p_].kind != kind) Refuse(t_[p_], why);
    ++p_;
  }
  void ExpectWord(const char* word, const char* why) {
    if (!IsWord(t_[p_], word)) Refuse(t_[p_], why);
    ++p_;
  }

  // Precedence from loosest to tightest: OR, AND, NOT, a predicate, + - ||, * / %, a sign, then a
  // value.
  void Or() {
    Nest();
    And();
    while (IsWord(t_[p_], "OR")) {
      ++p_;
      And();
    }
    --depth_;
  }

  void And() {
    Not();
    while (IsWord(t_[p_], "AND")) {
      ++p_;
      Not();
    }
  }

  // Each NOT nests, so a run of NOT NOT ... counts toward the depth limit.
  void Not() {
    if (IsWord(t_[p_], "NOT")) {
      Nest();
      ++p_;
      Not();
      --depth_;
      return;
    }
    Predicate();
  }

  // conditions_ counts every predicate in the whole filter and is never reset, including those
  // inside parentheses and function arguments. A value alone, such as a column or TRUE, is a
  // predicate too.
  void Predicate() {
    if (++conditions_ > kMaxConditions)
      Refuse(t_[p_], "a filter holds at most 10,000 conditions; list many values with IN ('A', 'B', ...)");
    Sum();
    const Token& t = t_[p_];
    // Only a comparison can be left after Sum. Comparisons do not chain: in "a = b = c" the second
    // "=" is refused as a leftover.
    if (t.kind == Kind::Op) {
      const std::string op = Text(t);
      if (op == "=" || op == "<>" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=") {
        ++p_;
        Sum();
      }
      return;
    }
    // NOT is taken here only before LIKE, IN or BETWEEN; a NOT followed by anything else stays and
    // is refused as a leftover.
    if (IsWord(t, "NOT") && (IsWord(Next(), "LIKE") || IsWord(Next(), "IN") || IsWord(Next(), "BETWEEN"))) ++p_;
    if (IsWord(t_[p_], "LIKE")) {
      ++p_;
      Sum();
      if (IsWord(t_[p_], "ESCAPE")) {
        ++p_;
        Sum();
      }
    } else if (IsWord(t_[p_], "IN")) {
      ++p_;
      Expect(Kind::Open, "IN takes a list of values in parentheses: IN ('A', 'B')");
      Sum();
      int values = 1;
      while (t_[p_].kind == Kind::Comma) {
        if (++values > kMaxListValues) Refuse(t_[p_], "an IN list holds at most 100,000 values");
        ++p_;
        Sum();
      }
      Expect(Kind::Close, "the list of IN ends with a \")\" here");
    } else if (IsWord(t_[p_], "BETWEEN")) {
      ++p_;
      Sum();
      ExpectWord("AND", "BETWEEN takes two values joined by AND");
      Sum();
    } else if (IsWord(t_[p_], "IS")) {
      ++p_;
      if (IsWord(t_[p_], "NOT")) ++p_;
      ExpectWord("NULL", "IS is followed by NULL or NOT NULL");
    }
  }

  // || binds as tightly as + and -.
  void Sum() {
    Product();
    while (IsOp(t_[p_], "+") || IsOp(t_[p_], "-") || IsOp(t_[p_], "||")) {
      ++p_;
      Product();
    }
  }

  void Product() {
    Unary();
    while (IsOp(t_[p_], "*") || IsOp(t_[p_], "/") || IsOp(t_[p_], "%")) {
      ++p_;
      Unary();
    }
  }

  void Unary() {
    if (IsOp(t_[p_], "+") || IsOp(t_[p_], "-")) {
      Nest();
      ++p_;
      Unary();
      --depth_;
      return;
    }
    Primary();
  }

  // Quoted names go straight to Column; a bare word is a keyword value, CAST, a function call or a
  // column, in that order of tests.
  void Primary() {
    const Token& t = t_[p_];
    switch (t.kind) {
      case Kind::Number:
      case Kind::Text:
        ++p_;
        return;
      case Kind::Open:
        ++p_;
        Or();
        Expect(Kind::Close, "a \")\" is expected here");
        return;
      case Kind::QuotedName:
        Column();
        return;
      case Kind::Word:
        break;
      case Kind::End:
        Refuse(t, "the condition is not complete");
      default:
        Refuse(t, "a value or a column is expected here");
    }
    const std::string word = Upper(Text(t));
    // These words stand as values without being checked as columns.
    if (word == "NULL" || word == "TRUE" || word == "FALSE" || word == "CURRENT_DATE" || word == "CURRENT_TIME" ||
        word == "CURRENT_TIMESTAMP") {
      ++p_;
      return;
    }
    if (word == "CAST") {
      Cast();
      return;
    }
    if (Among(word, kRefusedWords)) Refuse(t, RefusedWord(word));
    if (Among(word, kGrammarWords)) Refuse(t, "a value or a column is expected before " + word);
    // A typed literal such as DATE '2024-01-01' is refused with the two accepted forms.
    if ((word == "DATE" || word == "TIME" || word == "TIMESTAMP") && Next().kind == Kind::Text)
      Refuse(t, "write a date or time as text ('2024-01-01 06:00'), or as CAST('2024-01-01' AS " + word + ")");
    // A word followed by "(" must be a listed function; anything else would be a call the list
    // does not allow.
    if (Next().kind == Kind::Open) {
      if (!IsFunction(word))
        Refuse(t, "the function " + Text(t) + " is not on the list of functions a filter may call (see the manual)");
      ++p_;
      Arguments();
      return;
    }
    Column();
  }

  static std::string RefusedWord(const std::string& word) {
    if (word == "ILIKE") return "ILIKE is not accepted in a filter; compare LOWER(column) LIKE LOWER('pattern')";
    return word + " is not accepted in a filter: a filter is a condition on the columns of KV_SITES and "
                  "KV_SITESENSORS";
  }

  static bool IsFunction(const std::string& word) {
    for (const TFilterFunction& f : kFunctions)
      if (word == f.Name) return true;
    return false;
  }

  // An empty argument list, as in NOW(), is accepted.
  void Arguments() {
    ++p_;  // "("
    Nest();
    if (t_[p_].kind != Kind::Close) {
      Or();
      while (t_[p_].kind == Kind::Comma) {
        ++p_;
        Or();
      }
    }
    Expect(Kind::Close, "the function's arguments end with a \")\" here");
    --depth_;
  }

  // The type may carry one or two sizes: VARCHAR(20) and NUMERIC(10, 2) both pass.
  void Cast() {
    ++p_;
    Expect(Kind::Open, "CAST is written CAST(value AS type)");
    Nest();
    Or();
    ExpectWord("AS", "CAST is written CAST(value AS type)");
    const Token& type = t_[p_];
    bool known = false;
    if (type.kind == Kind::Word)
      for (const char* name : kCastTypes) known = known || Upper(Text(type)) == name;
    if (!known) {
      std::string types;
      for (std::size_t k = 0; k < kCastTypes.size(); ++k)
        types += std::string(k == 0 ? "" : k + 1 == kCastTypes.size() ? " or " : ", ") + kCastTypes[k];
      Refuse(type, "CAST converts to " + types);
    }
    ++p_;
    if (t_[p_].kind == Kind::Open) {
      ++p_;
      Expect(Kind::Number, "the size of a type is a number");
      if (t_[p_].kind == Kind::Comma) {
        ++p_;
        Expect(Kind::Number, "the size of a type is a number");
      }
      Expect(Kind::Close, "a \")\" is expected here");
    }
    Expect(Kind::Close, "CAST is written CAST(value AS type)");
    --depth_;
  }

  // A column: NAME, "NAME", or TABLE.NAME of one of the two tables; with a
  // list of columns, one of theirs.
  void Column() {
    // Consumes the name, and for TABLE.NAME also the dot and the column; only a table name
    // followed by a dot is checked against kTables.
    const Token& first = t_[p_++];
    const Token* column = &first;
    const std::vector<std::string>* table = nullptr;
    if (t_[p_].kind == Kind::Dot) {
      const std::string name = Upper(Unquoted(first));
      if (name != kTables[0] && name != kTables[1])
        Refuse(first, Text(first) + " is no table a filter reads; a filter tests the columns of KV_SITES and "
                                    "KV_SITESENSORS only");
      if (columns_) table = name == kTables[0] ? &columns_->Sites : &columns_->Sensors;
      ++p_;
      column = &t_[p_];
      if (column->kind != Kind::Word && column->kind != Kind::QuotedName)
        Refuse(*column, "a column name is expected after \"" + Text(first) + ".\"");
      ++p_;
      if (t_[p_].kind == Kind::Dot) Refuse(t_[p_], "a column is named TABLE.COLUMN, with nothing after it");
    }
    // Reached by a quoted name or a TABLE.NAME before "(", such as "LOWER"(x) or
    // KV_SITES.LOWER(x).
    if (t_[p_].kind == Kind::Open)
      Refuse(t_[p_], "only the functions on the manual's list can be called, by their names alone");
    // With no lists, or two empty ones, any column name passes.
    if (!columns_ || (columns_->Sites.empty() && columns_->Sensors.empty())) return;
    // The name is upper-cased before the lookup, so an entry in the lists that is not upper case
    // never matches.
    const std::string name = Upper(Unquoted(*column));
    const auto has = [&name](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), name) != list.end();
    };
    if (table && !has(*table))
      Refuse(*column, std::string(table == &columns_->Sites ? kTables[0] : kTables[1]) + " has no column of this name");
    if (!table && !has(columns_->Sites) && !has(columns_->Sensors))
      Refuse(*column, "neither KV_SITES nor KV_SITESENSORS has a column of this name");
  }

  // The name of a word or quoted name token, quotes taken off.
  std::string Unquoted(const Token& t) const {
    // Doubled quotes become one: "A""B" gives A"B.
    const std::string text = Text(t);
    if (t.kind != Kind::QuotedName) return text;
    std::string inner;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      inner += text[i];
      if (text[i] == '"') ++i;
    }
    return inner;
  }

  // ---- what the database gets ---------------------------------------------

  std::string Render() const {
    // Rebuilds the condition from its tokens alone, so comments and line ends are dropped and
    // tokens are separated by single spaces: "station  =\n'A' -- note" becomes "station = 'A'".
    std::string out;
    Kind previous = Kind::End;
    const Token* last = nullptr;
    for (const Token& t : t_) {
      if (t.kind == Kind::End) break;
      // A "(" attaches to a preceding function or type name but not to a grammar word, giving
      // "LOWER(x)" and "x IN ('A', 'B')".
      const bool glued = previous == Kind::Open || previous == Kind::Dot || t.kind == Kind::Close ||
                         t.kind == Kind::Comma || t.kind == Kind::Dot ||
                         (t.kind == Kind::Open && previous == Kind::Word && !Among(Upper(Text(*last)), kGrammarWords));
      if (!out.empty() && !glued) out += ' ';
      out.append(s_, t.pos, t.len);
      previous = t.kind;
      last = &t;
    }
    return out;
  }

  // A reference to the caller's text, which must outlive the Reader.
  const std::string& s_;
  TSqlDialect dialect_;
  const TFilterColumns* columns_;
  std::vector<Token> t_;
  // The parser's position in t_; it never passes the End token.
  std::size_t p_ = 0;
  int depth_ = 0;
  int conditions_ = 0;
};

// Shares LineAt's line counting, so a message's line matches the Line field.
std::string LinePrefix(const std::string& s, std::size_t pos) { return "Line " + std::to_string(LineAt(s, pos)); }

}  // namespace

// The checks come in order of cost: the length first, then a NUL byte, then UTF-8, then the full
// reading.
TFilterReading ReadFilter(const std::string& text, TSqlDialect dialect, const TFilterColumns* columns) {
  TFilterReading reading;
  // Fills Line, the cut Token and the message; it returns the reading so each refusal is one
  // return.
  auto refuse = [&](std::size_t pos, std::size_t len, const std::string& why) {
    reading.Line = LineAt(text, pos);
    reading.Token = CutToken(text.substr(pos, len));
    // A zero length is a refusal at the End token, shown as ", at the end"; otherwise the escaped
    // token is quoted.
    reading.Refusal = LinePrefix(text, pos) + (len == 0 ? std::string(", at the end") : ", \"" + Shown(text.substr(pos, len)) + "\"") +
                      ": " + why + ".";
    return reading;
  };
  if (text.size() > kMaxText) {
    reading.Line = 1;
    reading.Refusal = "The filter is longer than 4 MiB; a filter is a few lines of conditions.";
    return reading;
  }
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
    return refuse(nul, 1, "a NUL byte is not text; a filter is plain text");
  if (const std::size_t bad = FirstInvalidUtf8(text); bad != std::string::npos)
    return refuse(bad, 1, "these bytes are not UTF-8 text");
  // The Reader is a temporary that lives to the end of this statement, while text stays in scope.
  try {
    reading.Condition = Reader(text, dialect, columns).Read();
    reading.Accepted = true;
    return reading;
  } catch (const Refusal& r) {
    return refuse(r.pos, r.len, r.why);
  }
}

// error may be null; on failure text stays empty.
bool DecodeFilterBytes(const std::string& bytes, std::string& text, std::string* error) {
  text.clear();
  // Past the end it returns 0x100, which matches neither 0 nor a BOM byte, so a short file is
  // never taken for UTF-16.
  const auto byte = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
  // A BOM either way round, or the pattern byte, 0, byte, 0 that ASCII text gives in little-endian
  // UTF-16.
  if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF) ||
      (byte(0) != 0 && byte(1) == 0 && byte(2) != 0 && byte(3) == 0)) {
    if (error) *error = "Line 1: the file is saved as UTF-16; save it as UTF-8 (or ANSI) text.";
    return false;
  }
  if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos) {
    if (error) *error = LinePrefix(bytes, nul) + ": the filter file holds a NUL byte; a filter is plain text.";
    return false;
  }
  // Valid UTF-8 is kept as it is, minus a UTF-8 byte order mark.
  if (FirstInvalidUtf8(bytes) == std::string::npos) {
    text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    return true;
  }
  std::string decoded;
  // Windows-1252 bytes from 0x80 up become two or three UTF-8 bytes, so the result can grow beyond
  // the input.
  decoded.reserve(bytes.size() + bytes.size() / 8);
  // Once any byte is invalid UTF-8, every byte is read as Windows-1252, including sequences that
  // were valid UTF-8.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    unsigned code = c;
    // Only 0x80 to 0x9F differ from their code points; other bytes are taken as the code point of
    // the same number.
    if (c >= 0x80 && c <= 0x9F) {
      code = Windows1252Char(c);
      // A result of 0 is taken to mean that Windows1252Char has no character for the byte, so the
      // file is refused.
      if (code == 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", c);
        if (error)
          *error = LinePrefix(bytes, i) + ": the byte " + hex + " is neither UTF-8 nor Windows-1252 text.";
        return false;
      }
    }
    AppendUtf8(decoded, code);
  }
  text = std::move(decoded);
  return true;
}

// Returns the same list the reader checks calls against.
const std::vector<TFilterFunction>& FilterFunctions() { return kFunctions; }

// Returns the same list Cast accepts.
const std::vector<const char*>& FilterCastTypes() { return kCastTypes; }

}  // namespace kvq
