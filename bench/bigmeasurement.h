// The four-wire/furnace measurement of a week: a furnace node (ET) and a sample node (M4) with
// their default graphs (a point series each: 4-pixel line and symbols), n points per node.
#pragma once

#include <QString>

#include <cmath>
#include <memory>

#include "tavlo/graphcreation.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

namespace bench {

inline TMeasurementNode* AddBenchNode(TMeasurement& m, const QString& caption, const QString& type) {
    auto* node = new TMeasurementNode;
    node->setObjectName(QStringLiteral("N%1").arg(++m.NodeIDCounter));
    node->Caption = caption;
    node->NodeType = type;
    node->Active = true;
    m.AddNode(node);
    return node;
}

// One point every 6 s from day 46000 on: furnace temperature and a sample resistance.
inline double PointTime(int i) { return 46000.0 + i * (6.0 / 86400.0); }
inline double Furnace(int i) { return 25 + 400 * std::fabs(std::sin(i * 1e-5)) + 0.3 * std::sin(i * 0.7); }
inline double Sample(int i) { return 10955.6222 + 35 * std::sin(i * 1e-5) + 0.02 * std::sin(i * 1.3); }

// With filledSeries the series hold what their expressions give (elapsed minutes and the
// value), as a measurement that ran so long has them; otherwise they are empty.
inline std::unique_ptr<TMeasurement> FourWireFurnace(int points, bool filledSeries = true) {
    auto m = std::make_unique<TMeasurement>();
    m->setObjectName(QStringLiteral("BENCHFOURWIREFURNACE"));
    m->SetCaption(QStringLiteral("Four-wire resistance vs. furnace temperature"));
    TMeasurementNode* furnace = AddBenchNode(*m, QStringLiteral("1 Furnace"), QStringLiteral("ET"));
    TMeasurementNode* sample = AddBenchNode(*m, QStringLiteral("2 Sample resistance"), QStringLiteral("M4"));
    AddDefaultGraph(*m, *furnace);
    AddDefaultGraph(*m, *sample);
    for (int i = 0; i < points; ++i) {
        furnace->AddData(PointTime(i), Furnace(i), NAN, NAN);
        sample->AddData(PointTime(i), Sample(i), NAN, NAN);
    }
    if (filledSeries) {
        int k = 0;
        for (QObject* item : m->Graphs->Items()) {
            auto* graph = qobject_cast<TRtGraph2D*>(item);
            for (TRtSeries* s : graph->Series()) {
                auto* p = qobject_cast<TRtPointSeries*>(s);
                if (!p)
                    continue;
                std::vector<double> x(static_cast<size_t>(points)), y(static_cast<size_t>(points));
                for (int i = 0; i < points; ++i) {
                    x[static_cast<size_t>(i)] = (PointTime(i) - PointTime(0)) * 1440.0;
                    y[static_cast<size_t>(i)] = k == 0 ? Furnace(i) : Sample(i);
                }
                p->XData()->AddRange(x);
                p->YData()->AddRange(y);
                p->ExpressionsChanged = false;
            }
            ++k;
        }
    }
    return m;
}

} // namespace bench
