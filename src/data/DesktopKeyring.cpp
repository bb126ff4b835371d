// The desktop's keyring through QtKeychain (the Secret Service of GNOME
// Keyring, or KWallet), looked for on the session bus first so that a
// machine without one answers at once instead of after a bus timeout.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QString>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <qt6keychain/keychain.h>

#include "data/Passwords.h"

namespace kvq {

namespace {

const QString kService = QStringLiteral("KV Quillon");

// Runs a keychain job to its end; true when it ended without an error.
bool RunJob(QKeychain::Job& job, std::string& error) {
  job.setAutoDelete(false);
  job.setInsecureFallback(false);  // never a plain file instead
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
  if (job.error() == QKeychain::NoError) return true;
  error = job.errorString().toStdString();
  return false;
}

class TDesktopKeyring final : public TKeyring {
 public:
  std::string Name() const override { return "the desktop's keyring (Secret Service)"; }

  bool Store(const std::string& key, const std::string& password, std::string& error) override {
    QKeychain::WritePasswordJob job(kService);
    job.setKey(QString::fromStdString(key));
    job.setTextData(QString::fromStdString(password));
    return RunJob(job, error);
  }

  bool Fetch(const std::string& key, std::string& password, std::string& error) override {
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(QString::fromStdString(key));
    if (!RunJob(job, error)) return false;
    password = job.textData().toStdString();
    return true;
  }

  void Erase(const std::string& key) override {
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(QString::fromStdString(key));
    std::string error;
    RunJob(job, error);  // a key already gone is no harm
  }
};

bool BusOffersKeyring() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  QDBusConnectionInterface* names = bus.interface();
  const QStringList services = {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                                QStringLiteral("org.kde.kwalletd5")};
  for (const QString& name : services)
    if (names->isServiceRegistered(name).value()) return true;
  const QStringList activatable = names->activatableServiceNames().value();
  for (const QString& name : services)
    if (activatable.contains(name)) return true;
  return false;
}

// The value of `key` in a D-Bus address ("unix:path=/run/user/1000/bus,guid=...").
std::string AddressValue(const std::string& address, const std::string& key) {
  const std::size_t at = address.find(key + "=");
  if (at == std::string::npos || (at > 0 && address[at - 1] != ':' && address[at - 1] != ',')) return {};
  const std::size_t from = at + key.size() + 1;
  return address.substr(from, address.find(',', from) - from);
}

}  // namespace

bool SessionBusAnswers(int timeoutMs) {
  std::string address;
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) {
    address = env;
    address = address.substr(0, address.find(';'));  // the first of several
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat st {};
    const std::string bus = std::string(runtime) + "/bus";
    if (::stat(bus.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    address = "unix:path=" + bus;
  } else {
    return false;  // no bus named: none is started for the keyring's sake
  }
  if (address.rfind("unix:", 0) != 0) return true;  // another transport: Qt's to try
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  socklen_t length = 0;
  const std::string path = AddressValue(address, "path"), abstract = AddressValue(address, "abstract");
  const std::string& name = !path.empty() ? path : abstract;
  if (name.empty() || name.size() >= sizeof to.sun_path - 1) return !path.empty() || !abstract.empty();
  if (!path.empty()) {
    std::memcpy(to.sun_path, name.data(), name.size());
  } else {
    std::memcpy(to.sun_path + 1, name.data(), name.size());  // the abstract namespace
  }
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (path.empty() ? 1 : 0));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answers = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), length) == 0) {
    // the nul byte, then the authentication a bus answers at once (OK or REJECTED)
    std::string hello(1, '\0');
    hello += "AUTH EXTERNAL ";
    char hex[3];
    for (const char c : std::to_string(::getuid())) {
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
      hello += hex;
    }
    hello += "\r\n";
    if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size())) {
      pollfd wait{fd, POLLIN, 0};
      char reply[64];
      answers = ::poll(&wait, 1, timeoutMs) == 1 && ::recv(fd, reply, sizeof reply, 0) > 0;
    }
  }
  ::close(fd);
  return answers;
}

std::shared_ptr<TKeyring> FindDesktopKeyring() {
  const char* choice = std::getenv("KVQ_KEYRING");
  if (choice && std::strcmp(choice, "none") == 0) return nullptr;
  // the jobs run an event loop: without an application object there is none
  if (!QCoreApplication::instance()) return nullptr;
  // a bus that takes the connection and never answers would hold Qt for ever
  if (!SessionBusAnswers(2000) || !BusOffersKeyring()) return nullptr;
  return std::make_shared<TDesktopKeyring>();
}

}  // namespace kvq
