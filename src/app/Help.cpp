/*
 * Finds the HTML manual in the share folder candidates, maps help topic names to its pages and
 * anchors, and opens them. ManualCandidates and FindManualFolder locate the first folder that
 * holds the index page. HelpTopicPage turns a topic into a page. ManualUrl builds a local file URL
 * with the anchor as its fragment. OpenPage uses the opener installed by SetUrlOpener, or else
 * QDesktopServices, and shows an error when the manual is missing or cannot be opened.
 */
#include "app/Help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <utility>

#include "data/AppPaths.h"
#include "foundation/Messages.h"

namespace kvq {

namespace {

// The page whose presence marks a folder as the manual, and the page an unknown topic falls back
// to.
constexpr const char* kIndexPage = "index.html";

// Topic names of the windows and commands, and where the manual treats them.
const std::pair<const char*, const char*> kTopics[] = {
    {"contents", "index.html#contents"},
    {"start", "index.html#start"},
    {"explorer", "data-sources.html#explorer"},
    {"data-source", "data-sources.html#explorer"},
    {"browse-folder", "data-sources.html#new-folder"},
    {"alias-chooser", "data-sources.html#new-database"},
    {"aliases", "data-sources.html#aliases"},
    {"tree", "tree.html#tree"},
    {"groupings", "tree.html#groupings"},
    {"retrieval-list", "tree.html#retrieval-list"},
    {"filters", "tree.html#filters"},
    {"time-range", "time-ranges.html#from-to"},
    {"retrieve", "views.html#retrieve"},
    {"graph", "views.html#graph"},
    {"list", "views.html#list"},
    {"station", "views.html#station"},
    {"sensor", "views.html#sensor"},
    {"export", "views.html#export"},
    {"print", "views.html#print"},
    {"import", "views.html#import"},
    {"settings", "settings.html#main-settings"},
    {"sensor-settings", "settings.html#sensor-settings"},
    {"options", "settings.html#options"},
    {"exit", "settings.html#exit"},
    {"kvq", "kvq.html"},
    {"messages", "messages.html"},
};

// A function-local static, built on first use; OpenPage and SetUrlOpener share this one opener.
TUrlOpener& Opener() {
  static TUrlOpener opener;
  return opener;
}

bool OpenPage(const QString& page) {
  const QUrl url = ManualUrl(page);
  if (url.isEmpty()) {
    ShowError("Unable to find the KV Quillon manual (" + std::string(kIndexPage) + ").");
    return false;
  }
  // An empty opener means the desktop's default handler opens the URL.
  const bool opened = Opener() ? Opener()(url) : QDesktopServices::openUrl(url);
  if (!opened) {
    ShowError("Unable to open the KV Quillon manual " + url.toString().toStdString() + ".");
    return false;
  }
  return true;
}

}  // namespace

QStringList ManualCandidates() {
  QStringList candidates;
  for (const std::string& folder : ShareFolderCandidates("docs")) candidates << QString::fromStdString(folder);
  return candidates;
}

QString FindManualFolder(const QStringList& candidates) {
  // Candidates are tried in order, and the first that holds the index page wins.
  for (const QString& folder : candidates)
    if (QFileInfo(folder + "/" + kIndexPage).isFile()) return folder;
  return {};
}

QString ManualFolder() { return FindManualFolder(ManualCandidates()); }

QString HelpTopicPage(const QString& topic) {
  // A topic that already names a page is passed through as is, e.g. "views.html#graph".
  if (topic.contains(".html")) return topic;
  // Names are matched case-insensitively: "Graph" gives "views.html#graph", and an unknown name
  // gives the index page.
  for (auto [name, page] : kTopics)
    if (topic.compare(name, Qt::CaseInsensitive) == 0) return page;
  return kIndexPage;
}

QStringList HelpTopicNames() {
  QStringList names;
  for (auto [name, page] : kTopics) names << name;
  return names;
}

QUrl ManualUrl(const QString& page) {
  const QString folder = ManualFolder();
  if (folder.isEmpty()) return {};
  // The anchor is split off before fromLocalFile, which would otherwise take '#' as part of the
  // file name: "tree.html#filters" gives folder/tree.html with the fragment "filters".
  const qsizetype hash = page.indexOf('#');
  QUrl url = QUrl::fromLocalFile(folder + "/" + (hash < 0 ? page : page.left(hash)));
  if (hash >= 0) url.setFragment(page.mid(hash + 1));
  return url;
}

TUrlOpener SetUrlOpener(TUrlOpener opener) {
  // The current opener is moved out before the new one is stored, and it is returned so a caller
  // can put it back.
  TUrlOpener previous = std::move(Opener());
  Opener() = std::move(opener);
  return previous;
}

bool OpenHelpIndex() { return OpenPage(kIndexPage); }

bool OpenHelpContents() { return OpenPage(HelpTopicPage("contents")); }

bool OpenHelpTopic(const QString& topic) { return OpenPage(HelpTopicPage(topic)); }

}  // namespace kvq
