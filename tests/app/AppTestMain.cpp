// The app layer's tests run real widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "PgTestServer.h"
#include "foundation/GroupSetup.h"

namespace {

// The PostgreSQL server of the database cases goes when the run ends.
class TPgServerEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { kvq::test::TPgTestServer::Shared().Destroy(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  kvq::MarkGuiThread();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new TPgServerEnvironment);
  return RUN_ALL_TESTS();
}
