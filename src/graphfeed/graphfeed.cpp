/*
 * Attaches a graph feed to a measurement on demand. GraphFeed creates the feed on first use and
 * stores it as the measurement's graphs keeper. If the graph list is then empty but saved graph
 * text exists, it reads that text. InstallGraphFeed makes the measurement class build this feed
 * itself.
 */
#include "tavlo/graphfeed.h"

#include "tavlo/measurement.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/seriesexpressions.h"

TGraphFeed::TGraphFeed(TMeasurement& measurement)
    : FM(measurement), FSeriesExpressions(new TSeriesExpressions) {}

TGraphFeed::~TGraphFeed() = default;

// The first point series, across all graphs in list order, whose expression variable equals
// variable, or null when none does.
TRtPointSeries* TGraphFeed::FindSerie(const QString& variable) const {
    for (QObject* item : FM.Graphs->Items()) {
        auto* graph = qobject_cast<TRtGraph2D*>(item);
        if (!graph)
            continue;
        for (TRtSeries* series : graph->Series())
            if (auto* point = qobject_cast<TRtPointSeries*>(series))
                if (point->ExpressionVariable == variable)
                    return point;
    }
    return nullptr;
}

namespace {
std::unique_ptr<TMeasurementGraphs> MakeFeed(TMeasurement& measurement) {
    return std::make_unique<TGraphFeed>(measurement);
}
} // namespace

TGraphFeed& GraphFeed(TMeasurement& measurement) {
    auto* feed = dynamic_cast<TGraphFeed*>(measurement.GraphsKeeper());
    if (!feed) {
        auto made = std::make_unique<TGraphFeed>(measurement);
        feed = made.get();
        measurement.SetGraphsKeeper(std::move(made));
        if (measurement.Graphs->Count() == 0 && !measurement.GraphsAsString.isEmpty())
            feed->ReadText(measurement.GraphsAsString, {});
    }
    return *feed;
}

void InstallGraphFeed() { TMeasurement::MakeGraphs = MakeFeed; }
