/*
 * Compiles a formula text whose coefficients are named A0, A1, … and then evaluates it for given X
 * values through a TbcParser. Compile has to succeed before anything else works, because it sets
 * FValid. It builds a new parser, declares one variable for each coefficient and parses the text.
 * SetCoefficients then copies values into those variables by position. Value sets X, evaluates,
 * and turns every failure into NaN. HighestCoefficient works apart from the parser: it scans text
 * for the largest coefficient index used, so a caller can work out how many coefficients to
 * declare.
 */
#include "tavlo/rtformula.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "tavlo/bcparser.h"

TRtFormula::TRtFormula() = default;
TRtFormula::~TRtFormula() = default;

QString TRtFormula::CoefficientName(int k) { return QStringLiteral("A%1").arg(k); }

// The look-around rejects names that are part of a longer word, and A is matched in either case:
// "A2*x+a10" gives 10, "BA3" and "A12345" match nothing, and text with no match gives -1.
int TRtFormula::HighestCoefficient(const QString& text) {
    static const QRegularExpression name(QStringLiteral("(?<![A-Za-z0-9_])[Aa](\\d{1,4})(?![A-Za-z0-9_])"));
    int highest = -1;
    for (auto it = name.globalMatch(text); it.hasNext();)
        highest = std::max(highest, it.next().captured(1).toInt());
    return highest;
}

bool TRtFormula::Compile(const QString& text, int coefficients, QString& error) {
    FValid = false;
    FNames.clear();
    // The parser is replaced on every call and FValid is cleared first, so a failed compile leaves
    // the object invalid rather than holding the previous formula.
    FParser = std::make_unique<TbcParser>();
    if (text.trimmed().isEmpty()) {
        error = QStringLiteral("No expression defined");
        return false;
    }
    try {
        // Names are pushed in index order, so FNames[k] is always "A" followed by k;
        // SetCoefficients relies on this order.
        for (int k = 0; k < coefficients; ++k) {
            FNames.push_back(CoefficientName(k).toStdString());
            FParser->CreateVar(FNames.back(), 1);
        }
        FParser->SetExpression(text.toStdString());
        FParser->Parse();
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
        return false;
    }
    FValid = true;
    return true;
}

// The array must hold at least as many values as Compile declared coefficients; no length is
// checked here.
void TRtFormula::SetCoefficients(const double* coefficients) {
    if (!FValid)
        return;
    for (size_t k = 0; k < FNames.size(); ++k)
        FParser->AssignVar(FNames[k], coefficients[k]);
}

double TRtFormula::Value(double x) {
    if (!FValid)
        return std::numeric_limits<double>::quiet_NaN();
    try {
        FParser->SetX(x);
        const double v = static_cast<double>(FParser->Evaluate());
        // Infinite and NaN results both become quiet NaN, so callers test for a single failure
        // value.
        return std::isfinite(v) ? v : std::numeric_limits<double>::quiet_NaN();
    } catch (const std::exception&) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}
