/*
 * Builds the sensor parameter window in code and drives it from a TSensorParms model. Each control
 * is named after its key in the model's Fields, so ShowParmsFields can copy the model onto the
 * controls by name. Loading, reloading and stepping between decoding schemes each run a model
 * function inside Guarded, then refresh the controls with ShowParms and pass the result to Report.
 * Report posts unreadable values to the status line and shows an error box on failure. A load
 * fills a fresh model that replaces the shown one unless the row was not found, while reloads and
 * scheme steps change the shown model in place.
 */
#include "params/SensorDatabaseParms.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "app/WaitCursor.h"
#include "data/DBConnect.h"
#include "data/DataDef.h"
#include "data/DataSource.h"
#include "foundation/Messages.h"
#include "params/ParmsControls.h"
#include "params/ValidEdit.h"
#include "views/print/PrintGrid.h"

namespace kvq {

namespace {

// Builds the form's controls, each named after its component, with the
// items of the lists taken from an empty model.
class TFormBuilder {
 public:
  // The builder keeps a reference to the model, so the model must outlive it. Here the model is
  // the window's parms_, which is still default-constructed while BuildForm runs.
  TFormBuilder(QWidget* owner, const TSensorParms& empty) : owner_(owner), empty_(empty) {}

  // A width of 0 lets the edit grow with its form row, while a positive width caps it in pixels.
  QLineEdit* Edit(const char* name, int width = 0) {
    auto* e = new QLineEdit(owner_);
    Name(e, name);
    if (width > 0) e->setMaximumWidth(width);
    return e;
  }
  TValidEdit* Time(const char* name, TValidate kind = veTime) {
    auto* e = new TValidEdit(owner_, kind);
    Name(e, name);
    // Every time edit is capped at 90 pixels, whatever its kind.
    e->setMaximumWidth(90);
    return e;
  }
  QCheckBox* Check(const char* name) {
    auto* c = new QCheckBox(owner_);
    Name(c, name);
    return c;
  }
  QComboBox* Combo(const char* name) {
    auto* c = new QComboBox(owner_);
    Name(c, name);
    // The items come from the model's list of the same name. A name the model has no list for
    // gives an empty combo, because List then returns the shared empty choice.
    for (const std::string& item : empty_.Fields.List(name).Items) c->addItem(QString::fromStdString(item));
    // The combo starts with no selection, like a TChoice's -1.
    c->setCurrentIndex(-1);
    // Together with the adjust policy below, this sizes the combo for 8 characters instead of its
    // longest item, so long items do not widen the form.
    c->setMinimumContentsLength(8);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return c;
  }
  // A day count, "day(s)" and the rest of the day, on one line.
  QWidget* Days(const char* dayName, const char* timeName) {
    auto* box = new QWidget(owner_);
    auto* row = new QHBoxLayout(box);
    // Zero margins keep this composite row lined up with the single-widget rows of the same form.
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(Edit(dayName, 60));
    row->addWidget(new QLabel(QStringLiteral("day(s)"), box));
    row->addWidget(Time(timeName));
    row->addStretch();
    return box;
  }

 private:
  // The object name is the key that the model's fields are matched against, so it must equal the
  // model's key for the control.
  void Name(QWidget* w, const char* name) { w->setObjectName(QString::fromLatin1(name)); }

