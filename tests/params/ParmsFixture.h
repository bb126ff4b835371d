// A station database holding the demo network's stations, sensors, decoding
// schemes and logging records, on SQLite or on the run's PostgreSQL server:
// the demo database is made once per run and its parameter tables are copied
// into each test's fresh database.
#pragma once

#include "DbFixture.h"

namespace kvq::test {

class ParmsDb : public DbFixture {
 protected:
  void SetUp() override;
};

}  // namespace kvq::test
