/*
 * A dialog that lists the stored data sources in a tree, with one group per source type and a
 * "New..." node as the first child of each group. Every tree item carries its own copy of a
 * TDataSourceInfo, and its Kind tells the node apart: 0 for a stored source, the type number for a
 * group, and kNewNodeKind plus the type for a "New..." node. Double-clicking or Connect on a
 * stored node copies its info into chosen_ and accepts the dialog. A "New..." node instead opens
 * the folder or database dialog and stores and adds the result. The actions' enabled states follow
 * the selection and are refreshed whenever the event loop is about to wait. The window size is
 * written back to the settings on close, and ChooseDataSource runs the whole dialog modally.
 */
#include "app/DataSourceExplorer.h"

#include <QAbstractEventDispatcher>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTreeWidgetItem>

#include <algorithm>

#include "app/BrowseDir.h"
#include "app/DataSource.h"
#include "app/DialogRunner.h"
#include "app/PaintedIcon.h"
#include "foundation/Messages.h"
#include "foundation/SettingsFile.h"
#include "ui_DataSourceExplorer.h"

namespace kvq {

namespace {

// Node kinds besides 0 (a stored source): the group of a type, and the
// "New..." node of that group.
constexpr int kNewNodeKind = 100;

// Tree items carrying their TDataSourceInfo; the tree deletes them, and with
// them their descriptions.
class TDataSourceNode : public QTreeWidgetItem {
 public:
  // This item type lets NodeInfo tell these nodes from any other QTreeWidgetItem before it casts.
  static constexpr int kItemType = QTreeWidgetItem::UserType + 34;
  explicit TDataSourceNode(const TDataSourceInfo& info) : QTreeWidgetItem(kItemType), Info(info) {}
  TDataSourceInfo Info;
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The text of a stored source's node.
QString SourceText(const TDataSourceInfo& info) {
  // For example, a folder source named "Rain" in "/data/rain" reads "Rain : /data/rain", while a
  // database source shows its DSN and user.
  if (IsDatabaseSource(info.Type)) return Q(info.DSN) + " : " + Q(info.User);
  return Q(info.Name) + " : " + Q(info.Folder);
}

// A page with its upper right corner cut off, shared by three icons. It leaves the grey pen and
// white brush set.
void PaintSheet(QPainter& p) {
  p.setPen(QPen(QColor(90, 90, 90), 0.8));
  p.setBrush(Qt::white);
  QPainterPath sheet;
  sheet.moveTo(3.5, 1.5);
  sheet.lineTo(10, 1.5);
  sheet.lineTo(12.5, 4);
  sheet.lineTo(12.5, 14.5);
  sheet.lineTo(3.5, 14.5);
  sheet.closeSubpath();
  p.drawPath(sheet);
}

void PaintNew(QPainter& p) {
  PaintSheet(p);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 150, 40));
  // The disc's centre is 7 + 8.5 / 2 = 11.25, which is where both strokes of the plus cross.
  p.drawEllipse(QRectF(7, 7, 8.5, 8.5));
  p.setPen(QPen(Qt::white, 1.6));
  p.drawLine(QPointF(11.25, 8.8), QPointF(11.25, 13.7));
  p.drawLine(QPointF(8.8, 11.25), QPointF(13.7, 11.25));
}

// A data-file source: a sheet with a river hydrograph.
void PaintFolderSource(QPainter& p) {
  PaintSheet(p);
  p.setPen(QPen(QColor(30, 90, 200), 1.3));
  p.setBrush(Qt::NoBrush);
  QPainterPath wave;
  wave.moveTo(4.5, 11);
  wave.cubicTo(6, 6, 7.5, 6, 8.5, 9);
  wave.cubicTo(9.5, 12, 10.5, 9, 11.5, 5);
  p.drawPath(wave);
}

// A database source: a cylinder.
void PaintDatabaseSource(QPainter& p) {
  const QColor side(60, 110, 190), top(140, 180, 235);
  p.setPen(QPen(QColor(30, 60, 120), 0.8));
  p.setBrush(side);
  QPainterPath body;
  body.moveTo(2.5, 4);
  body.lineTo(2.5, 12.5);
  // QPainterPath::arcTo takes whole degrees, unlike drawArc below. The sweep from 180 through 360
  // forms the body's rounded bottom.
  body.arcTo(QRectF(2.5, 10.5, 11, 4), 180, 180);
  body.lineTo(13.5, 4);
  body.closeSubpath();
  p.drawPath(body);
  p.setBrush(top);
  p.drawEllipse(QRectF(2.5, 2, 11, 4));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(180, 205, 240), 0.7));
  // The thin light arc across the middle of the body is a band, drawn without a brush so it is
  // only a line.
  p.drawArc(QRectF(2.5, 6.5, 11, 4), 180 * 16, 180 * 16);
}

