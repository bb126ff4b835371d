// The app layer's tests run real widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "PgTestEnvironment.h"
#include "foundation/GroupSetup.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  kvq::MarkGuiThread();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kvq::test::TPgServerEnvironment);
  return RUN_ALL_TESTS();
}
