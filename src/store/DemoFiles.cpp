/*
 * Writes three demo data files covering about 400 days up to `now`: a river gauge, a reservoir and
 * a weather station. One shared list of random rain storms drives all three, so stage, inflow, air
 * values and rainfall respond to the same events. Each file also gets its own random stretches
 * whose values are written as missing. WriteDemoFiles checks the time range, seeds one generator,
 * builds the storms, then calls WriteFile once per station with a lambda that fills one record.
 * The lambdas keep running state, so records must be produced in time order.
 */
#include "store/DemoFiles.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <vector>

#include "foundation/Directive.h"
#include "foundation/TimeBase.h"
#include "store/Dayfile.h"

namespace kvq {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Narrows to float first, so the four bytes are the 32-bit float pattern that a data file stores.
std::uint32_t Bits(double v) {
  const float f = static_cast<float>(v);
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Day of the year as a fraction of the year, 0 on 1 January.
double SeasonOf(TimeTag t) {
  const DateTimeParts p = DecodeTimeTag(t);
  const int doy = EncodeDayNumber(p.year, p.month, p.day) - EncodeDayNumber(p.year, 1, 1);
  // Seconds are ignored. Example: 2 January at 06:00 gives doy 1, plus 0.25 of a day, so 1.25 /
  // 365.25 ≈ 0.0034.
  return (doy + (p.hours * 3600 + p.minutes * 60) / 86400.0) / 365.25;
}

// Example: t % 86400 = 45000 gives 12.5 hours.
double HourOf(TimeTag t) { return (t % 86400) / 3600.0; }

// Rain storms over the whole period, one rate per minute-of-period lookup:
// a list of (start, end, peak mm per hour).
struct Storm {
  TimeTag start, end;
  double peak;
};

std::vector<Storm> MakeStorms(TimeTag from, TimeTag to, std::mt19937& rng) {
  std::vector<Storm> storms;
  // Storm starts follow a Poisson process with a mean gap of 5.5 days.
  std::exponential_distribution<double> gap(1.0 / (5.5 * 86400));
  std::uniform_real_distribution<double> hours(2, 14), peak(1.5, 18);
  for (double t = from + gap(rng); t < to; t += gap(rng)) {
    const double length = hours(rng) * 3600;
    // summer storms are shorter and heavier
    const double summer = 0.5 + 0.5 * std::sin(2 * kPi * (SeasonOf(static_cast<TimeTag>(t)) - 0.3));
    storms.push_back({static_cast<TimeTag>(t), static_cast<TimeTag>(t + length * (1.2 - 0.5 * summer)),
                      peak(rng) * (0.7 + 0.8 * summer)});
  }
  return storms;
}

// Rain rate in mm per hour at time t: a bell over each storm.
double RainRate(const std::vector<Storm>& storms, TimeTag t) {
  double rate = 0;
  for (const Storm& s : storms) {
    if (t < s.start || t >= s.end) continue;
    // x runs over [0, 1), so sin² rises from 0 to the full peak at mid-storm. Overlapping storms
    // add their rates.
    const double x = static_cast<double>(t - s.start) / (s.end - s.start);
    rate += s.peak * std::sin(kPi * x) * std::sin(kPi * x);
  }
  return rate;
}

// Stretches in which a sensor recorded nothing.
struct Gap {
  TimeTag start, end;
};

std::vector<Gap> MakeGaps(TimeTag from, TimeTag to, int count, std::mt19937& rng) {
  std::uniform_real_distribution<double> at(0.05, 0.95), hours(3, 70);
  std::vector<Gap> gaps;
  for (int i = 0; i < count; ++i) {
    // Gaps start within the middle 90% of the period and last 3 to 70 hours. They may overlap each
    // other or run past `to`.
    const TimeTag s = from + static_cast<TimeTag>((to - from) * at(rng));
    gaps.push_back({s, s + static_cast<TimeTag>(hours(rng) * 3600)});
  }
  return gaps;
}

bool InGap(const std::vector<Gap>& gaps, TimeTag t) {
  for (const Gap& g : gaps)
    if (t >= g.start && t < g.end) return true;
  return false;
}

// One demo file: its description and a function giving the values of a record.
bool WriteFile(const std::string& path, const std::string& description, TimeTag from, TimeTag to, int interval,
               const std::function<void(TimeTag, std::vector<double>&)>& values, std::string& error) {
  std::error_code ec;
  // Any earlier file is removed first. The second path argument is the path without its
  // four-character ".DAT".
  std::filesystem::remove(path, ec);
  TDataFile file(path, path.substr(0, path.size() - 4));
  if (!file.CreateFile(description, true)) {
    error = "Error 102: Unable to create " + path;
    return false;
  }
  // The sensor count comes from the description, and `values` must fill every one of these slots.
  const int n = file.SensorCount;
  std::vector<std::uint32_t> batch;
  std::vector<double> v(static_cast<std::size_t>(n));
  for (TimeTag t = file.StartTime(); t <= to; t += interval) {
    values(t, v);
    // NaN from a generator marks a missing value.
    for (double x : v) batch.push_back(std::isnan(x) ? kMissingValueBits : Bits(x));
    // Records are appended in batches of at least 65536 values (256 KB), so memory stays bounded
    // for long periods.
    if (batch.size() >= 65536) {
      if (!file.AppendRecords(batch)) break;
      batch.clear();
    }
  }
  if (!file.AppendRecords(batch) || !file.FlushPending(true) || !file.Close()) {
    error = "Error 607: Unable to write data for file " + path;
    return false;
  }
  (void)from;
  return true;
}

}  // namespace

bool WriteDemoFiles(const std::string& folder, TimeTag now, std::string& error) {
  // 400 days before `now` and a record interval after it must be times the
  // files hold: near either end of the time base the record times would
  // wrap round and the writing never end
  const std::int64_t earliest = std::int64_t{EncodeDayNumber(1986, 2, 5)} * 86400;
  const std::int64_t latest = std::int64_t{std::numeric_limits<TimeTag>::max()} - 86400;
  if (now < earliest || now > latest) {
    error = FormatStr("The demo data files need 400 days up to now within the times a data file holds: %j is "
                      "before %j or after %j",
                      now, static_cast<TimeTag>(earliest), static_cast<TimeTag>(latest));
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Rounds down to midnight. Example: 1,000,050,000 has remainder 56,400 modulo 86400, so it
  // becomes 999,993,600.
  const TimeTag from = (now - 400 * 86400) - (now - 400 * 86400) % 86400;
  const std::string start = FormatStr("%d", from / 86400);
  // A fixed seed with a fixed order of draws makes the files the same for the same `now`.
  // Reordering the blocks below changes every later value.
  std::mt19937 rng(20090307u);
  const std::vector<Storm> storms = MakeStorms(from, now, rng);
  const double nan = std::nan("");
  std::normal_distribution<double> noise(0, 1);

  // Millbrook river gauge: the stage answers the rain through a linear reservoir.
  {
    const auto stageGaps = MakeGaps(from, now, 3, rng);
    const auto rainGaps = MakeGaps(from, now, 2, rng);
    double storage = 0;
    auto values = [&](TimeTag t, std::vector<double>& v) {
      const double rain = RainRate(storms, t) * 0.25;  // mm in 15 minutes
      // A linear reservoir with a 30-hour time constant. Each 15-minute step keeps
      // exp(-900/108000) ≈ 0.9917 of the storage, then adds the new rain.
      storage = storage * std::exp(-900.0 / (30 * 3600)) + rain;
      const double base = 0.85 + 0.25 * std::sin(2 * kPi * (SeasonOf(t) + 0.1));
      v[0] = InGap(stageGaps, t) ? nan : base + 0.09 * std::pow(storage, 0.8) + 0.003 * noise(rng);
      // Rounds to 0.2 mm. Example: 0.53 × 5 = 2.65 rounds to 3, giving 0.6.
      v[1] = InGap(rainGaps, t) ? nan : std::round(rain * 5) / 5;  // a 0.2 mm tipping bucket
    };
    // Fields are name, start day, time offset, interval, end-of-interval flag, then sensor name
    // and digits pairs. The 00:15:00 interval must match the 900-second step.
    if (!WriteFile(folder + "/MILLBROOK.DAT",
                   "\"Millbrook River Gauge\"," + start + ",00:00:00,00:15:00,No,MILLBROOK.STAGE,2,MILLBROOK.RAIN,1",
                   from, now, 900, values, error))
      return false;
  }
  // Lakeview reservoir: a slow seasonal level with inflow after storms.
  {
    const auto gaps = MakeGaps(from, now, 2, rng);
    double inflow = 0;
    auto values = [&](TimeTag t, std::vector<double>& v) {
      // Hourly steps with a 5-day time constant, so inflow lags storms by days.
      inflow = inflow * std::exp(-3600.0 / (5 * 86400)) + RainRate(storms, t) * 0.004;
      const double season = SeasonOf(t);
      v[0] = InGap(gaps, t) ? nan : 312.0 + 1.6 * std::sin(2 * kPi * (season + 0.05)) + inflow + 0.005 * noise(rng);
      // Water temperature is lowest near season 0.08, with a small daily swing that peaks in the
      // afternoon.
      v[1] = InGap(gaps, t) ? nan
                            : 12.5 - 9.0 * std::cos(2 * kPi * (season - 0.08)) +
                                  0.6 * std::sin(2 * kPi * (HourOf(t) - 9) / 24) + 0.05 * noise(rng);
    };
    if (!WriteFile(folder + "/LAKEVIEW.DAT",
                   "\"Lakeview Reservoir\"," + start + ",00:00:00,01:00:00,No,LAKEVIEW.ELEV,2,LAKEVIEW.WTEMP,1", from,
                   now, 3600, values, error))
      return false;
  }
  // Hilltop weather station.
  {
    const auto gaps = MakeGaps(from, now, 3, rng);
    double direction = 225, pressureWave = 0;
    std::uniform_real_distribution<double> turn(-12, 12);
    auto values = [&](TimeTag t, std::vector<double>& v) {
      const double season = SeasonOf(t), hour = HourOf(t);
      const double rain = RainRate(storms, t);
      const double daily = std::sin(2 * kPi * (hour - 9) / 24);
      const double air = 10.5 - 12.0 * std::cos(2 * kPi * (season - 0.05)) + 5.5 * daily - 0.4 * rain + 0.3 * noise(rng);
      // Recomputed from t alone: two waves with periods of 5.3 and 2.1 days.
      pressureWave = 7.5 * std::sin(2 * kPi * t / (5.3 * 86400)) + 3 * std::sin(2 * kPi * t / (2.1 * 86400));
      // A random walk that veers 5 degrees more while it rains. Adding 360 keeps the fmod argument
      // positive, since a turn is never below -12.
      direction = std::fmod(direction + turn(rng) + (rain > 0 ? 5 : 0) + 360, 360);
      const bool gap = InGap(gaps, t);
      v[0] = gap ? nan : air;
      // Humidity is clamped to 18–100%.
      v[1] = gap ? nan : std::clamp(72 - 18 * daily + 4 * rain + 3 * noise(rng), 18.0, 100.0);
      v[2] = gap ? nan : std::max(0.0, 2.8 + 1.5 * daily + 0.9 * rain + 1.2 * noise(rng));
      v[3] = gap ? nan : std::round(direction);
      v[4] = gap ? nan : 1013.0 + pressureWave - 1.8 * rain + 0.2 * noise(rng);
      // Dividing by 6 converts mm per hour into mm per 10-minute record.
      v[5] = gap ? nan : std::round(rain / 6 * 5) / 5;  // mm in 10 minutes, 0.2 mm bucket
    };
    // The 00:10:00 interval must match the 600-second step.
    if (!WriteFile(folder + "/HILLTOP.DAT",
                   "\"Hilltop Weather Station\"," + start +
                       ",00:00:00,00:10:00,No,HILLTOP.AIRTEMP,1,HILLTOP.RH,0,HILLTOP.WSPD,1,HILLTOP.WDIR,0,"
                       "HILLTOP.PRESS,1,HILLTOP.RAIN,1",
                   from, now, 600, values, error))
      return false;
  }
  return true;
}

}  // namespace kvq
