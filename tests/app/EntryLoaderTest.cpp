/*
 * Tests that build the station and sensor list two ways. LoadFolderEntries scans a folder of data
 * files through a TFileServer, and LoadDatabaseEntries reads the station and sensor tables over
 * the shared DBConnection. The folder tests write demo and hand-made files into temporary folders
 * and check counts, paths and start times; a file whose header cannot be read is reported and adds
 * nothing. The DatabaseLoad fixture sets up an SQLite alias and schema for each test. The
 * parameterised TreeLostConnection test checks that a tree build whose statement loses its
 * PostgreSQL backend says so, and that the next refresh and build recover.
 */
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <algorithm>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "DbFixture.h"
#include "BackendKiller.h"
#include "PgTestServer.h"
#include "app/EntryLoader.h"
#include "app/EntryTreeModel.h"
#include "app/Groupings.h"
#include "app/LastUpdates.h"
#include "app/StationTree.h"
#include "data/DataSource.h"
#include "foundation/Directive.h"
#include "data/AliasCatalogue.h"
#include "data/DBConnect.h"
#include "data/Schema.h"
#include "foundation/Messages.h"
#include "store/Dayfile.h"
#include "store/DemoFiles.h"
#include "store/FileSrvr.h"

using namespace kvq;

namespace {

TEST(EntryLoader, FolderOfDataFiles) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  std::string error;
  ASSERT_TRUE(WriteDemoFiles(folder, EncodeTimeTag(2009, 3, 7, 12, 0, 0), error)) << error;
  std::ofstream(folder + "/notes.txt") << "not a data file";
  std::ofstream(folder + "/BROKEN.dat") << "not a data file either";
  TRecordingSink sink;
  TFileServer server(DefaultGroupSetup("1"));
  // The folder is passed with and without a trailing slash. Both must give FilePath as folder, one
  // "/", and the file name, never a doubled slash.
  for (const std::string& f : {folder, folder + "/"}) {
    TStationSensorCache entries;
    LoadFolderEntries(f, server, entries);
    ASSERT_EQ(entries.Count(), 10) << f;  // 2 + 2 + 6 sensors; the broken file adds nothing
    for (int i = 0; i < entries.Count(); ++i) {
      const TStationSensorItem* e = entries.Items(i);
      EXPECT_EQ(e->FilePath, folder + "/" + e->DataFile);
      if (e->DataFile == "LAKEVIEW.DAT") {
        EXPECT_EQ(e->StationID, "LAKEVIEW");
        EXPECT_EQ(e->StartTime, "02/01/2008 00:00:00");
      }
    }
  }
  // notes.txt does not show up in the messages, while BROKEN.dat is reported with error 604 and
  // its full path.
  EXPECT_TRUE(sink.Contains("Error 604: Unable to read header from file " + folder + "/BROKEN.dat"));
  QTemporaryDir empty;
  TStationSensorCache none;
  LoadFolderEntries(empty.path().toStdString(), server, none);
  EXPECT_EQ(none.Count(), 0);
  // A folder that does not exist leaves the cache empty rather than failing the call.
  LoadFolderEntries("/no/such/folder", server, none);
  EXPECT_EQ(none.Count(), 0);
}

// Data files as they are named on disk: any letter case of ".dat", dots in
// the base name. Each is listed with its sensors and its time range.
TEST(EntryLoader, FilesAsTheyAreNamed) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const char* const names[] = {"river.dat", "Lake.Dat", "RIVER.2020.DAT"};
  for (const char* name : names) {
    // Each file gets a header with one sensor, ST.S, and one record, so each name should add
    // exactly one entry.
    TDataFile file(folder + "/" + name, folder + "/" + name);
    ASSERT_TRUE(file.CreateFile("\"X\",03/07/2009,00:00:00,00:15:00,No,ST.S,2"));
    ASSERT_TRUE(file.AppendRecords({0, 0}));
  }
  TRecordingSink sink;
  TFileServer server(DefaultGroupSetup("1"));
  TStationSensorCache entries;
  LoadFolderEntries(folder, server, entries);
  ASSERT_EQ(entries.Count(), 3);
  std::vector<std::string> listed;
  for (int i = 0; i < entries.Count(); ++i) {
    listed.push_back(entries.Items(i)->DataFile);
    EXPECT_EQ(entries.Items(i)->FilePath, folder + "/" + entries.Items(i)->DataFile);
    EXPECT_EQ(entries.Items(i)->StartTime, "03/07/2009 00:00:00");
  }
  std::sort(listed.begin(), listed.end());
  // Sorted by byte value, capitals come first: "Lake.Dat" (L) before "RIVER.2020.DAT" (R) before
  // "river.dat" (r).
  EXPECT_EQ(listed, (std::vector<std::string>{"Lake.Dat", "RIVER.2020.DAT", "river.dat"}));
  EXPECT_TRUE(sink.entries.empty());
}

