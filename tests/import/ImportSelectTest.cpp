// The Import dialog on the offscreen platform: its controls, the running
// state, the choosers through the seam and the messages at the end of a run,
// on an SQLite station database reached through the program's connection.
// With KVQ_SCREENSHOT_DIR set, ImportScreenshots saves the window idle,
// running and finished (scripts/screenshot-import).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/FileChooser.h"
#include "data/AliasCatalogue.h"
#include "data/DBConnect.h"
#include "data/NamedConnection.h"
#include "data/Schema.h"
#include "foundation/Messages.h"
#include "import/ImportSelect.h"

namespace kvq {
namespace {

// A fresh SQLite station database under the alias IMPORTDB, opened as the
// program's connection, and a scratch folder for the files to import.
class ImportSelectTest : public ::testing::Test {
 protected:
  // Saves the IMPORTDB alias to an aliases file inside the scratch folder. The named connection is
  // opened with its last argument true before the program's shared connection connects to the same
  // database.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    SetAliasesFilePath(Path("aliases.ini"));
    TAliasInfo alias;
    alias.Name = "IMPORTDB";
    alias.Driver = "QSQLITE";
    alias.Database = "import.sqlite";
    std::string error;
    ASSERT_TRUE(SaveAlias(alias, &error)) << error;
    {
      TNamedConnection create("kvq-import-test-create");
      ASSERT_TRUE(create.Open("IMPORTDB", "", "", true, &error)) << error;
    }
    // DBConnection() returns one connection for the whole program, which the dialog's runs go
    // through. TearDown must disconnect it and clear its alias before the next test sets it up
    // again.
    TDBConnection& c = DBConnection();
    c.Alias = "IMPORTDB";
    c.UserName = "Velmora";
    c.Password = "radizuza";
    ASSERT_TRUE(c.Connect());
    // ST1 is the station that every log line in these tests names, and DataRows counts what lands
    // in KV_DATA1.
    ASSERT_TRUE(CreateSchema(c.Database(), &error)) << error;
    QSqlQuery(c.Database()).exec(QStringLiteral("INSERT INTO KV_SITES (STATION_ID) VALUES ('ST1')"));
  }
  void TearDown() override {
    // Hands the seam an empty function, so a chooser lambda that captured a finished test's locals
    // by reference does not stay installed.
    SetFileChooser({});
    TDBConnection& c = DBConnection();
    c.Disconnect();
    c.Alias.clear();
    SetAliasesFilePath("");
  }

  // Gives a path inside the scratch folder. The folder and everything written into it go when dir_
  // is destroyed with the fixture.
  std::string Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)).toStdString(); }
  void Write(const std::string& path, const std::string& text) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  // Returns -1 when the count query gives no row, kept apart from a real 0.
  long long DataRows() {
    QSqlQuery q(DBConnection().Database());
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM KV_DATA1")));
    return q.next() ? q.value(0).toLongLong() : -1;
  }

  // A dialog for a database source, its import log in the scratch folder.
  std::unique_ptr<TfrmImportSelect> Dialog(int sourceType = 4) {
    // With the default type 4 the Skip Last Update box is enabled. The log path points into the
    // scratch folder, where the warning test looks for the file.
    auto d = std::make_unique<TfrmImportSelect>(sourceType);
    d->SetLogPath(Path("QuillonImport.log"));
    return d;
  }
  template <class W>
  static W* Child(QWidget& w, const char* name) {
    // Records a failure naming the widget and returns null instead of aborting the test, so the
    // caption loop can skip a missing button and check the rest.
    W* child = w.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  // Chooses the format and the file or folder as the user would.
  static void Fill(QWidget& d, int format, const std::string& path, bool directory = false) {
    // Passing kImportFormatNone as the format is how the refusal cases leave no format chosen.
    Child<QComboBox>(d, "cboFormat")->setCurrentIndex(format);
    Child<QRadioButton>(d, directory ? "rdoDir" : "rdoFile")->setChecked(true);
    Child<QLineEdit>(d, "edtFileName")->setText(QString::fromStdString(path));
  }
  // The click returns only when the run has ended. The running-state test depends on this: its
  // checks are queued on timers that fire while the import lets pending events run.
  static void Run(QWidget& d) { Child<QPushButton>(d, "btnRun")->click(); }

  QTemporaryDir dir_;
};

