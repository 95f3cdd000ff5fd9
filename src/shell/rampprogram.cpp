/*
 * Turns a ramp program, rows of time and target value, into three expression texts for a node
 * (flow, furnace setpoint and furnace rate) along with the largest target and the largest rate.
 * Each expression starts as "FALSE"; each segment between two adjacent rows nests one IF through
 * AddClause, and EndWith then turns the innermost FALSE into the value to hold after the program.
 * Times are compared against the node's time variable, named after the node number and the unit.
 * RampProgramText and ParseRampProgram write rows as space-separated pairs and read them back, and
 * RampRowRefusal checks a new time against the rows already present.
 */
#include "tavlo/rampprogram.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "tavlo/numformat.h"

namespace {
// Indexed by the enum value, so the order must stay Second, Minute, Hour, Day as in ToMinutes.
const char16_t KUnitLetters[] = {u'S', u'M', u'H', u'D'};

double ToMinutes(double time, TRampTimeUnit unit) {
    switch (unit) {
    case TRampTimeUnit::Second:
        return time / 60.0;
    case TRampTimeUnit::Minute:
        return time;
    case TRampTimeUnit::Hour:
        return time * 60.0;
    case TRampTimeUnit::Day:
        return time * 1440.0;
    }
    // Reached only for a value outside the four enumerators.
    return time;
}

// Every "FALSE" of the text becomes IF(clause, value, FALSE).
void AddClause(QString& text, const QString& clause, const QString& value) {
    // The text holds a single FALSE as its innermost else, so each call nests the next segment:
    // "FALSE" becomes "IF(c1, v1, FALSE)", then "IF(c1, v1, IF(c2, v2, FALSE))".
    text.replace(QStringLiteral("FALSE"),
                 QStringLiteral("IF(") + clause + QStringLiteral(", ") + value +
                     QStringLiteral(", FALSE)"));
}

// The last "FALSE" of the text becomes value.
void EndWith(QString& text, const QString& value) {
    const qsizetype at = text.lastIndexOf(QStringLiteral("FALSE"));
    if (at >= 0)
        text.replace(at, 5, value);
}
} // namespace

QString RampNumberText(double value) { return FloatToStrDot(value); }

// Node 5 in minutes gives "$N5.TM".
QString RampTimeVariable(int nodeNumber, TRampTimeUnit unit) {
    return QStringLiteral("$N") + QString::number(nodeNumber) + QStringLiteral(".T") +
           QChar(KUnitLetters[static_cast<int>(unit)]);
}