// ASCII log and Excel sources: a sheet of lines.
void PaintOtherSource(QPainter& p) {
  PaintSheet(p);
  p.setPen(QPen(QColor(120, 120, 120), 0.9));
  // This draws four lines, at y = 5, 7, 9 and 11.
  for (double y = 5; y < 13; y += 2) p.drawLine(QPointF(5, y), QPointF(11, y));
}

// Where the window's size is kept in the main settings file.
constexpr char kExplorerSection[] = "DataSourceExplorer";

}  // namespace

// The icons are painted once here, and every node added later shares them.
TfrmDataSourceExplorer::TfrmDataSourceExplorer(TSettingsFile& settings, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TfrmDataSourceExplorer>()),
      settings_(settings),
      pmDataSource(nullptr),
      groupIcon_(FolderIcon()),
      newIcon_(PaintedIcon(PaintNew)),
      folderSourceIcon_(PaintedIcon(PaintFolderSource)),
      databaseSourceIcon_(PaintedIcon(PaintDatabaseSource)),
      otherSourceIcon_(PaintedIcon(PaintOtherSource)) {
  ui_->setupUi(this);
  // at least its first size, larger as the user drags it (kept for the next time)
  setMinimumSize(408, 317);
  // The stored size defaults to 408 by 317. std::max keeps a smaller stored value from going below
  // the minimum size.
  resize(std::max(408, settings_.ReadInteger(kExplorerSection, "Width", 408)),
         std::max(317, settings_.ReadInteger(kExplorerSection, "Height", 317)));

  // Buttons stand for the actions: same hint, same enabled state.
  const std::pair<QPushButton*, QAction*> bound[] = {
      {ui_->btnConnect, ui_->actConnect}, {ui_->btnNew, ui_->actNew}, {ui_->btnDelete, ui_->actDel}};
  // A click triggers the action, and the action's changed signal copies its enabled state to the
  // button, so UpdateActions only needs to set the actions.
  for (auto [button, action] : bound) {
    button->setToolTip(action->toolTip());
    button->setStatusTip(action->statusTip());
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
  }
  connect(ui_->actConnect, &QAction::triggered, this, &TfrmDataSourceExplorer::actConnectExecute);
  connect(ui_->actNew, &QAction::triggered, this, &TfrmDataSourceExplorer::actNewExecute);
  connect(ui_->actDel, &QAction::triggered, this, &TfrmDataSourceExplorer::actDelExecute);
  connect(ui_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  pmDataSource = new QMenu(this);
  pmDataSource->setObjectName("pmDataSource");
  pmDataSource->addAction(ui_->actNew);
  pmDataSource->addAction(ui_->actDel);
  pmDataSource->addAction(ui_->actConnect);

  // The filter catches the Delete key on the tree; see eventFilter.
  ui_->tvwDataSource->installEventFilter(this);
  connect(ui_->tvwDataSource, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* node) { tvwDataSourceDblClick(node); });
  connect(ui_->tvwDataSource, &QWidget::customContextMenuRequested, this,
          &TfrmDataSourceExplorer::tvwDataSourceContextPopup);

  // Long folder paths scroll sideways instead of being cut off.
  ui_->tvwDataSource->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  ui_->tvwDataSource->header()->setStretchLastSection(false);
  BuildTree();

  // aboutToBlock fires each time the event loop is about to wait, so the action states follow
  // every change of selection. The dispatcher may be absent, in which case only the direct calls
  // update them.
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TfrmDataSourceExplorer::UpdateActions);
  UpdateActions();
}

TfrmDataSourceExplorer::~TfrmDataSourceExplorer() = default;

