// TValidEdit: the masked time, date and number field of the parameter
// windows. Its kind (`Validate`) fixes the edit mask, the directive that
// writes its value and the text it starts with. In the parameter windows it
// only shows a text the window sets, read-only but selectable.
//
// Edit masks are kept in the form the settings and forms use: "!" leads,
// "0" is a required digit, "#" a digit or sign, ";1;_" keeps the literals
// and shows "_" for a missing character. QtInputMask turns one into Qt's
// form, where a required digit is "9" (Qt's "0" would let "1:2:3" pass).
#pragma once

#include <QLineEdit>

#include <string>
#include <string_view>

#include "foundation/Types.h"

namespace kvq {

enum TValidate : int { veNone, veInteger, veLongInt, veWord, veDate, veTime, veDateTime, veTimeSigned };

// The edit mask of a kind: empty for veNone. `dateSeparator` is the region's
// date separator ("/", "-" or ".").
std::string ValidEditMask(TValidate kind, int digits, bool isSigned, std::string_view dateSeparator);
// The directive that writes a value of the kind ("%05i", "%d", "%t" ...);
// empty for veNone. veTimeSigned writes "%t" after a "+" or "-".
std::string ValidEditDirective(TValidate kind, int digits, bool isSigned);
// The text a field of the kind starts with: 0 formatted, today, "00:00:00",
// today 00:00:00 or "+00:00:00"; empty for veNone. `now` is the clock's time tag.
std::string ValidEditInitialText(TValidate kind, int digits, bool isSigned, TimeTag now);
// Qt's input mask for an edit mask: "!" and ";1" dropped, "0" becomes "9",
// the blank after the last ";" becomes Qt's blank character.
QString QtInputMask(std::string_view editMask);
// Whether `text` fills the edit mask exactly (every required digit a digit,
// every literal in place).
bool FitsEditMask(std::string_view text, std::string_view editMask);

class TValidEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TValidEdit(QWidget* parent = nullptr, TValidate kind = veNone);

  // The published properties. Setting Validate, Digits or Signed sets the
  // mask again and shows the initial text (Default when that is not empty).
  TValidate Validate() const { return validate_; }
  void SetValidate(TValidate kind);
  int Digits() const { return digits_; }
  void SetDigits(int digits);
  bool Signed() const { return signed_; }
  void SetSigned(bool isSigned);
  const QString& Default() const { return default_; }
  void SetDefault(const QString& text);
  bool NoRangeChecking() const { return noRangeChecking_; }
  void SetNoRangeChecking(bool on) { noRangeChecking_ = on; }

  // The edit mask in its stored form (ValidEditMask of the properties).
  std::string EditMask() const;
  // Shows `text` as set by the window. A text the mask cannot hold (an
  // interval of 100 hours or more) is shown whole without the mask rather
  // than cut. An empty text empties the field.
  void SetShownText(const QString& text);
  // The text last set (empty after ClearText): not the mask's blanks.
  const QString& ShownText() const { return shown_; }
  // Empties the field (the mask's blanks show).
  void ClearText() { SetShownText(QString()); }
  // Shows the initial text of the kind, or Default when set.
  void ResetText();

 private:
  void ApplyMask();

  TValidate validate_ = veNone;
  int digits_ = 5;
  bool signed_ = false;
  bool noRangeChecking_ = false;
  QString default_;
  QString shown_;
};

}  // namespace kvq
