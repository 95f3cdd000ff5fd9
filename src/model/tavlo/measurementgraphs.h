#pragma once

#include <QString>

#include <functional>

// Progress of a long load: label 1 or 2 of the loading window and its text.
using TLoadProgress = std::function<void(int label, const QString& text)>;

// What a measurement needs of its graphs. The graphs live in a layer above the model, which
// attaches one of these to each measurement: it fills the series from the node data when told
// of new points, writes and reads the graphs' text of the file, and gives the values of the
// series variables of expressions.
class TMeasurementGraphs {
public:
    virtual ~TMeasurementGraphs() = default;
    // New points at the measurement's last index.
    virtual void PointsAdded() = 0;
    // New points from firstIndex on, arrived at once.
    virtual void PointsAddedFrom(int firstIndex) = 0;
    // New points of sweep nodes.
    virtual void SweepPointsAdded() = 0;
    // Points were deleted or replaced.
    virtual void PointsReplaced() = 0;
    // The graphs as the file's text of them.
    virtual QString Text() = 0;
    // Makes the graphs from the file's text of them.
    virtual void ReadText(const QString& all, const TLoadProgress& progress) = 0;
    // The same from the file's Latin-1 bytes of that text.
    virtual void ReadLatin1Text(const char* text, qsizetype size, const TLoadProgress& progress) = 0;
    // Replaces the series variables ($S2.YAV, ...) of an expression by their values at index I.
    virtual void SubstituteSeries(QString& text, int I) const = 0;
};
