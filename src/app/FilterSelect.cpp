/*
 * Builds and previews SQL filter conditions over the station tables, and provides the Filters
 * dialog that edits, opens and saves them. The constructor reads every column of KV_SITES and
 * KV_SITESENSORS, with their distinct values, to fill the field and value lists. Add turns the
 * chosen column, operator and value into one condition line with FilterConditionLine, which checks
 * it through ReadFilter, and appends it with AND. Execute runs the whole text through
 * RunFilterPreview into the list below. The saved_ flag records whether the text matches the file
 * shown; OK accepts only then, and FileName returns a path only then.
 */
#include "app/FilterSelect.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/FileChooser.h"
#include "app/Filters.h"
#include "data/DBConnect.h"
#include "data/ReadOnlyQuery.h"
#include "data/SqlDateTime.h"
#include "foundation/Messages.h"
#include "foundation/OutputFile.h"

namespace kvq {

namespace {

// Shown as the only value of a column without values; Add refuses it so it never becomes a
// condition value.
const QString kNoneDefined = QStringLiteral("<None Defined>");

// Ends with a space so the enabled conditions and the filter clause can be appended directly.
const char* const kPreviewSql =
    "SELECT DISTINCT KV_SITES.STATION_ID, KV_SITESENSORS.SENSORNAME, KV_SITES.REPORTING_TIME, "
    "KV_SITES.REPORTING_INTERVAL, KV_SITES.BASIN, KV_SITES.DISTRICT, KV_SITES.CITY, KV_SITES.COUNTRY, "
    "KV_SITES.STATE, KV_SITES.COUNTY, KV_SITES.PRIMARY_CHANNEL, KV_SITES.RANDOM_CHANNEL FROM KV_SITES, "
    "KV_SITESENSORS WHERE (KV_SITES.STATION_ID = KV_SITESENSORS.STE_STATION_ID) ";

// Column names that are SQL key words: the condition names them quoted.
bool IsKeyWord(const QString& name) {
  // Compared after upper-casing, so "user" or "Order" count as key words too.
  static const QSet<QString> words{"ALL",    "AND",   "AS",    "ASC",   "BY",     "CASE",  "CHECK",  "COLUMN",
                                   "DEFAULT", "DESC", "END",   "FROM",  "GROUP",  "IN",    "IS",     "KEY",
                                   "LIMIT",  "NOT",   "NULL",  "OFFSET", "ON",    "OR",    "ORDER",  "SELECT",
                                   "TABLE",  "TO",    "UNION", "USER",  "WHERE",  "WITH"};
  return words.contains(name.toUpper());
}

// The text of a value as the condition compares it.
QString ValueText(const QVariant& value) {
  // Dates and times get a fixed, locale-independent form, with milliseconds only when nonzero:
  // "2020-01-02 03:04:05", not "...05.000".
  if (value.metaType().id() == QMetaType::QDateTime) {
    const QDateTime t = value.toDateTime();
    return t.toString(t.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  }
  if (value.metaType().id() == QMetaType::QDate) return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
  return value.toString();
}

// Appends rather than replaces: this table's columns go after those already present, and first
// marks where they start so each value lands on its own column.
bool ReadTable(const QSqlDatabase& db, const QString& table, std::vector<TFilterColumn>& columns, QString* error) {
  QSqlQuery q(db);
  // Every row of the table is read, so the whole table is scanned to collect its distinct values.
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("SELECT * FROM ") + table)) {
    if (error) *error = q.lastError().text();
    return false;
  }
  const QSqlRecord record = q.record();
  const std::size_t first = columns.size();
  // One set per column of the case-folded texts already kept, so "Abc" and "ABC" are listed once,
  // in the spelling seen first.
  std::vector<QSet<QString>> seen(static_cast<std::size_t>(record.count()));
  for (int i = 0; i < record.count(); ++i) {
    TFilterColumn column;
    column.Name = record.fieldName(i);
    // Item is the table-qualified, upper-cased name used in filter text, e.g. "KV_SITES.BASIN";
    // Name keeps the database's own spelling.
    column.Item = table + "." + column.Name.toUpper();
    column.Type = static_cast<QMetaType::Type>(record.field(i).metaType().id());
    columns.push_back(column);
  }
  while (q.next()) {
    for (int i = 0; i < record.count(); ++i) {
      const QVariant value = q.value(i);
      // NULL values are never offered.
      if (value.isNull()) continue;
      const QString text = ValueText(value);
      if (seen[static_cast<std::size_t>(i)].contains(text.toCaseFolded())) continue;
      seen[static_cast<std::size_t>(i)].insert(text.toCaseFolded());
      columns[first + static_cast<std::size_t>(i)].Values.append(text);
    }
  }
  // A failure while fetching rows shows here after the loop; the columns and values gathered so
  // far remain.
  if (q.lastError().isValid()) {
    if (error) *error = q.lastError().text();
    return false;
  }
  return true;
}

}  // namespace