TEST_F(ImportSelectTest, ControlsCaptionsAndHints) {
  auto d = Dialog();
  EXPECT_EQ(d->windowTitle(), "Import");
  QComboBox* format = Child<QComboBox>(*d, "cboFormat");
  ASSERT_EQ(format->count(), 3);
  EXPECT_EQ(format->itemText(0), "Ombrix2 Data Files  (DAT)");  // two blanks
  EXPECT_EQ(format->itemText(1), "XML Files (XML)");
  EXPECT_EQ(format->itemText(2), "Log Files (LOG)");
  EXPECT_EQ(format->currentIndex(), -1);
  QComboBox* source = Child<QComboBox>(*d, "cbxSource");
  const QStringList sources = {"CURRENT (KV Rtu Current polls)", "TIMETAG (KV Rtu Date Polls)",
                               "SELF-TIMED (Self-Timed Satellite Transmissions)",
                               "RANDOM (Random Satellite Transmissions)"};
  ASSERT_EQ(source->count(), sources.size());
  // Position matters as well as text, because the row index is the SourceIndex a run receives; row
  // 2 gives SourceIndex 2 in the options test.
  for (int i = 0; i < sources.size(); ++i) EXPECT_EQ(source->itemText(i), sources[i]);
  EXPECT_EQ(source->currentIndex(), 0);

  struct Caption {
    const char* name;
    const char* text;
    const char* hint;
  } captions[] = {
      {"rdoFile", "File", ""},
      {"rdoDir", "Directory", ""},
      {"btnSelectFile", "...", ""},
      {"cbxIgnoreFirstLine", "Ignore the First Line?", ""},
      {"cbxSkipLastUpdate", "Skip Last Update field", "Do NOT update station Last Update database field"},
      {"btnRun", "&Run", "Import the data now..."},
      {"btnCancel", "&Close", "Close the dialog."},
  };
  for (const Caption& c : captions) {
    QAbstractButton* b = Child<QAbstractButton>(*d, c.name);
    if (!b) continue;
    EXPECT_EQ(b->text(), c.text) << c.name;
    EXPECT_EQ(b->toolTip(), c.hint) << c.name;
  }
  EXPECT_TRUE(Child<QRadioButton>(*d, "rdoFile")->isChecked());
  EXPECT_EQ(Child<QGroupBox>(*d, "grpOptions")->title(), "Options");
  EXPECT_EQ(Child<QGroupBox>(*d, "grpProgress")->title(), "Progress");
  EXPECT_EQ(Child<QLabel>(*d, "lblFormat")->text(), "Format:");
  EXPECT_EQ(Child<QLabel>(*d, "lblSource")->text(), "Source:");
  EXPECT_EQ(Child<QLabel>(*d, "lblFileNameCaption")->text(), "File Name:");
  EXPECT_TRUE(Child<QLabel>(*d, "lblFileName")->text().isEmpty());
  EXPECT_TRUE(Child<QLineEdit>(*d, "edtFileName")->text().isEmpty());
  // The bar starts at 0 of 100. After a clean run it reads 100, and the screenshot test waits for
  // it to pass 40.
  EXPECT_EQ(Child<QProgressBar>(*d, "ProgressBar1")->value(), 0);
  EXPECT_EQ(Child<QProgressBar>(*d, "ProgressBar1")->maximum(), 100);
  EXPECT_TRUE(Child<QPushButton>(*d, "btnRun")->isEnabled());
}

