/*
 * Computes the values that action nodes later send to devices, from user expressions evaluated at
 * the measurement's latest index. UtilityEvaluate dispatches on AUType to the furnace, GPIB, flow
 * or COM handling, and each handler writes its results into the node's AF, AG, AM or AUCOM fields
 * for the engine's action steps to read. The furnace and flow handlers also set a flag (AF3Value,
 * AM3B). The flag says a new setpoint must go out when the value differs from the last one
 * recorded, or when the newest row marks the previous send as failed with -1 in its third field.
 * GPIBExpressionEvaluate derives $GPIB1's value and its formatted text on its own.
 */
#include "tavlo/actionvalues.h"

#include <QString>

#include <cmath>
#include <limits>

#include "tavlo/clock.h"
#include "tavlo/formatfloat.h"
#include "tavlo/log.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/numformat.h"
#include "tavlo/variables.h"

namespace {

// Stands for "no value"; callers test for it with std::isnan.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Evaluates at the measurement's MaxIndexAll; the message is logged.
double EvaluateLogged(const TMeasurementNode& node, const QString& expression,
                      const QString& logPrefix = QString()) {
    // Without a measurement there is nothing to evaluate against, and nothing is logged. Otherwise
    // the result's Value is returned whether or not the evaluation succeeded, and only the logged
    // message reports a failure.
    if (!node.Measurement)
        return NaN;
    const TEvaluationResult r =
        EvaluateExpressionAt(*node.Measurement, node.Measurement->MaxIndexAll(), expression);
    LogLine(logPrefix + r.Message);
    return r.Value;
}

// Rounds half to even into an int; false for NaN and values outside the int range.
bool RoundToInt(double value, int& result) {
    // nearbyint follows the current rounding mode, so with the default mode 2.5 gives 2 and 3.5
    // gives 4. NaN fails both comparisons below, so it returns false.
    const double r = std::nearbyint(value);
    if (!(r >= static_cast<double>(std::numeric_limits<int>::min()) &&
          r <= static_cast<double>(std::numeric_limits<int>::max())))
        return false;
    result = static_cast<int>(r);
    return true;
}

// Limits the magnitude while keeping the sign: 12 with limit 10 gives 10, and -12 gives -10. Zero
// and NaN take the second branch, and std::max(NaN, -limit) returns NaN, so NaN passes through
// unchanged.
double TieToLimit(double value, double limit) {
    return value > 0 ? std::min(value, limit) : std::max(value, -limit);
}

// The last non-NaN value of a field (1 or 2), or -1 when there is none.
double LastValue(const TMeasurementNode& node, int field) {
    // Scans from the newest point backwards, so NaN rows left by failed readings are skipped. The
    // -1 fallback makes the first evaluation on an empty node send, unless its value is itself -1.
    const auto& points = node.Points();
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        const double v = field == 1 ? it->Value1 : it->Value2;
        if (!std::isnan(v))
            return v;
    }
    return -1;
}

bool LastSendFailed(const TMeasurementNode& node) {
    // FurnaceAction records -1 in Value3 when a setpoint is not confirmed. Only the newest point
    // counts here.
    return node.DataCount() > 0 && node.Points().back().Value3 == -1;
}

// Example: AF1Max 900 and an expression giving 950.4 round to 900 and 950, so AF1Value becomes
// 900. AFTime is set even when the evaluation fails.
void Furnace(TMeasurementNode& node) {
    node.AFTime = Now();
    const double v1 = EvaluateLogged(node, node.AF1Expression);
    const double v2 = EvaluateLogged(node, node.AF2Expression);
    int max1 = 0, max2 = 0, r1 = 0, r2 = 0;
    if (!RoundToInt(node.AF1Max, max1) || !RoundToInt(node.AF2Max, max2) ||
        !RoundToInt(v1, r1) || !RoundToInt(v2, r2)) {
        // Nothing sensible to send: the previous values stay and nothing is sent.
        node.AF3Value = 0;
        LogLine(QStringLiteral("Furnace setpoint or ramp rate of '%1' is not a number (%2, %3); "
                               "previous values kept, nothing sent")
                    .arg(node.Caption, FloatToStr(v1), FloatToStr(v2)));
        return;
    }
    // The maximum caps only from above; a negative result passes unchanged.
    node.AF1Value = std::min(max1, r1);
    node.AF2Value = std::min(max2, r2);
    node.AF3Value = 0;
    // AF3Value 1 tells FurnaceAction to write the setpoint; 0 makes it only record the values.
    if (LastValue(node, 1) != node.AF1Value || LastValue(node, 2) != node.AF2Value)
        node.AF3Value = 1;
    if (LastSendFailed(node))
        node.AF3Value = 1;
    LogLine(QStringLiteral("Furnace Requires new setpoint: ") + FloatToStr(node.AF3Value));
}

