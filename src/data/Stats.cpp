#include "data/Stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kvq {

TStatistics::TStatistics() : LowLimit(-32768.0), HighLimit(32767.0) { Reset(); }

void TStatistics::Reset() {
  Count = 0;
  Sum = 0;
  SumOfSquares = 0;
  BadCount = 0;
  MinTime = 0;
  MaxTime = 0;
  MinValue = NoValue;
  MaxValue = NoValue;
}

double TStatistics::Average() const { return Count > 0 ? Sum / Count : Sum; }

double TStatistics::StdDev() const {
  if (Count <= 1) return 0.0;
  // The absolute value guards against a tiny negative difference from rounding.
  return std::sqrt(std::fabs((Count * SumOfSquares - Sum * Sum) / (Count * (Count - 1))));
}

namespace {

// One lane of a sensor's run: every other record. Two lanes make two
// chains of sums that do not wait for one another.
struct TLane {
  double Sum = 0, Squares = 0, Least, Most;
  std::int64_t Count = 0, Bad = 0;
  TimeTag LeastAt = 0, MostAt = 0;

  // A missing value (any not-a-number) adds nothing: it counts 0, sums 0,
  // and compares false with the limits and the extremes.
  void Add(std::uint32_t bits, TimeTag t, double low, double high) {
    // not a number: all exponent bits set and a fraction; the value kept
    // for the sums is then +0, by a mask rather than a branch
    const bool number = (bits & 0x7FFFFFFFu) <= 0x7F800000u;
    const std::uint32_t kept = bits & (0u - static_cast<std::uint32_t>(number));
    float f, k;
    std::memcpy(&f, &bits, 4);
    std::memcpy(&k, &kept, 4);
    const double v = k;
    // the first number is the first extreme, whatever it is (an infinite
    // one compares false with the starting infinities)
    const bool first = number & (Count == 0);
    Count += number;
    Sum += v;
    Squares += v * v;
    Bad += number & ((v < low) | (v > high));
    // strictly: an equal extreme later on keeps the earlier time (a
    // not-a-number compares false)
    const double d = f;
    const bool smaller = (d < Least) | first, larger = (d > Most) | first;
    LeastAt += (t - LeastAt) & -static_cast<std::int32_t>(smaller);
    MostAt += (t - MostAt) & -static_cast<std::int32_t>(larger);
    Least = smaller ? d : Least;
    Most = larger ? d : Most;
  }
};

// Sensor by sensor, in two lanes: for any processor.
void AddRunByLanes(const char* records, std::size_t perRecord, std::size_t count, TimeTag first, std::int32_t step,
                   const std::uint16_t* columns, TStatistics* const* stats, std::size_t n) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::size_t stride = perRecord * 4;
  for (std::size_t j = 0; j < n; ++j) {
    TStatistics& s = *stats[j];
    const char* p = records + static_cast<std::size_t>(columns[j]) * 4;
    const double low = s.LowLimit, high = s.HighLimit;
    TLane a, b;
    a.Least = b.Least = kInf;
    a.Most = b.Most = -kInf;
    TimeTag t = first;
    std::size_t k = 0;
    for (; k + 1 < count; k += 2, t += 2 * step) {
      std::uint32_t fa, fb;
      std::memcpy(&fa, p + k * stride, 4);
      std::memcpy(&fb, p + (k + 1) * stride, 4);
      a.Add(fa, t, low, high);
      b.Add(fb, t + step, low, high);
    }
    if (k < count) {
      std::uint32_t fa;
      std::memcpy(&fa, p + k * stride, 4);
      a.Add(fa, t, low, high);
    }
    if (a.Count + b.Count == 0) continue;
    s.Count += static_cast<double>(a.Count + b.Count);
    s.Sum += a.Sum + b.Sum;
    s.SumOfSquares += a.Squares + b.Squares;
    s.BadCount += static_cast<double>(a.Bad + b.Bad);
    // the lanes' extremes, on a tie the earlier; then against what came before
    const bool leastB =
        b.Count > 0 && (a.Count == 0 || b.Least < a.Least || (b.Least == a.Least && b.LeastAt < a.LeastAt));
    const double least = leastB ? b.Least : a.Least;
    if (s.MinValue == TStatistics::NoValue || least < s.MinValue)
      s.MinValue = least, s.MinTime = leastB ? b.LeastAt : a.LeastAt;
    const bool mostB = b.Count > 0 && (a.Count == 0 || b.Most > a.Most || (b.Most == a.Most && b.MostAt < a.MostAt));
    const double most = mostB ? b.Most : a.Most;
    if (s.MaxValue == TStatistics::NoValue || most > s.MaxValue)
      s.MaxValue = most, s.MaxTime = mostB ? b.MostAt : a.MostAt;
  }
}

#if defined(__x86_64__)

