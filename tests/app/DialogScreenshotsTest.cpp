// Not a check: with KVQ_SCREENSHOT_DIR set, shows every dialog of the data
// source and start-up windows and the filter editor, and saves a PNG of each
// there, for a person to look at (scripts/screenshot-dialogs runs it under
// Xvfb). Skipped otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <cstdlib>

#include "DialogTestSupport.h"
#include "app/About.h"
#include "app/AppOptions.h"
#include "app/BrowseDir.h"
#include "app/DataSource.h"
#include "app/DataSourceExplorer.h"
#include "app/ExitConfirm.h"
#include "app/FilterSelect.h"
#include "app/Splash.h"
#include "foundation/Messages.h"
#include "data/DBConnect.h"
#include "data/Schema.h"
#include "foundation/SettingsFile.h"

using namespace kvq;
using namespace kvq::test;

namespace {

// Lets the window settle (layouts, the file system model's background
// listing) for `ms` milliseconds.
void Settle(int ms) {
  // Events are processed in slices of up to 20 ms until ms have passed, so timers, layouts and the
  // background listing can run; a plain sleep would let nothing draw.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Shows, settles for 300 ms, and saves a grab as name.png; a failed save is recorded without
// stopping the other windows.
void Save(QWidget& window, const QString& folder, const QString& name) {
  window.show();
  Settle(300);
  EXPECT_TRUE(window.grab().save(folder + "/" + name + ".png")) << name.toStdString();
}

TEST(DialogScreenshots, Save) {
  const char* dir = std::getenv("KVQ_SCREENSHOT_DIR");
  // The test is skipped when the variable is unset or empty.
  if (!dir || !*dir) GTEST_SKIP() << "KVQ_SCREENSHOT_DIR not set";
  const QString folder = QString::fromLocal8Bit(dir);
  // mkpath also creates missing parents and succeeds when the folder already exists.
  ASSERT_TRUE(QDir().mkpath(folder));
  TScratch scratch;
  TRecordingSink sink;

  // Three stored sources give the explorer entries to show; hdb copies db and changes only type
  // and DSN.
  TSettingsFile settings(scratch.Path("KVQuillon.KFG"));
  TDataSourceInfo files;
  files.Type = 1;
  files.Name = "Demo data files";
  files.Folder = "/home/hydro/.local/share/KVQuillon/demo";
  AddStoredDataSource(settings, files);
  TDataSourceInfo db;
  db.Type = 4;
  db.DSN = "DEMO";
  db.User = "Velmora";
  AddStoredDataSource(settings, db);
  TDataSourceInfo hdb = db;
  hdb.Type = 5;
  hdb.DSN = "HISTORIAN";
  AddStoredDataSource(settings, hdb);
  {
    TfrmDataSourceExplorer explorer(settings);
    // The first stored folder source is selected and UpdateActions is called, so the shot shows
    // Connect and Delete enabled.
    explorer.findChild<QTreeWidget*>("tvwDataSource")->setCurrentItem(explorer.GroupNode(1)->child(1));
    explorer.UpdateActions();
    Save(explorer, folder, "explorer");
  }
  {
    TfrmBrowseDir browse;
    // This waits an extra 500 ms before Save's own 300, for the folder tree.
    Settle(500);  // the folder tree lists in the background
    Save(browse, folder, "browse-dir");
  }
  {
    TfrmDataSource chooser;
    // Index 0 makes the chooser show an alias instead of a blank box.
    chooser.findChild<QComboBox*>("cboDBAlias")->setCurrentIndex(0);
    Save(chooser, folder, "alias-chooser");
  }
  {
    TfrmAppOptions options;
    options.SetOptions(TAppOptions{});
    Save(options, folder, "options");
  }
  {
    TfmAbout about;
    Save(about, folder, "about");
  }
  {
    TfrmExitConfirm confirm;
    Save(confirm, folder, "exit-confirm");
  }
  {
    // The filter editor on a small station database, with two condition
    // lines and the stations and sensors they select.
    TDBConnection& connection = DBConnection();
    // The shared connection is connected to alias GOOD, and then the schema and three stations
    // with five sensors go in, so the filter editor's lists have values.
    connection.Alias = "GOOD";
    ASSERT_TRUE(connection.Connect());
    std::string error;
    ASSERT_TRUE(CreateSchema(connection.Database(), &error)) << error;
    QSqlQuery q(connection.Database());
    for (const char* sql :
         {"INSERT INTO KV_SITES (STATION_ID, BASIN, REPORTING_INTERVAL) VALUES ('MILL BROOK', 'Upper', 1)",
          "INSERT INTO KV_SITES (STATION_ID, BASIN, REPORTING_INTERVAL) VALUES ('CEDAR FORD', 'Upper', 2)",
          "INSERT INTO KV_SITES (STATION_ID, BASIN, REPORTING_INTERVAL) VALUES ('LOW WEIR', 'Lower', 1)",
          "INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME) VALUES ('MILL BROOK', 'Stage')",
          "INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME) VALUES ('MILL BROOK', 'Rain')",
          "INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME) VALUES ('CEDAR FORD', 'Stage')",
          "INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME) VALUES ('CEDAR FORD', 'Battery')",
          "INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME) VALUES ('LOW WEIR', 'Flow')"})
      ASSERT_TRUE(q.exec(sql)) << sql;
    {
      TfrmFilterSelect filters;
      auto* items = filters.findChild<QComboBox*>("cboFilterItem");
      items->setCurrentIndex(items->findText("KV_SITES.BASIN"));
      filters.findChild<QComboBox*>("cboFilterValue")->setCurrentIndex(0);
      // Two condition lines are added: one on BASIN with the first value, and one on
      // REPORTING_INTERVAL with condition index 4 and value 1. Execute then fills the selected
      // stations and sensors.
      filters.btnAddClick();
      items->setCurrentIndex(items->findText("KV_SITES.REPORTING_INTERVAL"));
      filters.findChild<QComboBox*>("cboFilterCondition")->setCurrentIndex(4);
      filters.findChild<QComboBox*>("cboFilterValue")->setEditText("1");
      filters.btnAddClick();
      filters.btnExecuteClick();
      Save(filters, folder, "filters");
    }
    // This leaves the connection disconnected with an empty alias again, as it was found.
    connection.Disconnect();
    connection.Alias.clear();
  }
  {
    TSplashForm* splash = ShowBusyBox("Access the database now.\r\nPlease wait...");
    // Two animation ticks advance the box from its first frame before the grab.
    splash->tmrAnimateTimer();
    splash->tmrAnimateTimer();
    Save(*splash, folder, "busy-box");
    CloseBusyBox();
    // Sending the posted DeferredDelete events carries out any pending deleteLater for the box
    // before the test returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
