#pragma once

#include <QString>

#include <memory>
#include <vector>

class TbcParser;
class TMeasurement;
class TMeasurementNode;

// An expression of node variables ($N1.V1, $N2.TM, ...) parsed once and evaluated at any point
// index by reading the values directly. Its value is the one substituting the values as text
// and evaluating that text gives, bit for bit: each value passes through the same text form
// and the same number reading. Where the text path decides otherwise (a node without the point,
// a value that is no finite number, an error) the caller evaluates the text.
class TCompiledExpression {
public:
    enum class TState {
        Ready,   // the values at the index are in place
        Missing, // some value is NaN: the text holds "NAN" and the point is skipped
        Text     // only the text path can tell what happens at this index
    };

    ~TCompiledExpression();
    // Null when the expression uses what only the text path handles: $I, $TIME, LAST(...),
    // series variables, a '$' left unreplaced, "NAN" in the text, a parse error.
    static std::unique_ptr<TCompiledExpression> Compile(const TMeasurement& measurement,
                                                        const QString& expression,
                                                        const char* parserName);
    TState Load(int I);
    // The value with the loaded values, the measurement starting at startTime; false on any
    // error (the text path reports it).
    bool Evaluate(double startTime, double& value);

private:
    struct TSlot {
        int Node; // index into FNodes
        int Var;
        long double* Storage;
    };
    TCompiledExpression() = default;
    std::vector<const TMeasurementNode*> FNodes;    // nodes with a value in the expression
    std::vector<const TMeasurementNode*> FNamed;    // nodes whose range decides the claims
    std::vector<TSlot> FSlots;
    std::unique_ptr<TbcParser> FParser;
};
