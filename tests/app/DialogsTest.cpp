// The small windows of the program: folder dialog, alias chooser, options,
// about box, exit confirmation, busy box, and finding the manual.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>
#include <fstream>

#include "DialogTestSupport.h"
#include "BuildInfo.h"
#include "Version.h"
#include "app/About.h"
#include "app/AppOptions.h"
#include "app/BrowseDir.h"
#include "app/DataSource.h"
#include "app/DialogRunner.h"
#include "app/ExitConfirm.h"
#include "app/Help.h"
#include "app/Splash.h"
#include "foundation/Messages.h"

using namespace kvq;
using namespace kvq::test;

namespace {

// ---- Folder dialog -------------------------------------------------------

TEST(BrowseDir, BlankNameBecomesTheFolderNameTypedNameStaysUntrimmed) {
  // Two dialogs on the same folder. A name of only blanks is replaced by the folder's last path
  // part, "Mill Brook", while a typed name keeps its outer blanks. A trailing slash given to
  // SetFolder does not show up in Folder().
  QTemporaryDir dir;
  const QString folder = dir.filePath("Mill Brook");
  ASSERT_TRUE(QDir().mkpath(folder));
  // The sink collects the messages the dialogs report; it must still be empty at the end, because
  // neither accepted OK reports anything.
  TRecordingSink sink;
  {
    TfrmBrowseDir browse;
    EXPECT_EQ(browse.windowTitle(), "Browse for Data Source Folder");
    EXPECT_EQ(browse.findChild<QLabel*>("lblName")->text(), "Name:");
    EXPECT_FALSE(browse.Folder().isEmpty());  // starts on the home folder
    // SetFolder returns whether the folder was taken; an ASSERT stops the test here rather than
    // checking Name against the wrong folder.
    ASSERT_TRUE(browse.SetFolder(folder));
    EXPECT_EQ(browse.Folder(), folder);
    browse.findChild<QLineEdit*>("edtName")->setText("   ");
    Click(browse, "btnOK");
    EXPECT_EQ(browse.result(), QDialog::Accepted);
    EXPECT_EQ(browse.Name(), "Mill Brook");
  }
  {
    TfrmBrowseDir browse;
    ASSERT_TRUE(browse.SetFolder(folder + "/"));
    browse.findChild<QLineEdit*>("edtName")->setText(" River ");
    Click(browse, "btnOK");
    EXPECT_EQ(browse.Name(), " River ");
    EXPECT_EQ(browse.Folder(), folder);
  }
  EXPECT_TRUE(sink.entries.empty());
}

// The folder exists when SetFolder takes it and is removed before OK. OK must test existence again
// at the moment it is pressed rather than rely on SetFolder's earlier check.
TEST(BrowseDir, OkNeedsAFolderThatExists) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("gone");
  ASSERT_TRUE(QDir().mkpath(folder));
  TRecordingSink sink;
  TfrmBrowseDir browse;
  // A path that was never created is refused by SetFolder itself, which returns false.
  EXPECT_FALSE(browse.SetFolder(dir.filePath("never-there")));
  ASSERT_TRUE(browse.SetFolder(folder));
  ASSERT_TRUE(QDir(folder).removeRecursively());
  browse.findChild<QLineEdit*>("edtName")->setText("Name");
  // -1 is a result neither button sets, so a result still -1 after the click shows the dialog
  // stayed open.
  browse.setResult(-1);
  Click(browse, "btnOK");
  EXPECT_EQ(browse.result(), -1);  // still open
  EXPECT_EQ(sink.Texts(MessageKind::Error),
            std::vector<std::string>{"Please enter a data source name and select a folder."});
}

