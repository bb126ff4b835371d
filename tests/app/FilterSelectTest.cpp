// The filter editor: column items and values read from the station tables,
// condition lines, the saved flag, filter files and the preview.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>
#include <algorithm>
#include <set>

#include "DbFixture.h"
#include "DialogTestSupport.h"
#include "app/FileChooser.h"
#include "app/FilterSelect.h"
#include "data/DBConnect.h"
#include "data/DemoDatabase.h"
#include "foundation/Messages.h"

using namespace kvq;
using namespace kvq::test;

namespace {

// Answers every file dialog with `answer` and keeps the last request.
class TScopedChooser {
 public:
  // Installs the recording chooser and keeps the one it replaces. The destructor puts that one
  // back, and copying is deleted so the restore happens only once.
  TScopedChooser() {
    previous_ = SetFileChooser([this](QWidget*, const TFileRequest& r) {
      last = r;
      ++calls;
      return answer;
    });
  }
  ~TScopedChooser() { SetFileChooser(previous_); }
  TScopedChooser(const TScopedChooser&) = delete;
  TScopedChooser& operator=(const TScopedChooser&) = delete;

  // The path every dialog gets; the tests use an empty answer as a cancelled dialog.
  QString answer;
  TFileRequest last;
  int calls = 0;

 private:
  TFileChooser previous_;
};

class FilterSelectTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // If the base fixture failed fatally, the rows below are not inserted.
    if (HasFatalFailure()) return;
    // BASIN: "Upper" first, "upper" a duplicate apart from case, one NULL.
    const char* sites[][3] = {
        {"MILL", "Upper", "1"}, {"FORD", "upper", "0.25"}, {"WEIR", "Lower", "1"}, {"BARE", nullptr, nullptr}};
    // Nulls are bound as typed null QVariants, a QString for BASIN and a double for the interval,
    // so the column gets NULL and not an empty text or zero.
    for (const auto& s : sites)
      Exec("INSERT INTO KV_SITES (STATION_ID, ENABLED, BASIN, REPORTING_INTERVAL) VALUES (?, 'Y', ?, ?)",
           {s[0], s[1] ? QVariant(s[1]) : QVariant(QMetaType::fromType<QString>()),
            s[2] ? QVariant(QString(s[2]).toDouble()) : QVariant(QMetaType::fromType<double>())});
    AddSensor("MILL", "Stage", std::nullopt, std::nullopt);
    AddSensor("MILL", "Rain", std::nullopt, std::nullopt);
    AddSensor("FORD", "Stage", std::nullopt, std::nullopt);
    AddSensor("WEIR", "Flow", std::nullopt, std::nullopt);
    // a sensor taken out of service: the tree hides it unless asked
    Exec("INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES ('MILL', 'Old', 'N')");
  }

  // Looks an item up by its data, the column name, not by the displayed caption.
  static int ItemIndex(const TfrmFilterSelect& f, const QString& item) {
    return f.findChild<QComboBox*>("cboFilterItem")->findData(item);
  }
  // Chooses column, operator and value and presses "&Add".
  static void Add(TfrmFilterSelect& f, const QString& item, int condition, const QString& value) {
    auto* items = f.findChild<QComboBox*>("cboFilterItem");
    const int index = items->findData(item);
    ASSERT_GE(index, 0) << item.toStdString();
    items->setCurrentIndex(index);
    f.findChild<QComboBox*>("cboFilterCondition")->setCurrentIndex(condition);
    // The value combo is editable, so setting its edit text stands for a typed value.
    f.findChild<QComboBox*>("cboFilterValue")->setEditText(value);
    ASSERT_TRUE(Click(f, "btnAdd"));
  }
  static QString Text(const TfrmFilterSelect& f) { return f.findChild<QPlainTextEdit*>("edtText")->toPlainText(); }
  static void SetText(TfrmFilterSelect& f, const QString& text) {
    f.findChild<QPlainTextEdit*>("edtText")->setPlainText(text);
  }
  // Each preview row becomes "STATION.SENSOR". A set makes the checks ignore the order of the
  // sortable list.
  static std::set<std::string> Preview(const TfrmFilterSelect& f) {
    std::set<std::string> rows;
    auto* list = f.findChild<QTreeWidget*>("lstSiteSensors");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      rows.insert((list->topLevelItem(i)->text(0) + "." + list->topLevelItem(i)->text(1)).toStdString());
    return rows;
  }
};

