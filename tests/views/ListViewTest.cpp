// The interval list of data files in its window: its controls, the interval
// and offset rules, statistics mode, scrolling and paging without needless
// reads, editing and saving into the data file, and Copy.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "GraphFixtures.h"
#include "app/BaseQuillonForm.h"
#include "app/DialogRunner.h"
#include "foundation/Directive.h"
#include "foundation/GroupSetup.h"
#include "foundation/Messages.h"
#include "store/FileSrvr.h"
#include "store/GenClient.h"
#include "views/lists/IntervalList.h"
#include "views/lists/ListView.h"
#include "views/print/Preview.h"
#include "views/print/Report.h"

using namespace kvq;
using namespace kvq::testing;

namespace {

// The main window as the list sees it.
class TListServices : public TQuillonServices {
 public:
  void RetrieveData(DateTimeValue, DateTimeValue) override {}
  void RefreshViews() override {}
  bool IsPostProcessed() const override { return false; }
  int DataSourceType() const override { return kSourceOmbrix2; }
  bool UseGMTData() const override { return false; }
  DateTimeValue Period(bool) const override { return 0; }
  void SetPeriod(bool, DateTimeValue) override {}
  // Any call to these two aborts the whole run, so a passing test shows the list never asked the
  // main window for its data cache or file server along the paths exercised here.
  TDBViewDataCache& DataCache() override { std::abort(); }
  void SetStatusPanel2(const QString&) override {}
  TFileServer& FileServer() override { std::abort(); }
  const TDataStoreGroupSetup& GroupSettings() const override { return settings; }
  // The print test expects this name as the report's Source parameter.
  std::string DataSourceName() const override { return "Field folder"; }
  TDataStoreGroupSetup settings = DefaultGroupSetup("1");
};

// services is declared before view, so it is fully constructed when view receives its address in
// its own initializer.
struct TListWindow {
  TListServices services;
  TViewForm view{&services};
  // The "/" and ":" separators make times read as "03/07/09 00:15:00", as every expected string
  // here assumes. Showing the view and processing events gives the grid real sizes before any row
  // count is read.
  explicit TListWindow(QSize size = QSize(900, 480)) {
    SetRegionalSeparators("/", ":");
    view.resize(size);
    view.show();
    QApplication::processEvents();
  }
  // These helpers read through the grid's model, so Text and Heading return the DisplayRole
  // strings the user sees.
  QAbstractItemModel& Grid() { return *view.Grid()->model(); }
  QString Text(int row, int column) { return Grid().index(row, column).data().toString(); }
  QString Heading(int column) { return Grid().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(); }
  template <class T = QWidget>
  T* Find(const char* name) {
    // A missing widget is reported with its name and nullptr is returned. Callers that use the
    // result must check it first, as the controls test does with ASSERT_TRUE.
    T* w = view.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Qt emits activated only for user interaction, not for setCurrentIndex, so the signal is
  // emitted by hand to run the view's handler. A caption that is not found gives index -1, which
  // leaves nothing chosen.
  void Choose(const char* interval) {
    auto* box = Find<QComboBox>("IntervalBox");
    box->setCurrentIndex(box->findText(QString::fromLatin1(interval)));
    emit box->activated(box->currentIndex());
  }
  // sendEvent delivers the key synchronously to the grid, so the list has already reacted when Key
  // returns.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(view.Grid(), &e);
  }
};

QByteArray FileBytes(const std::string& path) {
  QFile f(QString::fromStdString(path));
  // If open fails, the failure is recorded and readAll returns an empty array.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

// ---- controls ---------------------------------------------------------------------

TEST(ListView, ControlsCaptionsHintsAndWhatItServes) {
  TListWindow w;
  EXPECT_EQ(w.view.ComponentName(), "ViewForm");
  EXPECT_EQ(w.view.TabKinds(), SetOf({kPageList}));
  EXPECT_EQ(w.view.SourceTypes(), SetOf({1}));
  EXPECT_EQ(w.view.Ops(), SetOf({kOpCopy, kOpPrint}));
  struct Case {
    const char* name;
    const char* caption;
    const char* hint;
    bool shown;
    bool checked;
  };
  // The table's order must match each box's Tag, 0 through 10. Only Avg starts checked and has no
  // hint, and only Good and Bad stay hidden.
  const Case boxes[] = {
      {"MinBox", "Min", "Shows the minmum value of each sensor over the interval", true, false},
      {"TimeMinBox", "Time of Min", "Shows the time of the minimum value of each sensor over the interval", true, false},
      {"MaxBox", "Max", "Shows the maximum value of each sensor over the interval", true, false},
      {"TimeMaxBox", "Time of Max", "Shows the time of the maximum value of each sensor over the interval", true, false},
      {"AvgBox", "Avg", "", true, true},
      {"StdBox", "Std", "Shows the standard deviation of each sensor over the interval", true, false},
      {"DeltaBox", "Delta", "Shows the range of each sensor over the interval (max-min)", true, false},
      {"SumBox", "Sum", "Shows the summation of each sensor over the interval", true, false},
      {"GoodBox", "Good", "Shows the number of good values of each sensor over the interval", false, false},
      {"BadBox", "Bad", "Shows the number of bad values of each sensor over the interval", false, false},
      {"CountBox", "Count", "Shows the number of non-null values of each sensor over the interval", true, false},
  };
  int tag = 0;
  for (const Case& c : boxes) {
    SCOPED_TRACE(c.name);
    auto* box = w.Find<QCheckBox>(c.name);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text().toStdString(), c.caption);
    EXPECT_EQ(box->statusTip().toStdString(), c.hint);
    // isVisibleTo checks visibility relative to the group box, so it works even while StatBox
    // itself is hidden, as it is before Stats is pressed.
    EXPECT_EQ(box->isVisibleTo(w.Find<QGroupBox>("StatBox")), c.shown);
    EXPECT_EQ(box->isChecked(), c.checked);
    EXPECT_EQ(box->property("Tag").toInt(), tag++);
  }
  const std::pair<const char*, const char*> hints[] = {
      {"IntervalBox", "Selects the interval to view data or compute stats over"},
      {"DayBox", "Select a day to be viewed or computed"},
      {"HourComboBox", "Select an hour to viewed or computed"},
      {"MinuteComboBox", "Select a minute to viewed or computed"},
      {"EditBox", "Enables editing of viewed data"},
      {"SavePoint", "Apply the changes."},
      {"CancelPoint", "Discard the changes."},
      {"ViewGrid", "You may resize the columns (using the mouse)"},
  };
  for (const auto& [name, hint] : hints) EXPECT_EQ(w.Find(name)->statusTip().toStdString(), hint) << name;

  auto* interval = w.Find<QComboBox>("IntervalBox");
  // There are 26 steps, from "1 Sec" at index 0 through "1 Month" at 18, ending with "(All Data)"
  // at 25.
  ASSERT_EQ(interval->count(), 26);
  EXPECT_EQ(interval->itemText(0), "1 Sec");
  EXPECT_EQ(interval->itemText(18), "1 Month");
  EXPECT_EQ(interval->itemText(25), "(All Data)");
  EXPECT_EQ(interval->currentIndex(), -1);  // nothing chosen before a retrieval
  QStringList days;
  for (QRadioButton* r : w.Find("DayBox")->findChildren<QRadioButton*>()) days << r->text();
  EXPECT_EQ(days, QStringList({"mon", "tue", "wed", "thu", "fri", "sat", "sun"}));
  EXPECT_EQ(w.Find<QComboBox>("HourComboBox")->count(), 24);
  EXPECT_EQ(w.Find<QComboBox>("MinuteComboBox")->count(), 60);
  EXPECT_EQ(w.Find<QComboBox>("MinuteComboBox")->itemText(59), "59");
  EXPECT_EQ(w.Find<QPushButton>("StatBtn")->text(), "Stats");
  EXPECT_TRUE(w.Find<QGroupBox>("StatBox")->isHidden());
  EXPECT_TRUE(w.Find("gbxEditMode")->isVisible());
  EXPECT_FALSE(w.Find("SavePoint")->isEnabled());
  EXPECT_FALSE(w.Find("CancelPoint")->isEnabled());
  // the empty grid: the time column and blank columns
  EXPECT_EQ(w.Grid().columnCount(), 6);
  // The leading newline puts "Date/Time" on the second heading line, level with the sensor letter
  // under its two-line "RIVER\nA" heading.
  EXPECT_EQ(w.Heading(0), "\nDate/Time");
  EXPECT_EQ(w.view.Grid()->columnWidth(0) >= 100, true);
}

// Follow: the list looks at its files every record interval and shows
// what another program appended; unticked, it looks no more.
TEST(ListView, FollowShowsAppendedRecords) {
  TListWindow w;
  QTemporaryDir dir;
  // Thirty records, 10 seconds apart, from 03/07/2009 00:00:00. Record r holds the value r, so the
  // last one is at 290 s.
  const std::string path = MakeFileEvery(dir, "LIVE", {"LIVE.A"}, "03/07/2009", "00:00:00", "00:00:10", 30,
                                         [](int r, int) { return Bits(float(r)); });
  auto* follow = w.Find<QCheckBox>("FollowBox");
  // Follow is ticked before the retrieval so the timer starts when the data arrives.
  follow->click();
  w.view.Retrieve(*FileRequest(At(0, 0), At(0, 0) + 290, {{path, {"LIVE.A"}}}));
  ASSERT_TRUE(w.view.FollowTimer()->isActive());
  EXPECT_EQ(w.view.FollowTimer()->interval(), 10000);  // the records' 10 seconds
  // Moving to the end keeps a record appended after 290 s inside the shown rows.
  w.view.List().MoveEnd();
  // A second file server over the same folder stands for the other program that writes to the
  // file.
  TFileServer other(DefaultGroupSetup("1"));
  other.Settings().DataFolder = dir.path().toStdString();
  AddToFileList(other.Settings().FileList, dir.path().toStdString() + "/LIVE");
  std::string error;
  ASSERT_TRUE(other.Initialize("collector", error)) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // This stores 42 at 300 s, one record interval past the last stored record.
  ASSERT_TRUE(TGenClient(&other).Store(FormatStr("POINT,LIVE.A,%j", At(0, 0) + 300), "42", 1));
  // The slot is called directly instead of waiting the timer's 10 seconds.
  w.view.FollowTimerFired();
  bool shown = false;
  for (int r = 0; r < w.Grid().rowCount(); ++r)
    if (w.Text(r, 0) == "03/07/09 00:05:00") shown = w.Text(r, 1) == "42.00";
  EXPECT_TRUE(shown);
  follow->click();
  EXPECT_FALSE(w.view.FollowTimer()->isActive());
  // a file cut short by another program ends following, the rows stay
  follow->click();
  ASSERT_TRUE(w.view.FollowTimer()->isActive());
  const QString shownBefore = w.Text(0, 1);
  // The file is truncated to 100 bytes, shorter than the records already shown.
  ASSERT_TRUE(QFile::resize(QString::fromStdString(path), 100));
  TRecordingSink sink;
  w.view.FollowTimerFired();
  EXPECT_FALSE(w.view.FollowTimer()->isActive());
  EXPECT_FALSE(follow->isChecked());
  EXPECT_EQ(w.Text(0, 1), shownBefore);
}

// The offset controls a step can use, and the offsets finer than the step
// set back to 0 when it changes.
TEST(ListView, IntervalChoiceEnablesTheOffsetsItCanUse) {
  TListWindow w;
  QTemporaryDir dir;
  // 4*24*30 = 2880 quarter-hour records cover 30 days from 03/07/2009. Record r holds r.
  const std::string path = MakeFileEvery(dir, "RIVER", {"RIVER.A"}, "03/07/2009", "00:00:00", "00:15:00", 4 * 24 * 30,
                                         [](int r, int) { return Bits(float(r)); });
  w.view.Retrieve(*FileRequest(At(0, 0), EncodeTimeTag(2009, 4, 5, 0, 0, 0), {{path, {"RIVER.A"}}}));
  // "(All Data)" steps by the file's record interval
  EXPECT_EQ(w.Find<QComboBox>("IntervalBox")->currentText(), "(All Data)");
  // 900 s is the file's 15-minute record interval.
  EXPECT_EQ(w.view.List().IntervalSeconds(), 900);
  EXPECT_EQ(w.Text(1, 0), "03/07/09 00:15:00");
  EXPECT_EQ(w.Text(1, 1), "1.00");
  struct Case {
    const char* interval;
    bool minute, hour, day;
  };
  // A control is enabled only when the step exceeds one of its units. "1 Min" enables nothing, "10
  // Min" enables only the minute, "1 Day" enables minute and hour but not the day, and "2 Days"
  // and longer enable all three. "(All Data)" enables none.
  const Case cases[] = {
      {"1 Min", false, false, false},  {"10 Min", true, false, false}, {"15 Min", true, false, false},
      {"2 Hours", true, true, false},  {"6 Hours", true, true, false},  {"1 Day", true, true, false},
      {"2 Days", true, true, true},    {"1 Month", true, true, true},   {"(All Data)", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    w.Choose(c.interval);
    EXPECT_EQ(w.Find("MinuteBox")->isEnabled(), c.minute);
    EXPECT_EQ(w.Find("HourBox")->isEnabled(), c.hour);
    EXPECT_EQ(w.Find("DayBox")->isEnabled(), c.day);
  }
  // a week from Wednesday 06:30
  w.Choose("1 Week");
  w.Find<QRadioButton>("DayBox_wed")->click();
  auto* hour = w.Find<QComboBox>("HourComboBox");
  // As in Choose, activated is emitted by hand so the view applies the hour.
  hour->setCurrentIndex(6);
  emit hour->activated(6);
  auto* minute = w.Find<QComboBox>("MinuteComboBox");
  minute->setCurrentIndex(30);
  emit minute->activated(30);
  // Monday counts as day 0, so Wednesday 06:30 is 2*86400 + 6*3600 + 30*60 = 196200 s into the
  // week.
  EXPECT_EQ(w.view.List().Offset(), 2 * 86400 + 6 * 3600 + 30 * 60);
  EXPECT_EQ(w.Text(0, 0), "03/11/09 06:30:00");  // the first Wednesday at or after the start
  EXPECT_EQ(w.Text(1, 0), "03/18/09 06:30:00");
  // an hour keeps the minute, sets the day and the hour back; the top row stays
  w.Choose("1 Hour");
  EXPECT_TRUE(w.Find<QRadioButton>("DayBox_mon")->isChecked());
  EXPECT_EQ(hour->currentIndex(), 0);
  EXPECT_EQ(minute->currentIndex(), 30);
  EXPECT_EQ(w.Text(0, 0), "03/11/09 06:30:00");
  EXPECT_EQ(w.Text(1, 0), "03/11/09 07:30:00");
  // 03/11 07:30 is 4 days and 7.5 hours after 03/07 00:00. At four records an hour that is
  // 4*(4*24+7)+2 = 414, the stored value of that record.
  EXPECT_EQ(w.Text(1, 1), QString::number(4 * (4 * 24 + 7) + 2) + ".00");
}

TEST(ListView, StatisticsModeColumnsHeadingsAndTheDebouncedCheckBoxes) {
  TListWindow w;
  QTemporaryDir dir;
  // 180 one-minute records over three hours. Sensor B (s == 1) is missing for minutes 60 through
  // 119, so its whole second hour is empty.
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A", "RIVER.B"}, 180, [](int r, int s) {
    return s == 1 && r >= 60 && r < 120 ? kMissingValueBits : Bits(float(r));
  });
  w.view.Retrieve(*FileRequest(At(0, 0), At(2, 59), {{path, {"RIVER.A", "RIVER.B"}}}));
  w.Choose("1 Hour");
  // One time column plus one column per sensor.
  ASSERT_EQ(w.Grid().columnCount(), 3);
  EXPECT_EQ(w.Heading(1), "RIVER\nA");
  EXPECT_EQ(w.Text(0, 1), "0.00");  // the stored value at 00:00
  // the header holds every line of its headings: two here, three in statistics
  QHeaderView* header = w.view.Grid()->horizontalHeader();
  // In data mode the header is at least two lines high but less than three.
  const int line = header->fontMetrics().lineSpacing();
  EXPECT_GE(header->height(), 2 * line);
  EXPECT_LT(header->height(), 3 * line);

