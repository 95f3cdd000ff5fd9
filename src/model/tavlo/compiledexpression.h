#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

class TbcParser;
class TMeasurement;
class TMeasurementNode;
class TRtPointSeries;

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

// The compiled X and Y expressions of the filled series of a measurement, made again when an
// expression, the nodes or their names or types change.
class TSeriesExpressions {
public:
    struct TNodeKey {
        const TMeasurementNode* Node;
        QString Name;
        QString Type;
        QString AUType;
        bool operator==(const TNodeKey&) const = default;
    };
    struct TEntry {
        QPointer<TRtPointSeries> Series;
        QString X;
        QString Y;
        std::vector<TNodeKey> Nodes;
        double StartTime = 0; // time functions of constant arguments are folded with it
        std::unique_ptr<TCompiledExpression> CompiledX;
        std::unique_ptr<TCompiledExpression> CompiledY;
    };
    enum class TOutcome { Added, Skipped, Text };
    TSeriesExpressions();
    ~TSeriesExpressions();
    // The compiled expressions of a series as the measurement is now; null when either does not
    // compile.
    TEntry* Prepare(const TMeasurement& measurement, TRtPointSeries& series,
                    const QString& yExpression, const QString& xExpression);
    // Adds the point at I to the series; Text when the text path must take the point. The
    // nodes must be as Prepare saw them.
    static TOutcome AddPoint(TEntry& entry, TRtPointSeries& series, int I);

private:
    std::unordered_map<const TRtPointSeries*, TEntry> FEntries;
    std::vector<TNodeKey> FNodeKeys; // scratch
};