const QStringList& FilterConditions() {
  // The spaces belong to each entry and so end up in the condition line around the operator.
  static const QStringList conditions{"  = ", "  > ", "  < ", "  >= ", "  <= ", " LIKE "};
  return conditions;
}

bool ReadFilterColumns(const QSqlDatabase& db, std::vector<TFilterColumn>& columns, QString* error) {
  // KV_SITESENSORS is read only if KV_SITES succeeded; on a failure columns keeps what was read up
  // to that point.
  columns.clear();
  return ReadTable(db, QStringLiteral("KV_SITES"), columns, error) &&
         ReadTable(db, QStringLiteral("KV_SITESENSORS"), columns, error);
}

// These types get an unquoted value that must parse as a number; every other type, dates included,
// is quoted as text.
bool IsNumericFilterType(QMetaType::Type type) {
  switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
      return true;
    default:
      return false;
  }
}

bool FilterConditionLine(const TFilterColumn& column, const QString& condition, const QString& value,
                         TSqlDialect dialect, QString* line, QString* error) {
  // The value is trimmed, and a number keeps this trimmed text as typed: "1.50" stays "1.50"
  // rather than the parsed double.
  const QString v = value.trimmed();
  QString item = column.Item;
  const qsizetype dot = item.indexOf('.');
  // A column whose name is a key word is double-quoted in the database's own spelling:
  // "KV_SITESENSORS.ORDER" with Name "Order" becomes KV_SITESENSORS."Order".
  if (dot > 0 && IsKeyWord(item.mid(dot + 1)))
    item = item.left(dot + 1) + '"' + (column.Name.isEmpty() ? item.mid(dot + 1) : column.Name) + '"';
  if (IsNumericFilterType(column.Type)) {
    // The C locale with group separators rejected, whatever the user's locale: "12" and "1.5"
    // pass, "1,5" and "1,000" fail.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double number = c.toDouble(v, &ok);
    // A text that parses to a non-finite number is refused as well.
    if (!ok || !std::isfinite(number)) {
      if (error)
        *error = QStringLiteral("\"%1\" is not a number. %2 holds numbers: type them with \".\" as the decimal "
                                "sign and no group separators, for example 12 or 1.5.")
                     .arg(v, column.Item);
      return false;
    }
    *line = item + " " + condition + " " + v;
  } else {
    // Single quotes are doubled so the value stays one SQL string: O'Neil becomes 'O''Neil'.
    QString quoted = v;
    quoted.replace(QStringLiteral("'"), QStringLiteral("''"));
    // PostgreSQL's LIKE takes a backslash as its escape character: doubled,
    // it stands for itself, as the value shows it
    if (dialect == TSqlDialect::PostgreSQL && condition.trimmed() == QLatin1String("LIKE"))
      quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    *line = item + " " + condition + " '" + quoted + "'";
  }
  // The finished line is read back through ReadFilter for this dialect, so a line the reader
  // refuses is never handed back; line is cleared instead.
  const TFilterReading reading = ReadFilter(line->toStdString(), dialect);
  if (!reading.Accepted) {
    if (error)
      *error = QStringLiteral("\"%1\" cannot be written in a filter for this database: %2")
                   .arg(v, QString::fromStdString(reading.Refusal));
    line->clear();
    return false;
  }
  return true;
}

QString AppendFilterLine(const QString& text, const QString& line) {
  QStringList lines = text.split('\n');
  while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
  // An empty or all-blank text gets the line alone, with no connector.
  if (lines.isEmpty()) return line;
  // The connector ends the previous line: "A = 1" plus "B = 2" gives "A = 1 AND \nB = 2".
  lines.last() += QStringLiteral(" AND ");
  lines.append(line);
  return lines.join('\n');
}