TEST_F(ImportSelectTest, OptionBoxesFollowSourceTypeAndFormat) {
  // Types 5 and 6 lie past the four listed sources but are still accepted. From type 4 up the Skip
  // Last Update box is enabled, and for every type the Ignore First Line box starts disabled.
  for (int type : {0, 1, 2, 3, 4, 5, 6}) {
    auto d = Dialog(type);
    EXPECT_EQ(Child<QCheckBox>(*d, "cbxSkipLastUpdate")->isEnabled(), type >= 4) << type;
    QCheckBox* first = Child<QCheckBox>(*d, "cbxIgnoreFirstLine");
    EXPECT_FALSE(first->isEnabled());
    // Switches back and forth and ends on -1 (no format), so the box must follow every change; it
    // is enabled just while the log format is chosen.
    for (int format : {0, 2, 1, 2, -1}) {
      Child<QComboBox>(*d, "cboFormat")->setCurrentIndex(format);
      EXPECT_EQ(first->isEnabled(), format == kImportFormatLog) << format;
    }
  }
  // The options a run takes, as the controls say them.
  auto d = Dialog(4);
  // The blanks around the path exist only in the text box; Options trims them, so o.Path equals
  // the bare path.
  Fill(*d, kImportFormatLog, " " + Path("a.LOG") + " ");
  Child<QComboBox>(*d, "cbxSource")->setCurrentIndex(2);
  Child<QCheckBox>(*d, "cbxIgnoreFirstLine")->setChecked(true);
  Child<QCheckBox>(*d, "cbxSkipLastUpdate")->setChecked(true);
  const TImportOptions o = d->Options();
  EXPECT_EQ(o.Format, kImportFormatLog);
  EXPECT_FALSE(o.Directory);
  EXPECT_EQ(o.Path, Path("a.LOG"));
  EXPECT_EQ(o.SourceIndex, 2);
  EXPECT_TRUE(o.IgnoreFirstLine);
  EXPECT_TRUE(o.SkipLastUpdate);
  EXPECT_EQ(o.LogPath, Path("QuillonImport.log"));
}

TEST_F(ImportSelectTest, ChoosersGoThroughTheSeam) {
  std::vector<TFileRequest> requests;
  QString answer;
  // Records each request and returns the current value of answer; an empty answer acts as a
  // chooser the user cancelled.
  SetFileChooser([&](QWidget*, const TFileRequest& r) {
    requests.push_back(r);
    return answer;
  });
  auto d = Dialog();
  QLineEdit* name = Child<QLineEdit>(*d, "edtFileName");
  QAbstractButton* select = Child<QAbstractButton>(*d, "btnSelectFile");

  // File: an open dialog at the current text, the format's filter first.
  Fill(*d, kImportFormatLog, "/data/old.LOG");
  answer = "/data/new.LOG";
  select->click();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Kind, TFileDialogKind::Open);
  // The whole current text, file name included, is passed as the chooser's starting Folder.
  EXPECT_EQ(requests[0].Folder, "/data/old.LOG");
  EXPECT_TRUE(requests[0].Filter.startsWith("Log Files (")) << requests[0].Filter.toStdString();
  // Besides the leading log filter, the data-file filter and the combined entry are also offered.
  EXPECT_TRUE(requests[0].Filter.contains("Ombrix2 Data Files ("));
  EXPECT_TRUE(requests[0].Filter.contains("All Supported Files ("));
  EXPECT_EQ(name->text(), "/data/new.LOG");
  // The leading filter follows the format at the moment of the click, not the format the dialog
  // had earlier.
  Child<QComboBox>(*d, "cboFormat")->setCurrentIndex(kImportFormatDat);
  select->click();
  EXPECT_TRUE(requests.back().Filter.startsWith("Ombrix2 Data Files (")) << requests.back().Filter.toStdString();

  // A cancelled chooser leaves the text.
  answer.clear();
  select->click();
  EXPECT_EQ(name->text(), "/data/new.LOG");

  // Directory: the folder chooser at the current text.
  Child<QRadioButton>(*d, "rdoDir")->setChecked(true);
  // The directory branch is chosen by the radio button; the text only gives the starting folder.
  name->setText("/data");
  answer = "/archive";
  select->click();
  EXPECT_EQ(requests.back().Kind, TFileDialogKind::Folder);
  EXPECT_EQ(requests.back().Folder, "/data");
  EXPECT_EQ(name->text(), "/archive");
}

