/*
 * Turns a field kind, digit count and sign flag into three derived things: the stored edit mask,
 * the format directive and the starting text. It also converts a stored mask to Qt's input-mask
 * form and checks whether a text exactly fills a mask. TValidEdit holds the kind, digits, sign
 * flag and Default. Each property setter re-applies the mask before resetting the text, so the
 * reset text is always checked against the current mask. SetShownText drops the mask for texts
 * that don't fit, and restores it on the next text that does.
 */
#include "params/ValidEdit.h"

#include <cctype>
#include <cstdlib>

#include "foundation/Directive.h"
#include "foundation/TimeBase.h"

namespace kvq {

namespace {

// A zero or negative count gives an empty string, so a width of 1 adds no zeros after the leading
// "#".
std::string Zeros(int count) { return std::string(static_cast<std::size_t>(count > 0 ? count : 0), '0'); }

std::string DateMask(std::string_view sep) {
  // An empty separator falls back to "/", and only the first character is used: "-." gives
  // "00-00-0000".
  const std::string s(sep.empty() ? std::string_view("/") : sep.substr(0, 1));
  return "00" + s + "00" + s + "0000";
}

// The pattern of an edit mask: what lies between "!" and the first ";".
std::string_view MaskPattern(std::string_view editMask) {
  // For "!00:00:00;1;_" this yields "00:00:00"; a mask without ";" is taken whole after the "!".
  if (!editMask.empty() && editMask.front() == '!') editMask.remove_prefix(1);
  const auto semi = editMask.find(';');
  return semi == std::string_view::npos ? editMask : editMask.substr(0, semi);
}

}  // namespace

std::string ValidEditMask(TValidate kind, int digits, bool isSigned, std::string_view dateSeparator) {
  const int width = digits + (isSigned ? 1 : 0);
  switch (kind) {
    case veNone:
      return {};
    case veInteger:
    case veLongInt:
      // The "#" takes the first place, whether sign or digit: 5 signed digits give width 6,
      // "!#00000;1;_"; 5 unsigned give "!#0000;1;_".
      return "!#" + Zeros(width - 1) + ";1;_";
    case veWord:
      return "!" + Zeros(width) + ";1;_";
    case veDate:
      return "!" + DateMask(dateSeparator) + ";1;_";
    case veTime:
      return "!00:00:00;1;_";
    case veDateTime:
      return "!" + DateMask(dateSeparator) + " 00:00:00;1;_";
    case veTimeSigned:
      return "!#00:00:00;1;_";
  }
  return {};
}

std::string ValidEditDirective(TValidate kind, int digits, bool isSigned) {
  // A signed field counts its sign in the width: 5 digits signed give "%06i".
  const std::string width = std::to_string(digits + (isSigned ? 1 : 0));
  switch (kind) {
    case veNone:
      return {};
    case veInteger:
      return "%0" + width + "i";
    case veLongInt:
      return "%0" + width + "l";
    case veWord:
      return "%0" + width + "w";
    case veDate:
      return "%d";
    case veTime:
    case veTimeSigned:
      return "%t";
    case veDateTime:
      return "%j";
  }
  return {};
}

std::string ValidEditInitialText(TValidate kind, int digits, bool isSigned, TimeTag now) {
  const std::string directive = ValidEditDirective(kind, digits, isSigned);
  // Truncated to midnight: a `now` of 90000 gives 86400, while veDate passes the day count
  // now/86400, here 1.
  const TimeTag today = static_cast<TimeTag>((now / 86400) * 86400);
  switch (kind) {
    case veNone:
      return {};
    case veInteger:
    case veLongInt:
    case veWord:
      return FormatStr(directive, 0);
    case veDate:
      return FormatStr(directive, static_cast<std::int32_t>(now / 86400));
    case veTime:
      return FormatStr(directive, 0);
    case veDateTime:
      return FormatStr(directive, today);
    case veTimeSigned:
      return "+" + FormatStr(directive, 0);
  }
  return {};
}

QString QtInputMask(std::string_view editMask) {
  if (editMask.empty()) return {};
  const std::string_view pattern = MaskPattern(editMask);
  QString mask;
  for (char c : pattern) {
    if (c == '0') {
      mask += QLatin1Char('9');
    } else if (c == '#') {
      mask += QLatin1Char('#');
    } else if (std::string_view("AaNnXx9DdHhBb><![]{}\\").find(c) != std::string_view::npos) {
      mask += QLatin1Char('\\');  // a literal that Qt would read as a mask character
      mask += QLatin1Char(c);
    } else {
      mask += QLatin1Char(c);
    }
  }
  // The blank is carried over only when something follows the last ";" and more than two
  // characters follow the pattern. ";1;_" gives ";_"; a bare ";1" gives no blank.
  const auto lastSemi = editMask.rfind(';');
  const std::string_view head = editMask.substr(0, editMask.find(';'));
  if (lastSemi != std::string_view::npos && lastSemi + 1 < editMask.size() &&
      editMask.size() - head.size() > 2) {
    mask += QLatin1Char(';');
    mask += QLatin1Char(editMask[lastSemi + 1]);
  }
  return mask;
}

bool FitsEditMask(std::string_view text, std::string_view editMask) {
  const std::string_view pattern = MaskPattern(editMask);
  // The lengths must match exactly, so "1:2:3" fails against "00:00:00", and so does a text longer
  // than the mask.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (pattern[i]) {
      case '0':
        if (!std::isdigit(c)) return false;
        break;
      case '#':
        // A "#" place also accepts a sign or a blank, which covers unsigned values whose first
        // place holds no digit.
        if (!std::isdigit(c) && c != '+' && c != '-' && c != ' ') return false;
        break;
      default:
        if (text[i] != pattern[i]) return false;
    }
  }
  return true;
}

TValidEdit::TValidEdit(QWidget* parent, TValidate kind) : QLineEdit(parent), validate_(kind) {
  ApplyMask();
  ResetText();
}

void TValidEdit::SetValidate(TValidate kind) {
  validate_ = kind;
  ApplyMask();
  ResetText();
}

void TValidEdit::SetDigits(int digits) {
  // Digits below 1 are raised to 1, which keeps the widths in ValidEditMask and ValidEditDirective
  // positive.
  digits_ = digits < 1 ? 1 : digits;
  ApplyMask();
  ResetText();
}

void TValidEdit::SetSigned(bool isSigned) {
  signed_ = isSigned;
  ApplyMask();
  ResetText();
}

void TValidEdit::SetDefault(const QString& text) {
  default_ = text;
  ResetText();
}

std::string TValidEdit::EditMask() const { return ValidEditMask(validate_, digits_, signed_, DateSeparator()); }

void TValidEdit::ApplyMask() { setInputMask(QtInputMask(EditMask())); }

void TValidEdit::SetShownText(const QString& text) {
  shown_ = text;
  const std::string mask = EditMask();
  const std::string utf8 = text.toStdString();
  if (mask.empty() || text.isEmpty() || FitsEditMask(utf8, mask)) {
    // The mask is set again only when it differs, as it does after a text shown without the mask.
    if (inputMask() != QtInputMask(mask)) ApplyMask();
  } else {
    setInputMask(QString());  // shown whole rather than cut to the mask
  }
  setText(text);
  setCursorPosition(0);
}

void TValidEdit::ResetText() {
  // A non-empty Default wins; otherwise the kind's initial text is built from the clock at this
  // call.
  SetShownText(default_.isEmpty()
                   ? QString::fromStdString(ValidEditInitialText(validate_, digits_, signed_, NowTimeTag()))
                   : default_);
}

}  // namespace kvq