  QWidget* owner_;
  const TSensorParms& empty_;
};

QFormLayout* Form(QWidget* parent) {
  auto* form = new QFormLayout(parent);
  // Field widgets stretch across their row unless they were given a maximum width.
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return form;
}

QGroupBox* Group(const QString& title, QWidget* parent) { return new QGroupBox(title, parent); }

// A page of the page control whose content scrolls when the page is small.
QWidget* Page(QTabWidget* pages, const char* name, const QString& caption, QWidget* content) {
  auto* scroll = new QScrollArea(pages);
  scroll->setObjectName(QString::fromLatin1(name));
  // A resizable widget stretches the content to the page width, and it still scrolls when the
  // content is taller than the page.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  pages->addTab(scroll, caption);
  return scroll;
}

// Runs a step of the model; an exception on the way (a lost connection
// mid-read) becomes a failed result with the step's lead-in.
template <class Step>
TParmsResult Guarded(const char* context, Step&& step) {
  try {
    // On success the step's result is passed back unchanged.
    return step();
  } catch (const std::exception& e) {
    TParmsResult result;
    result.Success = false;
    result.Context = context;
    result.Message = e.what();
    return result;
  }
}

// kSensorContext leads the errors of loads and reloads, and kSchemeContext those of the scheme
// steps.
constexpr const char* kSensorContext = "Failed to populate sensor detail. ";
constexpr const char* kSchemeContext = "Failed to populate decoding sensor setup. ";

}  // namespace

TfrmSensorDatabaseParms::TfrmSensorDatabaseParms(TQuillonServices* services, QWidget* parent)
    : TBaseQuillonForm(services, QStringLiteral("frmSensorDatabaseParms"), parent), printer_(PreviewSheetPrinter()) {
  setWindowTitle(QStringLiteral("Sensor Database Parameters"));
  // The form must exist before the connections below, because they use the scheme buttons that
  // BuildForm creates.
  BuildForm();
  // The popup menu holds a single Sensor submenu with the reload action.
  pmSensor = new QMenu(this);
  pmSensor->setObjectName(QStringLiteral("pmSensor"));
  QMenu* sensorMenu = pmSensor->addMenu(QStringLiteral("Se&nsor"));
  sensorMenu->setObjectName(QStringLiteral("miSensor"));
  actReload = new QAction(QStringLiteral("&Reload"), this);
  actReload->setObjectName(QStringLiteral("actReload"));
  actReload->setToolTip(QStringLiteral("Reload data from database"));
  actReload->setStatusTip(QStringLiteral("Reload data from database"));
  sensorMenu->addAction(actReload);
  connect(actReload, &QAction::triggered, this, &TfrmSensorDatabaseParms::actReloadExecute);
  connect(BitBtnNextDecode, &QToolButton::clicked, this, &TfrmSensorDatabaseParms::BitBtnNextDecodeClick);
  connect(BitBtnPreviousDecode, &QToolButton::clicked, this, &TfrmSensorDatabaseParms::BitBtnPreviousDecodeClick);
  // nothing here saves a field: they only show, in their normal look
  MakeParmsReadOnly(this);
  // The empty model is shown once, so the window opens with empty controls and the scheme label
  // and buttons set from a default model.
  ShowParms();
}

TfrmSensorDatabaseParms::~TfrmSensorDatabaseParms() = default;

void TfrmSensorDatabaseParms::BuildForm() {
  // The builder is given parms_ before any load, so every combo takes its items from the default
  // model's lists.
  TFormBuilder b(this, parms_);
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(4, 4, 4, 4);
  pgSensor = new QTabWidget(this);
  pgSensor->setObjectName(QStringLiteral("pgSensor"));
  top->addWidget(pgSensor);

  // ---- the sensor ----------------------------------------------------------------
  {
    // The content is created without a parent. Page hands it to a scroll area, which then owns it.
    auto* content = new QWidget;
    auto* grid = new QHBoxLayout(content);
    auto* grpSensor = Group(QStringLiteral("Sensor"), content);
    grpSensor->setObjectName(QStringLiteral("grpSensor"));
    QFormLayout* f = Form(grpSensor);
    f->addRow(QStringLiteral("Sensor:"), b.Edit("edtSensor"));
    f->addRow(QStringLiteral("RTU Sensor Name:"), b.Edit("edtRTUTagname"));
    f->addRow(QStringLiteral("Enable:"), b.Check("chkSensorEnable"));
    f->addRow(QStringLiteral("Is Text:"), b.Check("chkIsText"));
    f->addRow(QStringLiteral("Alert ID:"), b.Edit("edtAlertID"));
    f->addRow(QStringLiteral("Alert Type:"), b.Combo("cbxAlertType"));
    f->addRow(QStringLiteral("Equation:"), b.Edit("edtEquation"));
    f->addRow(QStringLiteral("Raw List:"), b.Edit("edtRawList"));
    f->addRow(QStringLiteral("Right Digits:"), b.Combo("cbxRightDigits"));
    f->addRow(QStringLiteral("Left Digits:"), b.Combo("cbxLeftDigits"));
    f->addRow(QStringLiteral("Round Off:"), b.Time("valedtSensorRoundoff"));
    f->addRow(QStringLiteral("Store Interval:"), b.Time("valedtStoreInterval"));
    // The label is kept as a member so that ShowParms can hide it together with its edit.
    lblSDI = new QLabel(QStringLiteral("Site Datatype ID:"), grpSensor);
    lblSDI->setObjectName(QStringLiteral("lblSDI"));
    f->addRow(lblSDI, b.Edit("edtSDI"));

    auto* grpDetail = Group(QStringLiteral("Details"), content);
    grpDetail->setObjectName(QStringLiteral("grpSensorDetail"));
    QFormLayout* d = Form(grpDetail);
    d->addRow(QStringLiteral("Description:"), b.Edit("edtSensorDescription"));
    d->addRow(QStringLiteral("Parameter Code:"), b.Edit("edtParmCode"));
    d->addRow(QStringLiteral("SHEF PE Code:"), b.Edit("edtSHEFPECode"));
    d->addRow(QStringLiteral("Units:"), b.Edit("edtSensorUnits"));
    d->addRow(QStringLiteral("Status:"), b.Combo("cbxSensorStatus"));
    d->addRow(QStringLiteral("Model No.:"), b.Edit("edtModel"));
    d->addRow(QStringLiteral("Manufacturer:"), b.Edit("edtManufacturer"));
    d->addRow(QStringLiteral("Reference 1:"), b.Edit("edtReference1"));
    d->addRow(QStringLiteral("Reference 2:"), b.Edit("edtReference2"));
    // Equal stretch splits the page between the two groups, and AlignTop stops them from growing
    // vertically.
    grid->addWidget(grpSensor, 1, Qt::AlignTop);
    grid->addWidget(grpDetail, 1, Qt::AlignTop);
    Page(pgSensor, "tsSensor", QStringLiteral("Sensor"), content);
  }

  // ---- the alarms --------------------------------------------------------------------
  {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* grpLimits = Group(QStringLiteral("Limit Alarms"), content);
    grpLimits->setObjectName(QStringLiteral("grpLimits"));
    auto* g = new QGridLayout(grpLimits);
    // Each row holds a caption, the name of the alarm's list and the name of its value edit. These
    // are laid out as label, list, "Value:" label and edit.
    const char* const limits[][3] = {{"High High:", "cbxHighHigh", "edtHighHighValue"},
                                     {"High:", "cbxHigh", "edtHighValue"},
                                     {"Low:", "cbxLow", "edtLowValue"},
                                     {"Low Low:", "cbxLowLow", "edtLowLowValue"}};
    int row = 0;
    for (const auto& l : limits) {
      g->addWidget(new QLabel(QString::fromLatin1(l[0]), grpLimits), row, 0, Qt::AlignRight);
      g->addWidget(b.Combo(l[1]), row, 1);
      g->addWidget(new QLabel(QStringLiteral("Value:"), grpLimits), row, 2, Qt::AlignRight);
      g->addWidget(b.Edit(l[2], 120), row, 3);
      ++row;
    }
    g->addWidget(new QLabel(QStringLiteral("Text Alarm:"), grpLimits), row, 0, Qt::AlignRight);
    g->addWidget(b.Combo("cbxText"), row, 1);
    g->addWidget(new QLabel(QStringLiteral("Text Value:"), grpLimits), row, 2, Qt::AlignRight);
    g->addWidget(b.Edit("edtTextValue", 120), row, 3);
    // ++row puts the deadband on its own row below the text alarm, using only the value columns.
    g->addWidget(new QLabel(QStringLiteral("Deadband Value:"), grpLimits), ++row, 2, Qt::AlignRight);
    g->addWidget(b.Edit("edtDeadbandValue", 120), row, 3);
    // The empty column 4 takes all the spare width, which keeps the controls packed to the left.
    g->setColumnStretch(4, 1);

    auto* grpChange = Group(QStringLiteral("Change Alarms"), content);
    grpChange->setObjectName(QStringLiteral("grpChange"));
    auto* c = new QGridLayout(grpChange);
    struct ChangeRow {
      const char* caption;
      const char* alarm;
      const char* valueCaption;
      const char* value;
      const char* intervalCaption;
    };
    // The No Change row has no value field. Its nullptr entries make the loop leave columns 2 and
    // 3 empty for that row.
    const ChangeRow changes[] = {
        {"Rate Of Change:", "cbxROC", "ROC Value:", "edtROCValue", "ROC Interval:"},
        {"No Change:", "cbxNoChange", nullptr, nullptr, "No Change Interval:"},
        {"Standard Dev::", "cbxStdDev", "Std Dev Value:", "edtStdDevValue", "Std Dev Interval:"},
        {"Average:", "cbxAverage", "Average Value:", "edtAverageValue", "Average Interval:"},
    };
    row = 0;
    for (const ChangeRow& r : changes) {
      c->addWidget(new QLabel(QString::fromLatin1(r.caption), grpChange), row, 0, Qt::AlignRight);
      c->addWidget(b.Combo(r.alarm), row, 1);
      if (r.value) {
        c->addWidget(new QLabel(QString::fromLatin1(r.valueCaption), grpChange), row, 2, Qt::AlignRight);
        c->addWidget(b.Edit(r.value, 120), row, 3);
      }
      c->addWidget(new QLabel(QString::fromLatin1(r.intervalCaption), grpChange), row, 4, Qt::AlignRight);
      ++row;
    }
    // The interval controls go into column 5 after the loop, one per change row in the same order.
    // No Change and Average take a day count plus a time, while the other two take a single time
    // edit.
    c->addWidget(b.Time("valedtROCInterval"), 0, 5, Qt::AlignLeft);
    c->addWidget(b.Days("edtNoChangeInterval", "valedtNoChangeInterval"), 1, 5);
    c->addWidget(b.Time("valedtStdDevInterval"), 2, 5, Qt::AlignLeft);
    c->addWidget(b.Days("edtAverageInterval", "valedtAverageInterval"), 3, 5);
    c->setColumnStretch(6, 1);
    column->addWidget(grpLimits);
    column->addWidget(grpChange);
    column->addStretch();
    Page(pgSensor, "tsAlarms", QStringLiteral("Alarms"), content);
  }

  // ---- equation, rating and general purpose -------------------------------------------
  {
    auto* content = new QWidget;
    auto* grid = new QHBoxLayout(content);
    auto* grpCoeff = Group(QStringLiteral("Coefficients"), content);
    grpCoeff->setObjectName(QStringLiteral("grpCoefficients"));
    QFormLayout* f = Form(grpCoeff);
    const char* const coefficients[] = {"edtSensorCoeff1", "edtSensorCoeff2", "edtSensorCoeff3", "edtSensorCoeff4",
                                        "edtSensorCoeff5"};
    // The five coefficient edits are numbered from 1 in their captions, matching the array order.
    for (int i = 0; i < 5; ++i) f->addRow(QStringLiteral("Coefficent %1:").arg(i + 1), b.Edit(coefficients[i]));

    auto* right = new QVBoxLayout;
    auto* grpRating = Group(QStringLiteral("Rating Table"), content);
    grpRating->setObjectName(QStringLiteral("grpRating"));
    QFormLayout* r = Form(grpRating);
    r->addRow(QStringLiteral("Table Name:"), b.Edit("edtRatingTable"));
    r->addRow(QStringLiteral("Shift:"), b.Edit("edtShift"));
    r->addRow(QStringLiteral("Offset:"), b.Edit("edtOffset"));
    auto* grpGeneral = Group(QStringLiteral("General Purpose"), content);
    grpGeneral->setObjectName(QStringLiteral("grpGeneral"));
    QFormLayout* p = Form(grpGeneral);
    p->addRow(QStringLiteral("Char ID 1:"), b.Edit("edtSensorAltCharID1"));
    p->addRow(QStringLiteral("Char ID 2:"), b.Edit("edtSensorAltCharID2"));
    p->addRow(QStringLiteral("Number 1:"), b.Edit("edtSensorGPNumber1"));
    p->addRow(QStringLiteral("Number 2:"), b.Edit("edtSensorGPNumber2"));
    p->addRow(QStringLiteral("String 1:"), b.Edit("edtSensorGPString1"));
    p->addRow(QStringLiteral("String 2:"), b.Edit("edtSensorGPString2"));
    right->addWidget(grpRating);
    right->addWidget(grpGeneral);
    right->addStretch();
    grid->addWidget(grpCoeff, 1, Qt::AlignTop);
    // The rating and general groups stack in one column beside the coefficients, and the stretch
    // at the bottom keeps them at the top.
    grid->addLayout(right, 1);
    Page(pgSensor, "tsEquation", QStringLiteral("Equation"), content);
  }

  // ---- the decoding schemes ------------------------------------------------------------
  {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* grpDecode = Group(QStringLiteral("Decoding Sensor Setup"), content);
    grpDecode->setObjectName(QStringLiteral("grpDecode"));
    auto* cols = new QHBoxLayout(grpDecode);
    auto* left = new QWidget(grpDecode);
    QFormLayout* l = Form(left);
    l->setContentsMargins(0, 0, 0, 0);
    l->addRow(QStringLiteral("Source:"), b.Combo("cbxSensorSource"));
    l->addRow(QStringLiteral("Enable:"), b.Check("chkSensorDecodeEnable"));
    l->addRow(QStringLiteral("Format:"), b.Combo("cbxSensorFormat"));
    l->addRow(QStringLiteral("Amount:"), b.Edit("edtAmount"));
    l->addRow(QStringLiteral("Bound #1:"), b.Edit("edt1Bound"));
    l->addRow(QStringLiteral("Bound #2:"), b.Edit("edt2Bound"));
    l->addRow(QStringLiteral("Block ID:"), b.Edit("edtBlockID"));
    l->addRow(QStringLiteral("Ignore Case:"), b.Check("chkIgnoreCase"));
    auto* middle = new QWidget(grpDecode);
    QFormLayout* m = Form(middle);
    m->setContentsMargins(0, 0, 0, 0);
    m->addRow(QStringLiteral("Size:"), b.Edit("edtSize"));
    m->addRow(QStringLiteral("Pos:"), b.Edit("edtPos"));
    m->addRow(QStringLiteral("Next:"), b.Edit("edtNext"));
    m->addRow(QStringLiteral("Bit Size:"), b.Edit("edtBitSize"));
    m->addRow(QStringLiteral("Bit Pos:"), b.Edit("edtBitPos"));
    m->addRow(QStringLiteral("Bit Next:"), b.Edit("edtBitNext"));
    auto* right = new QWidget(grpDecode);
    QFormLayout* r = Form(right);
    r->setContentsMargins(0, 0, 0, 0);
    // Only the decoding interval accepts a sign. Its default "+00:00:00" has the same form that
    // SignedClockText gives for zero.
    TValidEdit* interval = b.Time("valedtSensorDecodeInterval", veTimeSigned);
    interval->SetDefault(QStringLiteral("+00:00:00"));
    r->addRow(QStringLiteral("Interval:"), interval);
    r->addRow(QStringLiteral("Offset:"), b.Time("valedtOffset"));
    r->addRow(QStringLiteral("Round Off:"), b.Time("valedtRoundoff"));
    r->addRow(QStringLiteral("Skip Blank:"), b.Edit("edtSkipBlank"));
    r->addRow(QStringLiteral("Skip Comma:"), b.Edit("edtSkipComma"));
    r->addRow(QStringLiteral("Skip LF:"), b.Edit("edtSkipLF"));
    auto* grpRelative = Group(QStringLiteral("Relative:"), right);
    grpRelative->setObjectName(QStringLiteral("grpRelative"));
    auto* rel = new QHBoxLayout(grpRelative);
    const std::pair<const char*, const char*> relatives[] = {
        {"Data:", "chkRelativeData"}, {"Time:", "chkRelativeTime"}, {"Pos:", "chkRelativePos"}};
    for (const auto& [caption, name] : relatives) {
      rel->addWidget(new QLabel(QString::fromLatin1(caption), grpRelative));
      rel->addWidget(b.Check(name));
    }
    rel->addStretch();
    // addRow with a single widget spans both columns of the form.
    r->addRow(grpRelative);
    cols->addWidget(left, 1, Qt::AlignTop);
    cols->addWidget(middle, 1, Qt::AlignTop);
    cols->addWidget(right, 1, Qt::AlignTop);

    // The panel is a member so that ShowParms can hide the whole scheme row when the model says
    // so.
    pnlDecodeButtons = new QWidget(content);
    pnlDecodeButtons->setObjectName(QStringLiteral("pnlDecodeButtons"));
    auto* buttons = new QHBoxLayout(pnlDecodeButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    BitBtnPreviousDecode = new QToolButton(pnlDecodeButtons);
    BitBtnPreviousDecode->setObjectName(QStringLiteral("BitBtnPreviousDecode"));
    BitBtnPreviousDecode->setArrowType(Qt::LeftArrow);
    BitBtnPreviousDecode->setToolTip(QStringLiteral("Show previous sensor decoding scheme"));
    lblScheme = new QLabel(pnlDecodeButtons);
    lblScheme->setObjectName(QStringLiteral("lblScheme"));
    // A minimum width keeps the scheme label from collapsing when it is empty.
    lblScheme->setMinimumWidth(40);
    lblScheme->setAlignment(Qt::AlignCenter);
    BitBtnNextDecode = new QToolButton(pnlDecodeButtons);
    BitBtnNextDecode->setObjectName(QStringLiteral("BitBtnNextDecode"));
    BitBtnNextDecode->setArrowType(Qt::RightArrow);
    BitBtnNextDecode->setToolTip(QStringLiteral("Show next sensor decoding scheme"));
    buttons->addStretch();
    buttons->addWidget(new QLabel(QStringLiteral("Scheme:"), pnlDecodeButtons));
    buttons->addWidget(BitBtnPreviousDecode);
    buttons->addWidget(lblScheme);
    buttons->addWidget(BitBtnNextDecode);
    column->addWidget(grpDecode);
    column->addWidget(pnlDecodeButtons);
    column->addStretch();
    Page(pgSensor, "tsDecode", QStringLiteral("Decoding"), content);
  }
}

int TfrmSensorDatabaseParms::SourceType() const {
  // Without services the window reads from the database source, kSourceDatabase.
  return Services() ? Services()->DataSourceType() : kSourceDatabase;
}

void TfrmSensorDatabaseParms::ShowParms() {
  ClearParmsControls(this);
  // The scheme label is not a field control, so it is cleared separately and set again below from
  // the model.
  lblScheme->clear();
  ShowParmsFields(this, parms_.Fields);
  // the identifier of the HDB and INSQL databases; hidden and empty otherwise
  lblSDI->setVisible(parms_.SdiVisible);
  // The edit is found by its object name, because the builder made it without a member pointer.
  // Label and edit both follow SdiVisible.
  if (auto* sdi = findChild<QLineEdit*>(QStringLiteral("edtSDI"))) sdi->setVisible(parms_.SdiVisible);
  lblScheme->setText(QString::fromStdString(parms_.SchemeLabel()));
  pnlDecodeButtons->setVisible(parms_.SchemeButtonsVisible);
  // SchemeIndex counts from 1. Example: index 1 of 3 disables Previous and enables Next, and index
  // 3 of 3 disables Next.
  BitBtnPreviousDecode->setEnabled(parms_.SchemeIndex > 1);
  BitBtnNextDecode->setEnabled(parms_.SchemeIndex < parms_.SchemeCount);
}

bool TfrmSensorDatabaseParms::Report(const TParmsResult& result) {
  // a value that is no time of day: its control is empty, the reason on the
  // status line rather than in a box
  ShowUnreadable(Services(), parms_.Fields);
  if (result.Success) return true;
  ShowError(result.ErrorText());
  return false;
}

void TfrmSensorDatabaseParms::Clear() {
  parms_ = TSensorParms();
  ShowParms();
}

void TfrmSensorDatabaseParms::ShowItem(const TStationSensorItem& entry) {
  if (!DBConnection().Connect()) return;  // Connect has said why
  TWaitCursor wait;
  // The sensor is loaded into a fresh model so that the shown one is kept when the row does not
  // exist.
  TSensorParms next;
  const TParmsResult result = Guarded(kSensorContext, [&] {
    return LoadSensorParms(DBConnection().Database(), entry.StationID, entry.SensorName, SourceType(), next);
  });
  // a sensor without a row leaves the window as it was; a failure shows
  // what was read up to it
  if (!result.Success || result.Found) {
    parms_ = std::move(next);
    ShowParms();
  }
  // A NotFound result still has Success set to true, so a missing sensor brings up no error box.
  Report(result);
}

void TfrmSensorDatabaseParms::actReloadExecute() {
  // A reload needs a shown sensor and an open connection. Unlike ShowItem, it does not try to
  // connect.
  if (parms_.StationID.empty() || parms_.SensorName.empty() || !DBConnection().IsConnected()) return;
  TWaitCursor wait;
  // The shown model is reloaded in place, so after a failure ShowParms shows whatever the reload
  // left in it.
  const TParmsResult result = Guarded(kSensorContext, [&] { return ReloadSensorParms(DBConnection().Database(), parms_); });
  ShowParms();
  Report(result);
}

void TfrmSensorDatabaseParms::BitBtnNextDecodeClick() {
  // A scheme step uses no wait cursor and makes no attempt to connect, so without a connection the
  // click does nothing.
  if (!DBConnection().IsConnected()) return;
  const TParmsResult result = Guarded(kSchemeContext, [&] { return NextSensorScheme(DBConnection().Database(), parms_); });
  // ShowParms runs whatever the result, so the label and the enabled state of the buttons follow
  // the model's SchemeIndex.
  ShowParms();
  Report(result);
}

void TfrmSensorDatabaseParms::BitBtnPreviousDecodeClick() {
  if (!DBConnection().IsConnected()) return;
  const TParmsResult result = Guarded(kSchemeContext, [&] { return PreviousSensorScheme(DBConnection().Database(), parms_); });
  ShowParms();
  Report(result);
}

void TfrmSensorDatabaseParms::Print() {
  // The first print text is the alias of the last connection made, and the second is left empty.
  const TPrintTexts texts{QString::fromStdString(DBConnection().LastAlias()), QString()};
  printer_(this, QString::fromLatin1(kSensorSheetTemplate), SheetValues(), texts);
}

}  // namespace kvq
