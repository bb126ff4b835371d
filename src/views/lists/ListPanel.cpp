/*
 * Builds the right-hand option controls the list pages share and adds them to a vertical layout,
 * top to bottom: the interval label and box, the Stats button, the hidden statistics group, the
 * day buttons, and the hour and minute offset groups. Every widget is parented to `parent` and the
 * day buttons' group to `owner`. The returned struct only hands the pointers back, and the caller
 * connects the signals. ScrollingPanel then wraps a finished panel in a scroll area, with the
 * area's width fixed from the panel's width at that moment, so the panel must be sized first.
 */
#include "views/lists/ListPanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "data/Stats.h"
#include "views/lists/ListPieces.h"

namespace kvq {

// Both tips get the same text, so hovering and the status bar agree; the hint is read as Latin-1.
void SetListHint(QWidget* w, const char* hint) {
  w->setToolTip(QString::fromLatin1(hint));
  w->setStatusTip(QString::fromLatin1(hint));
}

TListPanelControls AddListPanelControls(QWidget* parent, QObject* owner, QVBoxLayout* panel,
                                        std::span<const TIntervalItem> intervals) {
  TListPanelControls c;
  auto* intervalLabel = new QLabel(QStringLiteral("Interval"), parent);
  c.IntervalBox = new QComboBox(parent);
  c.IntervalBox->setObjectName(QStringLiteral("IntervalBox"));
  SetListHint(c.IntervalBox, "Selects the interval to view data or compute stats over");
  for (const TIntervalItem& item : intervals) c.IntervalBox->addItem(QString::fromLatin1(item.Name));
  // As many visible items as there are intervals, so the whole list drops down without a scroll
  // bar.
  c.IntervalBox->setMaxVisibleItems(static_cast<int>(intervals.size()));
  intervalLabel->setBuddy(c.IntervalBox);
  panel->addWidget(intervalLabel);
  panel->addWidget(c.IntervalBox);
  c.StatBtn = new QPushButton(QStringLiteral("Stats"), parent);
  c.StatBtn->setObjectName(QStringLiteral("StatBtn"));
  panel->addWidget(c.StatBtn);

  c.StatBox = new QGroupBox(QStringLiteral("Statistics"), parent);
  c.StatBox->setObjectName(QStringLiteral("StatBox"));
  auto* stats = new QVBoxLayout(c.StatBox);
  stats->setSpacing(2);
  // One box per kind in table order, so StatChecks[i] is the box of kind i; the "Tag" property
  // keeps the kind number for handlers to read back.
  for (const TStatKindInfo& k : StatKindTable()) {
    auto* box = new QCheckBox(QString::fromLatin1(k.Caption), c.StatBox);
    box->setObjectName(QString::fromLatin1(k.Box));
    box->setProperty("Tag", static_cast<int>(k.Kind));
    // The Avg entry has an empty hint, so it gets no tips.
    if (*k.Hint) SetListHint(box, k.Hint);
    box->setChecked(k.Kind == kStatAvg);
    // the good and bad counts have no box on screen (their settings keys stay)
    if (k.Kind == kStatGood || k.Kind == kStatBad) box->setVisible(false);
    // The hidden Good and Bad boxes are still added to the layout and to StatChecks, which keeps
    // the indexes in step with the kinds.
    stats->addWidget(box);
    c.StatChecks.push_back(box);
  }
  // The group starts hidden; the page decides when to show it.
  c.StatBox->hide();
  panel->addWidget(c.StatBox);

  c.DayBox = new QGroupBox(QStringLiteral("Day"), parent);
  c.DayBox->setObjectName(QStringLiteral("DayBox"));
  SetListHint(c.DayBox, "Select a day to be viewed or computed");
  auto* days = new QGridLayout(c.DayBox);
  days->setSpacing(2);
  // The button group is a plain QObject, not a widget, so `owner` rather than the layout keeps it
  // alive.
  c.DayGroup = new QButtonGroup(owner);
  const char* dayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  for (int d = 0; d < 7; ++d) {
    auto* radio = new QRadioButton(QString::fromLatin1(dayNames[d]), c.DayBox);
    radio->setObjectName(QStringLiteral("DayBox_") + QString::fromLatin1(dayNames[d]));
    c.DayGroup->addButton(radio, d);
    // Row d % 4, column d / 4: mon to thu fill column 0, and fri to sun fill rows 0 to 2 of column
    // 1.
    days->addWidget(radio, d % 4, d / 4);
  }
  // Monday (id 0) starts checked, so a day is selected from the start.
  c.DayGroup->button(0)->setChecked(true);
  panel->addWidget(c.DayBox);

  // Makes a captioned group holding an "Offset:" label and a combo of 0 .. count - 1, appends it
  // to the panel, and hands the combo back through `combo`.
  auto offsetGroup = [&](const char* name, const char* caption, const char* comboName, const char* hint, int count,
                         QComboBox*& combo) {
    auto* group = new QGroupBox(QString::fromLatin1(caption), parent);
    group->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QLabel(QStringLiteral("Offset:"), group));
    combo = new QComboBox(group);
    combo->setObjectName(QString::fromLatin1(comboName));
    SetListHint(combo, hint);
    for (int i = 0; i < count; ++i) combo->addItem(QString::number(i));
    // Stretch 1 gives the combo the width the label leaves over.
    row->addWidget(combo, 1);
    panel->addWidget(group);
    return group;
  };
  c.HourBox = offsetGroup("HourBox", "Hour", "HourComboBox", "Select an hour to viewed or computed", 24, c.HourComboBox);
  c.MinuteBox =
      offsetGroup("MinuteBox", "Minute", "MinuteComboBox", "Select a minute to viewed or computed", 60, c.MinuteComboBox);
  return c;
}

QScrollArea* ScrollingPanel(QWidget* panel, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  // For example, a panel named "RightPanel" gives an area named "RightPanelArea".
  area->setObjectName(panel->objectName() + QStringLiteral("Area"));
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // A resizable widget lets the panel take the area's height, and the vertical bar appears only
  // when the panel is taller.
  area->setWidgetResizable(true);
  area->setWidget(panel);
  // room for the scroll bar whether it shows or not
  area->setFixedWidth(panel->width() + area->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  return area;
}

}  // namespace kvq