QString FilterColumnCaption(const QString& item) {
  const qsizetype dot = item.indexOf(QLatin1Char('.'));
  // With a dot, "KV_SITES.REPORTING_TIME" gives "Station: Reporting time
  // (KV_SITES.REPORTING_TIME)"; without one, left(-1) returns the whole item, so it names both the
  // table and the column.
  const QString table = item.left(dot), column = dot < 0 ? item : item.mid(dot + 1);
  QString words = column.toLower().replace(QLatin1Char('_'), QLatin1Char(' '));
  if (!words.isEmpty()) words[0] = words[0].toUpper();
  // Only the two station tables get the names Station and Sensor; any other table is shown as it
  // is named.
  const QString owner = table.compare(QLatin1String("KV_SITES"), Qt::CaseInsensitive) == 0         ? QStringLiteral("Station")
                        : table.compare(QLatin1String("KV_SITESENSORS"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Sensor")
                                                                                                     : table;
  return owner + QStringLiteral(": ") + words + QStringLiteral("  (") + item + QLatin1Char(')');
}

// The preview keeps only the station and sensor columns; the enabled conditions are left out when
// showDisabled is set, and the condition goes last through FilterClause.
QString FilterPreviewSql(const QString& condition, bool showDisabled) {
  return QString::fromLatin1(kPreviewSql) +
         (showDisabled ? QString() : QStringLiteral("AND (KV_SITES.ENABLED = 'Y') AND (KV_SITESENSORS.ENABLED = 'Y') ")) +
         QString::fromStdString(FilterClause(condition.toStdString()));
}

// The text is read with ReadFilter against the tables' columns and the database dialect first; a
// refused filter returns its refusal and nothing runs.
bool RunFilterPreview(const QSqlDatabase& db, const QString& text, std::vector<std::pair<QString, QString>>& rows,
                      QString* error, bool showDisabled) {
  // Cleared first, so after a failure rows holds only the rows read before it.
  rows.clear();
  const TFilterColumns columns = FilterTableColumns(db);
  const TFilterReading reading = ReadFilter(text.toStdString(), DialectOf(db), &columns);
  if (!reading.Accepted) {
    if (error) *error = QString::fromStdString(reading.Refusal);
    return false;
  }
  std::string failure;
  // Only the accepted condition reaches the SQL, and each row contributes its first two values.
  const bool ok = RunReadOnly(
      db, FilterPreviewSql(QString::fromStdString(reading.Condition), showDisabled).toStdString(),
      [&rows](const TReadOnlyRow& q) { rows.emplace_back(q.Value(0).toString(), q.Value(1).toString()); }, &failure);
  // Refusals keep ReadFilter's own words; a failed run gets a prefix.
  if (!ok && error) *error = QStringLiteral("The filter could not be run: ") + QString::fromStdString(failure);
  return ok;
}

// The widgets are built and connected before the columns are read; if the connection fails the
// field list stays empty and Add does nothing.
TfrmFilterSelect::TfrmFilterSelect(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Filters"));
  // A fixed border with only the system menu.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  auto* grpEdit = new QGroupBox(QStringLiteral("Edit Filter"), this);
  grpEdit->setObjectName(QStringLiteral("grpEditFilter"));
  auto* lblField = new QLabel(QStringLiteral("Field:"), grpEdit);
  lblField->setObjectName(QStringLiteral("lblField"));
  auto* lblCondition = new QLabel(QStringLiteral("Condition:"), grpEdit);
  lblCondition->setObjectName(QStringLiteral("lblCondition"));
  auto* lblValue = new QLabel(QStringLiteral("Value:"), grpEdit);
  lblValue->setObjectName(QStringLiteral("lblValue"));
  cboFilterItem_ = new QComboBox(grpEdit);
  cboFilterItem_->setObjectName(QStringLiteral("cboFilterItem"));
  cboFilterItem_->setToolTip(QStringLiteral("Select site attribute to filter by"));
  cboFilterItem_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cboFilterItem_->setMinimumContentsLength(12);
  cboFilterCondition_ = new QComboBox(grpEdit);
  cboFilterCondition_->setObjectName(QStringLiteral("cboFilterCondition"));
  cboFilterCondition_->setToolTip(QStringLiteral("Select filter condition"));
  cboFilterCondition_->addItems(FilterConditions());
  cboFilterCondition_->setCurrentIndex(0);
  cboFilterValue_ = new QComboBox(grpEdit);
  cboFilterValue_->setObjectName(QStringLiteral("cboFilterValue"));
  cboFilterValue_->setToolTip(QStringLiteral("Select value for Item"));
  cboFilterValue_->setEditable(true);
  // A typed value is not added to the list, but Add reads currentText, so it still counts.
  cboFilterValue_->setInsertPolicy(QComboBox::NoInsert);
  cboFilterValue_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cboFilterValue_->setMinimumContentsLength(12);
  edtText_ = new QPlainTextEdit(grpEdit);
  edtText_->setObjectName(QStringLiteral("edtText"));
  edtText_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* btnAdd = new QPushButton(QStringLiteral("&Add"), grpEdit);
  btnAdd->setObjectName(QStringLiteral("btnAdd"));
  auto* btnNew = new QPushButton(QStringLiteral("&New"), grpEdit);
  btnNew->setObjectName(QStringLiteral("btnNew"));
  auto* btnOpen = new QPushButton(QStringLiteral("&Open"), grpEdit);
  btnOpen->setObjectName(QStringLiteral("btnOpen"));
  auto* btnSave = new QPushButton(QStringLiteral("&Save"), grpEdit);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  auto* btnSaveAs = new QPushButton(QStringLiteral("Sa&ve As"), grpEdit);
  btnSaveAs->setObjectName(QStringLiteral("btnSaveAs"));
  auto* lblFilterFile = new QLabel(QStringLiteral("Filter File:"), grpEdit);
  lblFilterFile->setObjectName(QStringLiteral("lblFilterFile"));
  edtFilterFile_ = new QLineEdit(grpEdit);
  edtFilterFile_->setObjectName(QStringLiteral("edtFilterFile"));
  // Read-only: the file shown changes only through Open, Save, Save As and New.
  edtFilterFile_->setReadOnly(true);

  // Column, operator and value above the condition text, the file buttons
  // in a column at the right.
  auto* editLayout = new QGridLayout(grpEdit);
  editLayout->setVerticalSpacing(4);
  editLayout->addWidget(lblField, 0, 0);
  editLayout->addWidget(cboFilterItem_, 0, 1);
  editLayout->addWidget(lblCondition, 1, 0);
  editLayout->addWidget(cboFilterCondition_, 1, 1, Qt::AlignLeft);
  editLayout->addWidget(lblValue, 2, 0);
  editLayout->addWidget(cboFilterValue_, 2, 1);
  editLayout->addWidget(edtText_, 3, 0, 1, 2);
  editLayout->addWidget(lblFilterFile, 4, 0);
  editLayout->addWidget(edtFilterFile_, 4, 1, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(4);
  for (QPushButton* b : {btnAdd, btnNew, btnOpen, btnSave, btnSaveAs}) buttons->addWidget(b);
  buttons->addStretch();
  editLayout->addLayout(buttons, 0, 2, 4, 1);
  editLayout->setColumnStretch(1, 1);
  editLayout->setRowStretch(3, 1);

  auto* grpData = new QGroupBox(QStringLiteral("Data"), this);
  grpData->setObjectName(QStringLiteral("grpData"));
  lstSiteSensors_ = new QTreeWidget(grpData);
  lstSiteSensors_->setObjectName(QStringLiteral("lstSiteSensors"));
  lstSiteSensors_->setRootIsDecorated(false);
  lstSiteSensors_->setHeaderLabels({QStringLiteral("StationID"), QStringLiteral("SensorName")});
  lstSiteSensors_->setColumnWidth(0, 150);
  lstSiteSensors_->setColumnWidth(1, 150);
  lstSiteSensors_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lstSiteSensors_->setSortingEnabled(true);
  lstSiteSensors_->sortByColumn(0, Qt::AscendingOrder);
  auto* dataLayout = new QVBoxLayout(grpData);
  dataLayout->addWidget(lstSiteSensors_);

  auto* btnExecute = new QPushButton(QStringLiteral("&Execute"), this);
  btnExecute->setObjectName(QStringLiteral("btnExecute"));
  auto* btnOK = new QPushButton(QStringLiteral("&OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  auto* btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  // The preview with the dialog's own buttons beside it.
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(grpData, 1);
  auto* dialogButtons = new QVBoxLayout;
  dialogButtons->addSpacing(8);
  dialogButtons->addWidget(btnExecute);
  dialogButtons->addStretch();
  dialogButtons->addWidget(btnOK);
  dialogButtons->addWidget(btnCancel);
  bottom->addLayout(dialogButtons);
  auto* main = new QVBoxLayout(this);
  main->addWidget(grpEdit, 3);
  main->addLayout(bottom, 2);
  setFixedSize(533, 384);

  // Each change of field refills the value list with that column's values.
  connect(cboFilterItem_, &QComboBox::currentIndexChanged, this, &TfrmFilterSelect::cboFilterItemChange);
  connect(btnAdd, &QPushButton::clicked, this, &TfrmFilterSelect::btnAddClick);
  connect(btnNew, &QPushButton::clicked, this, &TfrmFilterSelect::btnNewClick);
  connect(btnOpen, &QPushButton::clicked, this, &TfrmFilterSelect::btnOpenClick);
  connect(btnSave, &QPushButton::clicked, this, &TfrmFilterSelect::btnSaveClick);
  connect(btnSaveAs, &QPushButton::clicked, this, &TfrmFilterSelect::btnSaveAsClick);
  connect(btnExecute, &QPushButton::clicked, this, &TfrmFilterSelect::btnExecuteClick);
  connect(btnOK, &QPushButton::clicked, this, &TfrmFilterSelect::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Text typed by hand is no longer the text of the file.
  connect(edtText_, &QPlainTextEdit::textChanged, this, [this] {
    // SetText raises settingText_ so its own changes do not clear saved_; its callers set saved_
    // themselves afterwards.
    if (!settingText_) saved_ = false;
  });

  TDBConnection& connection = DBConnection();
  if (connection.Connect()) {
    QString error;
    // The error is shown, yet columns read before the failure still fill the field list.
    if (!ReadFilterColumns(connection.Database(), columns_, &error))
      ShowError(("The station tables could not be read: " + error).toStdString());
  }
  // each column by a name a person reads, the table's own name beside it
  // (the filter text uses that one)
  for (const TFilterColumn& column : columns_) cboFilterItem_->addItem(FilterColumnCaption(column.Item), column.Item);
  // Widens the open drop-down to its widest caption plus a margin, while the closed box stays
  // narrow.
  cboFilterItem_->view()->setMinimumWidth(cboFilterItem_->view()->sizeHintForColumn(0) + 24);
  if (!columns_.empty()) {
    // The explicit call fills the values for the first field whether or not the index change
    // already signalled.
    cboFilterItem_->setCurrentIndex(0);
    cboFilterItemChange();
  }
}

TfrmFilterSelect::~TfrmFilterSelect() = default;

// Empty whenever the text differs from the file or nothing was opened or saved, so a caller never
// gets an outdated file.
QString TfrmFilterSelect::FileName() const { return saved_ ? edtFilterFile_->text() : QString(); }

// Guards the textChanged handler so this change leaves saved_ as it was.
void TfrmFilterSelect::SetText(const QString& text) {
  settingText_ = true;
  edtText_->setPlainText(text);
  settingText_ = false;
}

void TfrmFilterSelect::cboFilterItemChange() {
  cboFilterValue_->clear();
  const int index = cboFilterItem_->currentIndex();
  // With no fields the index is -1 and the value list stays empty.
  if (index < 0 || index >= static_cast<int>(columns_.size())) return;
  const TFilterColumn& column = columns_[static_cast<std::size_t>(index)];
  if (column.Values.isEmpty())
    cboFilterValue_->addItem(kNoneDefined);
  else
    cboFilterValue_->addItems(column.Values);
}

void TfrmFilterSelect::btnAddClick() {
  const int index = cboFilterItem_->currentIndex();
  const QString value = cboFilterValue_->currentText();
  // Nothing happens without a field, an operator and a non-blank value.
  if (index < 0 || index >= static_cast<int>(columns_.size()) || cboFilterCondition_->currentIndex() < 0 ||
      value.trimmed().isEmpty())
    return;
  // The placeholder of a column without values is no value.
  if (value.trimmed() == kNoneDefined) return;
  QString line;
  QString error;
  // Quoting and the check follow the dialect of the program's connection.
  const TSqlDialect dialect = DialectOf(DBConnection().Database());
  if (!FilterConditionLine(columns_[static_cast<std::size_t>(index)], cboFilterCondition_->currentText(), value,
                           dialect, &line, &error)) {
    ShowError(error.toStdString());
    return;
  }
  // SetText leaves saved_ alone, so it is cleared here: the text no longer matches any file.
  SetText(AppendFilterLine(edtText_->toPlainText(), line));
  saved_ = false;
}

void TfrmFilterSelect::btnNewClick() {
  // Text and file name are both cleared, so the next Save goes through Save As.
  SetText(QString());
  edtFilterFile_->clear();
  saved_ = false;
}

void TfrmFilterSelect::btnOpenClick() {
  TFileRequest request;
  request.Kind = TFileDialogKind::Open;
  request.Caption = QStringLiteral(" Open Filter File");
  request.Filter = QStringLiteral("Filter Files (*.flt)");
  request.DefaultSuffix = QStringLiteral("flt");
  const QString path = ChooseFile(this, request);
  if (path.isEmpty()) return;
  std::vector<std::string> lines;
  std::string error;
  if (!ReadFilterLines(path.toStdString(), lines, &error)) {
    // The editor keeps its text and file: nothing was read.
    ShowError(error);
    return;
  }
  QStringList text;
  for (const std::string& line : lines) text.append(QString::fromStdString(line));
  SetText(text.join('\n'));
  edtFilterFile_->setText(path);
  // Set after SetText, so the freshly loaded text counts as the file's content.
  saved_ = true;
}

bool TfrmFilterSelect::WriteTo(const QString& path) {
  QString text;
  // Every line, the last included, gets a newline: "A\nB" is written as "A\nB\n".
  for (const QString& line : edtText_->toPlainText().split('\n')) text += line + '\n';
  TOutputFile file;
  // Open, Write and Commit run in order, and the first that fails stops the rest.
  if (!file.Open(path.toStdString()) || !file.Write(text.toStdString()) || !file.Commit()) {
    // A failed write clears saved_ even if the text matched an earlier save.
    saved_ = false;
    ShowError(QStringLiteral("The filter file %1 could not be written: %2")
                  .arg(path, QString::fromStdString(file.Reason()))
                  .toStdString());
    return false;
  }
  // On success the written path becomes the file shown and the text counts as saved.
  edtFilterFile_->setText(path);
  saved_ = true;
  return true;
}

void TfrmFilterSelect::btnSaveClick() {
  // With no file yet, Save asks for a path just like Save As.
  if (!edtFilterFile_->text().isEmpty())
    WriteTo(edtFilterFile_->text());
  else
    btnSaveAsClick();
}

void TfrmFilterSelect::btnSaveAsClick() {
  TFileRequest request;
  request.Kind = TFileDialogKind::Save;
  request.Caption = QStringLiteral("Save Filter File As");
  request.Filter = QStringLiteral("Filter Files (*.flt)");
  request.DefaultSuffix = QStringLiteral("flt");
  request.ConfirmOverwrite = true;
  const QString path = ChooseFile(this, request);
  // Cancelling leaves the text, the file name and saved_ untouched.
  if (!path.isEmpty()) WriteTo(path);
}

void TfrmFilterSelect::btnExecuteClick() {
  // The preview is emptied before connecting; a failed connection returns without a message here.
  lstSiteSensors_->clear();
  TDBConnection& connection = DBConnection();
  if (!connection.Connect()) return;
  std::vector<std::pair<QString, QString>> rows;
  QString error;
  const bool ok = RunFilterPreview(connection.Database(), edtText_->toPlainText(), rows, &error, showDisabled_);
  // Sorting is off while inserting and on again afterwards, so the rows are sorted once by the
  // current column.
  lstSiteSensors_->setSortingEnabled(false);
  for (const auto& [station, sensor] : rows) new QTreeWidgetItem(lstSiteSensors_, QStringList{station, sensor});
  lstSiteSensors_->setSortingEnabled(true);
  // Rows read before a failure still show beneath the error.
  if (!ok) ShowError(error.toStdString());
}

void TfrmFilterSelect::btnOKClick() {
  // Accepts only when saved_, so FileName gives a path after OK.
  if (saved_)
    accept();
  else
    ShowInfo("Save the filter to a file first: OK uses the saved filter file.");
}

}  // namespace kvq
