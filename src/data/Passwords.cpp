/*
 * Keeps each data source's password either in the one keyring this process uses or scrambled in
 * the settings text, and turns a stored text back into its password. The keyring is looked up
 * lazily, once, under a mutex, and every function here shares it. A stored text that begins with
 * kKeyringMark names a keyring key; any other text is scrambled. StoredPasswordText writes a
 * password and PasswordOfStoredText reads one, while MovePasswordsToKeyring and
 * ErasePasswordIfUnused walk every password section the settings list, to move scrambled texts
 * into the keyring and to drop entries no section refers to any more.
 */
#include "data/Passwords.h"

#include <cstdio>
#include <mutex>
#include <random>

#include "data/DataSource.h"
#include "data/Encrypt.h"
#include "foundation/SettingsFile.h"

namespace kvq {

namespace {

const char kPassKey[] = "DataSourcePass";
const char kCurrentSection[] = "DataSourceSettings";

std::mutex& KeyringMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<TKeyring>& KeyringSlot() {
  static std::shared_ptr<TKeyring> keyring;
  return keyring;
}
// Set once a lookup or SetActiveKeyring has run, so a desktop without a keyring is not searched
// again on every call.
bool& KeyringLooked() {
  static bool looked = false;
  return looked;
}

// rfind at position 0 only tests the prefix: "keyring:FILTERDB : kvq #3f9a61c2" is a reference,
// "FILTERDB keyring:" is not.
bool IsReference(const std::string& stored) { return stored.rfind(kKeyringMark, 0) == 0; }

// Every section of the settings that may hold a data source's password: the
// current source's, then the stored database sources'.
std::vector<std::string> PasswordSections(const TSettingsFile& settings) {
  std::vector<std::string> sections{kCurrentSection};
  // Each stored-source list section maps its keys to source numbers; an entry that reads as -1,
  // the default given here, names no source and is skipped.
  for (int type = kSourceDatabase; type <= kSourceINSQL; ++type) {
    const std::string list = DataSourceListSection(type);
    for (const std::string& key : settings.Keys(list)) {
      const int number = settings.ReadInteger(list, key, -1);
      if (number != -1) sections.push_back(DataSourceKey(number));
    }
  }
  return sections;
}

}  // namespace

TKeyring* ActiveKeyring() {
  std::lock_guard lock(KeyringMutex());
  if (!KeyringLooked()) {
    KeyringSlot() = FindDesktopKeyring();
    KeyringLooked() = true;
  }
  return KeyringSlot().get();
}

// Marks the lookup done, so a keyring put in here, null included, stays in force and the desktop
// is not searched afterwards.
void SetActiveKeyring(std::shared_ptr<TKeyring> keyring) {
  std::lock_guard lock(KeyringMutex());
  KeyringSlot() = std::move(keyring);
  KeyringLooked() = true;
}

std::string PasswordStorageText() {
  const TKeyring* keyring = ActiveKeyring();
  if (keyring) return "in " + keyring->Name();
  return "scrambled in the settings file (no keyring on this desktop)";
}

std::string PasswordKey(const std::string& dsn, const std::string& user) {
  static std::mt19937 random(std::random_device{}());
  char mark[16];
  // Eight hex digits of one 32-bit draw, e.g. 0x3f9a61c2 gives "FILTERDB : kvq #3f9a61c2"; the
  // generator is seeded once per process.
  std::snprintf(mark, sizeof mark, "%08x", static_cast<unsigned>(random()));
  return dsn + " : " + user + " #" + mark;
}

std::string StoredPasswordText(const std::string& dsn, const std::string& user, const std::string& password,
                               const std::string& before) {
  TKeyring* keyring = ActiveKeyring();
  if (keyring && !password.empty() && !dsn.empty()) {
    std::string error, held;
    // the entry the place had already, when it holds this very password
    if (IsReference(before) && keyring->Fetch(before.substr(sizeof kKeyringMark - 1), held, error) && held == password)
      return before;
    // A fresh key even when `before` is a reference: the old entry may still serve another
    // section, so it is left for ErasePasswordIfUnused to judge.
    const std::string key = PasswordKey(dsn, user);
    if (keyring->Store(key, password, error)) return kKeyringMark + key;
  }
  // Reached with no keyring, with an empty password or alias, or when Store refused the password.
  return ScramblePassword(password);
}

std::string PasswordOfStoredText(const std::string& stored, std::string* note) {
  if (!IsReference(stored)) return UnscramblePassword(stored);
  // Drops the mark, sizeof minus its terminating zero, to leave the keyring key.
  const std::string key = stored.substr(sizeof kKeyringMark - 1);
  TKeyring* keyring = ActiveKeyring();
  if (!keyring) {
    if (note) *note = "The password of " + key + " is kept in the desktop's keyring, which cannot be reached now.";
    return {};
  }
  std::string password, error;
  if (keyring->Fetch(key, password, error)) return password;
  if (note) *note = "The password of " + key + " could not be read from " + keyring->Name() + ": " + error;
  return {};
}

void MovePasswordsToKeyring(TSettingsFile& settings) {
  if (!ActiveKeyring()) return;
  for (const std::string& section : PasswordSections(settings)) {
    if (section == kCurrentSection) continue;  // written by its own save
    const std::string stored = settings.ReadString(section, kPassKey, "");
    // An empty text means no password, and a reference has been moved already.
    if (stored.empty() || IsReference(stored)) continue;
    const std::string password = UnscramblePassword(stored);
    // No `before` is given, so every moved section gets an entry of its own.
    const std::string moved = StoredPasswordText(settings.ReadString(section, "DataSourceDSN", ""),
                                                 settings.ReadString(section, "DataSourceUser", ""), password);
    // When the keyring refused, the section keeps its scrambled text unchanged.
    if (IsReference(moved)) settings.WriteString(section, kPassKey, moved);
  }
}

void ErasePasswordIfUnused(const TSettingsFile& settings, const std::string& stored) {
  if (!IsReference(stored)) return;
  // Any section that still holds this exact reference keeps the keyring entry alive.
  for (const std::string& section : PasswordSections(settings))
    if (settings.ReadString(section, kPassKey, "") == stored) return;
  if (TKeyring* keyring = ActiveKeyring()) keyring->Erase(stored.substr(sizeof kKeyringMark - 1));
}

}  // namespace kvq
