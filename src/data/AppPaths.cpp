/*
 * Works out the program's folders from the XDG variables and HOME, the main settings file from an
 * override or the config folder, and the possible places of a shared folder. The build-time
 * folders fall back to empty strings, and an empty one adds no candidate.
 */
#include "data/AppPaths.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstdlib>

#ifndef KVQ_SOURCE_DIR
#define KVQ_SOURCE_DIR ""
#endif
#ifndef KVQ_INSTALL_DATADIR
#define KVQ_INSTALL_DATADIR ""
#endif

namespace kvq {

namespace {

std::string& OverridePath() {
  static std::string path;
  return path;
}

std::string XdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A set variable is used as it is, relative or not: XDG_CONFIG_HOME=/x gives /x/KVQuillon, and
  // when it is unset, HOME=/h gives /h/.config/KVQuillon.
  if (value && *value) return std::string(value) + "/KVQuillon";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + fallback + "/KVQuillon";
}

}  // namespace

std::string ConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }

std::string MainSettingsPath() {
  return OverridePath().empty() ? ConfigFolder() + "/KVQuillon.KFG" : OverridePath();
}

void SetMainSettingsPath(const std::string& path) { OverridePath() = path; }

std::string DataFolder() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

std::vector<std::string> ShareFolderCandidates(const std::string& sub) {
  const QString name = QString::fromStdString(sub);
  // applicationDirPath needs a QCoreApplication, so without one both candidates based on the
  // executable are skipped.
  const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  QStringList candidates;
  if (!appDir.isEmpty()) candidates << QDir::cleanPath(appDir + "/../share/kvquillon/" + name);
  if (const QString data = KVQ_INSTALL_DATADIR; !data.isEmpty()) candidates << QDir::cleanPath(data + "/kvquillon/" + name);
  if (!appDir.isEmpty()) candidates << QDir::cleanPath(appDir + "/" + name);
  if (const QString source = KVQ_SOURCE_DIR; !source.isEmpty()) candidates << QDir::cleanPath(source + "/" + name);
  // The first of two candidates that clean to the same path is kept, so the order of precedence
  // stays.
  candidates.removeDuplicates();
  std::vector<std::string> out;
  for (const QString& c : candidates) out.push_back(c.toStdString());
  return out;
}

}  // namespace kvq
