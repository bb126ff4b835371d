/*
 * Builds the read-only station window for database sources and drives its loading, reloading and
 * printing. BuildControls lays out four scrolled tab pages through TGroupRows and gives each
 * control an object name that matches a field key filled in StationParms.cpp, such as edtStation
 * for STATION_ID or edtLatitudeDeg for LATITUDE. A load or reload fills parms_, then ShowParms
 * hands the fields to the controls and ShowResult reports failures and unreadable values. Print
 * passes StationSheetParameters of the same parms_ to the replaceable sheet printer.
 */
#include "params/StationDatabaseParms.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <initializer_list>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "foundation/Directive.h"
#include "foundation/Messages.h"
#include "params/ValidEdit.h"

namespace kvq {

namespace {

// A group of captioned rows, two caption/field pairs to a row.
class TGroupRows {
 public:
  // The grid has a caption column and a field column for each slot. With the default two slots,
  // columns 0 and 2 hold captions and columns 1 and 3 hold fields. Only the field columns stretch,
  // so captions keep their natural width.
  TGroupRows(QWidget* page, const QString& title, int columns = 2) : columns_(columns) {
    box_ = new QGroupBox(title, page);
    grid_ = new QGridLayout(box_);
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(4);
    for (int c = 0; c < columns_; ++c) grid_->setColumnStretch(c * 2 + 1, 1);
  }
  // The caller adds this box to its page layout. The box is created with the page as its parent.
  QGroupBox* Box() const { return box_; }

  // Names the widget so the field model can reach it by object name and sets the hint only when
  // one is given. It then puts the widget in the next free slot and returns it so the caller can
  // go on setting it up.
  template <class W>
  W* Add(const QString& caption, W* widget, const char* name, const QString& hint = QString()) {
    widget->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty()) widget->setToolTip(hint);
    Place(caption, widget);
    return widget;
  }
  // A field per row of `rows`: caption, object name, hint.
  struct TEditRow {
    const char* Caption;
    const char* Name;
    const char* Hint;
  };
  // Adds the rows in list order. In a two-slot group, two list entries in a row share one grid
  // row.
  void Edits(std::initializer_list<TEditRow> rows) {
    for (const TEditRow& r : rows) Edit(QString::fromUtf8(r.Caption), r.Name, QString::fromUtf8(r.Hint));
  }
  QLineEdit* Edit(const QString& caption, const char* name, const QString& hint = QString()) {
    return Add(caption, new QLineEdit(box_), name, hint);
  }
  // The field is a TValidEdit checked as `kind`; this file uses veTime and veDateTime.
  TValidEdit* Time(const QString& caption, const char* name, TValidate kind, const QString& hint = QString()) {
    return Add(caption, new TValidEdit(box_, kind), name, hint);
  }
  // The caption is drawn on the check box itself, so Place gets an empty caption. The caption cell
  // of that slot stays empty, but the box still uses up a whole slot.
  QCheckBox* Check(const QString& caption, const char* name, const QString& hint = QString()) {
    auto* box = new QCheckBox(caption, box_);
    box->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty()) box->setToolTip(hint);
    Place(QString(), box);
    return box;
  }
  // The combo is created empty. BuildControls fills it only where a fixed item list exists.
  QComboBox* Combo(const QString& caption, const char* name, const QString& hint = QString()) {
    return Add(caption, new QComboBox(box_), name, hint);
  }
  // A caption with a primary and a secondary field side by side.
  void Pair(const QString& caption, QWidget* primary, const char* primaryName, QWidget* secondary,
            const char* secondaryName, const QString& hint) {
    primary->setObjectName(QString::fromLatin1(primaryName));
    secondary->setObjectName(QString::fromLatin1(secondaryName));
    primary->setToolTip(hint);
    secondary->setToolTip(hint);
    auto* holder = new QWidget(box_);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    // BuildControls passes new parentless widgets. The holder becomes their parent, so they are
    // deleted along with the window.
    primary->setParent(holder);
    secondary->setParent(holder);
    // Equal stretch splits the row evenly between the primary and secondary fields.
    row->addWidget(primary, 1);
    row->addWidget(secondary, 1);
    Place(caption, holder);
  }
  // Degrees, minutes and seconds in three narrow fields.
  void Degrees(const QString& caption, const char* prefix, const QString& hint) {
    auto* holder = new QWidget(box_);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    const char* parts[] = {"Deg", "Min", "Sec"};
    const char* units[] = {"deg", "min", "sec"};
    // Each object name is the prefix plus Deg, Min or Sec, for example edtLatitudeDeg. These are
    // the same keys that FillDegrees writes.
    for (int i = 0; i < 3; ++i) {
      auto* edit = new QLineEdit(holder);
      edit->setObjectName(QString::fromLatin1(prefix) + QString::fromLatin1(parts[i]));
      // The ranges appear only as tooltips: 0–359 for degrees, 0–59 for minutes and seconds.
      edit->setToolTip(i == 0 ? QStringLiteral("Valid values: 0 - 359") : QStringLiteral("Valid values: 0 - 59"));
      edit->setAlignment(Qt::AlignRight);
      edit->setMaximumWidth(56);
      row->addWidget(edit);
      row->addWidget(new QLabel(QString::fromLatin1(units[i]), holder));
    }
    // The stretch keeps the three narrow fields packed to the left.
    row->addStretch(1);
    holder->setToolTip(hint);
    Place(caption, holder);
  }
  // Starts a new grid row only if the current row already holds a slot. Calling it twice, or after
  // Place has already wrapped, adds no blank row.
  void NextRow() {
    if (column_ != 0) {
      column_ = 0;
      ++row_;
    }
  }

