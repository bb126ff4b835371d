#include "app/StationTree.h"

#include <filesystem>
#include <stdexcept>

#include "app/EntryLoader.h"
#include "app/EntryTreeModel.h"
#include "app/Groupings.h"
#include "data/DBConnect.h"
#include "data/DataSource.h"
#include "data/SqlFailure.h"
#include "foundation/Messages.h"
#include "store/FileSrvr.h"

namespace kvq {

bool ConnectDataSource(const TDataSourceInfo& source, std::string* error) {
  TDBConnection& db = DBConnection();
  db.Alias = source.DSN;
  db.UserName = source.User;
  db.Password = source.Password;
  return error ? db.Connect(error) : db.Connect();
}

bool RebuildStationTree(const TDataSourceInfo& source, const TGrouping* grouping, bool showDisabled,
                        const std::string& filterText, TFileServer& server, TStationSensorCache& entries,
                        TEntryTreeModel& model) {
  server.Settings().DataStoreKind = static_cast<std::uint8_t>(SourceKind(source.Type));
  const bool folder = source.Type == kSourceOmbrix2;
  const bool database = IsDatabaseSource(source.Type);
  if ((!folder && !database) || !grouping) return true;
  // the nodes point into the entries: the tree goes first
  model.Clear();
  entries.Clear();
  bool loaded = true;
  if (folder) {
    // a folder that is gone (a network drive not mounted, a renamed folder)
    // says so rather than showing an empty tree without a word
    std::error_code ec;
    if (!std::filesystem::is_directory(source.Folder, ec))
      throw std::runtime_error("The data folder \"" + source.Folder + "\" cannot be found.");
    LoadFolderEntries(source.Folder, server, entries);
  } else {
    if (!ConnectDataSource(source)) return false;
    std::string error;
    // A post-processed source without its tables shows an empty tree
    // quietly; a connection lost on the way is said in any mode.
    if (!LoadDatabaseEntries(source.PostProcessed, showDisabled, filterText, entries, &error) &&
        (!source.PostProcessed || IsConnectionFailure(error))) {
      ShowError(error);
      loaded = false;
    }
  }
  ApplyGrouping(entries, *grouping);
  model.Build(entries);
  return loaded;
}

}  // namespace kvq