const TDataSourceInfo* TfrmDataSourceExplorer::NodeInfo(const QTreeWidgetItem* node) {
  // Items of any other type, and null, give nullptr, which the callers treat as nothing selected.
  if (!node || node->type() != TDataSourceNode::kItemType) return nullptr;
  return &static_cast<const TDataSourceNode*>(node)->Info;
}

QTreeWidgetItem* TfrmDataSourceExplorer::GroupNode(int type) const {
  const auto it = groups_.find(type);
  return it == groups_.end() ? nullptr : it->second;
}

QTreeWidgetItem* TfrmDataSourceExplorer::SelectedNode() const {
  const QList<QTreeWidgetItem*> selected = ui_->tvwDataSource->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

QTreeWidgetItem* TfrmDataSourceExplorer::AddNode(QTreeWidgetItem* parent, const QString& text,
                                                 const TDataSourceInfo& info) {
  auto* node = new TDataSourceNode(info);
  node->setText(0, text);
  if (info.Kind == 0) {
    node->setIcon(0, info.Type == kSourceOmbrix2    ? folderSourceIcon_
                     : IsDatabaseSource(info.Type) ? databaseSourceIcon_
                                                   : otherSourceIcon_);
    node->setToolTip(0, text);
  } else {
    node->setIcon(0, info.Kind > kNewNodeKind ? newIcon_ : groupIcon_);
  }
  // A null parent, as with the groups and with source types that have none, puts the node at the
  // top level.
  if (parent)
    parent->addChild(node);
  else
    ui_->tvwDataSource->addTopLevelItem(node);
  return node;
}

QTreeWidgetItem* TfrmDataSourceExplorer::AddSourceNode(const TDataSourceInfo& info) {
  // Types 2 and 3 have no group: they stand at the top level.
  return AddNode(GroupNode(info.Type), SourceText(info), info);
}

// clear() deletes every item, so groups_ is emptied too; otherwise it would keep pointers to
// deleted nodes.
void TfrmDataSourceExplorer::BuildTree() {
  ui_->tvwDataSource->clear();
  groups_.clear();
  const std::pair<int, const char*> groups[] = {
      {kSourceOmbrix2, "Ombrix2 Binary Files"}, {kSourceDatabase, "Databases"}, {kSourceHDB, "HDB"},
      {kSourceINSQL, "INSQL"}};
  for (auto [type, text] : groups) {
    TDataSourceInfo group;
    group.Kind = type;
    group.Type = static_cast<std::uint8_t>(type);
    QTreeWidgetItem* node = AddNode(nullptr, text, group);
    groups_[type] = node;
    TDataSourceInfo add = group;
    add.Kind = kNewNodeKind + type;
    // The "New..." node is added right after its group is made, so it is always the group's child
    // 0, which actNewExecute relies on. Stored sources are appended after it.
    AddNode(node, "New...", add);
  }
  for (const TDataSourceInfo& info : ReadStoredDataSources(settings_)) AddSourceNode(info);
  ui_->tvwDataSource->expandAll();
}

void TfrmDataSourceExplorer::UpdateActions() {
  const TDataSourceInfo* info = NodeInfo(SelectedNode());
  // Connect and Delete need a stored source. New accepts any of this dialog's nodes, because
  // actNewExecute finds the group from any of them.
  const bool stored = info && info->Kind == 0;
  ui_->actConnect->setEnabled(stored);
  ui_->actDel->setEnabled(stored);
  ui_->actNew->setEnabled(info != nullptr);
}

void TfrmDataSourceExplorer::actConnectExecute() {
  QTreeWidgetItem* node = SelectedNode();
  const TDataSourceInfo* info = NodeInfo(node);
  if (!info || info->Kind != 0) return;
  tvwDataSourceDblClick(node);
}

void TfrmDataSourceExplorer::actNewExecute() {
  QTreeWidgetItem* node = SelectedNode();
  if (!node) return;
  // For a stored or "New..." node the parent is the group; a group node is its own group. A stored
  // source at the top level has no children, so nothing happens for it.
  QTreeWidgetItem* group = node->parent() ? node->parent() : node;
  if (group->childCount() > 0) tvwDataSourceDblClick(group->child(0));
}

void TfrmDataSourceExplorer::actDelExecute() {
  QTreeWidgetItem* node = SelectedNode();
  const TDataSourceInfo* info = NodeInfo(node);
  if (!info || info->Kind != 0) return;
  // only the entry goes: the folder's files and the database stay
  if (!Ask("Remove the data source \"" + node->text(0).toStdString() +
           "\" from the list? Its data files or its database stay as they are."))
    return;
  // The entry is removed from the settings first. Deleting the item then takes it out of its
  // parent in the tree.
  DeleteStoredDataSource(settings_, *info);
  delete node;  // and its description with it
  UpdateActions();
}

void TfrmDataSourceExplorer::tvwDataSourceDblClick(QTreeWidgetItem* node) {
  const TDataSourceInfo* info = NodeInfo(node);
  if (!info) return;
  if (info->Kind == 0) {
    chosen_ = *info;
    accept();
  } else if (info->Kind == kNewNodeKind + kSourceOmbrix2) {
    NewFolderSource();
  } else if (info->Kind > kNewNodeKind && IsDatabaseSource(info->Kind - kNewNodeKind)) {
    // Kind minus kNewNodeKind gives back the source type, so the database dialog learns which of
    // the database types to store.
    NewDatabaseSource(info->Kind - kNewNodeKind);
  }
  // A group node: the tree's own expand and collapse is all.
}

void TfrmDataSourceExplorer::NewFolderSource() {
  TfrmBrowseDir dialog(this);
  if (ExecDialog(dialog) != QDialog::Accepted) return;
  TDataSourceInfo info;
  info.Type = kSourceOmbrix2;
  info.Name = dialog.Name().toStdString();
  info.Folder = dialog.Folder().toStdString();
  // A result of 0 from AddStoredDataSource leaves the tree unchanged, so the tree only shows
  // entries that were stored.
  if (AddStoredDataSource(settings_, info) == 0) return;
  AddSourceNode(info);  // not selected: the selection stays where it was
}

void TfrmDataSourceExplorer::NewDatabaseSource(int type) {
  TfrmDataSource dialog(this);
  if (ExecDialog(dialog) != QDialog::Accepted) return;
  const TAliasChoice choice = dialog.Result();
  // TfrmDataSource accepts even after a failed connection test, and its Result is then empty; the
  // empty alias catches that case.
  if (choice.Alias.empty()) return;
  TDataSourceInfo info;
  info.Type = static_cast<std::uint8_t>(type);
  info.DSN = choice.Alias;
  info.User = choice.UserName;
  info.Password = choice.Password;
  if (AddStoredDataSource(settings_, info) == 0) return;
  AddSourceNode(info);
}

void TfrmDataSourceExplorer::tvwDataSourceContextPopup(const QPoint& pos) {
  // A right-click selects the node under the cursor first, so the menu's actions apply to it. The
  // actions are then updated at once, before the menu shows.
  if (QTreeWidgetItem* node = ui_->tvwDataSource->itemAt(pos)) ui_->tvwDataSource->setCurrentItem(node);
  UpdateActions();
  pmDataSource->popup(ui_->tvwDataSource->viewport()->mapToGlobal(pos));
}

bool TfrmDataSourceExplorer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->tvwDataSource && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only a plain Delete is handled. Returning true keeps the tree from handling the key as well.
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
      actDelExecute();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// done runs for accept and reject alike, so the size is saved either way.
void TfrmDataSourceExplorer::done(int result) {
  settings_.WriteInteger(kExplorerSection, "Width", width());
  settings_.WriteInteger(kExplorerSection, "Height", height());
  // A settings file that cannot be written keeps its previous contents; the
  // main window writes the file again when it ends.
  settings_.Flush();
  QDialog::done(result);
}

bool ChooseDataSource(TSettingsFile& settings, TDataSourceInfo& chosen, QWidget* parent) {
  TfrmDataSourceExplorer explorer(settings, parent);
  if (ExecDialog(explorer) != QDialog::Accepted) return false;
  // On cancel the function returns false before this line, leaving chosen as it was.
  chosen.CopyFrom(explorer.Chosen());
  return true;
}

}  // namespace kvq