class DatabaseLoad : public ::testing::Test {
 protected:
  // Points the alias catalogue at a temporary aliases.ini and saves an SQLite alias there. It then
  // connects the shared DBConnection, creates the schema, and inserts two stations: S1 enabled
  // with a STAGE and a disabled RAIN sensor, and S2 disabled with one FLOW sensor.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    SetAliasesFilePath(dir_.path().toStdString() + "/aliases.ini");
    TAliasInfo alias;
    alias.Name = "LOADTEST";
    alias.Driver = "QSQLITE";
    alias.Database = dir_.path().toStdString() + "/t.sqlite";
    std::ofstream(alias.Database);  // an empty file is a new SQLite database
    std::string error;
    ASSERT_TRUE(SaveAlias(alias, &error)) << error;
    TDBConnection& db = DBConnection();
    db.Alias = "LOADTEST";
    db.UserName = "";
    db.Password = "";
    ASSERT_TRUE(db.Connect());
    ASSERT_TRUE(CreateSchema(db.Database(), &error)) << error;
    QSqlQuery q(db.Database());
    for (const char* sql : {
             "INSERT INTO KV_SITES (STATION_ID, ENABLED, BASIN, PRIMARY_CHANNEL, REPORTING_INTERVAL, REPORTING_TIME, "
             "LAST_UPDATE) VALUES ('S1', 'Y', 'North', 10, 0.25, '1899-12-30 00:05:00.000', '2009-03-07 10:00:00.000')",
             "INSERT INTO KV_SITES (STATION_ID, ENABLED, PRIMARY_CHANNEL) VALUES ('S2', 'N', 9)",
             "INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED, RIGHT_DIGIT) VALUES ('S1', 'STAGE', 'Y', 2)",
             "INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES ('S1', 'RAIN', 'N')",
             "INSERT INTO KV_SITESENSORS (STE_STATION_ID, SENSORNAME, ENABLED) VALUES ('S2', 'FLOW', 'Y')",
             "INSERT INTO KV_PPLIST (STATION_ID, SENSORNAME, DATA_LABEL) VALUES ('S1', 'STAGE', 'DAILY')",
         })
      ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << sql;
  }
  // Undoes SetUp's changes to the shared connection and the aliases path, so later tests do not
  // use this test's temporary files.
  void TearDown() override {
    DBConnection().Disconnect();
    SetAliasesFilePath("");
  }
  QTemporaryDir dir_;
};

TEST_F(DatabaseLoad, StatementsFieldsAndFailures) {
  TStationSensorCache enabled;
  std::string error;
  // Enabled only: S2 is disabled and RAIN is disabled, which leaves S1.STAGE. Its REPORTING_TIME
  // of 00:05:00 comes out as Offset 300.
  ASSERT_TRUE(LoadDatabaseEntries(false, false, "", enabled, &error)) << error;
  ASSERT_EQ(enabled.Count(), 1);
  const TStationSensorItem* e = enabled.Items(0);
  EXPECT_EQ(e->StationID, "S1");
  EXPECT_EQ(e->Basin, "North");
  EXPECT_EQ(e->PrimaryChannel, 10);
  EXPECT_EQ(e->Interval, 900);
  EXPECT_EQ(e->Offset, 300);
  EXPECT_EQ(e->RightDigit, 2);
  EXPECT_EQ(DateTimeToTimeTag(e->LastUpdate), EncodeTimeTag(2009, 3, 7, 10, 0, 0));

  TStationSensorCache all;
  // With disabled rows there are three: S1.STAGE, S1.RAIN and S2.FLOW. S2 has no interval, right
  // digit or last update, and gets 900, 3 and -1.0.
  ASSERT_TRUE(LoadDatabaseEntries(false, true, "", all, &error)) << error;
  EXPECT_EQ(all.Count(), 3);
  for (int i = 0; i < all.Count(); ++i)
    if (all.Items(i)->StationID == "S2") {
      EXPECT_EQ(all.Items(i)->LastUpdate, -1.0);
      EXPECT_EQ(all.Items(i)->RightDigit, 3);
      EXPECT_EQ(all.Items(i)->Interval, 900);
      EXPECT_EQ(all.Items(i)->Basin, "");
    }
  TStationSensorCache filtered;
  // The condition is passed into the statement; only S1 is in basin North, so both of its sensors
  // remain.
  ASSERT_TRUE(LoadDatabaseEntries(false, true, "(KV_SITES.BASIN = 'North')", filtered, &error));
  EXPECT_EQ(filtered.Count(), 2);

  TStationSensorCache pp;
  // The first flag selects the KV_PPLIST rows. Only S1.STAGE has one, and its DATA_LABEL becomes
  // SensorLabel.
  ASSERT_TRUE(LoadDatabaseEntries(true, false, "", pp, &error)) << error;
  ASSERT_EQ(pp.Count(), 1);
  EXPECT_EQ(pp.Items(0)->SensorLabel, "DAILY");

  TStationSensorCache broken;
  // A condition the database cannot parse makes the load return false with a non-empty error.
  EXPECT_FALSE(LoadDatabaseEntries(false, false, "NOT A CONDITION (", broken, &error));
  EXPECT_FALSE(error.empty());
  // The last 15 characters of the statement are "STE_STATION_ID)".
  EXPECT_EQ(TreeStatement(false, true).substr(TreeStatement(false, true).size() - 15), "STE_STATION_ID)");
}

}  // namespace

