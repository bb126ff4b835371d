/*
 * Maps source type numbers to display names and to the settings sections that list stored sources,
 * and moves source descriptions between a TSettingsFile and TDataSourceInfo. The current source
 * lives in fixed keys of "DataSourceSettings" and "FilterSettings". Each stored source is a key
 * "DataSourceID<n>" in its type's list section, plus a section of the same name that holds its
 * fields. Numbers come from the "DataSourceSequence" counter, which the code here only ever
 * raises, so deleting a source does not free its number for reuse. Passwords pass through the
 * Passwords helpers in both directions.
 */
#include "data/DataSource.h"

#include "data/Passwords.h"
#include "foundation/SettingsFile.h"

namespace kvq {

namespace {

const char kSourceSection[] = "DataSourceSettings";
const char kFilterSection[] = "FilterSettings";
const char kSequenceKey[] = "DataSourceSequence";

// The password of a stored text into `info`; a text that cannot be read
// now is kept, with the reason.
void ReadPassword(const std::string& stored, TDataSourceInfo& info) {
  // The note is cleared first so that a note left from an earlier read cannot make a readable
  // password look unread.
  info.PasswordNote.clear();
  info.Password = PasswordOfStoredText(stored, &info.PasswordNote);
  // UnreadPassword holds the stored text only while a note says it could not be read; a successful
  // read leaves it empty.
  info.UnreadPassword = info.PasswordNote.empty() ? std::string() : stored;
}

// The text to store for `info`'s password: the unread one as it was, while
// no other was given; else a keyring entry (the one of `before` when it
// holds this password already) or the scrambled form.
std::string PasswordToStore(const TDataSourceInfo& info, const std::string& before) {
  // Once a new password is typed, Password is no longer empty and a fresh stored text is made
  // instead.
  if (!info.UnreadPassword.empty() && info.Password.empty()) return info.UnreadPassword;
  return StoredPasswordText(info.DSN, info.User, info.Password, before);
}

}  // namespace

std::string DataSourceTypeName(int type) {
  static const char* const kNames[] = {"None", "Ombrix2", "ASCII Log", "Excel", "Database", "HDB", "INSQL"};
  // The range check keeps the index inside the seven names; type 7 or -1, for example, gives an
  // empty name.
  return type >= 0 && type <= 6 ? kNames[type] : "";
}

std::string DataSourceListSection(int type) {
  static const char* const kSections[] = {"",
                                          "DataSourceOmbrix2Settings",
                                          "DataSourceLogSettings",
                                          "DataSourceExcelSettings",
                                          "DataSourceDatabaseSettings",
                                          "DataSourceHDBSettings",
                                          "DataSourceINSQLSettings"};
  // Type 0 maps to an empty section and is outside the range anyway, so AddStoredDataSource
  // refuses a source of no type.
  return type >= 1 && type <= 6 ? kSections[type] : "";
}

std::string DataSourceKey(int number) { return "DataSourceID" + std::to_string(number); }

std::string TDataSourceInfo::DisplayName() const { return DataSourceTypeName(Type); }

std::string TDataSourceInfo::Caption() const {
  // Types 1 to 3 (Ombrix2, ASCII log, Excel) show their Name; the database types show their DSN.
  if (Type >= kSourceOmbrix2 && Type <= kSourceExcel) return Name;
  if (IsDatabaseSource(Type)) return DSN;
  return {};
}

void TDataSourceInfo::LoadCurrent(const TSettingsFile& settings) {
  Kind = settings.ReadInteger(kSourceSection, "DataSourceNodeType", 0);
  // Only the low byte is kept, so a stored 260 becomes type 4.
  Type = static_cast<std::uint8_t>(settings.ReadInteger(kSourceSection, "DataSourceType", 0) & 0xFF);
  Number = settings.ReadInteger(kSourceSection, "DataSourceID", 0);
  Name = settings.ReadString(kSourceSection, "DataSourceName", "");
  Folder = settings.ReadString(kSourceSection, "DataSourceFolder", "");
  DSN = settings.ReadString(kSourceSection, "DataSourceDSN", "");
  User = settings.ReadString(kSourceSection, "DataSourceUser", "");
  ReadPassword(settings.ReadString(kSourceSection, "DataSourcePass", ""), *this);
  FilterEnabled = settings.ReadBool(kFilterSection, "FilterEnabled", false);
  FilterFile = settings.ReadString(kFilterSection, "FilterFile", "");
}

bool TDataSourceInfo::SaveCurrent(TSettingsFile& settings, std::string* error) const {
  settings.WriteInteger(kSourceSection, "DataSourceNodeType", Kind);
  settings.WriteInteger(kSourceSection, "DataSourceType", Type);
  settings.WriteInteger(kSourceSection, "DataSourceID", Number);
  settings.WriteString(kSourceSection, "DataSourceName", Name);
  settings.WriteString(kSourceSection, "DataSourceFolder", Folder);
  settings.WriteString(kSourceSection, "DataSourceDSN", DSN);
  settings.WriteString(kSourceSection, "DataSourceUser", User);
  // the password in the keyring where there is one (the stored sources'
  // scrambled ones move there too), else scrambled afresh
  const std::string before = settings.ReadString(kSourceSection, "DataSourcePass", "");
  settings.WriteString(kSourceSection, "DataSourcePass", PasswordToStore(*this, before));
  MovePasswordsToKeyring(settings);
  ErasePasswordIfUnused(settings, before);
  settings.WriteBool(kFilterSection, "FilterEnabled", FilterEnabled);
  settings.WriteString(kFilterSection, "FilterFile", FilterFile);
  // Only the flush result is reported; the writes before it give nothing to check.
  return settings.Flush(error);
}

std::vector<TDataSourceInfo> ReadStoredDataSources(const TSettingsFile& settings) {
  std::vector<TDataSourceInfo> list;
  for (int type = kSourceOmbrix2; type <= kSourceINSQL; ++type) {
    const std::string listSection = DataSourceListSection(type);
    for (const std::string& key : settings.Keys(listSection)) {
      // A value that is not an integer reads as the default -1 and is skipped, and so is a source
      // that really stores -1.
      const int number = settings.ReadInteger(listSection, key, -1);
      if (number == -1) continue;
      const std::string section = DataSourceKey(number);
      TDataSourceInfo info;
      info.Kind = 0;
      info.Type = static_cast<std::uint8_t>(type);
      info.Number = number;
      info.Name = settings.ReadString(section, "DataSourceName", "");
      info.Folder = settings.ReadString(section, "DataSourceFolder", "");
      info.DSN = settings.ReadString(section, "DataSourceDSN", "");
      info.User = settings.ReadString(section, "DataSourceUser", "");
      // Sources without a DSN leave every password field empty.
      if (!info.DSN.empty()) ReadPassword(settings.ReadString(section, "DataSourcePass", ""), info);
      list.push_back(std::move(info));
    }
  }
  return list;
}

int AddStoredDataSource(TSettingsFile& settings, TDataSourceInfo& source) {
  const std::string listSection = DataSourceListSection(source.Type);
  if (listSection.empty()) return 0;
  // Example: with the sequence at 5, the source becomes number 5, the sequence moves to 6, and
  // both the list key and the section are "DataSourceID5".
  const int number = settings.ReadInteger(kSourceSection, kSequenceKey, 1);
  settings.WriteInteger(kSourceSection, kSequenceKey, number + 1);
  const std::string section = DataSourceKey(number);
  settings.WriteInteger(listSection, section, number);
  if (IsDatabaseSource(source.Type)) {
    settings.WriteString(section, "DataSourceDSN", source.DSN);
    settings.WriteString(section, "DataSourceUser", source.User);
    settings.WriteString(section, "DataSourcePass", PasswordToStore(source, ""));
  } else {
    settings.WriteString(section, "DataSourceName", source.Name);
    settings.WriteString(section, "DataSourceFolder", source.Folder);
  }
  source.Kind = 0;
  source.Number = number;
  return number;
}

void DeleteStoredDataSource(TSettingsFile& settings, const TDataSourceInfo& source) {
  const std::string listSection = DataSourceListSection(source.Type);
  const std::string section = DataSourceKey(source.Number);
  // The password is read before the section is erased and released only afterwards, so this source
  // no longer counts as a user of it.
  const std::string password = settings.ReadString(section, "DataSourcePass", "");
  // A type without a list section still has its own section erased.
  if (!listSection.empty()) settings.DeleteKey(listSection, section);
  settings.EraseSection(section);
  ErasePasswordIfUnused(settings, password);
}

}  // namespace kvq