  w.Find<QPushButton>("StatBtn")->click();
  EXPECT_EQ(w.Find<QPushButton>("StatBtn")->text(), "Data");
  EXPECT_TRUE(w.Find("StatBox")->isVisible());
  // In statistics mode the offset and edit controls are hidden, and Edit is unticked.
  for (const char* name : {"DayBox", "HourBox", "MinuteBox", "gbxEditMode"}) EXPECT_FALSE(w.Find(name)->isVisible()) << name;
  EXPECT_FALSE(w.Find<QCheckBox>("EditBox")->isChecked());
  ASSERT_EQ(w.Grid().columnCount(), 3);  // Avg of each sensor
  EXPECT_EQ(w.Heading(0), "\n\nDate/Time");
  EXPECT_EQ(w.Heading(2), "RIVER\nB\nAvg");
  // The mean of A over 00:00–00:59 is the mean of 0..59, which is 29.5.
  EXPECT_EQ(w.Text(0, 1), "29.50");
  EXPECT_EQ(w.Text(1, 2), "---.--");  // an hour without values
  EXPECT_GE(header->height(), 3 * line);
  EXPECT_GE(w.view.Grid()->rowViewportPosition(0), 0);  // the first row below the header

  // two clicks, one rebuild a second after the last
  const int fetches = w.view.List().Fetches();
  w.Find<QCheckBox>("MinBox")->click();
  w.Find<QCheckBox>("CountBox")->click();
  // Each click restarts a single-shot one-second timer, so the grid still shows three columns and
  // no fetch has happened.
  EXPECT_TRUE(w.view.RebuildPending());
  auto* timer = w.view.findChild<QTimer*>("RebuildTimer");
  ASSERT_TRUE(timer);
  EXPECT_TRUE(timer->isActive());
  EXPECT_TRUE(timer->isSingleShot());
  EXPECT_EQ(timer->interval(), 1000);
  EXPECT_EQ(w.Grid().columnCount(), 3);
  EXPECT_EQ(w.view.List().Fetches(), fetches);
  // Firing the timer's slot directly does the rebuild with exactly one more fetch.
  w.view.RebuildTimerFired();
  EXPECT_FALSE(w.view.RebuildPending());
  EXPECT_EQ(w.view.List().Fetches(), fetches + 1);
  // The time column plus Min, Avg and Count for each sensor. The statistics follow the tag order
  // within each sensor.
  ASSERT_EQ(w.Grid().columnCount(), 7);
  const char* headings[] = {"RIVER\nA\nMin", "RIVER\nA\nAvg", "RIVER\nA\nCount", "RIVER\nB\nMin", "RIVER\nB\nAvg", "RIVER\nB\nCount"};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(w.Heading(c + 1).toStdString(), headings[c]) << c;
  // Column 3 is A's Count for hour 0: sixty values.
  EXPECT_EQ(w.Text(0, 3), "60");
  // Column 6 is B's Count for the empty hour, shown as "---.--" rather than 0.
  EXPECT_EQ(w.Text(1, 6), "---.--");  // the count of an empty hour too
  // Column 1 is A's Min for hour 1, whose first value is 60.
  EXPECT_EQ(w.Text(1, 1), "60.00");

