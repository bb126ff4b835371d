// params_tests: what the station and sensor parameter windows show, read
// from the station database on SQLite and on a PostgreSQL server of the
// run's own, which goes when the run ends.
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
