// The desktop's keyring through QtKeychain (the Secret Service of GNOME
// Keyring, or KWallet), looked for on the session bus first so that a
// machine without one answers at once instead of after a bus timeout.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QString>

#include <cstdlib>
#include <cstring>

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

}  // namespace

std::shared_ptr<TKeyring> FindDesktopKeyring() {
  const char* choice = std::getenv("KVQ_KEYRING");
  if (choice && std::strcmp(choice, "none") == 0) return nullptr;
  // the jobs run an event loop: without an application object there is none
  if (!QCoreApplication::instance()) return nullptr;
  if (!BusOffersKeyring()) return nullptr;
  return std::make_shared<TDesktopKeyring>();
}

}  // namespace kvq