// Every case must be refused before anything is asked or written: no format, an empty name, a name
// of blanks (trimmed to empty), and the same with a directory.
TEST_F(ImportSelectTest, RunNeedsAFormatAndAFileName) {
  Write(Path("a.LOG"), "03/01/2024 06:00:00,ST1.STAGE,1.5\n");
  struct Case {
    int format;
    std::string path;
    bool directory;
  } cases[] = {
      {kImportFormatNone, Path("a.LOG"), false},
      {kImportFormatLog, "", false},
      {kImportFormatLog, "   ", false},
      {kImportFormatNone, dir_.path().toStdString(), true},
      {kImportFormatLog, "", true},
  };
  for (const Case& c : cases) {
    TRecordingSink sink;
    // Questions would be answered yes, so a case that reached the folder question would import and
    // write rows, and the row check would fail.
    sink.defaultAnswer = true;
    auto d = Dialog();
    Fill(*d, c.format, c.path, c.directory);
    Run(*d);
    EXPECT_EQ(d->LastSummary().Outcome, TImportOutcome::Refused) << c.format << " " << c.path;
    EXPECT_EQ(DataRows(), 0);
    EXPECT_FALSE(sink.Contains("Import complete.")) << c.path;
    EXPECT_FALSE(sink.Contains(kImportDirectoryQuestion)) << "refused before the question";
    EXPECT_EQ(sink.entries.size(), 1u) << "one message says why";
    // Idle again.
    EXPECT_TRUE(Child<QPushButton>(*d, "btnRun")->isEnabled());
    EXPECT_EQ(Child<QPushButton>(*d, "btnCancel")->text(), "&Close");
  }
}

TEST_F(ImportSelectTest, CompleteOnlyForACleanRunElseAWarningWithCountsAndLog) {
  // The '!' heading line is skipped, so good.LOG gives two values. bad.LOG has one value and one
  // line with fewer than three fields, which is refused.
  Write(Path("good.LOG"), "! heading\n03/01/2024 06:00:00,ST1.STAGE,1.5\n03/01/2024 07:00:00,ST1.STAGE,2.5\n");
  Write(Path("bad.LOG"), "03/01/2024 08:00:00,ST1.STAGE,3.5\nnot a value\n");
  {
    TRecordingSink sink;
    auto d = Dialog();
    Fill(*d, kImportFormatLog, Path("good.LOG"));
    Run(*d);
    EXPECT_EQ(sink.Texts(MessageKind::Info), std::vector<std::string>{"Import complete."});
    EXPECT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(DataRows(), 2);
    EXPECT_EQ(Child<QProgressBar>(*d, "ProgressBar1")->value(), 100);
    // The label still shows the last file read after the run.
    EXPECT_TRUE(Child<QLabel>(*d, "lblFileName")->text().endsWith("good.LOG"));
  }
  {
    TRecordingSink sink;
    auto d = Dialog();
    Fill(*d, kImportFormatLog, Path("bad.LOG"));
    Run(*d);
    // Both blocks share one database, so 3 is the two rows from good.LOG plus the one good line of
    // bad.LOG.
    EXPECT_EQ(DataRows(), 3);
    EXPECT_FALSE(sink.Contains("Import complete."));
    const std::vector<std::string> warnings = sink.Texts(MessageKind::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    // The refused-line count, 1 here, appears in the warning with the log's path.
    EXPECT_NE(warnings[0].find("1"), std::string::npos) << warnings[0];  // the refused line counted
    EXPECT_NE(warnings[0].find(Path("QuillonImport.log")), std::string::npos) << warnings[0];
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Path("QuillonImport.log"))));
  }
}

