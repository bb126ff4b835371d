// data_tests: the data layer's tests. Qt's SQL drivers need an application
// object; the shared PostgreSQL server goes when the run ends.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "PgTestEnvironment.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kvq::test::TPgServerEnvironment);
  return RUN_ALL_TESTS();
}
