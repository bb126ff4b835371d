// The database list window over a real station database (SQLite and
// PostgreSQL): typed cells and blocks written through the view data cache
// and checked with queries of the test's own, Escape, failed writes, the
// question about unsaved edits, and numbers typed under two locales.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <QAction>
#include <QKeySequence>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "GraphFixtures.h"
#include "app/BaseQuillonForm.h"
#include "app/DialogRunner.h"
#include "app/PendingEdits.h"
#include "data/DBCache.h"
#include "data/DataSource.h"
#include "data/ValueBatch.h"
#include "foundation/GroupSetup.h"
#include "foundation/Messages.h"
#include "foundation/SettingsFile.h"
#include "views/ModifyData.h"
#include "views/lists/DBList.h"
#include "views/lists/DBView.h"
#include "views/print/Report.h"
#include "views/print/Preview.h"

using namespace kvq;

namespace {

// The main window as the list sees it: RefreshViews hands the request again.
class TDBServices : public TQuillonServices {
 public:
  void RetrieveData(DateTimeValue, DateTimeValue) override {}
  void RefreshViews() override {
    ++refreshes;
    if (onRefresh) onRefresh();
  }
  void ReloadViews() override {
    if (onReload) onReload();
  }
  bool IsPostProcessed() const override { return false; }
  int DataSourceType() const override { return type; }
  std::string DataSourceName() const override { return "DEMO"; }
  bool UseGMTData() const override { return false; }
  DateTimeValue Period(bool) const override { return 0; }
  void SetPeriod(bool, DateTimeValue) override {}
  TDBViewDataCache& DataCache() override { return ViewDataCache(); }
  void SetStatusPanel2(const QString&) override {}
  TFileServer& FileServer() override { std::abort(); }
  const TDataStoreGroupSetup& GroupSettings() const override { return settings; }