// A path typed or pasted into the path field selects its folder; one that
// names no folder is refused at OK.
TEST(BrowseDir, APathTypedOrPastedSelectsItsFolder) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("field/2026 gauges");
  ASSERT_TRUE(QDir().mkpath(folder));
  TRecordingSink sink;
  TfrmBrowseDir browse;
  // The path field is looked up by object name; the test depends on it being called edtPath.
  auto* path = browse.findChild<QLineEdit*>("edtPath");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(QDir::fromNativeSeparators(path->text()), QDir::homePath());  // the selection shows
  path->setText(folder);
  // QLineEdit::setText does not emit textEdited, so the signal is sent by hand to act like typing.
  // Only then does the selection follow the field, as the next check shows.
  emit path->textEdited(folder);
  EXPECT_EQ(QFileInfo(browse.Folder()).absoluteFilePath(), QFileInfo(folder).absoluteFilePath());
  browse.setResult(-1);
  // This text is set without textEdited, yet OK still refuses it. OK checks what the field holds,
  // and the error quotes that path with native separators.
  path->setText(dir.filePath("nowhere"));
  Click(browse, "btnOK");
  EXPECT_EQ(browse.result(), -1);
  // An existing file in place of a folder gets its own message: "is a file, not a folder" instead
  // of "does not exist".
  const QString file = dir.filePath("field/HILLTOP.DAT");
  QFile(file).open(QIODevice::WriteOnly);
  path->setText(file);
  Click(browse, "btnOK");
  EXPECT_EQ(browse.result(), -1);
  EXPECT_EQ(sink.Texts(MessageKind::Error),
            (std::vector<std::string>{"The folder \"" + QDir::toNativeSeparators(dir.filePath("nowhere")).toStdString() +
                                          "\" does not exist.",
                                      "\"" + QDir::toNativeSeparators(file).toStdString() + "\" is a file, not a folder."}));
  // "~" typed into the field selects the home folder.
  path->setText("~");
  emit path->textEdited("~");
  EXPECT_EQ(QFileInfo(browse.Folder()).absoluteFilePath(), QFileInfo(QDir::homePath()).absoluteFilePath());
  // The field holds the good folder at OK without any textEdited. The dialog accepts it, and the
  // empty name becomes the last path part, "2026 gauges".
  path->setText(folder);
  Click(browse, "btnOK");
  EXPECT_EQ(browse.result(), QDialog::Accepted);
  EXPECT_EQ(browse.Name(), "2026 gauges");
}

// ".local" starts with a dot, so the folder is hidden. SetFolder into it turns chkHidden on by
// itself so the hidden branch can be shown.
TEST(BrowseDir, HiddenFoldersAppearWhenAskedOrNeeded) {
  QTemporaryDir dir;
  const QString hidden = dir.filePath(".local/share/demo");
  ASSERT_TRUE(QDir().mkpath(hidden));
  TfrmBrowseDir browse;
  auto* chk = browse.findChild<QCheckBox*>("chkHidden");
  EXPECT_FALSE(chk->isChecked());
  ASSERT_TRUE(browse.SetFolder(hidden));
  EXPECT_TRUE(chk->isChecked());
  EXPECT_EQ(browse.Folder(), hidden);
}

// ---- Alias chooser -------------------------------------------------------

class AliasChooser : public ::testing::Test {
 protected:
  // Each test gets fresh copies of both members; sink_ collects what the chooser reports.
  TScratch scratch_;
  TRecordingSink sink_;
};

TEST_F(AliasChooser, ListsTheAliasesWithTheDefaultLogin) {
  TfrmDataSource chooser;
  EXPECT_EQ(chooser.windowTitle(), "Select Data Source");
  auto* aliases = chooser.findChild<QComboBox*>("cboDBAlias");
  ASSERT_EQ(aliases->count(), 2);
  EXPECT_EQ(aliases->itemText(0), "GOOD");
  EXPECT_EQ(aliases->itemText(1), "MISSING");
  // No alias is preselected. OK without a choice therefore runs into the "Database not selected"
  // error below.
  EXPECT_EQ(aliases->currentIndex(), -1);
  EXPECT_FALSE(aliases->isEditable());
  EXPECT_EQ(chooser.findChild<QLineEdit*>("edtDBUserName")->text(), "Velmora");
  auto* password = chooser.findChild<QLineEdit*>("edtDBPassword");
  EXPECT_EQ(password->text(), "radizuza");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(chooser.findChild<QLabel*>("lblDBAlias")->text(), "&Database Alias:");
  EXPECT_EQ(chooser.findChild<QLabel*>("lblDBUserName")->text(), "&User Name:");
  EXPECT_EQ(chooser.findChild<QLabel*>("lblDBPassword")->text(), "&Password:");
  // Nothing chosen yet: three empty texts.
  const TAliasChoice none = chooser.Result();
  // The three texts joined are "" only when each of them is empty.
  EXPECT_EQ(none.Alias + none.UserName + none.Password, "");
  EXPECT_TRUE(sink_.entries.empty());
}

