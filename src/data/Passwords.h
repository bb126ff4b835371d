// Where the data sources' database passwords are kept. Where the desktop
// has a keyring (the Secret Service of GNOME Keyring or KWallet) a password
// is stored there under "KV Quillon" and its alias and user ("FILTERDB :
// kvq"), and the settings file keeps only the reference "keyring:" + that
// key; without one (no session bus, as on a server or in CI, or
// KVQ_KEYRING=none) it is scrambled into the settings file as before. A
// scrambled password keeps reading, and moves to the keyring at the next
// save where there is one.
#pragma once

#include <memory>
#include <string>

namespace kvq {

class TSettingsFile;

// A keyring: passwords by key.
class TKeyring {
 public:
  virtual ~TKeyring() = default;
  // What it is, for messages and the About box ("the desktop's keyring").
  virtual std::string Name() const = 0;
  // False with `error` when the keyring did not take it.
  virtual bool Store(const std::string& key, const std::string& password, std::string& error) = 0;
  // False with `error` when the keyring cannot be read or has no such key.
  virtual bool Fetch(const std::string& key, std::string& password, std::string& error) = 0;
  virtual void Erase(const std::string& key) = 0;
};

// The keyring in force: the desktop's when one answers (looked for once),
// else null. Tests put their own in (or none, with nullptr).
TKeyring* ActiveKeyring();
void SetActiveKeyring(std::shared_ptr<TKeyring> keyring);
// The desktop's keyring through QtKeychain, or null when there is none: no
// application object, KVQ_KEYRING=none, no session bus, or no Secret
// Service or KWallet on it.
std::shared_ptr<TKeyring> FindDesktopKeyring();

// Whether the desktop's session bus (DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus) answers the start of a conversation within
// `timeoutMs`: Qt's own connection waits for ever on a bus that takes the
// connection and never answers. False when there is none; true for a
// transport this cannot try (tcp), left to Qt.
bool SessionBusAnswers(int timeoutMs);

// Says where passwords go now: "in the desktop's keyring (Secret Service)"
// or "scrambled in the settings file (no keyring on this desktop)".
std::string PasswordStorageText();

// The reference a settings file keeps for a password in a keyring.
inline constexpr char kKeyringMark[] = "keyring:";
// A new key for the password of `user` at alias `dsn`: "FILTERDB : kvq"
// and a random mark, so that two sources of one alias and user, or two
// settings files, never share an entry ("FILTERDB : kvq #3f9a61c2").
std::string PasswordKey(const std::string& dsn, const std::string& user);

// The "DataSourcePass" text for `password`: in the keyring with its
// reference, else scrambled (an empty password is always scrambled; a
// keyring that refuses it leaves it scrambled too). `before`, the text the
// same place held, is kept when its keyring entry holds this password
// already; else a new entry is made (another source may use the old one).
std::string StoredPasswordText(const std::string& dsn, const std::string& user, const std::string& password,
                               const std::string& before = {});
// The password of a "DataSourcePass" text: from the keyring for a
// reference, else unscrambled. A reference the keyring cannot answer reads
// empty, with the reason in `note` when given.
std::string PasswordOfStoredText(const std::string& stored, std::string* note = nullptr);
// Every scrambled "DataSourcePass" of the settings' stored sources moved to
// the keyring, each to an entry of its own (nothing without one). The
// caller writes the file.
void MovePasswordsToKeyring(TSettingsFile& settings);
// A reference no longer used anywhere in the settings is erased from the
// keyring.
void ErasePasswordIfUnused(const TSettingsFile& settings, const std::string& stored);

}  // namespace kvq