  int type = kSourceDatabase;
  int refreshes = 0;
  std::function<void()> onRefresh, onReload;
  TDataStoreGroupSetup settings = DefaultGroupSetup("1");
};

// The answer to the question about unsaved edits, and how often it came.
struct TPendingAnswer {
  QMessageBox::StandardButton button;
  int asked = 0;
  TScopedDialogRunner runner{[this](QDialog& d) {
    auto* box = qobject_cast<QMessageBox*>(&d);
    EXPECT_TRUE(box && box->text() == QString::fromUtf8(kPendingEditsQuestion));
    ++asked;
    if (box) box->button(button)->click();
    return static_cast<int>(button);
  }};
  explicit TPendingAnswer(QMessageBox::StandardButton b) : button(b) {}
};

class DBViewTest : public kvq::test::DbFixture {
 protected:
  // ST.1 STAGE at 10:00 .. 10:04 (1.5, 2.5, ...) with the 10:03 point stored
  // a quarter second late, FLOW at 10:00 and 10:02.
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure()) return;
    for (int i = 0; i < 5; ++i) AddData("ST.1", "STAGE", Time(i) + (i == 3 ? 0.25 / 86400 : 0.0), 1.5 + i);
    AddData("ST.1", "FLOW", Time(0), 100.0);
    AddData("ST.1", "FLOW", Time(2), 102.0);
    services_.onRefresh = [this] { view_->Retrieve(*request_); };
    services_.onReload = [this] { Load(); };
    view_ = std::make_unique<TfrmDBView>(&services_);
    view_->resize(900, 500);
    view_->show();
    Load();
  }
  void TearDown() override {
    view_.reset();
    ViewDataCache().Clear();
    DbFixture::TearDown();
  }
  static DateTimeValue Time(int minute) { return At(2009, 3, 7, 10, minute); }
  // The main window's retrieval: the cache loaded, then the view.
  void Load() {
    request_ = kvq::testing::DatabaseRequest("ST.1", {"STAGE", "FLOW"});
    request_->Start = EncodeTimeTag(2009, 3, 7, 10, 0, 0);
    request_->End = EncodeTimeTag(2009, 3, 7, 10, 4, 0);
    ViewDataCache().Clear();
    ViewDataCache().LoadSensorData(*request_);
    view_->Retrieve(*request_);
  }
  // STAGE at 10:00 back at 1.5 (the only value the cases change).
  void Restore() { Exec("UPDATE KV_DATA1 SET ED_VALUE = 1.5 WHERE SENSORNAME = 'STAGE' AND (ED_VALUE < 1.4 OR ED_VALUE > 5.6)"); }
  std::vector<std::string> Stage() {
    return Rows("SELECT ED_VALUE FROM KV_DATA1 WHERE STATION_ID = 'ST.1' AND SENSORNAME = 'STAGE' ORDER BY TIME_TAG");
  }
  QString Shown(int row, int column) {
    return view_->Grid()->model()->index(row, column).data().toString();
  }
  // Edit mode on and `text` typed into grid cell (row, column).
  void Type(int row, int column, const char* text) {
    if (!view_->EditBox->isChecked()) view_->EditBox->click();
    ASSERT_TRUE(view_->EditBox->isChecked());
    QAbstractItemModel* m = view_->Grid()->model();
    view_->Grid()->setCurrentIndex(m->index(row, column));
    ASSERT_TRUE(m->flags(m->index(row, column)) & Qt::ItemIsEditable);
    ASSERT_TRUE(m->setData(m->index(row, column), QString::fromLatin1(text), Qt::EditRole));
  }
  void Apply() {
    view_->UpdateActions();
    ASSERT_TRUE(view_->SavePoint->isEnabled());
    view_->SavePoint->click();
  }
  // Selects grid rows [top, bottom] of grid column `column` and runs the
  // modify dialog with `value`, the offset box and `button`.
  void Batch(int top, int bottom, int column, const char* value, bool offset, const char* button) {
    view_->chkBatch->setChecked(true);
    auto* m = view_->Grid()->model();
    view_->Grid()->selectionModel()->select(QItemSelection(m->index(top, column), m->index(bottom, column)),
                                            QItemSelectionModel::ClearAndSelect);
    view_->UpdateActions();
    ASSERT_TRUE(view_->SavePoint->isEnabled());
    ASSERT_FALSE(view_->EditBox->isEnabled());
    TScopedDialogRunner runner([&](QDialog& d) {
      auto& modify = dynamic_cast<TfrmModifyData&>(d);
      EXPECT_EQ(modify.edtValue->text(), "0");
      modify.edtValue->setText(QString::fromLatin1(value));
      modify.cbxValueOffset->setChecked(offset);
      modify.findChild<QPushButton*>(QString::fromLatin1(button))->click();
      return d.result();
    });
    view_->SavePoint->click();
  }

  TDBServices services_;
  std::unique_ptr<TfrmDBView> view_;
  std::unique_ptr<TDataFileStationSensor> request_;
};

TEST_P(DBViewTest, AllDataRowsAndHeadings) {
  // five rows, one per stored time; the sub-second point has a row of its own
  ASSERT_EQ(view_->Grid()->model()->rowCount(), 5);
  EXPECT_EQ(view_->Grid()->model()->headerData(1, Qt::Horizontal).toString(), "ST.1\nSTAGE");
  EXPECT_EQ(Shown(0, 0), "03/07/09 10:00:00");
  EXPECT_EQ(Shown(1, 2), "");  // no FLOW at 10:01
  EXPECT_EQ(Shown(2, 2), "102.000");
  // the current row is the last one
  EXPECT_EQ(view_->Grid()->currentIndex().row(), 4);
}

// Follow: rows another program inserts appear at the next look; typed
// values wait, nothing is read under them.
TEST_P(DBViewTest, FollowShowsTheRowsWrittenSince) {
  view_->chkFollow->click();
  EXPECT_TRUE(view_->FollowTimer()->isActive());
  const int rows = view_->Grid()->model()->rowCount();
  view_->FollowTimerFired();
  EXPECT_EQ(view_->Grid()->model()->rowCount(), rows);  // nothing new
  Type(1, 1, "7");
  AddData("ST.1", "STAGE", Time(6), 6.5);
  view_->FollowTimerFired();
  EXPECT_EQ(view_->Grid()->model()->rowCount(), rows);  // the typed value waits
  view_->CancelPoint->click();
  view_->FollowTimerFired();
  ASSERT_EQ(view_->Grid()->model()->rowCount(), rows + 1);
  EXPECT_EQ(Shown(rows, 0), "03/07/09 10:06:00");
  EXPECT_EQ(Shown(rows, 1), "6.500");  // STAGE has three decimals
  view_->chkFollow->click();
  EXPECT_FALSE(view_->FollowTimer()->isActive());
}