// OK always closes the chooser with Accepted, even when the connection test fails. A failure shows
// in the error message and in a Result with all three texts empty; only GOOD returns the user name
// and the default password.
TEST_F(AliasChooser, OkTestsTheConnection) {
  struct Case {
    const char* alias;  // "" picks nothing
    const char* message;
    const char* expectAlias;
  };
  const Case cases[] = {
      {"", "Error 1405: Database not selected.", ""},
      {"MISSING", "Error 1200: Unable to connect to database.", ""},
      {"GOOD", nullptr, "GOOD"},
  };
  for (const Case& c : cases) {
    sink_.entries.clear();
    TfrmDataSource chooser;
    auto* aliases = chooser.findChild<QComboBox*>("cboDBAlias");
    // findText("") finds no item and returns -1; setCurrentIndex(-1) then leaves nothing chosen.
    aliases->setCurrentIndex(aliases->findText(c.alias));
    chooser.findChild<QLineEdit*>("edtDBUserName")->setText("hydro");
    Click(chooser, "btnOK");
    // OK closes with OK in every case.
    EXPECT_EQ(chooser.result(), QDialog::Accepted) << c.alias;
    if (c.message) {
      EXPECT_EQ(sink_.Texts(MessageKind::Error), std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(sink_.entries.empty());
    }
    const TAliasChoice r = chooser.Result();
    EXPECT_EQ(r.Alias, c.expectAlias);
    // *c.expectAlias is the first character, so the check is true only for a non-empty expected
    // alias.
    EXPECT_EQ(r.UserName, *c.expectAlias ? "hydro" : "");
    EXPECT_EQ(r.Password, *c.expectAlias ? "radizuza" : "");
  }
  // Cancel: no test, no message, nothing chosen.
  sink_.entries.clear();
  // Cancel is checked on a fresh chooser, with the sink cleared so that messages from the loop do
  // not count.
  TfrmDataSource chooser;
  Click(chooser, "btnCancel");
  EXPECT_EQ(chooser.result(), QDialog::Rejected);
  EXPECT_TRUE(sink_.entries.empty());
}

TEST_F(AliasChooser, NoAliasesFileListsNothing) {
  // The path names a file that is never created, so the chooser lists no alias, and OK reports the
  // same error as choosing nothing.
  SetAliasesFilePath(scratch_.Path("none.ini"));
  TfrmDataSource chooser;
  EXPECT_EQ(chooser.findChild<QComboBox*>("cboDBAlias")->count(), 0);
  Click(chooser, "btnOK");
  EXPECT_EQ(sink_.Texts(MessageKind::Error), std::vector<std::string>{"Error 1405: Database not selected."});
}

// ---- Options -------------------------------------------------------------

int CheckedItem(QDialog& dialog, const char* group) {
  const auto items =
      dialog.findChild<QGroupBox*>(group)->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->isChecked()) return i;
  return -1;
}

// Checks the radio at index. Auto-exclusive radios with the same parent uncheck the previously
// checked one, so this is the same as the user picking that item.
void CheckItem(QDialog& dialog, const char* group, int index) {
  dialog.findChild<QGroupBox*>(group)
      ->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly)[index]
      ->setChecked(true);
}

TEST(AppOptions, DefaultsOfTheStruct) {
  const TAppOptions o;
  EXPECT_FALSE(o.UseGMTData);
  EXPECT_TRUE(o.SyncTabs);
  EXPECT_FALSE(o.ShowDisableSensors);
  EXPECT_EQ(o.TimeBoundary, 0);
  EXPECT_FALSE(o.UseDefaultTimeFormat);
}