TEST_P(FilterSelectTest, ControlsAndColumnItemsWithFirstMetValues) {
  TRecordingSink sink;
  TfrmFilterSelect f;
  EXPECT_EQ(f.windowTitle(), "Filters");
  EXPECT_EQ(f.size(), QSize(533, 384));
  auto* conditions = f.findChild<QComboBox*>("cboFilterCondition");
  ASSERT_EQ(conditions->count(), 6);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(conditions->itemText(i), QStringList({"  = ", "  > ", "  < ", "  >= ", "  <= ", " LIKE "})[i]);
  EXPECT_EQ(conditions->currentIndex(), 0);
  EXPECT_TRUE(f.findChild<QComboBox*>("cboFilterValue")->isEditable());
  EXPECT_FALSE(f.findChild<QComboBox*>("cboFilterItem")->isEditable());
  EXPECT_EQ(f.findChild<QComboBox*>("cboFilterItem")->toolTip(), "Select site attribute to filter by");
  EXPECT_TRUE(f.findChild<QLineEdit*>("edtFilterFile")->isReadOnly());
  EXPECT_TRUE(f.findChild<QPushButton*>("btnOK")->isDefault());
  for (const char* name : {"btnAdd", "btnNew", "btnOpen", "btnSave", "btnSaveAs", "btnExecute", "btnCancel"})
    EXPECT_NE(f.findChild<QPushButton*>(name), nullptr) << name;
  auto* list = f.findChild<QTreeWidget*>("lstSiteSensors");
  EXPECT_EQ(list->headerItem()->text(0), "StationID");
  EXPECT_EQ(list->headerItem()->text(1), "SensorName");
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(list->isSortingEnabled());

  // KV_SITES in table order, then KV_SITESENSORS.
  auto columnCount = [&](const char* table) {
    QSqlQuery q(Db());
    EXPECT_TRUE(q.exec(QString("SELECT * FROM %1 WHERE 1 = 0").arg(table)));
    return q.record().count();
  };
  const int sitesColumns = columnCount("KV_SITES");
  const auto& columns = f.Columns();
  ASSERT_EQ(static_cast<int>(columns.size()), sitesColumns + columnCount("KV_SITESENSORS"));
  EXPECT_EQ(columns.front().Item, "KV_SITES.STATION_ID");
  EXPECT_EQ(f.findChild<QComboBox*>("cboFilterItem")->itemText(0), "Station: Station id  (KV_SITES.STATION_ID)");
  EXPECT_EQ(FilterColumnCaption("KV_SITESENSORS.RIGHT_DIGIT"), "Sensor: Right digit  (KV_SITESENSORS.RIGHT_DIGIT)");
  EXPECT_EQ(columns[static_cast<std::size_t>(sitesColumns)].Item, "KV_SITESENSORS.STE_STATION_ID");
  EXPECT_EQ(columns[static_cast<std::size_t>(sitesColumns) + 1].Item, "KV_SITESENSORS.SENSORNAME");
  // The first column is selected on opening and its values are already loaded: MILL, the first
  // STATION_ID inserted.
  EXPECT_EQ(f.findChild<QComboBox*>("cboFilterItem")->currentIndex(), 0);
  EXPECT_EQ(f.findChild<QComboBox*>("cboFilterValue")->itemText(0), "MILL");

  auto values = [&](const QString& item) {
    f.findChild<QComboBox*>("cboFilterItem")->setCurrentIndex(ItemIndex(f, item));
    QStringList list;
    auto* combo = f.findChild<QComboBox*>("cboFilterValue");
    for (int i = 0; i < combo->count(); ++i) list << combo->itemText(i);
    return list;
  };
  // Values keep the order first met. "upper" is dropped as a duplicate of "Upper" apart from case,
  // and NULL is left out; the interval 1 appears once. The disabled sensor Old is listed too.
  EXPECT_EQ(values("KV_SITES.BASIN"), QStringList({"Upper", "Lower"}));
  EXPECT_EQ(values("KV_SITES.REPORTING_INTERVAL"), QStringList({"1", "0.25"}));
  EXPECT_EQ(values("KV_SITESENSORS.SENSORNAME"), QStringList({"Stage", "Rain", "Flow", "Old"}));
  // CITY is NULL in every row, so the only item is the placeholder.
  EXPECT_EQ(values("KV_SITES.CITY"), QStringList({"<None Defined>"}));
  EXPECT_TRUE(sink.entries.empty());
}

