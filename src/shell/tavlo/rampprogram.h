#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A time program of an action node: rows of a whole-number time and a process value, turned
// into the set-point expressions of flow (.AM1) and furnace (.AF1, .AF2) nodes.
struct TRampRow {
    int Time = 0;
    double Value = 0;
};

enum class TRampTimeUnit { Second, Minute, Hour, Day };

struct TRampExpressions {
    QString Flow;            // .AM1: linear interpolation within each segment
    QString FurnaceSetpoint; // .AF1: each segment's target value
    QString FurnaceRate;     // .AF2: each ramp's rate in tenths of a degree per minute
    double MaxValue = 0;     // the largest process value, at least 0
    double MaxRate = 1;      // the largest ramp rate (1 when there is no ramp)
    bool RateTooSmall = false; // a ramp rounded to a rate of 0
};

// The time variable of the expressions: "$N" + node + ".T" + S, M, H or D.
QString RampTimeVariable(int nodeNumber, TRampTimeUnit unit);
// The expressions of the rows (all three empty with fewer than two rows); dwell is the value
// after the last row.
TRampExpressions BuildRampExpressions(const std::vector<TRampRow>& rows, int nodeNumber,
                                      TRampTimeUnit unit, double dwell);
// A row's number as expressions write it.
QString RampNumberText(double value);

// Why a row cannot follow the rows (empty when it can).
QString RampRowRefusal(const std::vector<TRampRow>& rows, int time);

// The node property text of the rows: time and value of every row, each followed by a space.
QString RampProgramText(const std::vector<TRampRow>& rows);
// The rows of a node property text; nothing (and the reason in error) when it is not pairs of
// a whole number and a number.
std::optional<std::vector<TRampRow>> ParseRampProgram(const QString& text, QString* error = nullptr);