  // nothing checked: the times alone
  for (const char* name : {"MinBox", "AvgBox", "CountBox"}) w.Find<QCheckBox>(name)->click();
  w.view.RebuildTimerFired();
  EXPECT_EQ(w.Grid().columnCount(), 2);
  EXPECT_EQ(w.Text(1, 0), "03/07/09 01:00:00");

  // Back in data mode, the grid returns to one value column per sensor, and Edit can be used
  // again.
  w.Find<QPushButton>("StatBtn")->click();
  EXPECT_EQ(w.Find<QPushButton>("StatBtn")->text(), "Stats");
  EXPECT_FALSE(w.Find("StatBox")->isVisible());
  EXPECT_TRUE(w.Find("gbxEditMode")->isVisible());
  EXPECT_TRUE(w.Find("EditBox")->isEnabled());
  EXPECT_EQ(w.Grid().columnCount(), 3);
  EXPECT_EQ(w.Heading(0), "\nDate/Time");
}

// Dragging the thumb relabels the rows without reading; the release reads once.
TEST(ListView, ThumbDragReadsNothingUntilReleased) {
  TListWindow w;
  QTemporaryDir dir;
  // 3000 one-minute records, where record r holds r.
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A"}, 3000, [](int r, int) { return Bits(float(r)); });
  w.view.Retrieve(*FileRequest(At(0, 0), At(0, 0) + 2999 * 60, {{path, {"RIVER.A"}}}));
  QScrollBar* bar = w.view.ScrollBar();
  EXPECT_EQ(bar->minimum(), 0);
  // The bar runs 0..1000 however many records there are; the 3000 records map onto that range.
  EXPECT_EQ(bar->maximum(), 1000);
  const int fetches = w.view.List().Fetches();
  const QString firstLabel = w.Text(0, 0);
  // Holding the slider down stands for a thumb drag. Positions set while it is down only change
  // the time labels.
  bar->setSliderDown(true);
  bar->setSliderPosition(500);
  EXPECT_EQ(w.view.List().Fetches(), fetches);
  EXPECT_NE(w.Text(0, 0), firstLabel);
  EXPECT_EQ(w.Text(0, 1), "");  // no old values beside the new times
  bar->setSliderPosition(600);
  EXPECT_EQ(w.view.List().Fetches(), fetches);
  // Releasing the thumb does the single read for the final position.
  bar->setSliderDown(false);
  EXPECT_EQ(w.view.List().Fetches(), fetches + 1);
  const TimeTag top = w.view.List().TopTime();
  // Position 600 of 1000 lands near 0.6 of the 2999 minutes, within two records.
  EXPECT_NEAR(double(top - At(0, 0)) / 60, 0.6 * 2999, 2);
  // Since values equal minute indexes, the top value must match the top time.
  EXPECT_EQ(w.Text(0, 1).toDouble(), double((top - At(0, 0)) / 60));
  EXPECT_NEAR(bar->value(), 600, 1);
  // the arrows and the ends
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(w.view.List().TopTime(), top + 60);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(w.view.List().TopTime(), At(0, 0));
  EXPECT_EQ(bar->value(), 0);
}