TEST(AppOptions, CaptionsOfTheDialog) {
  TfrmAppOptions dialog;
  EXPECT_EQ(dialog.windowTitle(), "Options");
  EXPECT_EQ(dialog.findChild<QGroupBox*>("rdgDataTime")->title(), "Time Conversion In DB");
  EXPECT_EQ(dialog.findChild<QGroupBox*>("rdgDataTime")->toolTip(),
            "Display date/times as local from GMT (data stored as GMT).");
  EXPECT_EQ(dialog.findChild<QGroupBox*>("rgrpTimeBound")->title(), "Time Boundaries");
  EXPECT_EQ(dialog.findChild<QGroupBox*>("rdgTimeFormat")->title(), "Time Format");
  EXPECT_EQ(dialog.findChild<QCheckBox*>("chkSync")->text(), "Sync Graph and List");
  EXPECT_EQ(dialog.findChild<QCheckBox*>("chkShowDisabled")->text(), "Show Disabled Station/Sensors");
  // These captions in this order fix the numbering: TimeBoundary 0, 1 and 2 stand for these three
  // items.
  const char* bounds[] = {"Start >= and <= End", "Start >= and < End", "Start > and <= End"};
  const auto items = dialog.findChild<QGroupBox*>("rgrpTimeBound")->findChildren<QRadioButton*>();
  ASSERT_EQ(items.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i]->text(), bounds[i]);
  const auto formats = dialog.findChild<QGroupBox*>("rdgTimeFormat")->findChildren<QRadioButton*>();
  ASSERT_EQ(formats.size(), 2);
  EXPECT_EQ(formats[0]->text(), "Default (mm/dd/yyyy hh:mm:ss)");
  EXPECT_EQ(formats[1]->text(), "Desktop Settings");
  EXPECT_TRUE(dialog.findChild<QPushButton*>("btnOK")->isDefault());
}

TEST(AppOptions, RoundTripThroughTheControls) {
  // Each case: the options in, what the controls show, the options after OK.
  const TAppOptions cases[] = {
      TAppOptions{},
      TAppOptions{true, false, true, 2, true},
      TAppOptions{false, true, false, 1, false},
  };
  for (const TAppOptions& in : cases) {
    TAppOptions edited = in;
    // The runner's lambda receives the dialog that EditAppOptions opens, plays the user, and
    // returns the result it left on the dialog.
    TScopedDialogRunner runner([&](QDialog& dialog) {
      dialog.show();
      // GMT data is item 1 of rdgDataTime. The default time format is item 0 of rdgTimeFormat, so
      // that index is the reverse of the flag.
      EXPECT_EQ(CheckedItem(dialog, "rdgDataTime"), in.UseGMTData ? 1 : 0);
      EXPECT_EQ(dialog.findChild<QCheckBox*>("chkSync")->isChecked(), in.SyncTabs);
      EXPECT_EQ(dialog.findChild<QCheckBox*>("chkShowDisabled")->isChecked(), in.ShowDisableSensors);
      EXPECT_EQ(CheckedItem(dialog, "rgrpTimeBound"), in.TimeBoundary);
      EXPECT_EQ(CheckedItem(dialog, "rdgTimeFormat"), in.UseDefaultTimeFormat ? 0 : 1);
      Click(dialog, "btnOK");
      return dialog.result();
    });
    // OK without touching a control must hand the options back unchanged, so load and save are
    // exact inverses.
    ASSERT_TRUE(EditAppOptions(edited));
    EXPECT_TRUE(edited == in);
  }
}

TEST(AppOptions, OkTakesTheControlsCancelChangesNothing) {
  TAppOptions options;
  {
    TScopedDialogRunner change([](QDialog& dialog) {
      dialog.show();
      CheckItem(dialog, "rdgDataTime", 1);
      dialog.findChild<QCheckBox*>("chkSync")->setChecked(false);
      dialog.findChild<QCheckBox*>("chkShowDisabled")->setChecked(true);
      CheckItem(dialog, "rgrpTimeBound", 2);
      CheckItem(dialog, "rdgTimeFormat", 0);
      Click(dialog, "btnOK");
      return dialog.result();
    });
    ASSERT_TRUE(EditAppOptions(options));
  }
  // Traced from the clicks: GMT item 1 gives true, sync off gives false, show-disabled on gives
  // true, boundary item 2 gives 2, and format item 0 gives default format true.
  EXPECT_TRUE(options == (TAppOptions{true, false, true, 2, true}));
  {
    TScopedDialogRunner cancel([](QDialog& dialog) {
      dialog.show();
      CheckItem(dialog, "rdgDataTime", 0);
      Click(dialog, "btnCancel");
      return dialog.result();
    });
    // Cancel returns false and leaves options as they were, even though the dialog had a radio
    // flipped.
    EXPECT_FALSE(EditAppOptions(options));
  }
  EXPECT_TRUE(options == (TAppOptions{true, false, true, 2, true}));
}