// Four sensors at once, one record after the other, with the 256-bit
// registers of AVX2: each sensor's sums still take its values in time
// order. `columns` holds four columns (repeated where fewer are left), of
// which the first `used` are written back.
template <bool kAdjacent>
__attribute__((target("avx2"))) void AddFourSensors(const char* records, std::size_t perRecord, std::size_t count,
                                                     TimeTag first, std::int32_t step, const std::uint16_t* columns,
                                                     TStatistics* const* stats, std::size_t used) {
  const std::size_t stride = perRecord * 4;
  const double kInf = std::numeric_limits<double>::infinity();
  double init[8][4];
  for (std::size_t j = 0; j < 4; ++j) {
    const TStatistics& s = *stats[std::min(j, used - 1)];
    init[0][j] = s.Count, init[1][j] = s.Sum, init[2][j] = s.SumOfSquares, init[3][j] = s.BadCount;
    init[4][j] = s.MinValue == TStatistics::NoValue ? kInf : s.MinValue, init[5][j] = s.MinTime;
    init[6][j] = s.MaxValue == TStatistics::NoValue ? -kInf : s.MaxValue, init[7][j] = s.MaxTime;
  }
  __m256d count_ = _mm256_loadu_pd(init[0]), sum = _mm256_loadu_pd(init[1]), squares = _mm256_loadu_pd(init[2]),
          bad = _mm256_loadu_pd(init[3]), least = _mm256_loadu_pd(init[4]), leastAt = _mm256_loadu_pd(init[5]),
          most = _mm256_loadu_pd(init[6]), mostAt = _mm256_loadu_pd(init[7]);
  double limits[2][4];
  for (std::size_t j = 0; j < 4; ++j) {
    const TStatistics& s = *stats[std::min(j, used - 1)];
    limits[0][j] = s.LowLimit, limits[1][j] = s.HighLimit;
  }
  const __m256d low = _mm256_loadu_pd(limits[0]), high = _mm256_loadu_pd(limits[1]), one = _mm256_set1_pd(1.0),
                dt = _mm256_set1_pd(step);
  __m256d t = _mm256_set1_pd(first);
  const char* p0 = records + static_cast<std::size_t>(columns[0]) * 4;
  const std::size_t o1 = static_cast<std::size_t>(columns[1] - columns[0]) * 4,
                    o2 = static_cast<std::size_t>(columns[2] - columns[0]) * 4,
                    o3 = static_cast<std::size_t>(columns[3] - columns[0]) * 4;
  for (std::size_t k = 0; k < count; ++k, p0 += stride, t = _mm256_add_pd(t, dt)) {
    __m128 f;
    if constexpr (kAdjacent) {
      f = _mm_loadu_ps(reinterpret_cast<const float*>(p0));
    } else {
      float v[4];
      std::memcpy(&v[0], p0, 4);
      std::memcpy(&v[1], p0 + o1, 4);
      std::memcpy(&v[2], p0 + o2, 4);
      std::memcpy(&v[3], p0 + o3, 4);
      f = _mm_loadu_ps(v);
    }
    const __m256d d = _mm256_cvtps_pd(f);
    // a not-a-number is no number: it adds 0 and compares false
    const __m256d number = _mm256_cmp_pd(d, d, _CMP_ORD_Q);
    const __m256d v = _mm256_and_pd(d, number);
    count_ = _mm256_add_pd(count_, _mm256_and_pd(number, one));
    sum = _mm256_add_pd(sum, v);
    squares = _mm256_add_pd(squares, _mm256_mul_pd(v, v));
    const __m256d outside = _mm256_or_pd(_mm256_cmp_pd(d, low, _CMP_LT_OQ), _mm256_cmp_pd(d, high, _CMP_GT_OQ));
    bad = _mm256_add_pd(bad, _mm256_and_pd(outside, one));
    // strictly: an equal extreme later on keeps the earlier time
    // (min and max give the second operand for a not-a-number and a tie)
    const __m256d smaller = _mm256_cmp_pd(d, least, _CMP_LT_OQ);
    least = _mm256_min_pd(d, least);
    leastAt = _mm256_blendv_pd(leastAt, t, smaller);
    const __m256d larger = _mm256_cmp_pd(d, most, _CMP_GT_OQ);
    most = _mm256_max_pd(d, most);
    mostAt = _mm256_blendv_pd(mostAt, t, larger);
  }
  double out[8][4];
  _mm256_storeu_pd(out[0], count_), _mm256_storeu_pd(out[1], sum), _mm256_storeu_pd(out[2], squares);
  _mm256_storeu_pd(out[3], bad), _mm256_storeu_pd(out[4], least), _mm256_storeu_pd(out[5], leastAt);
  _mm256_storeu_pd(out[6], most), _mm256_storeu_pd(out[7], mostAt);
  for (std::size_t j = 0; j < used; ++j) {
    TStatistics& s = *stats[j];
    if (out[0][j] == s.Count) continue;  // no number among its values
    // an infinite value as the first extreme compares as none: the lanes
    // of one sensor work it out value by value
    if ((s.MinValue == TStatistics::NoValue && out[4][j] == kInf) ||
        (s.MaxValue == TStatistics::NoValue && out[6][j] == -kInf)) {
      AddRunByLanes(records, perRecord, count, first, step, columns + j, stats + j, 1);
      continue;
    }
    s.Count = out[0][j], s.Sum = out[1][j], s.SumOfSquares = out[2][j], s.BadCount = out[3][j];
    s.MinValue = out[4][j], s.MinTime = static_cast<TimeTag>(out[5][j]);
    s.MaxValue = out[6][j], s.MaxTime = static_cast<TimeTag>(out[7][j]);
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#endif

}  // namespace

void AddRecordRun(const char* records, std::size_t perRecord, std::size_t count, TimeTag first, std::int32_t step,
                  const std::uint16_t* columns, TStatistics* const* stats, std::size_t n) {
#if defined(__x86_64__)
  if (HasAvx2() && count > 0) {
    for (std::size_t j = 0; j < n; j += 4) {
      const std::size_t used = std::min<std::size_t>(4, n - j);
      std::uint16_t four[4];
      for (std::size_t i = 0; i < 4; ++i) four[i] = columns[j + std::min(i, used - 1)];
      const bool adjacent = used == 4 && four[1] == four[0] + 1 && four[2] == four[0] + 2 && four[3] == four[0] + 3;
      if (adjacent)
        AddFourSensors<true>(records, perRecord, count, first, step, four, stats + j, used);
      else
        AddFourSensors<false>(records, perRecord, count, first, step, four, stats + j, used);
    }
    return;
  }
#endif
  AddRunByLanes(records, perRecord, count, first, step, columns, stats, n);
}

}  // namespace kvq
