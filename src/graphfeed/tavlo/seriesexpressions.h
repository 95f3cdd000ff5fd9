#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

#include "tavlo/compiledexpression.h"

class TMeasurement;
class TMeasurementNode;
class TRtPointSeries;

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
