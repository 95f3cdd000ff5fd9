#pragma once

#include <QString>

// A date-time (days since 30 December 1899) split into its parts, rounded to the millisecond.
struct TDateTimeParts {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MSec = 0;
};

// False for NaN, infinities and days outside the years 1 to 9999.
bool DecodeDateTime(double dateTime, TDateTimeParts& parts);

// "yyyy-mm-dd hh:mm:ss:zzz"; empty when the value cannot be decoded.
QString DateTimeTextMs(double dateTime);
// "mm-dd hh:mm:ss"; empty when the value cannot be decoded.
QString DateTimeTextShort(double dateTime);
// "yyyy-mm-dd hh:mm"; empty when the value cannot be decoded.
QString DateTimeTextMinutes(double dateTime);
