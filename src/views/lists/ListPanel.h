// The controls both lists show on their right: the interval, the Stats
// button, the statistic boxes and the day, hour and minute of the
// intervals. Each window connects them to its own handlers.
#pragma once

#include <span>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QObject;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kvq {

struct TIntervalItem;

// Tool tip and status tip of a control.
void SetListHint(QWidget* w, const char* hint);

struct TListPanelControls {
  QComboBox* IntervalBox = nullptr;
  QPushButton* StatBtn = nullptr;
  QGroupBox* StatBox = nullptr;           // hidden until statistics are shown
  std::vector<QCheckBox*> StatChecks;     // in kind order, Avg checked; Good and Bad hidden
  QGroupBox* DayBox = nullptr;
  QButtonGroup* DayGroup = nullptr;       // ids 0 (mon) .. 6 (sun), mon checked
  QGroupBox* HourBox = nullptr;
  QComboBox* HourComboBox = nullptr;      // 0 .. 23
  QGroupBox* MinuteBox = nullptr;
  QComboBox* MinuteComboBox = nullptr;    // 0 .. 59
};

// Adds the controls to `panel`, the layout of `parent`, with the items of
// `intervals` in the interval box; `owner` owns the day buttons' group.
TListPanelControls AddListPanelControls(QWidget* parent, QObject* owner, QVBoxLayout* panel,
                                        std::span<const TIntervalItem> intervals);

// `panel` (its width fixed) in a frameless area that scrolls up and down
// when the window is lower than the panel, so the controls keep their
// height on a small screen. The area takes the panel's place in a layout.
QScrollArea* ScrollingPanel(QWidget* panel, QWidget* parent);

}  // namespace kvq
