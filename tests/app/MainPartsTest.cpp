// The main window's collaborators on their own: the view registry's
// lookups, the settings keys, the regional separators and the message boxes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "MainWindowSupport.h"
#include "app/LocaleSeparators.h"
#include "app/MainSettings.h"
#include "app/MessageBoxSink.h"
#include "app/FileChooser.h"
#include "app/PendingEdits.h"
#include "app/DialogRunner.h"
#include "app/QtTime.h"
#include "app/RequestRouter.h"
#include "app/RetrievalList.h"
#include "app/ViewRegistry.h"
#include "data/DBCache.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "foundation/SettingsFile.h"

using namespace kvq;
using namespace kvq::test;

namespace {

// Five recording views on one page, with their calls and last requests collected in a shared log;
// the tests below read the slot table through these views: slot 0 frmGraph, 1 frmDBView, 2
// ViewForm, 3 frmStationDatabaseParms, 4 frmSensorDatabaseParms.
class ViewRegistryTest : public ::testing::Test {
 protected:
  ViewRegistryTest() {
    // Every view takes page_ as its Qt parent and log_ by reference, so page_ and log_ are
    // declared before registry_ and outlive it.
    for (int slot = 0; slot < 5; ++slot) registry_.Add(new TRecordingView(slot, nullptr, &page_, log_));
  }
  // A null lookup result becomes "none", so the expected names in the case tables can also state
  // that nothing was found.
  static std::string Name(const TBaseQuillonForm* view) { return view ? view->ComponentName().toStdString() : "none"; }
  QWidget page_;
  TViewLog log_;
  TViewRegistry registry_;
};

// The road of a retrieval without the window: data-file requests to the
// graph (counting) and the interval list (entry copies); an empty list keeps
// the previous request; refreshing is for database sources only.
TEST_F(ViewRegistryTest, RequestRouterHandsOutTheRequests) {
  QTreeWidget listWidget;
  TRetrievalList list(&listWidget);
  // Two entries follow, for one station and one data file but different sensors, so they share one
  // data-file request.
  list.SetMode(kSourceOmbrix2, false);
  for (const char* sensor : {"STAGE", "RAIN"}) {
    TStationSensorItem e;
    e.StationID = "RIVER1";
    e.SensorName = sensor;
    e.DataFile = "RIVER1.DAT";
    e.FilePath = "/nowhere/RIVER1.DAT";
    list.Add(e);
  }
  TDataSourceInfo source;
  source.Type = kSourceOmbrix2;
  TRequestRouter router(registry_, ViewDataCache());
  // The time window starts at midnight on 2009-03-07 and ends 3600 later; the views only record
  // it.
  const TimeTag from = EncodeTimeTag(2009, 3, 7, 0, 0, 0), to = from + 3600;
  router.Retrieve(list, source, TRoutingState{}, from, to);
  EXPECT_EQ(log_.Count("frmGraph Clear"), 1);
  EXPECT_EQ(log_.Count("frmGraph Retrieve"), 1);
  // frmDBView gets no request for this data-file source, but ViewForm does.
  EXPECT_EQ(log_.Count("ViewForm Retrieve"), 1);
  EXPECT_EQ(log_.Count("frmDBView Retrieve"), 0);
  // The graph counts sensors only, while the interval list also gets a copy of both list entries;
  // sensors arrive in list order.
  EXPECT_EQ(log_.Last["frmGraph"].EntryCopies, 0);
  EXPECT_EQ(log_.Last["ViewForm"].EntryCopies, 2);
  EXPECT_EQ(log_.Last["ViewForm"].Sensors, (std::vector<std::string>{"RIVER1.STAGE", "RIVER1.RAIN"}));
  ASSERT_NE(router.Current(), nullptr);
  // The pointer is kept to show that a later empty retrieval does not replace the router's
  // request.
  const TDataFileStationSensor* current = router.Current();

  list.DeleteAll();
  // Only Calls is emptied; Last still holds the first run's requests.
  log_.Calls.clear();
  router.Retrieve(list, source, TRoutingState{}, from, to);
  EXPECT_EQ(log_.Count("frmGraph Clear"), 1);  // cleared all the same
  EXPECT_EQ(log_.Count("frmGraph Retrieve"), 0);
  EXPECT_EQ(router.Current(), current);
  // Refreshing with the data-file type retrieves nothing, while the database type re-sends the
  // kept request; the sum pins two retrievals without fixing how they split between the graph and
  // frmDBView.
  router.Refresh(kSourceOmbrix2);
  EXPECT_EQ(log_.Count("frmGraph Retrieve"), 0);
  router.Refresh(kSourceDatabase);  // the data-file request to the database views
  EXPECT_EQ(log_.Count("frmGraph Retrieve") + log_.Count("frmDBView Retrieve"), 2);
}

TEST_F(ViewRegistryTest, LookupViewTakesTheLastMatch) {
  // Each case is page kind, source type and the expected view; "none" rows are a type that no view
  // on that page lists (station page with type 1, graph with 2 or 8) or a page kind that no view
  // has.
  const std::tuple<int, int, const char*> cases[] = {
      {kPageGraph, 0, "frmGraph"},   {kPageList, 0, "frmDBView"},
      {kPageList, 1, "ViewForm"},    {kPageList, 4, "frmDBView"},
      {kPageStation, 5, "frmStationDatabaseParms"}, {kPageSensor, 6, "frmSensorDatabaseParms"},
      {kPageStation, 1, "none"},     {kPageGraph, 2, "none"},
      {kPageGraph, 8, "none"},       {9, 1, "none"},
  };
  // The kind and type are streamed into the failure message, so the failing row can be told apart.
  for (auto [kind, type, name] : cases) EXPECT_EQ(Name(registry_.LookupView(kind, type)), name) << kind << "/" << type;
}

TEST_F(ViewRegistryTest, LookupViewForOpTakesTheFirstMatchThenTheFallback) {
  // Each case is op, page kind, source type, whether the fallback is allowed, and the expected
  // view; ViewForm serves Copy on the list page but not Export, so Export falls back to frmGraph
  // only when the flag is set.
  const std::tuple<int, int, int, bool, const char*> cases[] = {
      {kOpCopy, kPageList, 4, false, "frmDBView"},
      {kOpCopy, kPageList, 1, false, "ViewForm"},
      {kOpPrint, kPageStation, 4, false, "frmStationDatabaseParms"},
      {kOpPrint, kPageStation, 1, false, "none"},            // no printing view on that page
      {kOpCopy, kPageStation, 4, true, "frmGraph"},          // the fallback: the first view that copies
      {kOpExport, kPageList, 1, true, "frmGraph"},
      {kOpExport, kPageList, 1, false, "none"},
  };
  for (auto [op, kind, type, fallback, name] : cases)
    EXPECT_EQ(Name(registry_.LookupViewForOp(op, kind, type, fallback)), name) << op << "/" << kind << "/" << type;
}

TEST_F(ViewRegistryTest, ShowClearAndSettings) {
  // Each case is a source type and the expected visibility of the five views in registry order;
  // each row agrees with the SourceTypes tables of the recording views, and no view lists type 2.
  const std::pair<int, std::vector<bool>> cases[] = {
      {0, {true, true, false, false, false}},
      {1, {true, false, true, false, false}},
      {2, {false, false, false, false, false}},  // ASCII log: no view at all
      {4, {true, true, false, true, true}},
  };
  for (const auto& [type, shown] : cases) {
    registry_.ShowViewsForSource(type);
    const auto views = registry_.Views();
    // isHidden is used because page_ is never shown, so isVisible would be false for every view.
    for (std::size_t i = 0; i < views.size(); ++i) EXPECT_EQ(!views[i]->isHidden(), shown[i]) << type << " " << i;
  }
  // An item is put in the shared view cache so that ClearViews can be seen emptying it.
  ViewDataCache().ItemFor("A", "B");
  registry_.ClearViews();
  // The sum requires two Clear calls between these two views without fixing how they split.
  EXPECT_EQ(log_.Count("frmGraph Clear") + log_.Count("frmSensorDatabaseParms Clear"), 2);
  EXPECT_EQ(ViewDataCache().Count(), 0);
  TSettingsFile settings("");
  registry_.SaveSettings(settings);
  // Each view saves under "TabSection" plus its component name, and the recording view writes its
  // own name as the marker.
  EXPECT_EQ(settings.ReadString("TabSectionViewForm", "Marker", ""), "ViewForm");
  // a view destroyed by its page leaves the list
  delete registry_.Views()[2];
  EXPECT_EQ(registry_.Views().size(), 4u);
  EXPECT_EQ(Name(registry_.LookupView(kPageList, 1)), "none");
}

TEST(MainSettings, WindowKeysKeepTheCurrentValuesWhenMissingOrUnreadable) {
  TSettingsFile file("");
  // Top=40 is read; Left=abc is unreadable, so x stays 10; TimeBoundary=7 does not replace the
  // current 0; the keys that are missing keep the struct's values.
  file.Parse("[Windows]\nTop=40\nLeft=abc\nSyncTabs=0\nTimeBoundary=7\nLeftTreeViewWidth=200\n");
  TWindowSettings w;
  // Top maps to the rectangle's y, so (10, 20) becomes (10, 40) and the size is untouched.
  w.Bounds = QRect(10, 20, 811, 525);
  ReadWindowSettings(file, w);
  EXPECT_EQ(w.Bounds, QRect(10, 40, 811, 525));
  EXPECT_FALSE(w.Options.SyncTabs);
  EXPECT_EQ(w.Options.TimeBoundary, 0);
  EXPECT_FALSE(w.Options.UseGMTData);
  EXPECT_EQ(w.TreeWidth, 200);
  EXPECT_EQ(w.FilterHeight, 81);
  EXPECT_TRUE(w.FilterVisible);
  TSettingsFile out("");
  WriteWindowSettings(out, w);
  // All thirteen keys are written in this fixed order, whether they were read from the file or
  // kept.
  EXPECT_EQ(out.Keys("Windows"),
            std::vector<std::string>({"Top", "Left", "Height", "Width", "UseGMTData", "SyncTabs", "ShowDisableSensors",
                                      "TimeBoundary", "UseDefaultTimeFormat", "LeftTreeViewVisible",
                                      "LeftTreeViewWidth", "LeftFilterPanelVisible", "LeftFilterPanelHeight"}));
}

TEST(MainSettings, SelectionKeysAndTimeValues) {
  // A fixed clock at 2024-03-07 15:20:05 makes "Today" and "Now" exact; it is reset at the end
  // with an empty source.
  SetClockSource([] { return EncodeTimeTag(2024, 3, 7, 15, 20, 5); });
  TSettingsFile file("");
  // defaults: "Today" from today at midnight, "Now" to now, the Graph page
  TSelectionSettings sel = ReadSelection(file);
  EXPECT_EQ(sel.FromType, 9);
  EXPECT_EQ(sel.ToType, 16);
  EXPECT_EQ(sel.FromValue, TimeTagToDateTime(EncodeTimeTag(2024, 3, 7, 0, 0, 0)));
  EXPECT_EQ(sel.ToValue, TimeTagToDateTime(EncodeTimeTag(2024, 3, 7, 15, 20, 5)));
  EXPECT_EQ(sel.StartTab, 0);
  // a relative item writes no value key and keeps what the file held
  file.Parse("[SelectedNode]\nOLD,ROW,=1\n[SelectedNodeSettings]\nFromTimeValue=kept\n");
  sel.Keys = {"A,B,C.DAT", "D,E,"};
  // FromType 3 is the relative item that keeps the stored value; ToType 0 is absolute and writes
  // its date.
  sel.FromType = 3;
  sel.ToType = 0;
  sel.ToValue = TimeTagToDateTime(EncodeTimeTag(2024, 2, 29, 0, 0, 0));
  WriteSelection(file, sel);
  // The written keys replace the section, so the old OLD,ROW, node is gone.
  EXPECT_EQ(file.Keys("SelectedNode"), sel.Keys);
  EXPECT_EQ(file.ReadString("SelectedNodeSettings", "FromTimeValue", ""), "kept");
  EXPECT_EQ(file.ReadInteger("SelectedNodeSettings", "FromTimeType", -1), 3);
  // midnight writes the date alone, and it reads back
  EXPECT_EQ(file.ReadString("SelectedNodeSettings", "ToTimeValue", ""),
            QLocale::system().toString(QDate(2024, 2, 29), QLocale::ShortFormat).toStdString());
  const TSelectionSettings back = ReadSelection(file);
  EXPECT_EQ(back.ToType, 0);
  EXPECT_EQ(back.ToValue, sel.ToValue);
  // an item out of range reads as the default
  file.WriteInteger("SelectedNodeSettings", "ToTimeType", 21);
  EXPECT_EQ(ReadSelection(file).ToType, 16);
  SetClockSource({});
}

TEST(MainSettings, SensorSettingsFileNames) {
  // The check ignores case and looks only at the last suffix of the file name; a folder named .sfg
  // or a bare name "sfg" does not count.
  const std::pair<const char*, bool> cases[] = {
      {"/home/u/picks.sfg", true}, {"/home/u/PICKS.SFG", true}, {"/home/u/p.Sfg", true},
      {"/home/u/sfg", false},      {"/home/u/x.sfg.txt", false}, {"/data.sfg/file.txt", false},
  };
  for (auto [path, sfg] : cases) EXPECT_EQ(HasSensorSettingsExtension(path), sfg) << path;
  EXPECT_EQ(SensorSettingsCaption("/tmp/a.sfg"), "KV Quillon - /tmp/a.sfg");
}

TEST(LocaleSeparators, FromTheLocalesShortFormats) {
  // Each case is a locale and its expected date and time separators, taken from its short formats;
  // the C locale falls back to "/".
  const std::tuple<QLocale::Language, QLocale::Territory, const char*, const char*> cases[] = {
      {QLocale::English, QLocale::UnitedStates, "/", ":"},
      {QLocale::German, QLocale::Germany, ".", ":"},
      {QLocale::Dutch, QLocale::Netherlands, "-", ":"},
      {QLocale::C, QLocale::AnyTerritory, "/", ":"},  // "d MMM yyyy": no separator of its own
  };
  for (auto [language, territory, date, time] : cases) {
    const QLocale locale(language, territory);
    EXPECT_EQ(LocaleDateSeparator(locale), date) << locale.name().toStdString();
    EXPECT_EQ(LocaleTimeSeparator(locale), time) << locale.name().toStdString();
  }
  // Applying a locale changes the process-wide separators, so the defaults are set back for the
  // other tests.
  ApplyRegionalSeparators(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(DateSeparator(), ".");
  SetRegionalSeparators("/", ":");
}

TEST(MessageBoxSink, BoxesForEachKindOfMessage) {
  // Each case is a call that opens a box, plus the icon and buttons that box must have and the
  // button to press.
  struct Case {
    std::function<void()> call;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
  };
  bool answer = false;
  Choice choice = Choice::Ignore;
  const Case cases[] = {
      {[] { ShowError("Error 1401: Error loading station sensors."); }, QMessageBox::Critical, QMessageBox::Ok,
       QMessageBox::Ok},
      {[] { ShowWarning("careful"); }, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok},
      {[] { ShowInfo("note"); }, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok},
      {[&] { answer = Ask("overwrite?"); }, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
       QMessageBox::Yes},
      {[&] { choice = AskAbortRetryIgnore("Memory Problem", "out of memory"); }, QMessageBox::Warning,
       QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Retry},
  };
  QWidget window;
  TMessageBoxSink sink;
  sink.SetMainWindow(&window);
  for (const Case& c : cases) {
    bool seen = false;
    // The zero timer fires inside the box's own modal loop, checks the box found as the active
    // modal widget, then clicks a button so the blocked call returns.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = true;
      EXPECT_EQ(box->icon(), c.icon);
      EXPECT_EQ(box->standardButtons(), c.buttons);
      // The box's parent is the window handed to the sink.
      EXPECT_EQ(box->parentWidget(), &window);
      box->button(c.press)->click();
    });
    c.call();
    EXPECT_TRUE(seen);
  }
  // Pressing Yes makes Ask return true, and Retry becomes Choice::Retry.
  EXPECT_TRUE(answer);
  EXPECT_EQ(choice, Choice::Retry);
  // a close request is posted, not run at once
  window.show();
  RequestApplicationClose();
  EXPECT_TRUE(window.isVisible());
  // Processing events runs the posted close, which hides the window.
  QApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
}

