// The views of the desktop program, as the main window's view factory
// takes them: the program wires them in; its tests start the window with
// the same views.
#pragma once

class QWidget;

namespace kvq {

class TBaseQuillonForm;
class TQuillonServices;

// The graph in the graph page, the interval list of data files in the list
// page, the station and sensor parameter windows in theirs, the database
// list in the list page of database sources.
TBaseQuillonForm* MakeProgramView(int slot, TQuillonServices* services, QWidget* page);

}  // namespace kvq
