#pragma once

// A small graph for legend and marker tests: axes with fixed ends 0 ... 100, named objects
// (so that undo records find them), point series on demand, painting into an image.
#include <QImage>
#include <QPainter>

#include <cmath>
#include <functional>

#include "tavlo/rtaxis.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

struct TLegendGraph {
    TRtGraph2D* Graph = new TRtGraph2D;
    int Count = 0;

    TLegendGraph() {
        Graph->setObjectName("G");
        Graph->EnsurePrimaryAxes();
        for (TRtAxis* a : {Graph->PrimaryXAxis.data(), Graph->PrimaryYAxis.data()}) {
            a->StartEnd = a->StopEnd = TRtAxis::Fixed;
            a->EndRounding = TRtAxis::RndNothing;
            a->Start = 0;
            a->Stop = 100;
        }
    }
    ~TLegendGraph() { delete Graph; }
    TLegendGraph(const TLegendGraph&) = delete;
    TLegendGraph& operator=(const TLegendGraph&) = delete;

    // A point series through the given points, named "S" + number.
    TRtPointSeries* AddSeries(const QString& caption, std::initializer_list<QPointF> points = {},
                              TRtColor color = RtColors::Red) {
        ++Count;
        auto* x = new TRtDoubleVector(Graph);
        auto* y = new TRtDoubleVector(Graph);
        auto* s = new TRtPointSeries(Graph);
        s->setObjectName(QStringLiteral("S%1").arg(Count));
        s->Caption = caption;
        s->SetXData(x);
        s->SetYData(y);
        s->XAxis = Graph->PrimaryXAxis;
        s->YAxis = Graph->PrimaryYAxis;
        s->Line->Color = color;
        for (const QPointF& p : points) {
            x->Add(p.x());
            y->Add(p.y());
        }
        return s;
    }

    QImage Render(TRtColor background = RtColors::White) {
        QImage image(Graph->Size(), QImage::Format_ARGB32);
        image.fill(QColor::fromRgba(background));
        QPainter painter(&image);
        Graph->Paint(painter);
        return image;
    }

    QPoint Pixel(double x, double y) const {
        const double px = Graph->PrimaryXAxis->NumberToWorld(x);
        const double py = Graph->PrimaryYAxis->NumberToWorld(y);
        return QPoint(static_cast<int>(std::floor(px)), static_cast<int>(std::floor(py)));
    }
};

// Whether any pixel within the distance of a point passes the test.
inline bool PixelNear(const QImage& image, QPoint at, int distance, const std::function<bool(QRgb)>& test) {
    for (int dy = -distance; dy <= distance; ++dy)
        for (int dx = -distance; dx <= distance; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (image.rect().contains(p) && test(image.pixel(p)))
                return true;
        }
    return false;
}