// A file dialog without a folder starts where that kind of file was last
// chosen, else in the documents folder (never the program's own folder).
TEST(FileChooser, StartsInTheLastFolderOfItsKindElseTheDocuments) {
  QTemporaryDir a, b;
  QString started;
  QString answer;
  // The real dialog is replaced by a recorder that notes the start folder and returns `answer`;
  // the old chooser is restored at the end.
  const TFileChooser previous = SetFileChooser([&](QWidget*, const TFileRequest& r) {
    started = r.Folder;
    return answer;
  });
  // Requests leave Folder empty, so ChooseFile must choose the start folder itself.
  const auto ask = [&](const char* filter, TFileDialogKind kind = TFileDialogKind::Save) {
    TFileRequest r;
    r.Kind = kind;
    r.Filter = QString::fromLatin1(filter);
    ChooseFile(nullptr, r);
    return started;
  };
  EXPECT_EQ(ask("Sensor Settings files (*.sfg *.SFG)"), DocumentsFolder());
  answer = a.filePath("week.sfg");
  // Choosing a file remembers its folder under this filter, and the cancel that follows leaves
  // that memory alone.
  ask("Sensor Settings files (*.sfg *.SFG)");
  answer.clear();  // cancelled: the folder stays
  EXPECT_EQ(ask("Sensor Settings files (*.sfg *.SFG)"), QFileInfo(a.path()).absoluteFilePath());
  // Each filter keeps its own last folder.
  EXPECT_EQ(ask("PDF files (*.pdf)"), DocumentsFolder());  // another kind of file
  answer = b.path();
  // A folder dialog remembers the chosen folder itself, not its parent.
  ask("", TFileDialogKind::Folder);
  answer.clear();
  EXPECT_EQ(ask("", TFileDialogKind::Folder), QFileInfo(b.path()).absoluteFilePath());
  EXPECT_NE(DocumentsFolder(), QCoreApplication::applicationDirPath());
  SetFileChooser(previous);
}