TEST_P(FilterSelectTest, AddAppendsAndToTheLastLineAndQuotesOnlyText) {
  TRecordingSink sink;
  TfrmFilterSelect f;
  Add(f, "KV_SITES.BASIN", 0, "Upper");
  // The line is the column, a blank, the operator text "  = ", a blank and the quoted value, which
  // gives three blanks before "=" and two after.
  EXPECT_EQ(Text(f), "KV_SITES.BASIN   =  'Upper'");
  Add(f, "KV_SITES.REPORTING_INTERVAL", 1, "1");
  // The second Add ends the previous last line with " AND " and starts a new line; a number is
  // written without quotes.
  EXPECT_EQ(Text(f), "KV_SITES.BASIN   =  'Upper' AND \nKV_SITES.REPORTING_INTERVAL   >  1");
  // A quote inside a text value is doubled, and trailing blank lines do not
  // take the " AND ".
  SetText(f, Text(f) + "\n\n");
  // Trailing blank lines are dropped before the join. " O'Brien%" is trimmed, its quote doubled
  // and the result quoted, and " LIKE " gives two blanks on each side.
  Add(f, "KV_SITES.CITY", 5, " O'Brien%");
  EXPECT_EQ(Text(f),
            "KV_SITES.BASIN   =  'Upper' AND \nKV_SITES.REPORTING_INTERVAL   >  1 AND \n"
            "KV_SITES.CITY  LIKE  'O''Brien%'");
  EXPECT_TRUE(sink.entries.empty());

  // The preview runs what was built.
  ASSERT_TRUE(Click(f, "btnExecute"));
  // No station has a CITY, so the built condition matches nothing and the preview is empty.
  EXPECT_TRUE(Preview(f).empty());
  // MILL (Upper, 1) passes both parts. FORD is "upper" with 0.25, which fails "> 0.5", and the
  // disabled sensor Old is hidden.
  SetText(f, "KV_SITES.BASIN   =  'Upper' AND \nKV_SITES.REPORTING_INTERVAL   >  0.5");
  ASSERT_TRUE(Click(f, "btnExecute"));
  EXPECT_EQ(Preview(f), (std::set<std::string>{"MILL.Stage", "MILL.Rain"}));
  // with the tree's "show disabled" option the disabled sensor is listed too
  f.SetShowDisabled(true);
  ASSERT_TRUE(Click(f, "btnExecute"));
  EXPECT_EQ(Preview(f), (std::set<std::string>{"MILL.Stage", "MILL.Rain", "MILL.Old"}));
  EXPECT_TRUE(sink.entries.empty());
}

TEST_P(FilterSelectTest, AddRefusesValuesThatDoNotFitTheColumn) {
  TRecordingSink sink;
  TfrmFilterSelect f;
  struct Case {
    const char* item;
    const char* value;
    // true means Add refuses the value with an "is not a number" error; false means it refuses it
    // without any message.
    bool message;  // refused with a message (else silently)
  } cases[] = {
      {"KV_SITES.REPORTING_INTERVAL", "1,5", true},
      {"KV_SITES.REPORTING_INTERVAL", "abc", true},
      {"KV_SITES.REPORTING_INTERVAL", "1 OR 1=1", true},
      {"KV_SITES.REPORTING_INTERVAL", "1,000", true},
      {"KV_SITES.REPORTING_INTERVAL", "inf", true},
      {"KV_SITES.CITY", "<None Defined>", false},
      {"KV_SITES.BASIN", "   ", false},
  };
  // Each case leaves the text empty. When there is an error, it names the refused value.
  for (const Case& c : cases) {
    sink.entries.clear();
    Add(f, c.item, 0, c.value);
    EXPECT_EQ(Text(f), "") << c.value;
    EXPECT_EQ(sink.Texts(MessageKind::Error).size(), c.message ? 1U : 0U) << c.value;
    if (c.message) {
      EXPECT_TRUE(sink.Contains("is not a number")) << c.value;
      EXPECT_TRUE(sink.Contains(c.value)) << c.value;
    }
  }
  // A number in the program's notation is taken as typed.
  Add(f, "KV_SITES.REPORTING_INTERVAL", 2, " -1.5e2 ");
  EXPECT_EQ(Text(f), "KV_SITES.REPORTING_INTERVAL   <  -1.5e2");
}

