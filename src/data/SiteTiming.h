// The reporting interval and offset of a database sensor, from its station's
// REPORTING_INTERVAL (hours) and REPORTING_TIME columns, and its decimals.
#pragma once

#include <QtCore/qglobal.h>

#include <cstdint>

QT_FORWARD_DECLARE_CLASS(QVariant)

namespace kvq {

// REPORTING_INTERVAL hours as whole seconds (rounded); 900 when null.
std::int32_t ReportingIntervalSeconds(const QVariant& hours);

// The time tag of REPORTING_TIME taken modulo the interval (when it is not
// 0), never negative; 0 when null or unreadable.
std::int32_t ReportingOffsetSeconds(const QVariant& reportingTime, std::int32_t interval);

// The decimals of a sensor from KV_SITESENSORS.RIGHT_DIGIT: 3 when null or
// not a digit count from 0 to 9; the tree, the lists and kvq all use it.
std::uint16_t RightDigitOf(const QVariant& rightDigit);

}  // namespace kvq