// The tree statement and the last-update refresh on a PostgreSQL server
// whose backend is killed while the statement runs: the tree build says so
// instead of showing a short tree as the whole source, and the next build
// reconnects and shows every station.
class TreeLostConnection : public kvq::test::DbFixture {};

TEST_P(TreeLostConnection, KilledTreeStatementSaysSoAndTheNextBuildIsWhole) {
  // The test needs a server process to kill, so the SQLite instance is skipped.
  if (!IsPostgres()) GTEST_SKIP() << "an SQLite file has no backend to kill";
  constexpr int kStations = 30;
  for (int i = 0; i < kStations; ++i) {
    const std::string station = FormatStr("ST%02i", i);
    Exec("INSERT INTO KV_SITES (STATION_ID, ENABLED, REPORTING_INTERVAL) VALUES (?, 'Y', 900)",
         {QString::fromStdString(station)});
    AddSensor(station, "STAGE", std::nullopt, std::nullopt);
  }
  // Each sensor row takes 20 ms to come out of the table.
  Exec("ALTER TABLE KV_SITESENSORS RENAME TO KV_SITESENSORS_BASE");
  Exec("CREATE FUNCTION KVQ_SLOW_ROW() RETURNS BOOLEAN VOLATILE LANGUAGE plpgsql AS $$ BEGIN PERFORM "
       "pg_sleep(0.02); RETURN TRUE; END $$");
  Exec("CREATE VIEW KV_SITESENSORS AS SELECT * FROM KV_SITESENSORS_BASE WHERE KVQ_SLOW_ROW()");

  TDataSourceInfo source;
  source.Type = kSourceDatabase;
  source.DSN = "TESTDB";
  source.User = DBConnection().UserName;
  source.Password = DBConnection().Password;
  const std::vector<TGrouping> groupings = GroupingsFor(source.Type, false);
  ASSERT_FALSE(groupings.empty());
  TFileServer server(DefaultGroupSetup("1"));
  TStationSensorCache entries;
  TEntryTreeModel model;
  TRecordingSink sink;
  {
    // Join must succeed, so the kill happens before the block is left and the checks below see its
    // effect.
    kvq::test::TBackendKiller killer;
    RebuildStationTree(source, &groupings[0], false, "", server, entries, model);
    ASSERT_TRUE(killer.Join());
  }
  const auto errors = sink.Texts(MessageKind::Error);
  // Exactly one error, starting with error 1411, and fewer than 30 entries: a short list is
  // reported instead of being passed off as the whole source.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Error 1411: Database error - ", 0), 0u) << errors[0];
  EXPECT_LT(entries.Count(), kStations);

  // The last-update refresh on the dead connection reconnects by itself.
  sink.entries.clear();
  EXPECT_TRUE(RefreshLastUpdates(entries));
  EXPECT_TRUE(sink.entries.empty());

  // The same build on the recovered connection reports nothing and lists every station.
  RebuildStationTree(source, &groupings[0], false, "", server, entries, model);
  EXPECT_TRUE(sink.entries.empty());
  EXPECT_EQ(entries.Count(), kStations);
}

// Each backend runs the test once; the SQLite instance skips at the first line.
INSTANTIATE_TEST_SUITE_P(Backends, TreeLostConnection, ::testing::Values("SQLite", "PostgreSQL"),
                         kvq::test::BackendName);