TEST_P(FilterSelectTest, KeyWordColumnsAreQuotedSoTheConditionRuns) {
  TRecordingSink sink;
  // PostgreSQL's schema keeps the column in the folded spelling.
  const QString name = IsPostgres() ? "offset" : "OFFSET";
  Exec(("UPDATE KV_SITESENSORS SET \"" + name + "\" = 2 WHERE SENSORNAME = 'Rain'").toStdString());
  TfrmFilterSelect f;
  Add(f, "KV_SITESENSORS.OFFSET", 0, "2");
  EXPECT_EQ(Text(f), "KV_SITESENSORS.\"" + name + "\"   =  2");
  ASSERT_TRUE(Click(f, "btnExecute"));
  EXPECT_EQ(Preview(f), (std::set<std::string>{"MILL.Rain"}));
  EXPECT_TRUE(sink.entries.empty());
}

// OK keeps the dialog open while the text is unsaved, shows an info message, and FileName stays
// "".
TEST_P(FilterSelectTest, OkNeedsTheTextSaved) {
  TRecordingSink sink;
  TScopedChooser chooser;
  TfrmFilterSelect f;
  f.setResult(-1);
  Add(f, "KV_SITES.BASIN", 0, "Upper");
  ASSERT_TRUE(Click(f, "btnOK"));
  EXPECT_EQ(f.result(), -1);
  EXPECT_EQ(sink.Texts(MessageKind::Info), std::vector<std::string>{"Save the filter to a file first: OK uses the saved filter file."});
  EXPECT_EQ(f.FileName(), "");

  // "&Save" without a file asks for one.
  const QString path = dir_.filePath("upper.flt");
  chooser.answer = path;
  ASSERT_TRUE(Click(f, "btnSave"));
  // Saving without a file goes through the chooser as a Save request, with a caption, a *.flt
  // filter and the default suffix flt.
  EXPECT_EQ(chooser.last.Kind, TFileDialogKind::Save);
  EXPECT_EQ(chooser.last.Caption, "Save Filter File As");
  EXPECT_EQ(chooser.last.Filter, "Filter Files (*.flt)");
  EXPECT_EQ(chooser.last.DefaultSuffix, "flt");
  EXPECT_EQ(f.findChild<QLineEdit*>("edtFilterFile")->text(), path);
  EXPECT_EQ(f.FileName(), path);

  // Typing makes the text unsaved again; "&Save" writes to the same file.
  f.findChild<QPlainTextEdit*>("edtText")->appendPlainText("OR 1=1");
  EXPECT_EQ(f.FileName(), "");
  Add(f, "KV_SITES.BASIN", 0, "Lower");
  sink.entries.clear();
  ASSERT_TRUE(Click(f, "btnOK"));
  EXPECT_EQ(f.result(), -1);
  EXPECT_TRUE(sink.Contains("Save the filter to a file first: OK uses the saved filter file."));
  // calls is reset so the count shows the second save writing to the known path without asking.
  chooser.calls = 0;
  ASSERT_TRUE(Click(f, "btnSave"));
  EXPECT_EQ(chooser.calls, 0);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Lines are saved with "\n" endings. The appended "OR 1=1" line took " AND " when the next
  // condition was added.
  EXPECT_EQ(file.readAll(), "KV_SITES.BASIN   =  'Upper'\nOR 1=1 AND \nKV_SITES.BASIN   =  'Lower'\n");
  ASSERT_TRUE(Click(f, "btnOK"));
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(f.FileName(), path);

  // "&New" forgets text and file.
  ASSERT_TRUE(Click(f, "btnNew"));
  EXPECT_EQ(Text(f), "");
  EXPECT_EQ(f.findChild<QLineEdit*>("edtFilterFile")->text(), "");
  EXPECT_EQ(f.FileName(), "");
}

