// import_tests: the import engine (line reader, value writer, last updates,
// data-file reader, import log) on SQLite and on a PostgreSQL server of the
// run's own, which goes when the run ends, and the Import dialog on the
// offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "PgTestEnvironment.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kvq::test::TPgServerEnvironment);
  return RUN_ALL_TESTS();
}
