// The shared PostgreSQL server of a test run goes when the run ends: each
// test executable with database cases adds this environment in its main.
#pragma once

#include <gtest/gtest.h>

#include "PgTestServer.h"

namespace kvq::test {

class TPgServerEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { TPgTestServer::Shared().Destroy(); }
};

}  // namespace kvq::test