// Page keys move by pages; with Ctrl alone they jump by the calendar, and
// Ctrl+Shift is no Ctrl.
TEST(ListView, KeyboardPaging) {
  TListWindow w;
  QTemporaryDir dir;
  // Hourly records for 60 days from 03/07/2009, where record r holds r.
  const std::string path = MakeFileEvery(dir, "RIVER", {"RIVER.A"}, "03/07/2009", "00:00:00", "01:00:00", 24 * 60,
                                         [](int r, int) { return Bits(float(r)); });
  w.view.Retrieve(*FileRequest(At(0, 0), EncodeTimeTag(2009, 5, 5, 0, 0, 0), {{path, {"RIVER.A"}}}));
  w.Choose("1 Hour");
  TIntervalList& list = w.view.List();
  const int rows = list.RowCount();
  ASSERT_GT(rows, 4);
  // A page is rows-1 hours, so the last row of one page becomes the top row of the next.
  const TimeTag page = (rows - 1) * 3600;
  const TimeTag start = At(0, 0);
  // The current cell is on row 2, away from the first and last rows, where Up and Down scroll
  // instead.
  w.view.Grid()->setCurrentIndex(w.Grid().index(2, 1));
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    TimeTag before, after;
  };
  // Ctrl+PageDown moves to the next month's first hour. Ctrl+PageUp moves to the start of the
  // month, but no earlier than the first record, so from 04/01 it stops at 03/07. Ctrl+Down and
  // Ctrl+Up move to the next day's start or back to the current day's start. With Shift added,
  // Ctrl is ignored: PageDown pages and Home leaves the top time alone.
  const Case cases[] = {
      {Qt::Key_PageDown, Qt::NoModifier, start, start + page},
      {Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier, start, start + page},
      {Qt::Key_PageDown, Qt::ControlModifier, start, EncodeTimeTag(2009, 4, 1, 0, 0, 0)},
      {Qt::Key_PageUp, Qt::ControlModifier, EncodeTimeTag(2009, 4, 1, 0, 0, 0), EncodeTimeTag(2009, 3, 7, 0, 0, 0)},
      {Qt::Key_PageUp, Qt::ControlModifier, EncodeTimeTag(2009, 4, 2, 5, 0, 0), EncodeTimeTag(2009, 4, 1, 0, 0, 0)},
      {Qt::Key_PageUp, Qt::NoModifier, start + 2 * page, start + page},
      {Qt::Key_Down, Qt::ControlModifier, EncodeTimeTag(2009, 3, 8, 5, 0, 0), EncodeTimeTag(2009, 3, 9, 0, 0, 0)},
      {Qt::Key_Up, Qt::ControlModifier, EncodeTimeTag(2009, 3, 8, 5, 0, 0), EncodeTimeTag(2009, 3, 8, 0, 0, 0)},
      {Qt::Key_Home, Qt::ControlModifier, start + page, start},
      {Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, start + page, start + page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key " << c.key << " mods " << int(c.mods) << " at " << FormatStr("%j", c.before));
    ASSERT_TRUE(list.SetTopTime(c.before));
    w.Key(c.key, c.mods);
    // Times are compared as formatted strings so a failure prints readable times.
    EXPECT_EQ(FormatStr("%j", list.TopTime()), FormatStr("%j", c.after));
  }
  // Ctrl+End: the last page ends at the last record
  w.Key(Qt::Key_End, Qt::ControlModifier);
  // After Ctrl+End the last record falls on the last page, and the top row is not past it.
  EXPECT_EQ(list.TopTime() + (rows - 1) * 3600 >= list.LastTime(), true);
  EXPECT_EQ(list.TopTime() <= list.LastTime(), true);
  // Up on the first row, Down on the last two rows step one row
  list.SetTopTime(start + page);
  w.view.Grid()->setCurrentIndex(w.Grid().index(0, 1));
  // Up on row 0 scrolls back one hour.
  w.Key(Qt::Key_Up);
  EXPECT_EQ(list.TopTime(), start + page - 3600);
  w.view.Grid()->setCurrentIndex(w.Grid().index(1, 1));
  w.Key(Qt::Key_Up);  // the grid's own move
  EXPECT_EQ(list.TopTime(), start + page - 3600);
  EXPECT_EQ(w.view.Grid()->currentIndex().row(), 0);
  w.view.Grid()->setCurrentIndex(w.Grid().index(rows - 1, 1));
  // Down on the last row scrolls forward one hour, back to start+page, and leaves the current cell
  // on row rows-2.
  w.Key(Qt::Key_Down);
  EXPECT_EQ(list.TopTime(), start + page);
  EXPECT_EQ(w.view.Grid()->currentIndex().row(), rows - 2);
}

