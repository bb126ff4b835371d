#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/Stats.h"

namespace kvq {
namespace {

struct StatsCase {
  const char* name;
  std::vector<double> values;  // added at times 100, 200, ...
  double count, average, stddev, delta, sum, bad;
  double min, max;
  TimeTag minTime, maxTime;
};

class StatsTable : public ::testing::TestWithParam<StatsCase> {};

TEST_P(StatsTable, Results) {
  const StatsCase& c = GetParam();
  TStatistics s;
  TimeTag t = 100;
  for (double v : c.values) {
    s.Add(t, v);
    t += 100;
  }
  EXPECT_DOUBLE_EQ(s.Count, c.count);
  EXPECT_NEAR(s.Average(), c.average, 1e-12);
  EXPECT_NEAR(s.StdDev(), c.stddev, 1e-4);
  EXPECT_DOUBLE_EQ(s.Delta(), c.delta);
  EXPECT_DOUBLE_EQ(s.Sum, c.sum);
  EXPECT_DOUBLE_EQ(s.BadCount, c.bad);
  EXPECT_DOUBLE_EQ(s.Good(), c.count - c.bad);
  EXPECT_DOUBLE_EQ(s.MinValue, c.min);
  EXPECT_DOUBLE_EQ(s.MaxValue, c.max);
  EXPECT_EQ(s.MinTime, c.minTime);
  EXPECT_EQ(s.MaxTime, c.maxTime);
}

const double kNo = TStatistics::NoValue;

INSTANTIATE_TEST_SUITE_P(
    Cases, StatsTable,
    ::testing::Values(
        StatsCase{"Empty", {}, 0, 0, 0, 0, 0, 0, kNo, kNo, 0, 0},
        StatsCase{"OneValue", {7.5}, 1, 7.5, 0, 0, 7.5, 0, 7.5, 7.5, 100, 100},
        StatsCase{"OneToFour", {1, 2, 3, 4}, 4, 2.5, 1.2910, 3, 10, 0, 1, 4, 100, 400},
        // Equal extremes keep the earlier time.
        StatsCase{"TiesKeepEarlierTime", {5, 1, 5, 1}, 4, 3, 2.3094, 4, 12, 0, 1, 5, 200, 100},
        // Values outside the limits are bad but still counted everywhere.
        StatsCase{"OutsideLimits", {40000, -40000, 10}, 3, 10.0 / 3, 40000.0004, 80000, 10, 2, -40000, 40000, 200, 100},
        // A value exactly on a limit is good.
        StatsCase{"OnTheLimits", {32767, -32768}, 2, -0.5, 46340.2429, 65535, -1, 0, -32768, 32767, 200, 100},
        // All negative: the first value must replace NoValue for the maximum too.
        StatsCase{"AllNegative", {-3, -2, -9}, 3, -14.0 / 3, 3.7859, 7, -14, 0, -9, -2, 300, 200}),
    [](const ::testing::TestParamInfo<StatsCase>& info) { return std::string(info.param.name); });

TEST(Stats, ResetKeepsLimitsAndClearsResults) {
  TStatistics s;
  s.LowLimit = 0;
  s.HighLimit = 10;
  s.Add(5, 20);
  EXPECT_DOUBLE_EQ(s.BadCount, 1);
  s.Reset();
  EXPECT_DOUBLE_EQ(s.LowLimit, 0);
  EXPECT_DOUBLE_EQ(s.HighLimit, 10);
  EXPECT_DOUBLE_EQ(s.Count, 0);
  EXPECT_DOUBLE_EQ(s.BadCount, 0);
  EXPECT_DOUBLE_EQ(s.MaxValue, TStatistics::NoValue);
  EXPECT_EQ(s.MaxTime, 0);
  s.Add(6, -1);  // below the owner's limit
  EXPECT_DOUBLE_EQ(s.BadCount, 1);
}

TEST(Stats, StdDevNeverNegativeFromRounding) {
  // Many equal values: the difference of the sums rounds to a tiny negative.
  TStatistics s;
  for (int i = 0; i < 1000; ++i) s.Add(i, 0.1);
  EXPECT_GE(s.StdDev(), 0.0);
  EXPECT_LT(s.StdDev(), 1e-6);
}

// The kernel over whole records gives what Add gives value by value in
// time order (the sums up to rounding): records of 10 sensors (more than
// one group of the kernel), columns chosen out of order, the missing-value
// pattern and another not-a-number, ties, values beyond the limits,
// all-negative and all-missing columns, an infinite value alone and among
// others, and a run split in two calls that go on from the totals of the
// first.
TEST(Stats, RecordRunsEqualValueByValue) {
  constexpr std::size_t kSensors = 10, kRecords = 37;
  std::vector<std::uint32_t> records(kSensors * kRecords);
  std::uint32_t seed = 7;
  for (std::size_t k = 0; k < kRecords; ++k)
    for (std::size_t c = 0; c < kSensors; ++c) {
      seed = seed * 1664525u + 1013904223u;
      float v = static_cast<float>(static_cast<int>(seed >> 20) % 9) - 2;  // many ties
      if (c == 1) v = -1.0f - static_cast<float>(k % 5);
      if (c == 2) v = (k % 3 == 0) ? 40000.0f : -40000.0f;  // outside the limits
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      if (c == 3 || (seed >> 7) % 6 == 0) bits = 0xFFFFFFFFu;  // missing
      if (c == 4 && k == 5) bits = 0x7FC00000u;                // another not-a-number
      if (c == 5) bits = k == 7 ? 0x7F800000u : 0xFFFFFFFFu;   // +inf the only value
      if (c == 6) bits = k == 30 ? 0xFF800000u : bits;         // -inf among others
      records[k * kSensors + c] = bits;
    }
  const std::vector<std::uint16_t> columns = {9, 2, 0, 3, 1, 4, 8, 7, 6, 5};
  const std::size_t split = 13;
  std::vector<TStatistics> byValue(columns.size()), byRun(columns.size());
  std::vector<TStatistics*> runs;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    byValue[j].LowLimit = byRun[j].LowLimit = -3;
    byValue[j].HighLimit = byRun[j].HighLimit = 5;
    runs.push_back(&byRun[j]);
    for (std::size_t k = 0; k < kRecords; ++k) {
      float v;
      std::memcpy(&v, &records[k * kSensors + columns[j]], 4);
      if (!std::isnan(v)) byValue[j].Add(static_cast<TimeTag>(1000 + 60 * k), v);
    }
  }
  const char* base = reinterpret_cast<const char*>(records.data());
  AddRecordRun(base, kSensors, split, 1000, 60, columns.data(), runs.data(), runs.size());
  AddRecordRun(base + split * kSensors * 4, kSensors, kRecords - split, 1000 + 60 * split, 60, columns.data(),
               runs.data(), runs.size());
  for (std::size_t j = 0; j < columns.size(); ++j) {
    SCOPED_TRACE(columns[j]);
    EXPECT_EQ(byRun[j].Count, byValue[j].Count);
    for (const auto& [run, value] : {std::pair{byRun[j].Sum, byValue[j].Sum},
                                     std::pair{byRun[j].SumOfSquares, byValue[j].SumOfSquares}}) {
      if (std::isinf(value))
        EXPECT_EQ(run, value);
      else
        EXPECT_NEAR(run, value, 1e-12 * std::max(1.0, std::fabs(value)));
    }
    EXPECT_EQ(byRun[j].BadCount, byValue[j].BadCount);
    EXPECT_EQ(byRun[j].MinValue, byValue[j].MinValue);
    EXPECT_EQ(byRun[j].MinTime, byValue[j].MinTime);
    EXPECT_EQ(byRun[j].MaxValue, byValue[j].MaxValue);
    EXPECT_EQ(byRun[j].MaxTime, byValue[j].MaxTime);
  }
  EXPECT_EQ(byRun[3].Count, 0);  // all missing: nothing, extremes unset
  EXPECT_EQ(byRun[3].MaxValue, TStatistics::NoValue);
}

}  // namespace
}  // namespace kvq