TEST_P(DBViewTest, TypedCellReachesDatabaseGreenUntilApplied) {
  TRecordingSink sink;
  Type(1, 1, "12.345");
  EXPECT_TRUE(view_->HasPendingEdits());
  EXPECT_TRUE(view_->Grid()->model()->index(1, 1).data(Qt::ForegroundRole).isValid());  // green
  // while it waits nothing may rebuild the rows
  view_->UpdateActions();
  EXPECT_FALSE(view_->IntervalBox->isEnabled());
  EXPECT_FALSE(view_->StatBtn->isVisible());
  EXPECT_FALSE(view_->chkBatch->isEnabled());
  Apply();
  EXPECT_FALSE(view_->HasPendingEdits());
  EXPECT_EQ(Stage(), (std::vector<std::string>{"1.5", "12.345", "3.5", "4.5", "5.5"}));
  EXPECT_TRUE(sink.Texts(MessageKind::Error).empty());
}

TEST_P(DBViewTest, SubSecondPointIsUpdatedNotTwinned) {
  Type(3, 1, "7");
  Apply();
  EXPECT_EQ(Stage(), (std::vector<std::string>{"1.5", "2.5", "3.5", "7", "5.5"}));
}

TEST_P(DBViewTest, EscapeRestoresTheCellAndForgetsTheEdit) {
  Type(2, 1, "99");
  view_->RevertEditCell();
  EXPECT_FALSE(view_->HasPendingEdits());
  EXPECT_EQ(Shown(2, 1), "3.500");
  // typing "--" into an empty cell is no change; "5" is
  Type(1, 2, "--");
  EXPECT_FALSE(view_->HasPendingEdits());
  Type(1, 2, "5");
  EXPECT_TRUE(view_->HasPendingEdits());
}

TEST_P(DBViewTest, BatchOffsetAndDeleteRefreshTheViews) {
  TRecordingSink sink;
  sink.defaultAnswer = true;  // "Are you sure ..."
  Batch(0, 2, 1, "1.25", true, "btnOK");
  EXPECT_EQ(Stage(), (std::vector<std::string>{"2.75", "3.75", "4.75", "4.5", "5.5"}));
  EXPECT_EQ(services_.refreshes, 1);
  EXPECT_EQ(view_->ModifyValue(), 0.0);
  EXPECT_EQ(Shown(0, 1), "2.750");  // shown again from the changed cache
  Batch(3, 4, 1, "0", false, "btnDelete");
  EXPECT_EQ(Stage(), (std::vector<std::string>{"2.75", "3.75", "4.75"}));
  EXPECT_EQ(services_.refreshes, 2);
  EXPECT_TRUE(sink.Texts(MessageKind::Error).empty());
}

// Ctrl+Z takes back the last correction (a batch, then a typed cell), the
// list reads the database again; Ctrl+Y makes the last one taken back again.
TEST_P(DBViewTest, UndoAndRedoTakeCorrectionsBack) {
  TRecordingSink sink;
  sink.defaultAnswer = true;  // "Are you sure ..."
  const std::vector<std::string> start = Stage();
  Type(1, 1, "12.345");
  Apply();
  view_->EditBox->click();  // edit mode off: the batch
  Batch(0, 2, 1, "1.25", true, "btnOK");
  ASSERT_EQ(Stage(), (std::vector<std::string>{"2.75", "13.595", "4.75", "4.5", "5.5"}));
  auto* undo = view_->findChild<QAction*>(QStringLiteral("actUndo"));
  auto* redo = view_->findChild<QAction*>(QStringLiteral("actRedo"));
  ASSERT_TRUE(undo && redo);
  EXPECT_EQ(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  EXPECT_EQ(redo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));
  view_->UpdateActions();
  ASSERT_TRUE(undo->isEnabled());
  undo->trigger();
  EXPECT_EQ(Stage(), (std::vector<std::string>{"1.5", "12.345", "3.5", "4.5", "5.5"}));
  EXPECT_EQ(Shown(1, 1), "12.345");  // read again
  undo->trigger();
  EXPECT_EQ(Stage(), start);
  redo->trigger();
  EXPECT_EQ(Stage(), (std::vector<std::string>{"1.5", "12.345", "3.5", "4.5", "5.5"}));
  EXPECT_TRUE(sink.Texts(MessageKind::Error).empty());
  // a value typed but not saved is not lost to an undo: the question comes first
  view_->chkBatch->setChecked(false);
  view_->UpdateActions();
  Type(2, 1, "9");
  TPendingAnswer cancel(QMessageBox::Cancel);
  undo->trigger();
  EXPECT_EQ(cancel.asked, 1);
  EXPECT_TRUE(view_->HasPendingEdits());
  EXPECT_EQ(Stage(), (std::vector<std::string>{"1.5", "12.345", "3.5", "4.5", "5.5"}));
}