// Typing changes a cell (green) and nothing moves until it is saved or
// cancelled; saving writes just that value into the file.
TEST(ListView, EditSaveWritesExactlyTheEditedValue) {
  TListWindow w;
  QTemporaryDir dir;
  // 600 one-minute records over two sensors, where value r*10+s is distinct for each pair. Row 3
  // of sensor B (column 2) therefore holds 31.
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A", "RIVER.B"}, 600, [](int r, int s) {
    return Bits(float(r * 10 + s));
  });
  w.view.Retrieve(*FileRequest(At(0, 0), At(9, 59), {{path, {"RIVER.A", "RIVER.B"}}}));
  const QByteArray before = FileBytes(path);
  QAbstractItemModel& grid = w.Grid();
  // no typing outside Edit mode
  EXPECT_FALSE(grid.flags(grid.index(3, 2)) & Qt::ItemIsEditable);
  w.Find<QCheckBox>("EditBox")->click();
  ASSERT_TRUE(grid.flags(grid.index(3, 2)) & Qt::ItemIsEditable);
  EXPECT_FALSE(grid.flags(grid.index(3, 0)) & Qt::ItemIsEditable);
  // typing the stored value again is no change
  EXPECT_TRUE(grid.setData(grid.index(3, 2), "31.00"));
  EXPECT_FALSE(w.view.HasPendingEdits());
  EXPECT_TRUE(grid.setData(grid.index(3, 2), "7.25"));
  EXPECT_TRUE(w.view.HasPendingEdits());
  EXPECT_EQ(grid.index(3, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 128, 0));
  // While an edit is pending, only Save and Cancel stay usable.
  for (const char* name : {"IntervalBox", "StatBtn", "EditBox", "ScrollBar"}) EXPECT_FALSE(w.Find(name)->isEnabled()) << name;
  EXPECT_TRUE(w.Find("SavePoint")->isEnabled());
  EXPECT_TRUE(w.Find("CancelPoint")->isEnabled());

  // paging, scrolling and resizing keep the edit where it is
  const TimeTag top = w.view.List().TopTime();
  const int rows = w.view.List().RowCount();
  w.view.Grid()->setCurrentIndex(grid.index(3, 2));
  w.Key(Qt::Key_PageDown);
  w.Key(Qt::Key_End, Qt::ControlModifier);
  w.view.ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  w.view.resize(900, 700);
  QApplication::processEvents();
  EXPECT_EQ(w.view.List().TopTime(), top);
  EXPECT_EQ(w.view.List().RowCount(), rows);
  EXPECT_EQ(w.Text(3, 2), "7.25");
  EXPECT_TRUE(w.view.HasPendingEdits());

  w.Find<QPushButton>("SavePoint")->click();
  EXPECT_FALSE(w.view.HasPendingEdits());
  EXPECT_EQ(w.Text(3, 2), "7.25");
  EXPECT_FALSE(grid.index(3, 2).data(Qt::ForegroundRole).isValid());
  // The taller window gets its extra rows only once the save is done.
  EXPECT_GT(w.view.List().RowCount(), rows);  // the size waited for the save
  const QByteArray after = FileBytes(path);
  // Equal sizes show the value was written in place. The changed bytes all lie within one
  // four-byte span.
  ASSERT_EQ(after.size(), before.size());
  std::vector<int> changed;
  for (int i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) changed.push_back(i);
  ASSERT_FALSE(changed.empty());
  ASSERT_LE(changed.back() - changed.front(), 3);
  // the four bytes where 31.0 was hold 7.25 now
  const std::uint32_t old = Bits(31.0f), now = Bits(7.25f);
  // 31.0 is stored only at record 3 of sensor B, so its bit pattern marks the float that the edit
  // replaced.
  const int at = before.indexOf(QByteArray(reinterpret_cast<const char*>(&old), 4));
  ASSERT_GE(at, 0);
  EXPECT_LE(at, changed.front());
  EXPECT_GE(at + 3, changed.back());
  EXPECT_EQ(after.mid(at, 4), QByteArray(reinterpret_cast<const char*>(&now), 4));
  EXPECT_TRUE(w.Find("IntervalBox")->isEnabled());
  EXPECT_TRUE(w.Find("EditBox")->isEnabled());
}

