/*
 * Converts day-count date-times into calendar parts and three text layouts. The integer part
 * counts days from 30 December 1899 and the fraction is the time of day. Each text function
 * returns empty whenever DecodeDateTime refuses the value.
 */
#include "tavlo/datetimetext.h"

#include <QDate>

#include <cmath>
#include <cstdlib>

namespace {
// This is 24 * 60 * 60 * 1000.
constexpr qint64 MSecsPerDay = 86400000;
// 0001-01-01 and 9999-12-31 as day numbers.
constexpr double FirstDay = -693593.0;
constexpr double LastDay = 2958466.0;
} // namespace

bool DecodeDateTime(double dateTime, TDateTimeParts& parts) {
    if (!std::isfinite(dateTime) || dateTime < FirstDay || dateTime >= LastDay)
        return false;
    // The whole value is rounded to the millisecond; the day is its integer part and the time
    // of day its fraction, taken without sign.
    const qint64 ms = std::llround(dateTime * static_cast<double>(MSecsPerDay));
    // Division truncates toward zero. For -1.25, ms is -108000000, so days is -1 and time is
    // 21600000, which gives 1899-12-29 06:00. For 1.5, the result is 1899-12-31 12:00:00.000.
    const qint64 days = ms / MSecsPerDay;
    const qint64 time = std::llabs(ms) % MSecsPerDay;
    const QDate date = QDate(1899, 12, 30).addDays(days);
    // Invalid dates are rejected here as well as by the range check.
    if (!date.isValid())
        return false;
    parts.Year = date.year();
    parts.Month = date.month();
    parts.Day = date.day();
    parts.Hour = static_cast<int>(time / 3600000);
    parts.Minute = static_cast<int>(time / 60000 % 60);
    parts.Second = static_cast<int>(time / 1000 % 60);
    parts.MSec = static_cast<int>(time % 1000);
    return true;
}

QString DateTimeTextMs(double dateTime) {
    TDateTimeParts p;
    if (!DecodeDateTime(dateTime, p))
        return QString();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d:%03d", p.Year, p.Month, p.Day, p.Hour,
                             p.Minute, p.Second, p.MSec);
}

QString DateTimeTextShort(double dateTime) {
    TDateTimeParts p;
    if (!DecodeDateTime(dateTime, p))
        return QString();
    // This layout drops the year and the milliseconds.
    return QString::asprintf("%02d-%02d %02d:%02d:%02d", p.Month, p.Day, p.Hour, p.Minute,
                             p.Second);
}

QString DateTimeTextMinutes(double dateTime) {
    TDateTimeParts p;
    if (!DecodeDateTime(dateTime, p))
        return QString();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute);
}