// The file has CRLF line ends. Open reads them as "\n" and drops the final line end.
TEST_P(FilterSelectTest, OpenReadsTheLinesAndAFailedOpenChangesNothing) {
  TRecordingSink sink;
  TScopedChooser chooser;
  const QString path = dir_.filePath("sites.flt");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("KV_SITES.BASIN = 'Lower' AND \r\nKV_SITES.STATION_ID LIKE 'W%'\r\n");
  }
  TfrmFilterSelect f;
  chooser.answer = path;
  ASSERT_TRUE(Click(f, "btnOpen"));
  EXPECT_EQ(chooser.last.Kind, TFileDialogKind::Open);
  EXPECT_EQ(chooser.last.Caption, " Open Filter File");
  EXPECT_EQ(chooser.last.Filter, "Filter Files (*.flt)");
  EXPECT_EQ(Text(f), "KV_SITES.BASIN = 'Lower' AND \nKV_SITES.STATION_ID LIKE 'W%'");
  EXPECT_EQ(f.FileName(), path);
  ASSERT_TRUE(Click(f, "btnExecute"));
  EXPECT_EQ(Preview(f), (std::set<std::string>{"WEIR.Flow"}));

  // Opening a missing file reports one error naming it and keeps the text and file from before.
  chooser.answer = dir_.filePath("gone.flt");
  ASSERT_TRUE(Click(f, "btnOpen"));
  EXPECT_EQ(sink.Texts(MessageKind::Error).size(), 1U);
  EXPECT_TRUE(sink.Contains("gone.flt"));
  EXPECT_EQ(f.findChild<QLineEdit*>("edtFilterFile")->text(), path);
  EXPECT_EQ(Text(f), "KV_SITES.BASIN = 'Lower' AND \nKV_SITES.STATION_ID LIKE 'W%'");
  EXPECT_EQ(f.FileName(), path);

  // Cancelled: nothing happens.
  chooser.answer.clear();
  ASSERT_TRUE(Click(f, "btnOpen"));
  EXPECT_EQ(f.FileName(), path);
  EXPECT_EQ(sink.Texts(MessageKind::Error).size(), 1U);
}

TEST_P(FilterSelectTest, PreviewListsTheStationsAndSensorsTheConditionSelects) {
  TRecordingSink sink;
  TfrmFilterSelect f;
  // Empty text selects every enabled sensor; the disabled Old is not listed, and BARE has no
  // sensors.
  ASSERT_TRUE(Click(f, "btnExecute"));
  EXPECT_EQ(Preview(f), (std::set<std::string>{"MILL.Stage", "MILL.Rain", "FORD.Stage", "WEIR.Flow"}));
  // An OR in the condition does not undo the join of stations and sensors,
  // and a trailing comment does not swallow the statement's end.
  SetText(f, "KV_SITES.STATION_ID = 'WEIR' OR KV_SITES.STATION_ID = 'FORD' -- two sites");
  ASSERT_TRUE(Click(f, "btnExecute"));
  EXPECT_EQ(Preview(f), (std::set<std::string>{"FORD.Stage", "WEIR.Flow"}));
  EXPECT_TRUE(sink.entries.empty());

  // A condition the database refuses: its message instead of an empty list
  // that looks like "no station matches".
  SetText(f, "SUBSTR(KV_SITES.BASIN) = 'x'");
  ASSERT_TRUE(Click(f, "btnExecute"));
  EXPECT_TRUE(Preview(f).empty());
  ASSERT_EQ(sink.Texts(MessageKind::Error).size(), 1U);
  EXPECT_NE(sink.Texts(MessageKind::Error)[0].find("The filter could not be run: "), std::string::npos);
  EXPECT_NE(QString::fromStdString(sink.Texts(MessageKind::Error)[0]).toLower().indexOf("substr"), -1);
  // a column neither table has is refused before anything runs
  sink.entries.clear();
  // The column name is checked against the table before any statement runs, and the message names
  // line and column.
  SetText(f, "KV_SITES.NO_SUCH_COLUMN = 1");
  ASSERT_TRUE(Click(f, "btnExecute"));
  EXPECT_EQ(sink.Texts(MessageKind::Error),
            std::vector<std::string>{"Line 1, \"NO_SUCH_COLUMN\": KV_SITES has no column of this name."});
}