// ---- About box -----------------------------------------------------------

TEST(About, VersionLine) {
  EXPECT_EQ(AboutVersionLine("1.2.3", "1.2.3"), "Version 1.2.3 (Build )");
  EXPECT_EQ(AboutVersionLine("1.2.3", "1.2.3.45"), "Version 1.2.3 (Build 45)");
  EXPECT_EQ(AboutVersionLine("2.0", "2.0.0.7.1"), "Version 2.0 (Build 7)");
  EXPECT_EQ(AboutVersionLine("", ""), "Version  (Build )");
}

TEST(About, ShowsTheProjectVersion) {
  TfmAbout about;
  EXPECT_EQ(about.windowTitle(), "About KV Quillon");
  auto* name = about.findChild<QLabel*>("lblProductName");
  EXPECT_EQ(name->text(), "KV Quillon");
  EXPECT_TRUE(name->font().bold());
  EXPECT_EQ(name->font().pointSize(), 14);
  EXPECT_EQ(about.findChild<QLabel*>("lblPartNo"), nullptr);  // no placeholder part number
  EXPECT_EQ(about.findChild<QLabel*>("lblVersion")->text(), AboutVersionLine(ProgramVersion(), ProgramFileVersion()));
  // built from a checkout: a build number, never "(Build )"
  if (!QStringLiteral(KVQ_BUILD_NUMBER).isEmpty()) {
    EXPECT_FALSE(about.findChild<QLabel*>("lblVersion")->text().endsWith(QStringLiteral("(Build )")));
  }
  EXPECT_FALSE(about.findChild<QLabel*>("imgProgramIcon")->pixmap().isNull());
  // SetVersion replaces the label text, so the line can be checked against fixed input instead of
  // the build's own numbers.
  about.SetVersion("1.0.0", "1.0.0.12");
  EXPECT_EQ(about.findChild<QLabel*>("lblVersion")->text(), "Version 1.0.0 (Build 12)");
  Click(about, "btnOK");
  EXPECT_EQ(about.result(), QDialog::Accepted);
}

// ---- Exit confirmation ---------------------------------------------------

TEST(ExitConfirm, WindowAndItsThreeResults) {
  // Only two results come from buttons. The third, kExitTimeout, is tested after the loop with a
  // 20 ms window.
  const std::pair<const char*, int> cases[] = {{"btnOK", kExitOK}, {"btnCancel", kExitCancel}};
  for (auto [button, result] : cases) {
    TfrmExitConfirm confirm;
    EXPECT_EQ(confirm.windowTitle(), "Exit...");
    EXPECT_TRUE(confirm.windowFlags() & Qt::WindowStaysOnTopHint);
    // Without a close button, the window ends only through its two buttons or the timer.
    EXPECT_FALSE(confirm.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(confirm.findChild<QLabel*>("lblConfirm")->text(),
              "Are you sure you want to close this application?");
    EXPECT_EQ(confirm.findChild<QPushButton*>("btnOK")->text(), "&OK");
    EXPECT_TRUE(confirm.findChild<QPushButton*>("btnOK")->isDefault());
    EXPECT_EQ(confirm.findChild<QPushButton*>("btnCancel")->text(), "&Cancel");
    // The default time-out is 180000 ms, three minutes.
    EXPECT_EQ(confirm.findChild<QTimer*>("tmrTimeout")->interval(), 180000);
    confirm.show();
    EXPECT_EQ(confirm.ExitResult(), kExitNone);
    Click(confirm, button);
    EXPECT_EQ(confirm.ExitResult(), result);
    EXPECT_FALSE(confirm.isVisible());
  }
  // The argument shortens the time-out to 20 ms. The loop pumps events until the timer has fired
  // or 5 s have passed, so a dialog that never times out fails instead of hanging.
  TfrmExitConfirm confirm(20);
  confirm.show();
  QElapsedTimer clock;
  clock.start();
  while (confirm.ExitResult() == kExitNone && clock.elapsed() < 5000) QApplication::processEvents();
  EXPECT_EQ(confirm.ExitResult(), kExitTimeout);
  EXPECT_FALSE(confirm.isVisible());
}

// Presses a button of the open confirmation from inside ConfirmExit's loop.
void PressWhenOpen(const char* button) {
  QTimer::singleShot(0, [button] {
    TfrmExitConfirm* open = TfrmExitConfirm::Current();
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isVisible());
    Click(*open, button);
  });
}