// A view holding edits that are not saved; saving may fail.
class TEditingView : public TBaseQuillonForm {
 public:
  // The view has no services, and its name becomes the component name that ResolvePendingEdits
  // sees.
  explicit TEditingView(const char* name) : TBaseQuillonForm(nullptr, QString::fromLatin1(name)) {}
  bool HasPendingEdits() const override { return pending; }
  // Every save is counted; a failed save leaves the edits pending.
  bool SavePendingEdits() override {
    ++saves;
    pending = !saveWorks;
    return saveWorks;
  }
  void DiscardPendingEdits() override {
    ++discards;
    pending = false;
  }
  bool pending = true;
  bool saveWorks = true;
  int saves = 0, discards = 0;
};

// Save / Discard / Cancel for each view with edits; Cancel, closing the box
// or a failed save stops, and views without edits are not asked about.
TEST(PendingEdits, SaveDiscardOrCancelForEachViewWithEdits) {
  struct Case {
    const char* name;
    std::vector<int> answers;  // buttons pressed, 0 for a box closed without one
    bool saveWorks;
    bool goOn;
    int saves, discards, asked;
  };
  // Each case is the answers given, whether saving works, whether ResolvePendingEdits lets the
  // caller go on, and the expected saves, discards and questions.
  const Case cases[] = {
      {"save", {QMessageBox::Save}, true, true, 1, 0, 1},
      {"discard", {QMessageBox::Discard}, true, true, 0, 1, 1},
      {"cancel", {QMessageBox::Cancel}, true, false, 0, 0, 1},
      {"closed", {0}, true, false, 0, 0, 1},
      {"save fails", {QMessageBox::Save}, false, false, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the list view holds edits, so one question is expected in each case.
    TEditingView clean("frmGraph"), list("ViewForm");
    clean.pending = false;
    list.saveWorks = c.saveWorks;
    int asked = 0;
    // A runner is made for each pass and answers in place of a real dialog: it checks the text and
    // buttons, then presses the next scripted answer.
    TScopedDialogRunner runner([&](QDialog& d) {
      auto& box = dynamic_cast<QMessageBox&>(d);
      EXPECT_EQ(box.text().toStdString(), kPendingEditsQuestion);
      EXPECT_EQ(box.standardButtons(), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
      const int answer = c.answers[static_cast<std::size_t>(asked++)];
      if (answer) box.button(static_cast<QMessageBox::StandardButton>(answer))->click();
      // Clicking sets the box's result; a 0 answer closes without a button, reported as Rejected.
      return answer ? box.result() : int(QDialog::Rejected);
    });
    EXPECT_EQ(ResolvePendingEdits({&clean, &list}, nullptr), c.goOn);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(list.saves, c.saves);
    EXPECT_EQ(list.discards, c.discards);
    // A view without edits is neither saved nor discarded.
    EXPECT_EQ(clean.saves + clean.discards, 0);
  }
  // nothing pending: no question
  TEditingView clean("ViewForm");
  clean.pending = false;
  // This runner fails the test if any dialog is opened at all.
  TScopedDialogRunner runner([](QDialog&) -> int {
    ADD_FAILURE() << "asked";
    return 0;
  });
  EXPECT_TRUE(ResolvePendingEdits({&clean}, nullptr));
}

}  // namespace
