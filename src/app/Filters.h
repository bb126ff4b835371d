// Filters of a database source: a filter file holds SQL condition lines over
// the columns of KV_SITES and KV_SITESENSORS that narrow the stations and
// sensors of the tree. Reading the file, the clause the tree statement gets,
// and the text of the main window's filter panel. What a filter may hold is
// decided by ReadFilter (data/FilterReading.h), the one reading of a filter
// that the tree, the filter editor and kvq entries share.
#pragma once

#include <string>
#include <vector>

#include "data/FilterReading.h"

namespace kvq {

// The lines of the filter file `path`, in order, as UTF-8 (DecodeFilterBytes:
// UTF-8, else Windows-1252). False with the reason in `error` when the file
// cannot be read or holds a NUL byte or a byte of neither encoding.
bool ReadFilterLines(const std::string& path, std::vector<std::string>& lines, std::string* error);

// The lines joined with line breaks into the text of one condition.
std::string JoinFilterLines(const std::vector<std::string>& lines);

// What joins the tree statement for `condition`, a condition ReadFilter
// accepted and gave back: " AND (" + condition + ")", so that an OR in it
// stays inside its parentheses. Empty when `condition` is empty.
std::string FilterClause(const std::string& condition);

// The dialect of the database alias `alias`, from its driver in the alias
// catalogue; Other (the strictest reading) when the alias is unknown.
TSqlDialect AliasDialect(const std::string& alias);

// The filter step of loading the tree from the database.
struct TFilterStep {
  std::string Condition;  // ReadFilter's condition for the tree statement; empty: unfiltered
  bool Shown = false;     // whether the filter panel gets PanelText
  bool Failed = false;    // the filter could not be read or was refused: no tree is built
  std::string PanelText;  // [warning, "",] "Filter File: " + file, "", "Filter:", the lines [, "", warning]
};

// The step for a source whose filter is `enabled` with the filter file
// `file`, read for a database of `dialect` (and its `columns`, when known): nothing unless enabled with a
// file name that is not blank. A file that cannot be read or is refused
// fails the step and says why in the first line of the panel text; a file
// that holds no condition leaves the tree unfiltered and says so last.
TFilterStep PrepareFilter(bool enabled, const std::string& file, TSqlDialect dialect,
                          const TFilterColumns* columns = nullptr);

}  // namespace kvq