// After a load the newest row's first value cell is current (Ctrl+C copies
// at once); Enter in a cell's editor writes the cell and closes the editor, and in the
// grid moves down a row: it never leaves the grid for the window's Retrieve.
TEST_P(DBViewTest, EnterStaysInTheGrid) {
  QTableView* grid = view_->Grid();
  QAbstractItemModel* m = grid->model();
  EXPECT_EQ(grid->currentIndex(), m->index(m->rowCount() - 1, 1));  // the newest values
  // no edit mode: Enter moves down a row, and stays on the last
  grid->setCurrentIndex(m->index(2, 1));
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_EQ(grid->currentIndex(), m->index(3, 1));
  view_->EditBox->click();
  ASSERT_TRUE(m->flags(m->index(1, 1)) & Qt::ItemIsEditable);
  view_->activateWindow();
  QApplication::setActiveWindow(view_.get());
  grid->setFocus();
  grid->setCurrentIndex(m->index(1, 1));  // edit mode: the cell's editor opens
  QApplication::processEvents();
  const auto openEditor = [grid]() -> QLineEdit* {
    auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return e && e->parentWidget() == grid->viewport() ? e : nullptr;
  };
  QLineEdit* editor = openEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->text(), Shown(1, 1));
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("7.25"));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_TRUE(view_->HasPendingEdits());
  EXPECT_EQ(Shown(1, 1), QStringLiteral("7.25"));
  // written, and a row down, where the next cell's editor is open: every
  // Enter walks one row
  EXPECT_EQ(grid->currentIndex(), m->index(2, 1));
  QLineEdit* next = openEditor();
  ASSERT_NE(next, nullptr);
  QTest::keyClick(next, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(grid->currentIndex(), m->index(3, 1));

  grid->setCurrentIndex(m->index(m->rowCount() - 1, 1));
  QTest::keyClick(grid, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(grid->currentIndex(), m->index(m->rowCount() - 1, 1));
  view_->DiscardPendingEdits();
}

// The printed list names its source and its period, as kvq print --alias does.
TEST_P(DBViewTest, PrintNamesTheSourceAndThePeriod) {
  QStringList texts;
  TScopedDialogRunner runner([&](QDialog& dialog) {
    const TReport& report = static_cast<TfrmPreview&>(dialog).Report();
    for (int p = 1; p <= report.ParameterCount(); ++p)
      if (QStringList{"Source", "Title", "Period"}.contains(report.ParameterName(p)))
        texts << report.ParameterName(p) + "=" + report.ParameterValue(p);
    return int(QDialog::Rejected);
  });
  view_->Print();
  texts.sort();
  EXPECT_EQ(texts.join("|").toStdString(),
            "Period=03/07/2009 10:00:00 to 03/07/2009 10:04:00|Source=DEMO|Title=Database List");
}

// The Originals box puts each sensor's original values beside its column:
// only where a value was corrected, never typed into, and not while typed
// values wait to be saved (the columns would move under them).
TEST_P(DBViewTest, OriginalsStandBesideTheCorrectedValues) {
  Exec("UPDATE KV_DATA1 SET ORIG_VALUE = ED_VALUE");
  Load();
  Type(1, 1, "12.345");
  view_->chkOriginals->click();
  EXPECT_FALSE(view_->chkOriginals->isChecked());
  Apply();
  view_->chkOriginals->click();
  ASSERT_TRUE(view_->chkOriginals->isChecked());
  QAbstractItemModel* m = view_->Grid()->model();
  ASSERT_EQ(m->columnCount(), 5);
  EXPECT_TRUE(m->headerData(2, Qt::Horizontal).toString().endsWith(QStringLiteral("STAGE original")));
  EXPECT_TRUE(m->headerData(3, Qt::Horizontal).toString().endsWith(QStringLiteral("FLOW")));
  EXPECT_TRUE(Shown(1, 2).startsWith(QStringLiteral("2.5"))) << Shown(1, 2).toStdString();
  EXPECT_EQ(Shown(0, 2), QString());
  EXPECT_FALSE(m->flags(m->index(1, 2)) & Qt::ItemIsEditable);
  EXPECT_TRUE(m->flags(m->index(1, 1)) & Qt::ItemIsEditable);
}

// A database without the journal's tables takes the corrections and says
// once that they cannot be taken back; Undo then says so too.
TEST_P(DBViewTest, WithoutAJournalTheCorrectionsLandAndSaySoOnce) {
  Exec("DROP TABLE KV_EDIT_JOURNAL");
  TRecordingSink sink;
  Type(1, 1, "12.345");
  Apply();
  Type(2, 1, "13");
  Apply();
  EXPECT_EQ(Stage(), (std::vector<std::string>{"1.5", "12.345", "13", "4.5", "5.5"}));
  const auto said = [&] {
    const auto infos = sink.Texts(MessageKind::Info);
    return std::count(infos.begin(), infos.end(), std::string(kNotJournalled));
  };
  EXPECT_EQ(said(), 1);
  view_->findChild<QAction*>(QStringLiteral("actUndo"))->trigger();
  EXPECT_EQ(said(), 2);
  EXPECT_EQ(Stage(), (std::vector<std::string>{"1.5", "12.345", "13", "4.5", "5.5"}));
  EXPECT_TRUE(sink.Texts(MessageKind::Error).empty());
}

TEST_P(DBViewTest, FailedWritesStayPendingAndAreReportedOnce) {
  TRecordingSink sink;
  Type(0, 1, "8");
  Type(1, 1, "9");
  Exec("ALTER TABLE KV_DATA1 RENAME TO KV_DATA1_GONE");
  Apply();
  EXPECT_TRUE(view_->HasPendingEdits());
  EXPECT_EQ(sink.Texts(MessageKind::Error).size(), 1u);
  Exec("ALTER TABLE KV_DATA1_GONE RENAME TO KV_DATA1");
  // a second Apply writes what was kept
  Apply();
  EXPECT_FALSE(view_->HasPendingEdits());
  EXPECT_EQ(Stage(), (std::vector<std::string>{"8", "9", "3.5", "4.5", "5.5"}));
}

// A batch offset or delete that fails says so in one message box.
TEST_P(DBViewTest, BatchStopsAtTheFirstFailureAndSaysSo) {
  for (const char* button : {"btnOK", "btnDelete"}) {
    SCOPED_TRACE(button);
    TRecordingSink sink;
    sink.defaultAnswer = true;
    Exec("ALTER TABLE KV_DATA1 RENAME TO KV_DATA1_GONE");
    Batch(0, 2, 1, "1", true, button);
    EXPECT_EQ(sink.Texts(MessageKind::Error).size(), 1u);
    Exec("ALTER TABLE KV_DATA1_GONE RENAME TO KV_DATA1");
    EXPECT_EQ(Stage(), (std::vector<std::string>{"1.5", "2.5", "3.5", "4.5", "5.5"}));
  }
}

TEST_P(DBViewTest, HdbRefusesAndKeepsTheEdits) {
  TRecordingSink sink;
  Type(0, 1, "8");
  services_.type = kSourceHDB;
  EXPECT_FALSE(view_->SavePendingEdits());
  EXPECT_EQ(sink.Texts(MessageKind::Error), std::vector<std::string>{"Updates for HDB are not supported."});
  EXPECT_TRUE(view_->HasPendingEdits());
  EXPECT_EQ(Stage()[0], "1.5");
  // and Edit is not offered on HDB
  view_->DiscardPendingEdits();
  view_->UpdateActions();
  EXPECT_FALSE(view_->EditBox->isEnabled());
}

TEST_P(DBViewTest, PendingEditsAreNeverDroppedSilently) {
  struct Case {
    const char* what;
    QMessageBox::StandardButton answer;
    bool pendingAfter;
    const char* stored;  // STAGE at 10:00 afterwards
  };
  const Case cases[] = {
      {"cancel keeps them", QMessageBox::Cancel, true, "1.5"},
      {"discard forgets them", QMessageBox::Discard, false, "1.5"},
      {"save writes them", QMessageBox::Save, false, "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int how = 0; how < 2; ++how) {  // Clear, then a refresh after a graph edit
      Restore();
      Load();
      Type(0, 1, "6");
      TPendingAnswer answer(c.answer);
      if (how == 0)
        view_->Clear();
      else
        services_.RefreshViews();
      EXPECT_EQ(answer.asked, 1);
      EXPECT_EQ(view_->HasPendingEdits(), c.pendingAfter);
      EXPECT_EQ(Stage()[0], c.stored);
      view_->DiscardPendingEdits();
    }
  }
}

TEST_P(DBViewTest, ClearWaitsForTheWriteLoop) {
  // a Clear that arrives while the loop lets events run is held until its end
  TRecordingSink sink;
  sink.defaultAnswer = true;
  bool clearedInLoop = false;
  QTimer::singleShot(0, view_.get(), [&] {
    if (view_->Busy()) {
      view_->Clear();
      clearedInLoop = view_->List().Entries().empty();
    }
  });
  Batch(0, 4, 1, "2", false, "btnOK");
  EXPECT_FALSE(clearedInLoop);
  EXPECT_EQ(Stage(), std::vector<std::string>(5, "2"));
}

// Numbers are read in one convention whatever the locale: "." the decimal
// sign, the whole text the number.
TEST_P(DBViewTest, TypedNumbersIgnoreTheLocale) {
  struct Case {
    const char* typed;
    const char* stored;  // empty: refused, the edit stays pending
  };
  const Case cases[] = {{"12.345", "12.345"}, {"-0.5", "-0.5"}, {"12,5", ""}, {"1,234", ""}, {"7x", ""}};
  for (const char* locale : {"de_DE", "en_GB"}) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(locale) + " " + c.typed);
      TRecordingSink sink;
      Restore();
      Load();
      Type(0, 1, c.typed);
      Apply();
      if (*c.stored) {
        EXPECT_EQ(Stage()[0], c.stored);
        EXPECT_FALSE(view_->HasPendingEdits());
      } else {
        EXPECT_EQ(Stage()[0], "1.5");
        EXPECT_TRUE(view_->HasPendingEdits());
        EXPECT_EQ(sink.Texts(MessageKind::Error).size(), 1u);
        view_->DiscardPendingEdits();
      }
    }
    QLocale::setDefault(saved);
  }
}

