// The graphs' text of the measurement file.
#include <QString>

#include <cmath>
#include <cstring>

#include "tavlo/graphfeed.h"
#include "tavlo/inifile.h"
#include "tavlo/log.h"
#include "tavlo/measurement.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtmarkers.h"
#include "tavlo/rtpersist.h"
#include "tavlo/rtseries.h"
#include "tavlo/userinteraction.h"

namespace {
const QString GraphSection = QStringLiteral("GraphSettings");
}

QString TGraphFeed::Text() {
    QString all;
    bool first = true;
    for (QObject* item : FM.Graphs->Items()) {
        auto* graph = qobject_cast<TRtGraph2D*>(item);
        if (!graph)
            continue;
        TIniFile ini;
        TRtPersistence::WriteGraph(*graph, ini, GraphSection, true);
        QString text = ini.Text();
        text.remove(u'!'); // "!" joins the graphs
        if (!first)
            all += u'!';
        first = false;
        all += text;
    }
    all.replace(u'\'', u'"');
    return all;
}

void TGraphFeed::ReadText(const QString& all, const TLoadProgress& progress) {
    FM.Graphs->Clear();
    FM.GraphsIncomplete = false;
    const qsizetype total = all.size();
    int number = 0;
    for (qsizetype pos = 0; pos < total;) {
        const qsizetype bang = all.indexOf(u'!', pos);
        const qsizetype end = bang < 0 ? total : bang + 1;
        QString piece = all.mid(pos, end - pos);
        pos = end;
        ++number;
        if (piece.endsWith(u'!'))
            piece.chop(1);
        piece.replace(u'"', u'\'');
        TIniFile ini;
        ini.SetText(piece);
        auto* graph = new TRtGraph2D(FM.Graphs);
        try {
            TRtPersistence::ReadGraph(*graph, ini, GraphSection);
        } catch (const std::exception& e) {
            // What the graph had read goes with it; the file keeps the whole text.
            delete graph;
            FM.GraphsIncomplete = true;
            LogTo(TLogCategory::MeasurementClass,
                  QStringLiteral("Reading graph %1 of '%2' failed: %3")
                      .arg(number)
                      .arg(FM.Caption(), QString::fromUtf8(e.what())));
            UserInteraction().ShowMessage(
                QStringLiteral("Loading graphs from the measurement file failed. The file may be "
                               "corrupt, or is incompatible (newer?) version than the Tavlo "
                               "trying to open it.\n") +
                QString::fromUtf8(e.what()));
            continue;
        }
        graph->setObjectName(FM.NewGraphName());
        graph->Context = &FM;
        graph->DataAreaColor = 57; // transparent
        // Clicks on label markers go to the main window; other markers keep their own.
        for (TRtMovable* marker : graph->Markers())
            if (std::strcmp(marker->metaObject()->className(), "TRtLabelWithArrowMarker") == 0)
                marker->OnClick = [](TRtMovable* clicked) {
                    if (OnLabelMarkerClick)
                        OnLabelMarkerClick(static_cast<TRtLabelWithArrowMarker*>(clicked));
                };
        if (progress)
            progress(2, QStringLiteral("Extract graphs from data ") +
                            QString::number(std::lround(100.0 * end / total)) + QStringLiteral(" %"));
    }
    // The loaded series data stays: the next update only adds to it.
    for (QObject* item : FM.Graphs->Items())
        if (auto* graph = qobject_cast<TRtGraph2D*>(item))
            for (TRtSeries* series : graph->RelatedSeries())
                if (auto* point = qobject_cast<TRtPointSeries*>(series))
                    point->ExpressionsChanged = false;
}
