// The graphs' text of the measurement file.
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "tavlo/graphfeed.h"
#include "tavlo/inifile.h"
#include "tavlo/log.h"
#include "tavlo/measurement.h"
#include "tavlo/parallel.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtmarkers.h"
#include "tavlo/rtpersist.h"
#include "tavlo/rtseries.h"
#include "tavlo/userinteraction.h"

namespace {

bool IniSpace(char c) { return QChar::isSpace(static_cast<unsigned char>(c)); }

// Whether the key of a line (before its first '=', trimmed) is "Values" in any case.
bool IsValuesKey(std::string_view key) {
    while (!key.empty() && IniSpace(key.front()))
        key.remove_prefix(1);
    while (!key.empty() && IniSpace(key.back()))
        key.remove_suffix(1);
    static constexpr std::string_view values("values");
    if (key.size() != values.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i)
        if ((key[i] | 0x20) != values[i])
            return false;
    return true;
}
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

void TGraphFeed::ReadText(const QString& all, const TLoadProgress& progress) { ReadText(all, progress, {}); }

void TGraphFeed::ReadText(const QString& all, const TLoadProgress& progress,
                          const std::function<qsizetype(qsizetype)>& inFile) {
    FM.Graphs->Clear();
    FM.GraphsIncomplete = false;
    const qsizetype total = all.size();
    const qsizetype totalInFile = inFile ? inFile(total) : total;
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
                            QString::number(std::lround(100.0 * (inFile ? inFile(end) : end) / totalInFile)) +
                            QStringLiteral(" %"));
    }
    // The loaded series data stays: the next update only adds to it.
    for (QObject* item : FM.Graphs->Items())
        if (auto* graph = qobject_cast<TRtGraph2D*>(item))
            for (TRtSeries* series : graph->RelatedSeries())
                if (auto* point = qobject_cast<TRtPointSeries*>(series))
                    point->ExpressionsChanged = false;
}

// The graphs from their Latin-1 text: the numbers of the vectors' "Values" lines are read from
// the bytes (in parallel), the rest of the text as RetrieveGraphsFromText reads it. A line
// whose numbers do not read is left in the text, whose reader then says what is wrong.
void TGraphFeed::ReadLatin1Text(const char* text, qsizetype size, const TLoadProgress& progress) {
    const std::string_view all(text, static_cast<size_t>(size));
    if (all.find(static_cast<char>(RtPersist::TReadAheadValues::Mark)) != std::string_view::npos) {
        ReadText(QString::fromLatin1(text, size), progress);
        return;
    }
    // The values of the lines whose key is "Values", as TIniFile splits lines: at CR LF, CR
    // or LF, and the graphs at '!'.
    struct TValues {
        size_t At = 0;
        size_t End = 0;
        std::vector<double> Numbers;
        bool Read = false;
    };
    std::vector<TValues> found;
    size_t nextCr = all.find('\r'), nextLf = all.find('\n'), nextBang = all.find('!');
    for (size_t pos = 0; pos < all.size();) {
        if (nextCr < pos)
            nextCr = all.find('\r', pos);
        if (nextLf < pos)
            nextLf = all.find('\n', pos);
        if (nextBang < pos)
            nextBang = all.find('!', pos);
        const size_t end = std::min({nextCr, nextLf, nextBang, all.size()});
        const std::string_view line = all.substr(pos, end - pos);
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos && IsValuesKey(line.substr(0, eq)))
            found.push_back({pos + eq + 1, end, {}, false});
        pos = end + 1;
    }
    ParallelFor(static_cast<int>(found.size()), [&](int i) {
        TValues& v = found[static_cast<size_t>(i)];
        try {
            v.Numbers = RtPersist::ReadLatin1ValuesText(
                QLatin1StringView(text + v.At, static_cast<qsizetype>(v.End - v.At)));
            v.Read = true;
        } catch (const std::exception&) {
        }
    });
    // The text with the values read replaced by their read-ahead texts.
    QString reduced;
    std::vector<std::vector<double>> readAhead;
    // From a position of the reduced text on, how much further the file's text is.
    std::vector<std::pair<qsizetype, qsizetype>> shifts;
    size_t copied = 0;
    for (TValues& v : found) {
        if (!v.Read)
            continue;
        reduced += QLatin1StringView(text + copied, static_cast<qsizetype>(v.At - copied));
        reduced += RtPersist::TReadAheadValues::Text(readAhead.size());
        readAhead.push_back(std::move(v.Numbers));
        copied = v.End;
        shifts.emplace_back(reduced.size(), static_cast<qsizetype>(copied) - reduced.size());
    }
    reduced += QLatin1StringView(text + copied, static_cast<qsizetype>(all.size() - copied));
    found.clear();
    const auto inFile = [&](qsizetype at) {
        const auto after = std::upper_bound(shifts.begin(), shifts.end(), std::pair{at, std::numeric_limits<qsizetype>::max()});
        return after == shifts.begin() ? at : at + std::prev(after)->second;
    };
    const RtPersist::TReadAheadValues scope(std::move(readAhead));
    ReadText(reduced, progress, inFile);
}
