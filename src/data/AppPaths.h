// Where KV Quillon keeps its files on this system.
#pragma once

#include <string>
#include <vector>

namespace kvq {

// $XDG_CONFIG_HOME/KVQuillon (XDG_CONFIG_HOME defaulting to ~/.config).
std::string ConfigFolder();

// The main settings file: the one set by SetMainSettingsPath (the program's
// and kvq's --settings FILE), else ConfigFolder()/KVQuillon.KFG.
std::string MainSettingsPath();
void SetMainSettingsPath(const std::string& path);

// $XDG_DATA_HOME/KVQuillon (XDG_DATA_HOME defaulting to ~/.local/share): the
// import log and the demo sources live here.
std::string DataFolder();

// Where a shared folder of the program ("docs", "reports") may lie, in the
// order looked at: the installed share folder (<prefix>/share/kvquillon/SUB,
// found from the executable's folder and from the install prefix the program
// was built for), SUB beside the executable, and the source tree's SUB (so
// the program runs from its build folder). Needs a QCoreApplication for the
// executable's folder; without one only the last two remain.
std::vector<std::string> ShareFolderCandidates(const std::string& sub);

}  // namespace kvq
