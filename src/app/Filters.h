// Filters of a database source: a filter file holds SQL condition lines over
// the columns of KV_SITES and KV_SITESENSORS that narrow the stations and
// sensors of the tree. Reading the file, checking its text before it joins a
// statement, and the text of the main window's filter panel.
#pragma once

#include <string>
#include <vector>

namespace kvq {

// The lines of the filter file `path`, in order. False with the reason in
// `error` when the file cannot be read.
bool ReadFilterLines(const std::string& path, std::vector<std::string>& lines, std::string* error);

// Empty when the condition `text` may join a statement; otherwise why it may
// not. A condition is one expression: a ";" outside quoted text (which could
// start a second statement) is refused, and so are the quotings the
// databases read differently (a backslash before a quote, dollar quotes,
// `names` and [names], nested comments), quotes and comments left open.
std::string FilterRefusal(const std::string& text);

// What joins the tree statement for the condition `text`: " AND (" + text +
// a line break + ")", so that an OR in it stays inside its parentheses and a
// "--" comment on its last line ends before the closing one. Empty when
// `text` is blank. The caller has checked `text` with FilterRefusal.
std::string FilterClause(const std::string& text);

// The filter step of loading the tree from the database.
struct TFilterStep {
  std::string Condition;  // the condition for the tree statement; empty: unfiltered
  bool Shown = false;     // whether the filter panel gets PanelText
  std::string PanelText;  // "Filter File: " + file, "", "Filter:", the lines [, "", warning]
};

// The step for a source whose filter is `enabled` with the filter file
// `file`: nothing unless enabled with a file name that is not blank. A file
// that cannot be read, holds no condition or is refused leaves the tree
// unfiltered and says so in a last line of the panel text.
TFilterStep PrepareFilter(bool enabled, const std::string& file);

}  // namespace kvq