TEST(ListView, FailedSaveWarnsAndKeepsTheEditEscapeAndCancelRevert) {
  TListWindow w;
  QTemporaryDir dir;
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A"}, 60, [](int r, int) { return Bits(float(r)); });
  w.view.Retrieve(*FileRequest(At(0, 0), At(0, 59), {{path, {"RIVER.A"}}}));
  const QByteArray before = FileBytes(path);
  QAbstractItemModel& grid = w.Grid();
  w.Find<QCheckBox>("EditBox")->click();
  w.view.Grid()->setCurrentIndex(grid.index(2, 1));
  // setData accepts "12,5" as typed. Only the save rejects it.
  ASSERT_TRUE(grid.setData(grid.index(2, 1), "12,5"));
  std::vector<std::string> boxes;
  {
    // Each dialog shown within this scope goes to the callback, which records title, text and
    // whether the icon is Warning, then answers Ok. dynamic_cast on a reference throws if the
    // dialog is not a QMessageBox.
    TScopedDialogRunner runner([&](QDialog& d) {
      auto& box = dynamic_cast<QMessageBox&>(d);
      boxes.push_back(box.windowTitle().toStdString() + "|" + box.text().toStdString() + "|" +
                      std::to_string(box.icon() == QMessageBox::Warning));
      return int(QMessageBox::Ok);
    });
    EXPECT_FALSE(w.view.SavePendingEdits());
  }
  EXPECT_EQ(boxes, std::vector<std::string>{
                       "Corvane Error|Unable to write data, possibly bad number, read/only, or data server problem.|1"});
  EXPECT_TRUE(w.view.HasPendingEdits());
  EXPECT_EQ(w.Text(2, 1), "12,5");
  // A failed save leaves the typed text, the pending state and the file bytes all as they were.
  EXPECT_EQ(FileBytes(path), before);
  // Escape gives the selected cell its stored value back
  w.view.Grid()->setCurrentIndex(grid.index(2, 1));
  w.view.Grid()->setFocus();
  // Escape restores only the selected cell, here the stored 2.00 of record 2.
  w.Key(Qt::Key_Escape);
  EXPECT_FALSE(w.view.HasPendingEdits());
  EXPECT_EQ(w.Text(2, 1), "2.00");
  // Cancel forgets every change
  ASSERT_TRUE(grid.setData(grid.index(4, 1), "--"));
  EXPECT_TRUE(w.view.HasPendingEdits());
  // Discarding reverts every changed cell without touching the file.
  w.view.DiscardPendingEdits();
  EXPECT_FALSE(w.view.HasPendingEdits());
  EXPECT_EQ(w.Text(4, 1), "4.00");
  EXPECT_EQ(FileBytes(path), before);
}

