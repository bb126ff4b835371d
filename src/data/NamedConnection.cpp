/*
 * Opens a Qt SQL connection from a catalogue alias and keeps it registered under the object's
 * connection name until Close. Open checks the alias and its driver, resolves an SQLite file
 * beside the aliases file, adds a timeout to the connect options, opens, and for SQLite probes the
 * file and records its device and inode for FileGone. Every failing step goes through Close, so
 * Open leaves either an open connection or none registered.
 */
#include "data/NamedConnection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <filesystem>
#include <sys/stat.h>

#include "data/AliasCatalogue.h"
#include "data/SqlFailure.h"

namespace kvq {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Seconds a server connection may take before it counts as failed, so that
// an unreachable host does not hang the program.
constexpr const char* kConnectTimeout = "connect_timeout=10";

}  // namespace

TNamedConnection::TNamedConnection(std::string name) : name_(std::move(name)) {}

TNamedConnection::~TNamedConnection() { Close(); }

bool TNamedConnection::Open(const std::string& alias, const std::string& user, const std::string& password,
                            bool createMissing, std::string* error) {
  // Dropping any earlier connection first means a second Open never adds a connection over one
  // still registered under this name.
  Close();
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    Close();
    return false;
  };
  TAliasInfo info;
  if (!FindAlias(alias, info)) return fail("Unknown database alias \"" + alias + "\".");
  if (info.Driver != "QSQLITE" && info.Driver != "QPSQL" && info.Driver != "QODBC")
    return fail("Alias \"" + alias + "\" names the unknown driver \"" + info.Driver + "\".");
  if (!QSqlDatabase::isDriverAvailable(Q(info.Driver)))
    return fail("The database driver " + info.Driver + " is not installed.");

  std::string database = info.Database;
  if (info.Driver == "QSQLITE") {
    if (database.empty()) return fail("Alias \"" + alias + "\" names no database file.");
    std::filesystem::path file(database);
    // A relative file name counts from the folder of the aliases file, not the working directory:
    // "data/kv.db" with the aliases file in "cfg" becomes "cfg/data/kv.db".
    if (file.is_relative()) file = std::filesystem::path(AliasesFilePath()).parent_path() / file;
    database = file.string();
    std::error_code ec;
    // With the error code, exists() answers false instead of throwing when the path cannot be
    // checked.
    if (!createMissing && !std::filesystem::exists(file, ec))
      return fail("The database file " + database + " does not exist.");
  }

  QSqlDatabase db = QSqlDatabase::addDatabase(Q(info.Driver), Q(name_));
  // Set right after addDatabase so that fail(), through Close, removes the connection even when
  // opening fails below.
  added_ = true;
  db.setDatabaseName(Q(database));
  if (!info.Host.empty()) db.setHostName(Q(info.Host));
  if (info.Port > 0) db.setPort(info.Port);
  db.setUserName(Q(user));
  db.setPassword(Q(password));
  std::string options = info.Options;
  // An alias's own connect_timeout wins; otherwise "sslmode=require" becomes
  // "sslmode=require;connect_timeout=10".
  if (info.Driver == "QPSQL" && options.find("connect_timeout") == std::string::npos)
    options = options.empty() ? kConnectTimeout : options + ";" + kConnectTimeout;
  // A writer that finds the file locked by another program waits as long as
  // a data file's writer does (10 s) before it gives up.
  if (info.Driver == "QSQLITE" && options.find("QSQLITE_BUSY_TIMEOUT") == std::string::npos)
    options = options.empty() ? "QSQLITE_BUSY_TIMEOUT=10000" : options + ";QSQLITE_BUSY_TIMEOUT=10000";
  db.setConnectOptions(Q(options));
  if (!db.open()) {
    const std::string text = DatabaseErrorText(db.lastError());
    // The local handle is released before fail() calls Close, because removeDatabase expects no
    // QSqlDatabase copy of the connection to be alive.
    db = QSqlDatabase();
    return fail(text);
  }
  if (info.Driver == "QSQLITE") {
    // SQLite opens any file and only finds out at the first query that it is
    // no database; find out now.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("PRAGMA schema_version"))) {
      const std::string text = database + ": " + DatabaseErrorText(probe.lastError());
      // The query and the handle both let go of the connection before Close removes it.
      probe = QSqlQuery();
      db = QSqlDatabase();
      return fail(text);
    }
    struct stat st {};
    // When stat fails, file_ stays empty and FileGone answers false for this connection.
    if (::stat(database.c_str(), &st) == 0) {
      file_ = database;
      fileDevice_ = st.st_dev;
      fileInode_ = st.st_ino;
    }
  }
  return true;
}

bool TNamedConnection::FileGone() const {
  if (!added_ || file_.empty()) return false;
  struct stat st {};
  // A path that no longer exists, or now has another device or inode because the file was
  // replaced, counts as gone.
  if (::stat(file_.c_str(), &st) != 0) return true;
  return st.st_dev != fileDevice_ || st.st_ino != fileInode_;
}

bool TNamedConnection::IsOpen() const {
  if (!added_) return false;
  return QSqlDatabase::database(Q(name_), false).isOpen();
}

QSqlDatabase TNamedConnection::Database() const {
  if (!added_) return QSqlDatabase();
  return QSqlDatabase::database(Q(name_), false);
}

void TNamedConnection::Close() {
  if (!added_) return;
  {
    QSqlDatabase db = QSqlDatabase::database(Q(name_), false);
    if (db.isValid()) db.close();
  }
  QSqlDatabase::removeDatabase(Q(name_));
  added_ = false;
  file_.clear();
}

}  // namespace kvq