TRampExpressions BuildRampExpressions(const std::vector<TRampRow>& rows, int nodeNumber,
                                      TRampTimeUnit unit, double dwell) {
    TRampExpressions result;
    for (const TRampRow& row : rows)
        result.MaxValue = std::max(result.MaxValue, row.Value);
    // With fewer than two rows there is no segment, so every field except MaxValue keeps its
    // default.
    if (rows.size() < 2)
        return result;
    const QString t = RampTimeVariable(nodeNumber, unit);
    QString flow = QStringLiteral("FALSE");
    QString setpoint = flow;
    QString rate = flow;
    std::optional<double> lastRate, maxRate;
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        const QString t0 = QString::number(rows[i].Time);
        const QString t1 = QString::number(rows[i + 1].Time);
        const QString p0 = RampNumberText(rows[i].Value);
        const QString p1 = RampNumberText(rows[i + 1].Value);
        // Both bounds are inclusive, so at a time shared by two segments the earlier one wins, as
        // it is the outer IF.
        const QString clause = QStringLiteral("((") + t + QStringLiteral(">=") + t0 +
                               QStringLiteral(")&(") + t + QStringLiteral("<=") + t1 +
                               QStringLiteral("))");
        // Compares the formatted texts, so two values that print alike count as a level segment.
        const bool level = p0 == p1;
        // Linear interpolation within the segment: rows (0, 20) and (10, 120) with variable $N5.TM
        // give "(20+((120-20)/(10-0))*($N5.TM-0))".
        AddClause(flow, clause,
                  level ? p0
                        : u'(' + p0 + QStringLiteral("+((") + p1 + u'-' + p0 +
                              QStringLiteral(")/(") + t1 + u'-' + t0 + QStringLiteral("))*(") +
                              t + u'-' + t0 + QStringLiteral("))"));
        // The setpoint is the segment's end value, so the furnace aims there while .AF2 limits how
        // fast it gets there.
        AddClause(setpoint, clause, level ? p0 : p1);
        // Level segments and segments of zero duration add no rate clause, so at their times the
        // rate chain falls through to a later clause or its final value.
        if (!level && rows[i].Time != rows[i + 1].Time) {
            const double minutes =
                ToMinutes(rows[i + 1].Time, unit) - ToMinutes(rows[i].Time, unit);
            // Tenths of a degree per minute, halves to the even neighbour.
            const double r =
                std::nearbyint(std::fabs(rows[i + 1].Value - rows[i].Value) / minutes * 10.0);
            // A slope below 0.05 degrees per minute rounds to 0 and is flagged for the caller.
            if (r == 0)
                result.RateTooSmall = true;
            AddClause(rate, clause, RampNumberText(r));
            maxRate = std::max(maxRate.value_or(r), r);
            lastRate = r;
        }
    }
    // After the program, flow and setpoint both hold dwell, while the rate keeps the last sloped
    // segment's rate, or 1 when there is none.
    EndWith(flow, RampNumberText(dwell));
    EndWith(setpoint, RampNumberText(dwell));
    EndWith(rate, RampNumberText(lastRate.value_or(1)));
    result.Flow = flow;
    result.FurnaceSetpoint = setpoint;
    result.FurnaceRate = rate;
    // MaxRate is 1 when no segment has a slope.
    result.MaxRate = maxRate.value_or(1);
    return result;
}

// Times must not go down, and one time may appear at most twice, which allows a step. After rows
// at 5 and 5, a new 5 is refused, and so is any 4.
QString RampRowRefusal(const std::vector<TRampRow>& rows, int time) {
    if (!rows.empty() && time < rows.back().Time)
        return QStringLiteral("Time value cannot be smaller than the previous time value");
    if (rows.size() >= 2 && rows[rows.size() - 1].Time == time && rows[rows.size() - 2].Time == time)
        return QStringLiteral("Time value ") + QString::number(time) +
               QStringLiteral(" already defined twice.");
    return QString();
}

QString RampProgramText(const std::vector<TRampRow>& rows) {
    QString text;
    for (const TRampRow& row : rows)
        text += QString::number(row.Time) + u' ' + RampNumberText(row.Value) + u' ';
    return text;
}

std::optional<std::vector<TRampRow>> ParseRampProgram(const QString& text, QString* error) {
    const QStringList items = text.split(QRegularExpression(QStringLiteral("\\s+")),
                                         Qt::SkipEmptyParts);
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    // An odd count is refused before anything is parsed; empty text gives no items and an empty
    // vector without error.
    if (items.size() % 2 != 0)
        return fail(QStringLiteral("The ramp program \"") + text +
                    QStringLiteral("\" does not consist of pairs of time and value."));
    std::vector<TRampRow> rows;
    for (qsizetype i = 0; i < items.size(); i += 2) {
        bool timeOk = false;
        // toInt refuses fractional times such as "1.5".
        const int time = items.at(i).toInt(&timeOk);
        double value = 0;
        // Written with a decimal point; older texts may carry the separator of their locale.
        const bool valueOk = TryTextToFloat(items.at(i + 1), u'.', value) ||
                             TryTextToFloat(items.at(i + 1), u',', value);
        if (!timeOk || !valueOk)
            return fail(QStringLiteral("The ramp program \"") + text +
                        QStringLiteral("\" cannot be read at \"") + items.at(i) + u' ' +
                        items.at(i + 1) + QStringLiteral("\"."));
        rows.push_back(TRampRow{time, value});
    }
    return rows;
}