 private:
  // Puts the optional caption in the slot's even column and the field in the odd column. The
  // caption is buddied to the field, so its mnemonic moves focus there. After the last slot of a
  // row it wraps: with two slots the order is row 0 columns 0/1, row 0 columns 2/3, then row 1
  // columns 0/1.
  void Place(const QString& caption, QWidget* widget) {
    if (!caption.isEmpty()) {
      auto* label = new QLabel(caption, box_);
      label->setBuddy(widget);
      grid_->addWidget(label, row_, column_ * 2);
    }
    grid_->addWidget(widget, row_, column_ * 2 + 1);
    if (++column_ >= columns_) NextRow();
  }

  QGroupBox* box_;
  QGridLayout* grid_;
  int columns_;
  // row_ and column_ mark the next free slot: the grid row and the caption/field pair within that
  // row.
  int row_ = 0;
  int column_ = 0;
};

// Each tab is a frameless, resizable scroll area around a page widget. `layout` returns the page's
// vertical layout so the caller can stack group boxes on it, and the page itself is returned to
// serve as their parent.
QWidget* NewPage(QTabWidget* tabs, const QString& title, QVBoxLayout*& layout) {
  auto* scroll = new QScrollArea(tabs);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget(scroll);
  layout = new QVBoxLayout(page);
  scroll->setWidget(page);
  tabs->addTab(scroll, title);
  return page;
}

}  // namespace