TEST_F(ImportSelectTest, DirectoryQuestionComesFirstAndNoImportsNothing) {
  // logs/sub holds c.LOG, so the yes pass can show that subfolders are not read.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("logs"));
  ASSERT_TRUE(QDir(dir_.path()).mkdir("logs/sub"));
  Write(Path("logs/a.LOG"), "03/01/2024 06:00:00,ST1.STAGE,1.5\n");
  Write(Path("logs/b.log"), "03/01/2024 07:00:00,ST1.STAGE,2.5\n");
  Write(Path("logs/sub/c.LOG"), "03/01/2024 08:00:00,ST1.STAGE,3.5\n");
  // The no pass runs first and writes nothing, so the yes pass's count covers that pass alone.
  for (bool yes : {false, true}) {
    TRecordingSink sink;
    // The queued answer goes to the first question asked.
    sink.answers.push_back(yes);
    auto d = Dialog();
    Fill(*d, kImportFormatLog, Path("logs"), true);
    Run(*d);
    ASSERT_FALSE(sink.entries.empty());
    EXPECT_EQ(sink.entries[0].kind, MessageKind::Question);
    EXPECT_EQ(sink.entries[0].text, kImportDirectoryQuestion);
    if (!yes) {
      EXPECT_EQ(sink.entries.size(), 1u) << "no: nothing more is said";
      EXPECT_EQ(DataRows(), 0);
    } else {
      EXPECT_TRUE(sink.Contains("Import complete."));
      EXPECT_EQ(DataRows(), 2) << "files of the folder itself, any letter case, not of its subfolders";
    }
  }
}

TEST_F(ImportSelectTest, RunningStateLocksTheDialogAndCancelStopsTheRun) {
  std::string text;
  // Each i gets its own minute: day 1 + i/1440, hour (i/60) mod 24, minute i mod 60. For example,
  // i = 1500 gives 03/02/2024 01:00:00 with value 1500, and i = 19999 falls on 03/14 at 21:19.
  for (int i = 0; i < 20000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "03/%02d/2024 %02d:%02d:00,ST1.STAGE,%d\n", 1 + i / 1440, i / 60 % 24, i % 60, i);
    text += line;
  }
  Write(Path("long.LOG"), text);
  TRecordingSink sink;
  auto d = Dialog();
  Fill(*d, kImportFormatLog, Path("long.LOG"));
  d->show();
  bool seen = false;
  // Runs inside the import, when it lets pending events run, once a part of
  // the file is in (the run's own connection sees its batch in hand).
  std::function<void()> press;
  press = [&] {
    // Re-queues itself every 1 ms until 2000 rows are visible, then acts once. The run is then
    // mid-file with at least 2000 values in when Cancel is pressed.
    if (DataRows() < 2000) {
      QTimer::singleShot(1, d.get(), press);
      return;
    }
    seen = true;
    EXPECT_TRUE(d->Running());
    // Called before the enabled states are read, as again after the run ends.
    d->UpdateActions();
    EXPECT_FALSE(Child<QPushButton>(*d, "btnRun")->isEnabled());
    EXPECT_EQ(Child<QPushButton>(*d, "btnCancel")->text(), "&Cancel");
    EXPECT_FALSE(Child<QComboBox>(*d, "cboFormat")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(*d, "edtFileName")->isEnabled());
    EXPECT_FALSE(d->close()) << "closing is refused while an import runs";
    EXPECT_TRUE(d->isVisible());
    // Clicking Run during a run leaves the one run going; the summary read after Run returns is
    // still Cancelled.
    Run(*d);  // a second run is not started
    Child<QPushButton>(*d, "btnCancel")->click();
    EXPECT_TRUE(d->isVisible()) << "Cancel stops the run, the dialog stays";
  };
  // Queued before Run is clicked; it can fire only once the import lets events through, since Run
  // does not return until the run is over.
  QTimer::singleShot(0, d.get(), press);
  Run(*d);
  EXPECT_TRUE(seen);
  EXPECT_EQ(d->LastSummary().Outcome, TImportOutcome::Cancelled);
  EXPECT_TRUE(sink.Contains("Import cancelled."));
  EXPECT_FALSE(sink.Contains("Import complete."));
  const long long rows = DataRows();
  EXPECT_EQ(rows, d->LastSummary().ValuesWritten) << "what the summary counts is in the table";
  EXPECT_GT(rows, 0) << d->LastSummary().Message;
  // A count below 20000 shows the cancel stopped the file part way.
  EXPECT_LT(rows, 20000);
  // Idle again: Run enabled, the close button closes.
  d->UpdateActions();
  EXPECT_TRUE(Child<QPushButton>(*d, "btnRun")->isEnabled());
  EXPECT_EQ(Child<QPushButton>(*d, "btnCancel")->text(), "&Close");
  EXPECT_TRUE(Child<QComboBox>(*d, "cboFormat")->isEnabled());
  EXPECT_TRUE(Child<QCheckBox>(*d, "cbxIgnoreFirstLine")->isEnabled());
  // Once idle, the same button closes the dialog, which ends rejected.
  Child<QPushButton>(*d, "btnCancel")->click();
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(d->result(), QDialog::Rejected);
}