// Copy: headings, then the selected rows, tab between cells, CR LF between
// lines; a selection from the first data row copies too.
TEST(ListView, CopyWithTabsAndCrLf) {
  TListWindow w;
  QTemporaryDir dir;
  // Three sensors, where value r + s/2 gives A, B and C 0.00, 0.50 and 1.00 in row 0. B is missing
  // at row 1.
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A", "RIVER.B", "RIVER.C"}, 30, [](int r, int s) {
    return s == 1 && r == 1 ? kMissingValueBits : Bits(float(r + s / 2.0f));
  });
  w.view.Retrieve(*FileRequest(At(0, 0), At(0, 29), {{path, {"RIVER.A", "RIVER.B", "RIVER.C"}}}));
  QClipboard* clipboard = QApplication::clipboard();
  // The clipboard is preset so a copy that wrote nothing would leave "before".
  clipboard->setText("before");
  QTableView* grid = w.view.Grid();
  // right after the load the first value cell is current: Ctrl+C copies it
  EXPECT_EQ(grid->currentIndex(), w.Grid().index(0, 1));
  w.view.Copy();
  // The heading lines split "RIVER\nA" across two lines, with an empty first field for the time
  // column. The data rows follow, with no CR LF after the last line.
  EXPECT_EQ(clipboard->text().toStdString(), "\tRIVER\r\nDate/Time\tA\r\n03/07/09 00:00:00\t0.00");
  // Rows 0–1 of columns B and C are selected. The time column is copied with them even though it
  // is not selected.
  grid->selectionModel()->select(QItemSelection(w.Grid().index(0, 2), w.Grid().index(1, 3)),
                                 QItemSelectionModel::ClearAndSelect);
  w.view.Copy();
  EXPECT_EQ(clipboard->text().toStdString(),
            "\tRIVER\tRIVER\r\nDate/Time\tB\tC\r\n03/07/09 00:00:00\t0.50\t1.00\r\n03/07/09 00:01:00\t---.--\t2.00");
  // one cell further down
  grid->selectionModel()->select(w.Grid().index(2, 1), QItemSelectionModel::ClearAndSelect);
  w.view.Copy();
  EXPECT_EQ(clipboard->text().toStdString(), "\tRIVER\r\nDate/Time\tA\r\n03/07/09 00:02:00\t2.00");
  // the time column alone
  grid->selectionModel()->select(w.Grid().index(0, 0), QItemSelectionModel::ClearAndSelect);
  w.view.Copy();
  EXPECT_EQ(clipboard->text().toStdString(), "\r\nDate/Time\r\n03/07/09 00:00:00");
  // a moved column copies where it is shown now
  grid->horizontalHeader()->moveSection(3, 1);
  EXPECT_EQ(w.Heading(1), "RIVER\nC");
  EXPECT_EQ(w.Text(0, 1), "1.00");
  grid->selectionModel()->select(QItemSelection(w.Grid().index(0, 1), w.Grid().index(0, 3)),
                                 QItemSelectionModel::ClearAndSelect);
  w.view.Copy();
  EXPECT_EQ(clipboard->text().toStdString(),
            "\tRIVER\tRIVER\tRIVER\r\nDate/Time\tC\tA\tB\r\n03/07/09 00:00:00\t1.00\t0.00\t0.50");
  // Clear empties the grid
  w.view.Clear();
  EXPECT_EQ(w.Text(0, 0), "");
  EXPECT_EQ(w.Grid().columnCount(), 6);
}