TEST(ExitConfirm, ConfirmExitAnswersYesOnlyForOk) {
  PressWhenOpen("btnOK");
  EXPECT_TRUE(ConfirmExit());
  // ConfirmExit creates the window and destroys it before returning, so Current() is null again
  // between calls.
  EXPECT_EQ(TfrmExitConfirm::Current(), nullptr);  // destroyed again
  PressWhenOpen("btnCancel");
  EXPECT_FALSE(ConfirmExit());
  QElapsedTimer clock;
  clock.start();
  // With a 30 ms time-out and no click, the answer is false, and it comes well before the 5 s
  // bound.
  EXPECT_FALSE(ConfirmExit(30));  // the time-out keeps the program running
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(TfrmExitConfirm::Current(), nullptr);
}

TEST(ExitConfirm, SecondRequestWhileOpenIsRefusedAtOnce) {
  bool second = true;
  // The queued lambda runs while the first window is open. Its ConfirmExit returns false at once,
  // then it presses OK on the first window, which makes the outer call return true.
  QTimer::singleShot(0, [&] {
    second = ConfirmExit();  // answered at once, no second window
    Click(*TfrmExitConfirm::Current(), "btnOK");
  });
  EXPECT_TRUE(ConfirmExit());
  EXPECT_FALSE(second);
  // The guard is gone with the window: the next request asks again.
  PressWhenOpen("btnOK");
  EXPECT_TRUE(ConfirmExit());
}

TEST(ExitConfirm, DefaultTimeOutCanBeShortened) {
  EXPECT_EQ(ExitConfirmTimeout(), kExitConfirmTimeoutMs);
  // ConfirmExit without an argument uses this shared time-out, so 20 ms ends it by time-out. The
  // default is restored so later tests see three minutes.
  SetExitConfirmTimeout(20);
  EXPECT_FALSE(ConfirmExit());
  SetExitConfirmTimeout(kExitConfirmTimeoutMs);
}

// ---- Busy box ------------------------------------------------------------