TEST_P(DBViewTest, SettingsKeysAndAvgWhenNoneChecked) {
  const std::string path = dir_.filePath("view.kfg").toStdString();
  {
    TSettingsFile s(path);
    s.WriteBool("TabSectionfrmDBView", "AVG", false);
    s.WriteBool("TabSectionfrmDBView", "Stats", true);
    s.WriteInteger("TabSectionfrmDBView", "Interval", 9);
    view_->LoadSettings(s, "TabSectionfrmDBView");
  }
  EXPECT_TRUE(view_->findChild<QCheckBox*>("AvgBox")->isChecked());  // none checked: Avg
  EXPECT_EQ(view_->IntervalBox->currentText(), "1 Hour");
  EXPECT_EQ(view_->StatBtn->text(), "Data");
  TSettingsFile out(dir_.filePath("out.kfg").toStdString());
  view_->SaveSettings(out, "S");
  ASSERT_TRUE(out.Flush());
  QFile f(dir_.filePath("out.kfg"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QStringList keys;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
    if (line.contains(QLatin1Char('='))) keys << line.section(QLatin1Char('='), 0, 0);
  EXPECT_EQ(keys.join(QLatin1Char(',')),
            "Interval,Day,Hour,Minute,AproxEnable,PlusMinus,Stats,AVG,BAD,Count,Delta,Good,Max,Min,Std,Sum,TimeMax,"
            "TimeMin,LeaveOut");
}

INSTANTIATE_TEST_SUITE_P(Backends, DBViewTest, ::testing::Values("SQLite", "PostgreSQL"), kvq::test::BackendName);

// Not a check: with KVQ_SCREENSHOT_DIR set, saves the list with values, with
// statistics and with a pending edit as PNGs there for a person to look at
// (scripts/screenshot-dblist runs it under Xvfb). Skipped otherwise.
class DBViewScreenshots : public DBViewTest {};

TEST_P(DBViewScreenshots, Save) {
  const QString folder = kvq::testing::ScreenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "KVQ_SCREENSHOT_DIR not set";
  TRecordingSink sink;
  // a day of three sensors every 10 minutes
  view_.reset();
  for (int i = 0; i < 144; ++i) {
    const DateTimeValue t = At(2009, 3, 8, 0, 0) + i / 144.0;
    const double stage = 1.2 + 0.8 * std::sin(i / 20.0), rain = std::max(0.0, 4 * std::sin(i / 9.0));
    AddData("RIVER", "STAGE", t, stage, stage);
    if (i % 17 > 3) AddData("RIVER", "RAIN", t, rain, rain);
    AddData("RIVER", "LAKE", t, 231.5 + 0.3 * std::cos(i / 30.0), 231.5 + 0.3 * std::cos(i / 30.0));
  }
  view_ = std::make_unique<TfrmDBView>(&services_);
  view_->resize(1000, 640);
  view_->show();
  request_ = kvq::testing::DatabaseRequest("RIVER", {"STAGE", "RAIN", "LAKE"});
  request_->Start = EncodeTimeTag(2009, 3, 8, 0, 0, 0);
  request_->End = EncodeTimeTag(2009, 3, 8, 23, 59, 0);
  ViewDataCache().Clear();
  ViewDataCache().LoadSensorData(*request_);
  view_->Retrieve(*request_);
  const auto shot = [&](const char* name) {
    kvq::testing::Settle(250);
    EXPECT_TRUE(view_->grab().save(folder + "/" + QString::fromLatin1(name) + ".png")) << name;
  };
  view_->IntervalBox->setCurrentIndex(9);  // "1 Hour"
  view_->Refresh();
  view_->Grid()->scrollToTop();
  shot("dblist-values");
  Type(2, 1, "1.75");
  Type(3, 3, "231.9");
  view_->Grid()->setCurrentIndex(view_->Grid()->model()->index(5, 2));
  shot("dblist-pending-edit");
  view_->DiscardPendingEdits();
  // two corrections saved, with the originals beside them
  Type(2, 1, "1.75");
  Type(4, 1, "2.05");
  view_->SavePoint->click();
  view_->chkOriginals->click();
  view_->Grid()->scrollToTop();
  shot("dblist-originals");
  view_->chkOriginals->click();
  // what the database says of the values: an alarm and a general flag
  Exec("UPDATE KV_DATA1 SET HIGH_FLAG = 1 WHERE SENSORNAME = 'STAGE' AND TIME_TAG LIKE '% 03:00%'");
  Exec("UPDATE KV_DATA1 SET FLAG1 = 'E' WHERE SENSORNAME = 'STAGE' AND TIME_TAG LIKE '% 05:00%'");
  view_->chkFlags->click();
  view_->Grid()->scrollToTop();
  shot("dblist-flags");
  view_->chkFlags->click();
  view_->EditBox->click();
  for (const char* box : {"MinBox", "TimeMaxBox", "MaxBox"}) view_->findChild<QCheckBox*>(box)->setChecked(true);
  view_->StatBtnClick();
  view_->findChild<QCheckBox*>("chkLeaveOutAlarm")->click();
  view_->Refresh();
  view_->Grid()->scrollToTop();
  shot("dblist-statistics");
}

INSTANTIATE_TEST_SUITE_P(Backends, DBViewScreenshots, ::testing::Values("SQLite"), kvq::test::BackendName);

}  // namespace