// printer_ starts as the preview printer, and SetSheetPrinter can replace it.
TfrmStationDatabaseParms::TfrmStationDatabaseParms(TQuillonServices* services, QWidget* parent)
    : TBaseQuillonForm(services, QStringLiteral("frmStationDatabaseParms"), parent),
      printer_(PreviewSheetPrinter()) {
  setWindowTitle(QStringLiteral("Station Database Parameters"));
  // BuildControls runs first, so MakeParmsReadOnly and Clear, which are given this window, find
  // the controls already in place.
  BuildControls();

  pmStation = new QMenu(this);
  pmStation->setObjectName(QStringLiteral("pmStation"));
  // The Station submenu serves as the view menu through ViewMenu. The same submenu also pops up on
  // a right-click.
  QMenu* station = pmStation->addMenu(QStringLiteral("St&ation"));
  actReload = station->addAction(QStringLiteral("Reload data from database"));
  actReload->setObjectName(QStringLiteral("actReload"));
  connect(actReload, &QAction::triggered, this, [this] { actReloadExecute(); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  // Under CustomContextMenu the request carries a point local to this widget, hence mapToGlobal
  // before popup.
  connect(this, &QWidget::customContextMenuRequested, this,
          [this, station](const QPoint& at) { station->popup(mapToGlobal(at)); });

  // All controls are made read-only once, because this window never writes a station back.
  MakeParmsReadOnly(this);
  Clear();
}

TfrmStationDatabaseParms::~TfrmStationDatabaseParms() = default;

// Builds four tab pages: Station, Location, Transmission and Communication. Each page is a stack
// of titled group boxes, and a closing stretch keeps the boxes at the top.
void TfrmStationDatabaseParms::BuildControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  pgcStation = new QTabWidget(this);
  pgcStation->setObjectName(QStringLiteral("pgcStation"));
  outer->addWidget(pgcStation);

  // Fills a combo with fixed items in their given order, converting each std::string to a QString.
  auto combo = [](QComboBox* box, const std::vector<std::string>& items) {
    for (const std::string& item : items) box->addItem(QString::fromStdString(item));
  };

  // ---- the station --------------------------------------------------------
  QVBoxLayout* layout = nullptr;
  QWidget* page = NewPage(pgcStation, QStringLiteral("Station"), layout);
  {
    TGroupRows g(page, QStringLiteral("Station"));
    g.Edit(QStringLiteral("Station:"), "edtStation", QStringLiteral("Name of the station in the Velmora system"));
    g.Check(QStringLiteral("Enable:"), "chkStationEnable",
            QStringLiteral("Station active for polling, processing or decoding"));
    combo(g.Combo(QStringLiteral("Site Type:"), "cbxSiteType", QStringLiteral("Type of RTU")),
          StationSiteTypeItems());
    g.Edit(QStringLiteral("RTU Unit ID:"), "edtUnitId",
           QStringLiteral("The name the field station calls itself (max 15 chars)"));
    g.Edit(QStringLiteral("Long Name:"), "edtLongName", QStringLiteral("Long name (max 50 chars)"));
    g.Edit(QStringLiteral("Comment:"), "edtComment", QStringLiteral("User comment (max 32 chars)"));
    combo(g.Combo(QStringLiteral("Status:"), "cbxStationStatus", QStringLiteral("Status")), StationStatusItems());
    g.Time(QStringLiteral("Install Date:"), "valedtInstallationDate", veDateTime,
           QStringLiteral("Installation date"));
    // Last Update is shown as a label with mouse-selectable text, not as an edit. It carries the
    // dynamic property kvqValueLabel, and Add then moves it from the page into the group's grid.
    auto* last = new QLabel(page);
    last->setProperty("kvqValueLabel", true);
    last->setTextInteractionFlags(Qt::TextSelectableByMouse);
    g.Add(QStringLiteral("Last Update:"), last, "lblLastUpdate", QStringLiteral("Time tag of the newest data"));
    g.Edit(QStringLiteral("Image File:"), "edtPictureFilename",
           QStringLiteral("File name of the station image (max 255 chars)"));
    layout->addWidget(g.Box());
  }
  {
    TGroupRows g(page, QStringLiteral("Identifiers"));
    g.Edits({
        {"SHEF ID:", "edtSHEFID", "SHEF identifier (max 8 chars)"},
        {"USGS ID:", "edtUSGSID", "USGS identifier"},
        {"Site Code:", "edtSiteCode", "Company site code"},
        {"Weighting Factor:", "edtWeightingFactor", "Weighting factor"},
        {"Char ID 1:", "edtStationAltCharID1", "Alternate identifier"},
        {"Char ID 2:", "edtStationAltCharID2", "Alternate identifier"},
    });
    layout->addWidget(g.Box());
  }
  {
    TGroupRows g(page, QStringLiteral("General Purpose"));
    g.Edits({
        {"Number 1:", "edtStationGPNumber1", "General-purpose number"},
        {"Number 2:", "edtStationGPNumber2", "General-purpose number"},
        {"String 1:", "edtStationGPString1", "General-purpose string"},
        {"String 2:", "edtStationGPString2", "General-purpose string"},
        {"Coefficient 1:", "edtStationCoeff1", "Coefficient"},
        {"Coefficient 2:", "edtStationCoeff2", "Coefficient"},
        {"Coefficient 3:", "edtStationCoeff3", "Coefficient"},
    });
    layout->addWidget(g.Box());
  }
  // The trailing stretch takes the spare height, so the groups keep their natural size.
  layout->addStretch(1);

  // ---- location -------------------------------------------------------------
  page = NewPage(pgcStation, QStringLiteral("Location"), layout);
  {
    // This group uses one slot per row, because each Degrees row holds three fields and needs the
    // full width.
    TGroupRows g(page, QStringLiteral("Position"), 1);
    g.Degrees(QStringLiteral("Latitude:"), "edtLatitude", QStringLiteral("Latitude"));
    g.Degrees(QStringLiteral("Longitude:"), "edtLongitude", QStringLiteral("Longitude"));
    layout->addWidget(g.Box());
  }
  {
    TGroupRows g(page, QStringLiteral("Location"));
    g.Edits({
        {"Elevation:", "edtElevation", "Elevation"},
        {"Agency:", "edtAgency", "Agency that owns the station"},
        {"Country:", "edtCountry", "Country"},
        {"State/Prov:", "edtState", "State or province"},
        {"County:", "edtCounty", "County"},
        {"District:", "edtDistrict", "District"},
        {"City:", "edtCity", "City"},
        {"Basin:", "edtBasin", "Basin"},
        {"Reservoir:", "edtReservoir", "Reservoir"},
        {"River Mile:", "edtRiverMile", "River mile"},
    });
    layout->addWidget(g.Box());
  }
  layout->addStretch(1);

  // ---- transmission -----------------------------------------------------------
  page = NewPage(pgcStation, QStringLiteral("Transmission"), layout);
  {
    TGroupRows g(page, QStringLiteral("Transmission"));
    g.Edit(QStringLiteral("Satellite ID:"), "edtSatID",
           QStringLiteral("8-digit hexadecimal ID assigned by the satellite operating agency"));
    g.Edit(QStringLiteral("Self-Timed Channel:"), "edtSTChannel",
           QStringLiteral("Self-timed channel the station transmits on"));
    g.Edit(QStringLiteral("Random Channel:"), "edtRRChannel", QStringLiteral("Random channel"));
    g.Time(QStringLiteral("Reporting Interval:"), "valedtSTReportInterval", veTime,
           QStringLiteral("How often the station transmits or is polled"));
    g.Time(QStringLiteral("Reporting Time:"), "valedtSTReportTime", veTime,
           QStringLiteral("Offset time of transmission or poll"));
    g.Edit(QStringLiteral("GMT Offset:"), "edtGMTOffset", QStringLiteral("GMT/UTC offset"));
    combo(g.Combo(QStringLiteral("Time Zone Code:"), "cbxTimeZone", QStringLiteral("Time zone")),
          StationTimeZones());
    layout->addWidget(g.Box());
  }
  {
    TGroupRows g(page, QStringLiteral("RDI Radio"));
    g.Time(QStringLiteral("Base Time:"), "valedtRDIBaseTime", veTime,
           QStringLiteral("Offset from the hour to power up the RDI radio (EDACS systems)"));
    g.Time(QStringLiteral("Interval:"), "valedtRDIInterval", veTime,
           QStringLiteral("How often power to the RDI radio is cycled"));
    g.Time(QStringLiteral("Dwell:"), "valedtDwell", veTime, QStringLiteral("How long the RDI radio stays powered"));
    layout->addWidget(g.Box());
  }
  layout->addStretch(1);

  // ---- communication ------------------------------------------------------------
  page = NewPage(pgcStation, QStringLiteral("Communication"), layout);
  {
    TGroupRows g(page, QStringLiteral("Polling"));
    g.Edit(QStringLiteral("IP Address:"), "edtIPAdd", QStringLiteral("Network address or name of the RTU"));
    g.Edit(QStringLiteral("Setup File:"), "edtSetupFile",
           QStringLiteral("Setup file (.SET) to download to or upload from the RTU"));
    combo(g.Combo(QStringLiteral("Poll Type:"), "cbxPollType", QStringLiteral("Polling type of a two-way system")),
          StationPollTypeItems());
    g.Check(QStringLiteral("Concentrator"), "chkConcentrator", QStringLiteral("Station is a concentrator"));
    g.Time(QStringLiteral("Last Poll:"), "valedtLastPoll", veDateTime,
           QStringLiteral("Time and date of the last data poll"));
    g.Edit(QStringLiteral("Hours ahead:"), "edtHours",
           QStringLiteral("Hours the RTU clock is ahead of local PC time (KV Rtu only)"));
    g.Check(QStringLiteral("Auto Protocol:"), "chkAutoProtocol", QStringLiteral("Station always in protocol mode"));
    g.Check(QStringLiteral("Login Req'd"), "chkLogreqd", QStringLiteral("Login required (RTU phone password set)"));
    g.Edit(QStringLiteral("User Name:"), "edtUserName", QStringLiteral("User name to log in to the RTU (the unit ID)"));
    g.Edit(QStringLiteral("Password:"), "edtPassword", QStringLiteral("RTU phone password"));
    layout->addWidget(g.Box());
  }
  {
    // One slot per row here, since each Pair already places two fields side by side.
    TGroupRows g(page, QStringLiteral("Primary / Secondary"), 1);
    // These widgets are allocated without a parent. Pair names them and moves them into its
    // holder.
    g.Pair(QStringLiteral("Connection Port:"), new QComboBox, "cbxPrimaryPort", new QComboBox, "cbxSecondaryPort",
           QStringLiteral("Primary and backup communication ports"));
    g.Pair(QStringLiteral("Radio Path:"), new QLineEdit, "edtPrimaryRadio", new QLineEdit, "edtSecondaryRadio",
           QStringLiteral("Radio path, typically the unit ID, possibly with repeaters (RPT1_UNIT)"));
    g.Pair(QStringLiteral("RX Timeout (s):"), new QLineEdit, "edtPrimaryRXTimeout", new QLineEdit,
           "edtSecondaryRXTimeout", QStringLiteral("Seconds to wait for a response"));
    g.Pair(QStringLiteral("TX Timeout (s):"), new QLineEdit, "edtPrimaryTXTimeout", new QLineEdit,
           "edtSecondaryTXTimeout", QStringLiteral("Seconds to wait when sending"));
    g.Edit(QStringLiteral("Primary Tel No:"), "edtPrimaryPhone",
           QStringLiteral("Telephone number (Hayes compatible)"));
    g.Edit(QStringLiteral("Secondary Tel No:"), "edtSecondaryPhone",
           QStringLiteral("Telephone number (Hayes compatible)"));
    g.Edit(QStringLiteral("Init String:"), "edtStationInitStr", QStringLiteral("Extra modem commands, without AT"));
    g.Edit(QStringLiteral("Hangup String:"), "edtStationHangupStr",
           QStringLiteral("Extra modem commands, without AT"));
    layout->addWidget(g.Box());
  }
  {
    TGroupRows g(page, QStringLiteral("RTU Sensor Logging Order:"), 1);
    // The combo is left empty here. Load fills cbxLoggingOrder with one RECORD_ID per KV_RECORDIDS
    // row.
    g.Combo(QStringLiteral("Logging ID:"), "cbxLoggingOrder",
            QStringLiteral("The first character of a Model-F log, or 0 for Model-A and Model-B logs"));
    // lbxSensors shows the SENSORS list taken from the first record row.
    auto* sensors = new QListWidget(page);
    sensors->setMinimumHeight(90);
    g.Add(QStringLiteral("Sensors:"), sensors, "lbxSensors", QStringLiteral("The sensors in the order of the RTU log"));
    layout->addWidget(g.Box());
  }
  layout->addStretch(1);

  // The installation date follows the region's date separator.
  if (auto* date = findChild<TValidEdit*>(QStringLiteral("valedtInstallationDate"))) date->SetValidate(veDateTime);
}

// Empties the controls and resets the fields to those of a fresh TStationParms, which brings back
// the fixed list items. StationID is left alone, so a reload still targets the last station.
void TfrmStationDatabaseParms::Clear() {
  ClearParmsControls(this);
  parms_.Fields = TStationParms().Fields;
  parms_.EnabledText.clear();
}

// Only the entry's StationID is used. The controls are emptied before the load begins.
void TfrmStationDatabaseParms::ShowItem(const TStationSensorItem& entry) {
  Clear();
  LoadStation(entry.StationID);
}

// The fields are shown even after a failure or a missing row, so the window reflects whatever was
// read. The error box comes afterwards.
void TfrmStationDatabaseParms::LoadStation(const std::string& stationId) {
  TParmsResult result = LoadStationParms(DBConnection().Database(), stationId, parms_);
  ShowParms();
  ShowResult(result);
}

// Does nothing when no station id is held or the connection is closed, so the reload never runs
// against a missing database.
void TfrmStationDatabaseParms::actReloadExecute() {
  if (parms_.StationID.empty() || !DBConnection().IsConnected()) return;
  TParmsResult result = ReloadStationParms(DBConnection().Database(), parms_);
  ShowParms();
  ShowResult(result);
}

void TfrmStationDatabaseParms::ShowParms() { ShowParmsFields(this, parms_.Fields); }

// Only a failing result raises the error box. The unreadable-value report runs afterwards in every
// case.
void TfrmStationDatabaseParms::ShowResult(const TParmsResult& result) {
  if (!result.Success) ShowError(result.ErrorText());
  // a value that is no time of day: its control is empty, the reason on the
  // status line rather than in a box
  ShowUnreadable(Services(), parms_.Fields);
}

// The print texts name the alias of the connection used last as the source. The sheet takes
// kStationSheetTemplate and the parameters of whatever parms_ holds now, which may be empty after
// Clear.
void TfrmStationDatabaseParms::Print() {
  TPrintTexts texts;
  texts.Source = QString::fromStdString(DBConnection().LastAlias());
  printer_(this, QString::fromLatin1(kStationSheetTemplate), StationSheetParameters(parms_), texts);
}

}  // namespace kvq