void Gpib(TMeasurementNode& node) {
    node.SetAGTime(Now());
    // NaN results stay NaN through TieToLimit. GPIBAction checks for them before it sends
    // anything.
    node.AG1Value = TieToLimit(EvaluateLogged(node, node.AG1Expression), node.AG1Max);
    node.AG2Value = TieToLimit(EvaluateLogged(node, node.AG2Expression), node.AG2Max);
    node.AG3Value = TieToLimit(EvaluateLogged(node, node.AG3Expression), node.AG3Max);
    // Each $AGn is replaced at every occurrence by its tied value, in its own format.
    QString code = node.AGGPIBCode;
    code.replace(QLatin1String("$AG1"), FormatWithSeparator(node.AG1Format, node.AG1Value));
    code.replace(QLatin1String("$AG2"), FormatWithSeparator(node.AG2Format, node.AG2Value));
    code.replace(QLatin1String("$AG3"), FormatWithSeparator(node.AG3Format, node.AG3Value));
    node.AGGPIBEvaluated = code;
}

void Flow(TMeasurementNode& node) {
    node.AMTime = Now();
    const double v = EvaluateLogged(node, node.AM1Expression);
    // The cap is applied before narrowing to float, and the test below compares the float widened
    // back to double. The flow steps record this same float, so an unchanged value compares equal
    // and does not trigger a resend.
    node.AM1Value = static_cast<float>(std::isnan(v) ? v : std::min(v, node.AM1Max));
    node.AM3B = 0;
    if (LastValue(node, 1) != static_cast<double>(node.AM1Value))
        node.AM3B = 1;
    if (LastSendFailed(node))
        node.AM3B = 1;
    LogLine(FloatToStr(node.AM1Value));
}

} // namespace

void UtilityEvaluate(TMeasurementNode& node) {
    if (!IsActionNodeType(node.NodeType))
        return;
    // AUType is matched exactly; any other type leaves the node unchanged.
    if (node.AUType == QLatin1String("Furnace"))
        Furnace(node);
    else if (node.AUType == QLatin1String("GPIB"))
        Gpib(node);
    else if (node.AUType == QLatin1String("Flow"))
        Flow(node);
    else if (node.AUType == QLatin1String("COM"))
        node.AUCOMValue = EvaluateLogged(node, node.AUCOMExpression);
}

void GPIBExpressionEvaluate(TMeasurementNode& node) {
    // Stays NaN when there is no measurement, and then becomes 0 below.
    double value = NaN;
    if (node.Measurement) {
        const TEvaluationResult r = EvaluateExpressionAt(
            *node.Measurement, node.Measurement->MaxIndexAll(), node.AGPIB1Expression);
        // Unlike EvaluateLogged, this logs only failures.
        if (!r.Success)
            LogLine(QStringLiteral("$GPIB1 expression ") + r.Message);
        value = r.Value;
    }
    // A NaN result is sent as 0 rather than being tied to the bound.
    if (std::isnan(value))
        value = 0;
    else
        value = TieToLimit(value, node.AGPIB1Bound);
    node.AGPIB1 = value;
    LogLine(QStringLiteral("$GPIB1 value tied to bounds: ") + FloatToStr(value));
    node.AGPIB1S = FloatToStrExponent(value, node.AGPIB1FormatA, node.AGPIB1FormatB,
                                      QChar(DecimalSeparator()));
}