// Print: every row of the range (not just the page shown) under the data
// files' title with the source's name and the period; the list stays where
// it was.
TEST(ListView, PrintTakesEveryRowTheSourceAndTheTitle) {
  // A 300-pixel height shows far fewer than the 600 rows, so the print must read beyond the
  // visible page.
  TListWindow w(QSize(900, 300));
  QTemporaryDir dir;
  const std::string path = MakeFile(dir, "RIVER", {"RIVER.A"}, 600, [](int r, int) { return Bits(float(r)); });
  w.view.Retrieve(*FileRequest(At(0, 0), At(9, 59), {{path, {"RIVER.A"}}}));
  const QString top = w.Text(0, 0);
  ASSERT_LT(w.Grid().rowCount(), 600);
  int rows = -1;
  QStringList texts;
  // The runner inspects the preview instead of printing. It collects the Title, Source and Period
  // parameters, counts table rows from First until Eof, and returns Rejected to close it.
  TScopedDialogRunner runner([&](QDialog& dialog) {
    auto& preview = static_cast<TfrmPreview&>(dialog);
    const TReport& report = preview.Report();
    for (int p = 1; p <= report.ParameterCount(); ++p)
      if (report.ParameterName(p) == "Title" || report.ParameterName(p) == "Source" || report.ParameterName(p) == "Period")
        texts << report.ParameterName(p) + "=" + report.ParameterValue(p);
    if (TReportDataSource* table = report.Table())
      for (rows = 0, table->First(); !table->Eof(); table->Next()) ++rows;
    return int(QDialog::Rejected);
  });
  w.view.Print();
  EXPECT_EQ(rows, 600);
  texts.sort();
  EXPECT_EQ(texts.join("|").toStdString(),
            "Period=03/07/2009 00:00:00 to 03/07/2009 09:59:00|Source=Field folder|Title=Data File List");
  // The top row after printing is the one shown before.
  EXPECT_EQ(w.Text(0, 0), top);
}

// ---- screenshots -----------------------------------------------------------------------

// Not a check: with KVQ_SCREENSHOT_DIR set, draws the list in data mode (with
// an edited cell) and in statistics mode and saves PNGs there
// (scripts/screenshot-list).
TEST(ListScreenshots, Save) {
  const QString folder = ScreenshotFolder();
  // Without the folder variable this is skipped, so normal runs save nothing.
  if (folder.isEmpty()) GTEST_SKIP() << "KVQ_SCREENSHOT_DIR not set";
  TRecordingSink sink;
  const auto settle = [] { Settle(250); };
  QTemporaryDir files;
  const std::string path = MakeRiverDay(files);
  TListWindow w(QSize(1000, 560));
  w.view.Retrieve(*FileRequest(At(0, 0), At(23, 59), {{path, {"RIVER.STAGE", "RIVER.RAIN", "RIVER.LAKE"}}}));
  w.Choose("15 Min");
  w.Find<QCheckBox>("EditBox")->click();
  // The edited cell is still pending when the first image is grabbed.
  w.Grid().setData(w.Grid().index(2, 1), "1.75");
  w.view.Grid()->setCurrentIndex(w.Grid().index(4, 2));
  settle();
  EXPECT_TRUE(w.view.grab().save(folder + "/list-data.png"));
  // Pending edits are discarded first because Edit is disabled while any edit is pending.
  w.view.DiscardPendingEdits();
  w.Find<QCheckBox>("EditBox")->click();
  w.Choose("1 Hour");
  w.Find<QPushButton>("StatBtn")->click();
  // Min, Max and Time of Max are added to the checked Avg. The timer slot is called to skip the
  // one-second wait.
  for (const char* name : {"MinBox", "MaxBox", "TimeMaxBox"}) w.Find<QCheckBox>(name)->click();
  w.view.RebuildTimerFired();
  settle();
  EXPECT_TRUE(w.view.grab().save(folder + "/list-statistics.png"));
}

// Not a check: with KVQ_SCREENSHOT_DIR set, draws the list following a file
// of 10-second records before and after another program appended three
// (list-follow-before.png, list-follow-after.png).
TEST(ListScreenshots, Follow) {
  const QString folder = ScreenshotFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "KVQ_SCREENSHOT_DIR not set";
  TRecordingSink sink;
  TListWindow w(QSize(1000, 560));
  QTemporaryDir files;
  // Sixty records, 10 s apart, for two sensors, with values (r + 10*s)/4.
  const std::string path = MakeFileEvery(files, "LIVE", {"LIVE.STAGE", "LIVE.FLOW"}, "03/07/2009", "00:00:00",
                                         "00:00:10", 60, [](int r, int s) { return Bits(float(r + 10 * s) / 4); });
  w.Find<QCheckBox>("FollowBox")->click();
  // 590 s is the time of the 60th record.
  w.view.Retrieve(*FileRequest(At(0, 0), At(0, 0) + 590, {{path, {"LIVE.STAGE", "LIVE.FLOW"}}}));
  w.view.List().MoveEnd();
  Settle(250);
  EXPECT_TRUE(w.view.grab().save(folder + "/list-follow-before.png"));
  TFileServer other(DefaultGroupSetup("1"));
  other.Settings().DataFolder = files.path().toStdString();
  AddToFileList(other.Settings().FileList, files.path().toStdString() + "/LIVE");
  std::string error;
  ASSERT_TRUE(other.Initialize("collector", error)) << error;
  // Records 60 through 62, at 600, 610 and 620 s, are stored for both sensors before the follow
  // tick.
  for (int r = 60; r < 63; ++r)
    for (const char* sensor : {"LIVE.STAGE", "LIVE.FLOW"})
      ASSERT_TRUE(TGenClient(&other).Store(FormatStr("POINT,%s,%j", sensor, At(0, 0) + 10 * r), "99.5", 1));
  w.view.FollowTimerFired();
  Settle(250);
  EXPECT_TRUE(w.view.grab().save(folder + "/list-follow-after.png"));
}

}  // namespace