TEST_P(FilterSelectTest, HostileConditionsAreRefusedAndWriteNothing) {
  TRecordingSink sink;
  TfrmFilterSelect f;
  const char* hostile[] = {
      "1=1;DELETE FROM KV_SITES",
      "KV_SITES.BASIN = 'x'; DELETE FROM KV_SITESENSORS; --",
      "KV_SITES.BASIN = \"x\" /* ; */ ; DROP TABLE KV_SITES",
  };
  // Each text holds a ";" outside quotes and comments and is refused with the one-condition
  // message. The counts below (4 stations, 5 sensors) prove nothing ran.
  for (const char* text : hostile) {
    sink.entries.clear();
    SetText(f, text);
    ASSERT_TRUE(Click(f, "btnExecute"));
    EXPECT_TRUE(Preview(f).empty()) << text;
    ASSERT_EQ(sink.Texts(MessageKind::Error).size(), 1U) << text;
    EXPECT_NE(sink.Texts(MessageKind::Error)[0].find("\";\": a filter is one condition"), std::string::npos) << text;
  }
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_SITES"), std::vector<std::string>{"4"});
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_SITESENSORS"), std::vector<std::string>{"5"});

  // A ";" inside quoted text or a comment is no statement end.
  sink.entries.clear();
  // Here ";" sits in quoted text and in a comment, so the condition runs; all four enabled sensors
  // pass "<> 'a;b'".
  SetText(f, "KV_SITES.BASIN <> 'a;b' -- ; not a statement");
  ASSERT_TRUE(Click(f, "btnExecute"));
  EXPECT_EQ(Preview(f).size(), 4U);
  EXPECT_TRUE(sink.entries.empty());

  // A function that writes is not on the list; the connection writes again
  // afterwards.
  if (IsPostgres()) {
    // A fresh sequence shows last_value 1 and is_called false until nextval runs, so these values
    // prove the refused call never ran.
    Exec("CREATE SEQUENCE kvq_probe");
    sink.entries.clear();
    SetText(f, "nextval('kvq_probe') > 0");
    ASSERT_TRUE(Click(f, "btnExecute"));
    EXPECT_TRUE(sink.Contains("the function nextval is not on the list")) << (sink.entries.empty() ? "" : sink.entries[0].text);
    EXPECT_EQ(Rows("SELECT last_value, is_called FROM kvq_probe"), std::vector<std::string>{"1|false"});
  } else {
    SetText(f, "KV_SITES.BASIN = 'Upper'");
    ASSERT_TRUE(Click(f, "btnExecute"));
    // After the preview, query_only is 0 again, so the connection accepts the DELETE below.
    EXPECT_EQ(Rows("PRAGMA query_only"), std::vector<std::string>{"0"});
  }
  Exec("DELETE FROM KV_SITESENSORS WHERE SENSORNAME = 'Flow'");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM KV_SITESENSORS"), std::vector<std::string>{"4"});
}