// Not a check: the window idle, running and finished, saved as PNGs for a
// person to look at. Skipped unless KVQ_SCREENSHOT_DIR is set.
TEST_F(ImportSelectTest, Screenshots) {
  const char* dir = std::getenv("KVQ_SCREENSHOT_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "KVQ_SCREENSHOT_DIR not set";
  const QString folder = QString::fromLocal8Bit(dir);
  ASSERT_TRUE(QDir().mkpath(folder));
  // Runs the event loop for 300 ms in slices of at most 20 ms, so layout and painting finish
  // before a grab.
  const auto settle = [] {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  const auto save = [&](QWidget& w, const char* name) {
    EXPECT_TRUE(w.grab().save(folder + "/" + name + ".png")) << name;
  };
  std::string text;
  // Uses the same line scheme as the running-state test; with 30000 lines the last falls on 03/21.
  for (int i = 0; i < 30000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "03/%02d/2024 %02d:%02d:00,ST1.STAGE,%d\n", 1 + i / 1440, i / 60 % 24, i % 60, i);
    text += line;
  }
  text += "03/40/2024 00:00:00,ST1.STAGE,1\n";  // refused: the finished window warns
  Write(Path("MILLBROOK-2024-03.LOG"), text);
  TRecordingSink sink;
  auto d = Dialog();
  d->show();
  settle();
  save(*d, "import-idle");
  Fill(*d, kImportFormatLog, Path("MILLBROOK-2024-03.LOG"));
  Child<QComboBox>(*d, "cbxSource")->setCurrentIndex(1);
  Child<QCheckBox>(*d, "cbxIgnoreFirstLine")->setChecked(false);
  bool shot = false;
  std::function<void()> grabLater;
  grabLater = [&] {
    if (shot) return;
    // Polls every 5 ms until the bar reaches 40, grabs once, and the shot flag stops any later
    // firing from grabbing again.
    if (Child<QProgressBar>(*d, "ProgressBar1")->value() >= 40) {
      save(*d, "import-running");
      shot = true;
      return;
    }
    QTimer::singleShot(5, d.get(), grabLater);
  };
  QTimer::singleShot(0, d.get(), grabLater);
  Run(*d);
  EXPECT_TRUE(shot);
  settle();
  save(*d, "import-finished");
}

}  // namespace
}  // namespace kvq
