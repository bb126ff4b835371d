/*
 * Tests how a data source description is named, saved as the current source, kept in a numbered
 * list of stored sources, and how its password is kept. The plain tests use settings files in a
 * temporary directory, or at a path that never exists on disk. The PasswordStore fixture installs
 * an in-memory keyring through SetActiveKeyring before each test and removes it afterwards, so
 * every save there goes through that keyring unless a test takes it away. A password either goes
 * into the keyring, with the file holding only a "keyring:" reference, or is scrambled into the
 * file when no keyring takes it. The last two tests probe the session bus and the desktop's own
 * keyring.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "data/DataSource.h"
#include "data/Encrypt.h"
#include "data/Passwords.h"
#include "foundation/SettingsFile.h"

namespace kvq {
namespace {

// Type indexes names[] from 0 to 6. Caption shows Name for types 1 to 3 and DSN for types 4 to 6,
// and nothing for type 0; for example type 5 gives "DEMO".
TEST(DataSourceInfo, DisplayNamesAndCaptions) {
  const char* names[] = {"None", "Ombrix2", "ASCII Log", "Excel", "Database", "HDB", "INSQL"};
  TDataSourceInfo s;
  s.Name = "River files";
  s.DSN = "DEMO";
  for (int type = 0; type <= 6; ++type) {
    s.Type = static_cast<std::uint8_t>(type);
    EXPECT_EQ(s.DisplayName(), names[type]);
    const std::string caption = type == 0 ? "" : (type <= 3 ? "River files" : "DEMO");
    EXPECT_EQ(s.Caption(), caption) << type;
  }
  // A type past the known ones gives an empty name and caption, just as section 0 gives an empty
  // list section.
  s.Type = 9;
  EXPECT_EQ(s.DisplayName(), "");
  EXPECT_EQ(s.Caption(), "");
  EXPECT_EQ(DataSourceListSection(1), "DataSourceOmbrix2Settings");
  EXPECT_EQ(DataSourceListSection(2), "DataSourceLogSettings");
  EXPECT_EQ(DataSourceListSection(3), "DataSourceExcelSettings");
  EXPECT_EQ(DataSourceListSection(4), "DataSourceDatabaseSettings");
  EXPECT_EQ(DataSourceListSection(5), "DataSourceHDBSettings");
  EXPECT_EQ(DataSourceListSection(6), "DataSourceINSQLSettings");
  EXPECT_EQ(DataSourceListSection(0), "");
}

TEST(DataSourceInfo, CurrentSourceSurvivesSaveAndLoad) {
  QTemporaryDir dir;
  // The file lives in the temporary directory, so it goes away with dir.
  const std::string path = dir.filePath("KVQuillon.KFG").toStdString();
  TDataSourceInfo s;
  s.Type = kSourceHDB;
  s.Number = 12;
  s.DSN = "HDBPROD";
  s.User = "Velmora";
  // A colon, spaces and more than thirty bytes check that the stored form holds any length and any
  // separator character.
  s.Password = "pa:ss word with a colon and more than thirty bytes";
  s.FilterEnabled = true;
  s.FilterFile = "/home/u/basin.flt";
  s.PostProcessed = true;
  {
    TSettingsFile settings(path);
    ASSERT_TRUE(s.SaveCurrent(settings));
  }
  TSettingsFile settings(path);  // read back from disk
  // The stored value must differ from the plain password, so the file never keeps it in clear.
  EXPECT_NE(settings.ReadString("DataSourceSettings", "DataSourcePass", ""), s.Password);
  TDataSourceInfo r;
  r.LoadCurrent(settings);
  // Kind is never set on s, yet it must read back as 0.
  EXPECT_EQ(r.Kind, 0);
  EXPECT_EQ(r.Type, kSourceHDB);
  EXPECT_EQ(r.Number, 12);
  EXPECT_EQ(r.DSN, "HDBPROD");
  EXPECT_EQ(r.User, "Velmora");
  EXPECT_EQ(r.Password, s.Password);
  EXPECT_TRUE(r.FilterEnabled);
  EXPECT_EQ(r.FilterFile, "/home/u/basin.flt");
  EXPECT_FALSE(r.PostProcessed);  // not stored
}

TEST(DataSourceInfo, MissingKeysTakeDefaultsAndTypeIsTheLowByte) {
  // The path never exists on disk, so the object starts empty and holds only what the test writes
  // into it.
  TSettingsFile settings("/nonexistent/none.KFG");
  // 260 is 256 + 4. Only the low byte is kept, so the type reads as 4.
  settings.WriteInteger("DataSourceSettings", "DataSourceType", 256 + 4);
  // The value is neither a readable scrambled text nor a keyring reference.
  settings.WriteString("DataSourceSettings", "DataSourcePass", "garbled!");
  TDataSourceInfo r;
  // LoadCurrent must leave PostProcessed as it was, because the field is not stored.
  r.PostProcessed = true;
  r.LoadCurrent(settings);
  EXPECT_EQ(r.Type, 4);
  EXPECT_EQ(r.Number, 0);
  EXPECT_EQ(r.DSN, "");
  EXPECT_EQ(r.Password, "");  // unreadable password reads empty
  EXPECT_FALSE(r.FilterEnabled);
  EXPECT_TRUE(r.PostProcessed);
}

TEST(StoredDataSources, AddListAndDelete) {
  TSettingsFile settings("/nonexistent/none.KFG");
  TDataSourceInfo folder;
  folder.Type = kSourceOmbrix2;
  folder.Name = "Rivers";
  folder.Folder = "/data/rivers";
  // The first source gets number 1 and the sequence moves to 2, so the sequence holds the next
  // number to hand out.
  EXPECT_EQ(AddStoredDataSource(settings, folder), 1);
  EXPECT_EQ(settings.ReadInteger("DataSourceSettings", "DataSourceSequence", 0), 2);
  TDataSourceInfo db;
  db.Type = kSourceDatabase;
  db.DSN = "DEMO";
  db.User = "Velmora";
  db.Password = "radizuza";
  EXPECT_EQ(AddStoredDataSource(settings, db), 2);
  // A copy with the same alias gets a new number, 3, instead of being merged with number 2.
  TDataSourceInfo same = db;  // the same alias twice is allowed
  EXPECT_EQ(AddStoredDataSource(settings, same), 3);
  TDataSourceInfo none;
  // A source of type 0 is not added, and the call returns 0.
  EXPECT_EQ(AddStoredDataSource(settings, none), 0);

  // The list section of the source's type maps the key "DataSourceID<n>" to n, and the source's
  // details live in a section of that same name.
  EXPECT_EQ(settings.ReadInteger("DataSourceOmbrix2Settings", "DataSourceID1", 0), 1);
  EXPECT_EQ(settings.ReadString("DataSourceID2", "DataSourceDSN", ""), "DEMO");
  EXPECT_NE(settings.ReadString("DataSourceID2", "DataSourcePass", ""), "radizuza");
  // A list key whose value is not a number is skipped.
  settings.WriteString("DataSourceHDBSettings", "DataSourceID77", "junk");

  // The key with the value "junk" is skipped, which leaves three sources in number order.
  auto list = ReadStoredDataSources(settings);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Type, kSourceOmbrix2);
  EXPECT_EQ(list[0].Name, "Rivers");
  EXPECT_EQ(list[0].Folder, "/data/rivers");
  EXPECT_EQ(list[1].Number, 2);
  EXPECT_EQ(list[1].Password, "radizuza");
  EXPECT_EQ(list[2].Number, 3);

  // Deleting removes the source's own section. The later read keeps the remaining numbers as they
  // were and does not renumber them.
  DeleteStoredDataSource(settings, list[1]);
  EXPECT_FALSE(settings.SectionExists("DataSourceID2"));
  list = ReadStoredDataSources(settings);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Number, 3);
}


// ---- passwords in a keyring ---------------------------------------------------

// A keyring in memory; it can be made to refuse everything.
class TFakeKeyring final : public TKeyring {
 public:
  // Secrets are kept by their keyring key, and a second Store to the same key replaces the first.
  std::map<std::string, std::string> Entries;
  // While set, Store and Fetch both fail with the error "locked".
  bool Refuses = false;
  std::string Name() const override { return "the test keyring"; }
  bool Store(const std::string& key, const std::string& password, std::string& error) override {
    if (Refuses) {
      error = "locked";
      return false;
    }
    Entries[key] = password;
    return true;
  }
  // While refusing, Fetch fails even for a key it holds; the error text tells the two failures
  // apart.
  bool Fetch(const std::string& key, std::string& password, std::string& error) override {
    const auto it = Entries.find(key);
    if (Refuses || it == Entries.end()) {
      error = Refuses ? "locked" : "no such secret";
      return false;
    }
    password = it->second;
    return true;
  }
  // Erasing a key it does not hold changes nothing.
  void Erase(const std::string& key) override { Entries.erase(key); }
};

class PasswordStore : public ::testing::Test {
 protected:
  // The fixture keeps its own shared_ptr to the keyring, so tests can look into Entries while the
  // program uses it.
  void SetUp() override { SetActiveKeyring(keyring_); }
  void TearDown() override { SetActiveKeyring(nullptr); }

  // The settings file's whole text, as another reader of the file sees it.
  std::string FileText() {
    std::string error;
    // Flush writes the object to path_, and a new TSettingsFile on that path then shows what is
    // actually on disk.
    EXPECT_TRUE(settings_.Flush(&error)) << error;
    return TSettingsFile(path_).Text();
  }
  static TDataSourceInfo Database(const std::string& dsn, const std::string& user, const std::string& password) {
    TDataSourceInfo s;
    s.Type = kSourceDatabase;
    s.DSN = dsn;
    s.User = user;
    s.Password = password;
    return s;
  }

  // Member order matters: dir_ must exist before path_ is taken from it, and path_ must exist
  // before settings_ opens it.
  std::shared_ptr<TFakeKeyring> keyring_ = std::make_shared<TFakeKeyring>();
  QTemporaryDir dir_;
  std::string path_ = dir_.filePath("KVQuillon.KFG").toStdString();
  TSettingsFile settings_{path_};
};

// The keyring key a settings value refers to ("" when it is no reference).
std::string KeyOf(const std::string& stored) {
  // The rfind call at position 0 is a prefix test; "keyring:" is 8 characters, so substr(8) is the
  // key.
  return stored.rfind("keyring:", 0) == 0 ? stored.substr(8) : std::string();
}

TEST_F(PasswordStore, WithAKeyringTheFileKeepsOnlyAReference) {
  const TDataSourceInfo current = Database("FILTERDB", "kvq", "s3cret:with colon");
  ASSERT_TRUE(current.SaveCurrent(settings_));
  TDataSourceInfo stored = Database("Pegel.Nord", "M\u00fcller", "other s3cret");
  AddStoredDataSource(settings_, stored);
  const std::string text = FileText();
  // Neither password may appear anywhere in the file.
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  const std::string key = KeyOf(settings_.ReadString("DataSourceSettings", "DataSourcePass", ""));
  // The key begins with the alias, " : ", the user and " #", followed by a part that tells sources
  // apart.
  EXPECT_EQ(key.rfind("FILTERDB : kvq #", 0), 0u) << key;
  EXPECT_EQ(keyring_->Entries[key], "s3cret:with colon");

  TSettingsFile again(path_);
  TDataSourceInfo read;
  read.LoadCurrent(again);
  EXPECT_EQ(read.Password, "s3cret:with colon");
  // PasswordNote stays empty when the password was read without trouble.
  EXPECT_EQ(read.PasswordNote, "");
  const auto list = ReadStoredDataSources(again);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Password, "other s3cret");
  // every session's save keeps the one entry while the password stays
  ASSERT_TRUE(read.SaveCurrent(again));
  ASSERT_TRUE(read.SaveCurrent(again));
  EXPECT_EQ(KeyOf(again.ReadString("DataSourceSettings", "DataSourcePass", "")), key);
  EXPECT_EQ(keyring_->Entries.size(), 2u);
}

TEST_F(PasswordStore, SourcesOfOneAliasAndUserKeepTheirOwnPasswords) {
  // The alias and user are the same but the passwords differ, so keys that came only from the
  // alias and user would clash.
  TDataSourceInfo first = Database("PROD", "kvq", "pa:ss : w\u00f6rd");
  TDataSourceInfo second = Database("PROD", "kvq", "second-different");
  AddStoredDataSource(settings_, first);
  AddStoredDataSource(settings_, second);
  ASSERT_TRUE(first.SaveCurrent(settings_));
  const auto list = ReadStoredDataSources(settings_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Password, "pa:ss : w\u00f6rd");
  EXPECT_EQ(list[1].Password, "second-different");
  TDataSourceInfo current;
  current.LoadCurrent(settings_);
  EXPECT_EQ(current.Password, "pa:ss : w\u00f6rd");
  // deleting one leaves the other's entry and the current source's
  DeleteStoredDataSource(settings_, list[1]);
  current.LoadCurrent(settings_);
  EXPECT_EQ(current.Password, "pa:ss : w\u00f6rd");
  EXPECT_EQ(ReadStoredDataSources(settings_)[0].Password, "pa:ss : w\u00f6rd");
}

TEST_F(PasswordStore, ScrambledPasswordsReadAndMoveToTheKeyringAtTheNextSave) {
  // a settings file of a program without the keyring
  settings_.WriteString("DataSourceSettings", "DataSourceType", "4");
  settings_.WriteString("DataSourceSettings", "DataSourceDSN", "DEMO");
  settings_.WriteString("DataSourceSettings", "DataSourceUser", "Velmora");
  settings_.WriteString("DataSourceSettings", "DataSourcePass", ScramblePassword("radizuza"));
  settings_.WriteInteger("DataSourceHDBSettings", "DataSourceID4", 4);
  settings_.WriteString("DataSourceID4", "DataSourceDSN", "HDBPROD");
  settings_.WriteString("DataSourceID4", "DataSourceUser", "ops");
  settings_.WriteString("DataSourceID4", "DataSourcePass", ScramblePassword("hdb pass"));

  TDataSourceInfo current;
  current.LoadCurrent(settings_);
  EXPECT_EQ(current.Password, "radizuza");
  EXPECT_EQ(ReadStoredDataSources(settings_)[0].Password, "hdb pass");

  // One save of the current source also moves the stored source DataSourceID4 into the keyring, as
  // the next two checks show.
  ASSERT_TRUE(current.SaveCurrent(settings_));
  EXPECT_EQ(keyring_->Entries[KeyOf(settings_.ReadString("DataSourceSettings", "DataSourcePass", ""))], "radizuza");
  EXPECT_EQ(keyring_->Entries[KeyOf(settings_.ReadString("DataSourceID4", "DataSourcePass", ""))], "hdb pass");
  TSettingsFile again(path_);
  // A new reader of the file reaches the stored password through the keyring reference.
  EXPECT_EQ(ReadStoredDataSources(again)[0].Password, "hdb pass");
}

TEST_F(PasswordStore, WithoutAKeyringPasswordsAreScrambledAndReferencesReadEmpty) {
  // Removes the keyring that SetUp installed; TearDown setting null again does no harm.
  SetActiveKeyring(nullptr);
  const TDataSourceInfo current = Database("DEMO", "Velmora", "radizuza");
  ASSERT_TRUE(current.SaveCurrent(settings_));
  const std::string stored = settings_.ReadString("DataSourceSettings", "DataSourcePass", "");
  EXPECT_EQ(UnscramblePassword(stored), "radizuza");
  EXPECT_EQ(FileText().find("radizuza"), std::string::npos);
  EXPECT_EQ(PasswordStorageText(), "scrambled in the settings file (no keyring on this desktop)");

  // a file written where there was a keyring, read where there is none
  std::string note;
  // Without a keyring, a reference reads as empty, and the note names the alias and user taken
  // from its key.
  EXPECT_EQ(PasswordOfStoredText("keyring:FILTERDB : kvq #00000001", &note), "");
  EXPECT_NE(note.find("FILTERDB : kvq"), std::string::npos) << note;
}

// A session where the keyring cannot answer (none on this machine, locked,
// or the entry gone) says so and saves the reference back as it was: the
// password is there again where the keyring is.
TEST_F(PasswordStore, AReferenceThatCannotBeReadIsKeptThroughASession) {
  // The current source and a stored copy with the same password each get a reference of their own.
  ASSERT_TRUE(Database("DEMO", "kvq", "p:w \u00e9").SaveCurrent(settings_));
  TDataSourceInfo stored = Database("DEMO", "kvq", "p:w \u00e9");  // the same, stored
  AddStoredDataSource(settings_, stored);
  const std::string reference = settings_.ReadString("DataSourceSettings", "DataSourcePass", "");
  const std::string storedReference = settings_.ReadString("DataSourceID1", "DataSourcePass", "");
  // The file text is captured once, so every case parses the same starting file into its own
  // session.
  const std::string original = FileText();
  const struct {
    const char* name;
    std::function<void()> breakIt;
  } cases[] = {
      {"no keyring", [] { SetActiveKeyring(nullptr); }},
      {"locked", [this] { keyring_->Refuses = true; }},
  };
  for (const auto& c : cases) {
    // Both kinds of damage are undone first, so one case's break does not carry into the next.
    SetActiveKeyring(keyring_);
    keyring_->Refuses = false;
    c.breakIt();
    TSettingsFile session(path_);
    session.Parse(original);
    TDataSourceInfo current;
    current.LoadCurrent(session);
    // An unreadable reference gives an empty password together with a note that says why.
    EXPECT_EQ(current.Password, "") << c.name;
    EXPECT_NE(current.PasswordNote, "") << c.name;
    // the explorer's choice of the stored source carries its reference too
    const auto list = ReadStoredDataSources(session);
    ASSERT_EQ(list.size(), 1u);
    // Saving with the empty password writes the old reference back unchanged, instead of storing
    // an empty password over it.
    ASSERT_TRUE(current.SaveCurrent(session)) << c.name;  // the end of the session
    EXPECT_EQ(session.ReadString("DataSourceSettings", "DataSourcePass", ""), reference) << c.name;
    // Making the stored source current puts the stored source's reference into the current
    // section.
    ASSERT_TRUE(list[0].SaveCurrent(session)) << c.name;  // connected to the stored one
    EXPECT_EQ(session.ReadString("DataSourceSettings", "DataSourcePass", ""), storedReference) << c.name;
    // Once the keyring answers again, loading gets the password back, which shows the references
    // came through the session intact.
    SetActiveKeyring(keyring_);
    keyring_->Refuses = false;
    TDataSourceInfo back;
    back.LoadCurrent(session);
    EXPECT_EQ(back.Password, "p:w \u00e9") << c.name;
  }
}

TEST_F(PasswordStore, AKeyringThatRefusesLeavesThePasswordScrambled) {
  // With a refusing keyring the save still succeeds, and the password falls back to being
  // scrambled into the file.
  keyring_->Refuses = true;
  const TDataSourceInfo current = Database("DEMO", "Velmora", "radizuza");
  ASSERT_TRUE(current.SaveCurrent(settings_));
  EXPECT_EQ(UnscramblePassword(settings_.ReadString("DataSourceSettings", "DataSourcePass", "")), "radizuza");
  // and a reference it cannot answer reads empty, saying why
  std::string note;
  // The note carries the keyring's own error text.
  EXPECT_EQ(PasswordOfStoredText("keyring:DEMO : Velmora #00000001", &note), "");
  EXPECT_NE(note.find("locked"), std::string::npos) << note;
}

TEST_F(PasswordStore, AKeyringEntryGoesWithTheSourceThatUsesIt) {
  TDataSourceInfo a = Database("DEMO", "Velmora", "radizuza");
  // Adding the stored source creates exactly one entry.
  AddStoredDataSource(settings_, a);
  ASSERT_EQ(keyring_->Entries.size(), 1u);
  ASSERT_TRUE(a.SaveCurrent(settings_));  // the current source: an entry of its own
  ASSERT_EQ(keyring_->Entries.size(), 2u);
  // Deleting the stored source erases its entry only; the current source still loads its password
  // from its own entry.
  DeleteStoredDataSource(settings_, a);
  EXPECT_EQ(keyring_->Entries.size(), 1u);
  TDataSourceInfo current;
  current.LoadCurrent(settings_);
  EXPECT_EQ(current.Password, "radizuza");

  // the current source changing to another one lets its old entry go
  ASSERT_TRUE(Database("FILTERDB", "kvq", "two").SaveCurrent(settings_));
  ASSERT_EQ(keyring_->Entries.size(), 1u);
  EXPECT_EQ(keyring_->Entries.begin()->second, "two");
}

// A session bus that takes the connection and never answers, one that is
// not there, and none named: each is no keyring, and none holds the caller
// for long.
TEST(SessionBus, ABusThatDoesNotAnswerIsNone) {
  QTemporaryDir dir;
  const std::string mute = dir.filePath("mute.sock").toStdString();
  // The socket listens but never accepts or writes, so a client can connect and then waits with no
  // answer.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  std::snprintf(at.sun_path, sizeof at.sun_path, "%s", mute.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 4), 0);  // takes connections, never answers
  // The bus address is saved so it can be put back after the loop.
  const char* const saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string before = saved ? saved : "";
  // There are three cases: a socket that never answers, a path with nothing behind it, and no
  // address at all with XDG_RUNTIME_DIR pointing at the directory, which holds no "bus" entry.
  for (const std::string& address : {"unix:path=" + mute, "unix:path=" + mute + ".gone", std::string()}) {
    if (address.empty()) {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      ::setenv("XDG_RUNTIME_DIR", dir.path().toUtf8().constData(), 1);  // no "bus" there
    } else {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    EXPECT_FALSE(SessionBusAnswers(300)) << address;
  }
  // Puts the bus address back as it was, or removes it if it was not set.
  if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", before.c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::close(listener);
}

// The desktop's own keyring, where this machine has one (a session bus with
// the Secret Service): a password goes in, reads back and goes again.
TEST(DesktopKeyring, StoresReadsAndErases) {
  // A null result means there is no desktop keyring, and the test is skipped.
  const std::shared_ptr<TKeyring> keyring = FindDesktopKeyring();
  if (!keyring) GTEST_SKIP() << "no keyring on this desktop (or KVQ_KEYRING=none)";
  const std::string key = "KVQ-TEST : keyring test";
  std::string error, password;
  ASSERT_TRUE(keyring->Store(key, "p\u00e4ss:word", error)) << error;
  ASSERT_TRUE(keyring->Fetch(key, password, error)) << error;
  EXPECT_EQ(password, "p\u00e4ss:word");
  keyring->Erase(key);
  // Once the key is erased, Fetch must fail.
  EXPECT_FALSE(keyring->Fetch(key, password, error));
}

}  // namespace
}  // namespace kvq