// Whatever value the editor offers, and values people type, Add builds a
// condition that Execute accepts and runs: every distinct value of every
// column of the demo database, and hostile ones that each select their own
// station.
TEST_P(FilterSelectTest, EveryValueAddedRunsInThePreview) {
  std::string error;
  TDemoDatabaseOptions options;
  options.Days = 1;
  const std::string demo = dir_.filePath("demo.sqlite").toStdString();
  ASSERT_TRUE(CreateDemoDatabase(demo, options, &error)) << error;
  // The fixture's rows are removed and replaced by the demo database's two tables, copied over a
  // second connection with every non-null column.
  Exec("DELETE FROM KV_SITESENSORS");
  Exec("DELETE FROM KV_SITES");
  {
    QSqlDatabase source = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo-copy"));
    source.setDatabaseName(QString::fromStdString(demo));
    ASSERT_TRUE(source.open());
    for (const char* table : {"KV_SITES", "KV_SITESENSORS"}) {
      QSqlQuery rows(source);
      ASSERT_TRUE(rows.exec(QStringLiteral("SELECT * FROM ") + table));
      while (rows.next()) {
        const QSqlRecord r = rows.record();
        QStringList names, marks;
        QVariantList values;
        for (int i = 0; i < r.count(); ++i) {
          if (r.value(i).isNull()) continue;
          const bool keyWord = r.fieldName(i).compare(QLatin1String("OFFSET"), Qt::CaseInsensitive) == 0;
          // OFFSET is a key word and needs double quotes, in each backend's spelling.
          names << (keyWord ? (IsPostgres() ? "\"offset\"" : "\"OFFSET\"") : r.fieldName(i));
          marks << "?";
          values << r.value(i);
        }
        Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(','), marks.join(',')).toStdString(),
             values);
      }
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("demo-copy"));
  // Each of these CITY values goes to its own station H<i>, whose single sensor is S.
  const QStringList hostile{"C:\\setups\\", "O'Brien \"Q\"", "'; DELETE FROM KV_DATA1; --", "a--b", "/* x",
                            "*/", "$$", "E'\\''", "Z\u00fcrich-S\u00fcd", "\\", "''", "%_", "\\'", "a;b)"};
  for (int i = 0; i < hostile.size(); ++i) {
    const QString station = QStringLiteral("H%1").arg(i);
    Exec("INSERT INTO KV_SITES (STATION_ID, ENABLED, CITY) VALUES (?, 'Y', ?)", {station, hostile[i]});
    Exec("INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES (?, 'S', 'Y')", {station});
  }

  TRecordingSink sink;
  TfrmFilterSelect f;
  const TSqlDialect dialect = IsPostgres() ? TSqlDialect::PostgreSQL : TSqlDialect::SQLite;
  int values = 0;
  for (const TFilterColumn& column : f.Columns())
    for (const QString& value : column.Values) {
      // Blank values are skipped: Add refuses them without a message, as the test above shows.
      if (value.trimmed().isEmpty()) continue;
      // LIKE where the database compares text with it
      QStringList conditions{FilterConditions()[0]};
      // LIKE is tried only on text columns, the only ones where the database compares text with
      // it.
      if (column.Type == QMetaType::QString) conditions << FilterConditions()[5];
      for (const QString& condition : conditions) {
        QString line, why;
        ASSERT_TRUE(FilterConditionLine(column, condition, value, dialect, &line, &why))
            << column.Item.toStdString() << " " << value.toStdString() << ": " << why.toStdString();
        std::vector<std::pair<QString, QString>> rows;
        EXPECT_TRUE(RunFilterPreview(Db(), line, rows, &why)) << line.toStdString() << ": " << why.toStdString();
        ++values;
      }
    }
  // The bound shows the loop really covered the demo data instead of passing over empty columns.
  EXPECT_GT(values, 500);
  // through the dialog's own Add and Execute
  for (int i = 0; i < hostile.size(); ++i) {
    // New clears the text, so each Add makes a single-line condition that must select only that
    // station.
    Click(f, "btnNew");
    Add(f, "KV_SITES.CITY", 0, hostile[i]);
    ASSERT_TRUE(Click(f, "btnExecute"));
    EXPECT_EQ(Preview(f), (std::set<std::string>{"H" + std::to_string(i) + ".S"}))
        << hostile[i].toStdString() << " -> " << Text(f).toStdString();
  }
  EXPECT_TRUE(sink.entries.empty()) << sink.entries.front().text;

  // An ODBC driver may read a backslash before a quote as an escape: Add
  // says so rather than build a condition Execute would refuse.
  TFilterColumn city;
  city.Item = QStringLiteral("KV_SITES.CITY");
  QString line = QStringLiteral("old"), why;
  EXPECT_FALSE(FilterConditionLine(city, FilterConditions()[0], QStringLiteral("C:\\setups\\"), TSqlDialect::Odbc,
                                   &line, &why));
  EXPECT_TRUE(line.isEmpty());
  EXPECT_TRUE(why.contains(QLatin1String("cannot be written in a filter"))) << why.toStdString();
  EXPECT_TRUE(FilterConditionLine(city, FilterConditions()[0], QStringLiteral("C:\\setups\\"), TSqlDialect::PostgreSQL,
                                  &line, &why));
  EXPECT_EQ(line, QStringLiteral("KV_SITES.CITY   =  'C:\\setups\\'"));
}

TEST(FilterSelectNoDatabase, OpensWithEmptyChoices) {
  // no source chosen (whatever aliases this machine's user keeps)
  DBConnection().Disconnect();
  DBConnection().Alias.clear();
  TRecordingSink sink;
  TfrmFilterSelect f;
  EXPECT_EQ(f.findChild<QComboBox*>("cboFilterItem")->count(), 0);
  EXPECT_EQ(f.findChild<QComboBox*>("cboFilterValue")->count(), 0);
  // With no column items, Add leaves the text empty, and OK still asks for a saved file first.
  Click(f, "btnAdd");
  EXPECT_EQ(f.findChild<QPlainTextEdit*>("edtText")->toPlainText(), "");
  Click(f, "btnOK");
  EXPECT_EQ(sink.Texts(MessageKind::Info), std::vector<std::string>{"Save the filter to a file first: OK uses the saved filter file."});
}

// Runs every FilterSelectTest case once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, FilterSelectTest, ::testing::Values("SQLite", "PostgreSQL"), BackendName);

}  // namespace
