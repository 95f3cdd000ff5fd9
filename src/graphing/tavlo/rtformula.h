#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

class TbcParser;

// A formula of the program's expression language in X and the coefficients A0 ... A(n-1),
// compiled once and evaluated for many X (the fitted line and the basis functions of the
// least-squares series). Names compare without regard to case.
class TRtFormula {
public:
    TRtFormula();
    ~TRtFormula();
    TRtFormula(const TRtFormula&) = delete;
    TRtFormula& operator=(const TRtFormula&) = delete;

    // Compiles the text with that many coefficients; false with the parser's message.
    bool Compile(const QString& text, int coefficients, QString& error);
    bool Valid() const { return FValid; }
    // The coefficients used by the following values (as many as compiled).
    void SetCoefficients(const double* coefficients);
    // The value at x; NaN where the formula cannot be evaluated (a logarithm of a negative
    // number, an overflow, ...).
    double Value(double x);

    // The largest k of a name Ak in the text; -1 when there is none.
    static int HighestCoefficient(const QString& text);
    // The name of coefficient k ("A0", "A1", ...).
    static QString CoefficientName(int k);

private:
    std::unique_ptr<TbcParser> FParser;
    std::vector<std::string> FNames;
    bool FValid = false;
};