TEST(Splash, ShowAnimateClose) {
  // The test expects no busy box left over from an earlier test.
  ASSERT_EQ(TSplashForm::Current(), nullptr);
  // The QPointer turns null when the widget is deleted, which lets the test see the box freed
  // after CloseBusyBox.
  QPointer<TSplashForm> splash = ShowBusyBox("Access the database now.\r\nPlease wait...");
  ASSERT_FALSE(splash.isNull());
  EXPECT_EQ(TSplashForm::Current(), splash.data());
  EXPECT_EQ(splash->size(), QSize(256, 53));
  EXPECT_TRUE(splash->isVisible());
  EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
  auto* label = splash->findChild<QLabel*>("SplashLabel");
  EXPECT_TRUE(label->font().bold());
  // The "\r\n" passed in is stored as a single "\n".
  EXPECT_EQ(splash->Text(), "Access the database now.\nPlease wait...");
  EXPECT_EQ(splash->findChild<QTimer*>("tmrAnimate")->interval(), 400);
  EXPECT_TRUE(splash->findChild<QTimer*>("tmrAnimate")->isActive());
  // At least two frames are needed for the cycle to show. Calling tmrAnimateTimer directly steps
  // one frame each time without waiting 400 ms per tick.
  ASSERT_GT(splash->FrameCount(), 1);
  EXPECT_EQ(splash->FrameIndex(), 0);
  for (int i = 1; i < splash->FrameCount(); ++i) {
    splash->tmrAnimateTimer();
    EXPECT_EQ(splash->FrameIndex(), i);
  }
  splash->tmrAnimateTimer();
  EXPECT_EQ(splash->FrameIndex(), 0);  // index 0 again after the last

  // A second show reuses the open box.
  EXPECT_EQ(ShowBusyBox("Other"), splash.data());
  CloseBusyBox();
  EXPECT_EQ(TSplashForm::Current(), nullptr);
  // Posted DeferredDelete events are delivered here, with no running event loop, so a deleteLater
  // on close takes effect before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(splash.isNull());  // freed on close

  {
    // TBusyBox shows the box for the lifetime of the scope, and leaving the block closes it again.
    TBusyBox busy("Working");
    EXPECT_NE(TSplashForm::Current(), nullptr);
  }
  EXPECT_EQ(TSplashForm::Current(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- Help ----------------------------------------------------------------

TEST(Help, FirstCandidateWithAnIndexWins) {
  // a has no index.html, and b comes before c, so b wins; a list with only a gives "".
  QTemporaryDir a, b, c;
  std::ofstream((b.path() + "/index.html").toStdString()) << "<html></html>";
  std::ofstream((c.path() + "/index.html").toStdString()) << "<html></html>";
  EXPECT_EQ(FindManualFolder({a.path(), b.path(), c.path()}), b.path());
  EXPECT_EQ(FindManualFolder({a.path()}), "");
  // Candidate order: the first ends in share/kvquillon/docs, and the last is the source tree's
  // docs two levels above this file. The application folder's docs lies somewhere before the last.
  const QStringList candidates = ManualCandidates();
  ASSERT_GE(candidates.size(), 3);
  EXPECT_TRUE(candidates.first().endsWith("share/kvquillon/docs"));
  const QString sourceTree = QFileInfo(QString(__FILE__)).absolutePath() + "/../../docs";
  EXPECT_EQ(candidates.last(), QDir::cleanPath(sourceTree));
  EXPECT_TRUE(candidates.contains(QCoreApplication::applicationDirPath() + "/docs"));
  EXPECT_LT(candidates.indexOf(QCoreApplication::applicationDirPath() + "/docs"), candidates.size() - 1);
}

TEST(Help, OpensIndexContentsAndTopics) {
  std::vector<QUrl> opened;
  // The opener is replaced so URLs are recorded instead of opened. The previous opener is kept and
  // put back at the end of the test.
  const TUrlOpener previous = SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  TRecordingSink sink;
  // The rest of the test needs a real manual folder on this machine.
  ASSERT_FALSE(ManualFolder().isEmpty());
  EXPECT_TRUE(OpenHelpIndex());
  EXPECT_TRUE(OpenHelpContents());
  // The topic "explorer" maps to data-sources.html with anchor explorer. "views.html#graph" is
  // used as a page and anchor as written.
  EXPECT_TRUE(OpenHelpTopic("explorer"));
  EXPECT_TRUE(OpenHelpTopic("views.html#graph"));
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_TRUE(opened[0].isLocalFile());
  EXPECT_EQ(QFileInfo(opened[0].toLocalFile()).fileName(), "index.html");
  EXPECT_EQ(opened[1].fragment(), "contents");
  EXPECT_EQ(QFileInfo(opened[2].toLocalFile()).fileName(), "data-sources.html");
  EXPECT_EQ(opened[2].fragment(), "explorer");
  EXPECT_EQ(opened[3].fragment(), "graph");
  for (const QUrl& url : opened) EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile()) << url.toString().toStdString();
  // An unknown topic falls back to the index page.
  EXPECT_EQ(HelpTopicPage("no such topic"), "index.html");
  // Every topic name leads to a page of the manual with that anchor.
  for (const QString& topic : HelpTopicNames()) {
    const QString page = HelpTopicPage(topic);
    // section('#', 0, 0) is the page part and section('#', 1) the anchor, empty when there is no
    // '#'.
    const QString file = ManualFolder() + "/" + page.section('#', 0, 0);
    QFile html(file);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly)) << file.toStdString();
    const QString anchor = page.section('#', 1);
    if (!anchor.isEmpty()) {
      EXPECT_TRUE(html.readAll().contains(("id=\"" + anchor + "\"").toUtf8())) << page.toStdString();
    }
  }
  EXPECT_TRUE(sink.entries.empty());

  // An opener that fails makes OpenHelpIndex return false and report one error that starts with
  // the fixed "Unable to open" text.
  SetUrlOpener([](const QUrl&) { return false; });
  EXPECT_FALSE(OpenHelpIndex());
  ASSERT_EQ(sink.Texts(MessageKind::Error).size(), 1u);
  EXPECT_EQ(sink.Texts(MessageKind::Error)[0].rfind("Unable to open the KV Quillon manual", 0), 0u);
  SetUrlOpener(previous);
}

}  // namespace
