#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "tavlo/measurementgraphs.h"

class TMeasurement;
class TRtLabelWithArrowMarker;
class TRtLinearRegression;
class TRtPointSeries;
class TSeriesExpressions;

// The graphs of a measurement fed from its node data: each point series of its graph list is
// filled by its X and Y expressions at the point indexes, as the measurement tells of new or
// changed points.
class TGraphFeed : public TMeasurementGraphs {
public:
    explicit TGraphFeed(TMeasurement& measurement);
    ~TGraphFeed() override;

    void PointsAdded() override { UpdateSeries(); }
    void PointsAddedFrom(int firstIndex) override { UpdateSeriesFrom(firstIndex); }
    void SweepPointsAdded() override { UpdateSeriesSweeps(); }
    void PointsReplaced() override { RefillSeries(); }
    void SubstituteSeries(QString& text, int I) const override;
    QString Text() override;
    void ReadText(const QString& all, const TLoadProgress& progress) override;
    void ReadLatin1Text(const char* text, qsizetype size, const TLoadProgress& progress) override;

    // Set by the main window: the handler of a click on a label marker of a loaded graph.
    static inline std::function<void(TRtLabelWithArrowMarker*)> OnLabelMarkerClick;

    // The point series of the graphs whose ExpressionVariable is variable, or null.
    TRtPointSeries* FindSerie(const QString& variable) const;

    // Series from node data.
    void UpdateSeries();
    // Adds the points from index firstIndex on to the series, as if they had just arrived.
    void UpdateSeriesFrom(int firstIndex);
    void UpdateSeriesSweeps();
    bool ValidateExpression(TRtPointSeries& series, int aIndex, const QString& expression);
    // updateRegression false: the caller updates the regression once after a batch.
    bool AddPointToSeries(TRtPointSeries& series, int aIndex, const QString& YExpression,
                          const QString& XExpression, bool updateRegression = true);
    void UpdateRegression(TRtLinearRegression* regression, TRtPointSeries& series);
    // Refills one series from index 0; false (after the message) when its expressions fail.
    bool RebuildSeries(TRtPointSeries& series);
    // After points were deleted or replaced: every filled series whose expressions validate is
    // refilled from index 0; the others are left as they are.
    void RefillSeries();

private:
    // ReadText; inFile, when given, maps a position of the text to one of the file's graphs
    // text (for the progress).
    void ReadText(const QString& all, const TLoadProgress& progress,
                  const std::function<qsizetype(qsizetype)>& inFile);
    // AddPointToSeries without the regression (loops update it once at their end).
    bool AddPoint(TRtPointSeries& series, int aIndex, const QString& YExpression,
                  const QString& XExpression);
    // AddPoint at each index from..to while the series' expressions stay valid.
    void AddPoints(TRtPointSeries& series, int from, int to);
    // AddPoint by substituting the values into the expressions' text and parsing that.
    bool AddPointAsText(TRtPointSeries& series, int aIndex, const QString& YExpression,
                        const QString& XExpression);

    TMeasurement& FM;
    std::unique_ptr<TSeriesExpressions> FSeriesExpressions;
};

// The feed of the measurement's graphs. One made before the feed was installed gets one,
// with the graphs of the text it kept.
TGraphFeed& GraphFeed(TMeasurement& measurement);

// Every measurement made from now on gets a feed of its graphs; programs call it at their
// start.
void InstallGraphFeed();
