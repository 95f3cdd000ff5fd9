/*
 * Free functions that act on measurements: resetting data and graphs, adding and cloning nodes,
 * saving to a file or as a template, and scanning nodes and the device tree. SaveAsTemplate calls
 * ResetMeasurement first, so a template is stored without data. Autosave copy and template paths
 * are built from the caption, with each '/' turned into '_' so the caption cannot add a folder
 * level.
 */
#include "tavlo/measurementops.h"

#include <QDir>
#include <QFileInfo>

#include "tavlo/componenttext.h"
#include "tavlo/device.h"
#include "tavlo/devicetree.h"
#include "tavlo/folders.h"
#include "tavlo/graphfeed.h"
#include "tavlo/log.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

// Marks the measurement inactive, returns each node to an unswept state with no data, and empties
// every point series in its graphs. A null measurement is logged and ignored. With no nodes, last
// is -1 and the node loop does not run.
void ResetMeasurement(TMeasurement* measurement) {
    TMethodBracket bracket(TLogCategory::MainForm, QStringLiteral("ResetMeasurement"));
    if (!measurement) {
        LogTo(TLogCategory::MainForm, QStringLiteral("Measurement not assigned, exit"));
        return;
    }
    LogTo(TLogCategory::MainForm, QStringLiteral("Measurement assigned"));
    LogTo(TLogCategory::MainForm, QStringLiteral("Measurement: ") + measurement->Caption());
    measurement->Active = false;
    const int last = measurement->NodeCount() - 1;
    for (int i = 0; i <= last; ++i) {
        LogTo(TLogCategory::MainForm, QStringLiteral("Accessing Node index: %1 / %2").arg(i).arg(last));
        TMeasurementNode* node = measurement->Node(i);
        node->SweepFinished = false;
        node->FAM = -1;
        node->LAM = -1;
        node->DataSize(0);
    }
    for (QObject* item : measurement->Graphs->Items()) {
        for (QObject* component : item->children()) {
            // The class must match exactly, so series of classes derived from TRtPointSeries are
            // passed over.
            if (component->metaObject() != &TRtPointSeries::staticMetaObject)
                continue;
            auto* series = static_cast<TRtPointSeries*>(component);
            if (series->XData())
                series->XData()->Clear();
            if (series->YData())
                series->YData()->Clear();
            // The regression is recomputed from the now-empty data.
            GraphFeed(*measurement).UpdateRegression(series->Regression(), *series);
        }
    }
}

// The node is appended before it is named. The counter is raised first, so with NodeIDCounter at 2
// the node gets the name N3 and the caption "A30 Undefined node".
TMeasurementNode* AddNewNode(TMeasurement& measurement) {
    auto* node = new TMeasurementNode;
    measurement.AddNode(node);
    const int k = ++measurement.NodeIDCounter;
    node->setObjectName(QStringLiteral("N") + QString::number(k));
    node->Caption = QStringLiteral("A") + QString::number(10 * k) + QStringLiteral(" Undefined node");
    return node;
}

// Returns null when the source belongs to no measurement. Otherwise the clone is a new node in the
// same measurement, holding the source's properties and points.
TMeasurementNode* CloneNode(const TMeasurementNode& source) {
    TMeasurement* measurement = source.Measurement;
    if (!measurement)
        return nullptr;
    TMeasurementNode* node = AddNewNode(*measurement);
    // The fresh name is kept and set again after the copy, so the clone keeps its own N number
    // whatever CopyProperties writes.
    const QString name = node->objectName();
    CopyProperties(&source, node);
    // The copy carries the source's points too.
    for (const TMeasurementResult& point : source.Points())
        node->AddData(point);
    node->setObjectName(name);
    node->Caption = QStringLiteral("Copy of ") + source.Caption;
    return node;
}

// Saves to path and takes the caption from the file name: "C:/data/run.2.mea" gives the caption
// "run.2". A second copy goes into the autosave folder, numbered by SaveCount, which is lowered
// once after each of the two save calls here. On failure FileLocation is emptied.
bool SaveMeasurementAs(TMeasurement& measurement, const QString& path) {
    measurement.Template = false;
    measurement.SetCaption(QFileInfo(path).completeBaseName());
    measurement.Initialize();
    const bool saved = measurement.Save(path);
    measurement.SaveCount -= 1;
    QDir().mkpath(DataPath(QStringLiteral("Measurements/Autosave")));
    QString caption = measurement.Caption();
    caption.replace(u'/', u'_');
    // A copy: the measurement's file and its journal stay the chosen ones.
    measurement.SaveCopy(DataPath(QStringLiteral("Measurements/Autosave/")) + caption +
                         QStringLiteral("-save_") + QString::number(measurement.SaveCount) +
                         QStringLiteral("_handsaved.mea"));
    measurement.FileLocation = saved ? path : QString();
    measurement.SaveCount -= 1;
    return saved;
}

// A caption of "a/b" gives Measurements/Templates/a_b.meat under the data folder.
QString TemplatePath(const TMeasurement& measurement) {
    QString caption = measurement.Caption();
    caption.replace(u'/', u'_');
    return DataPath(QStringLiteral("Measurements/Templates/")) + caption + QStringLiteral(".meat");
}

bool SaveAsTemplate(TMeasurement& measurement) {
    ResetMeasurement(&measurement);
    measurement.Template = true;
    QDir().mkpath(DataPath(QStringLiteral("Measurements/Templates")));
    return measurement.Save(TemplatePath(measurement));
}

// A node counts as using TCP/IP when its instrument data holds an IP address text of at least 8
// characters; shorter or empty text does not count.
bool MeasurementHasTcpIpDevices(const TMeasurement& measurement) {
    for (QObject* item : measurement.Nodes->Items()) {
        const auto* node = static_cast<const TMeasurementNode*>(item);
        if (InstrumentData(*node).IPAddress.size() >= 8)
            return true;
    }
    return false;
}

// Returns the matching device tree lines, each followed by '\r'. An empty filter takes lines that
// name any of five device kinds. Otherwise a line matches when it contains the filter, with two
// extra cases: the filter "Multimeter" also takes "U-role" lines, and "GPIBFree" takes GPIB lines
// that do not mention Prologix. Every match ignores case.
QString ListDevices(const TDeviceTree& tree, const QString& filter) {
    auto has = [](const QString& text, const char* word) {
        return text.contains(QLatin1String(word), Qt::CaseInsensitive);
    };
    QString result;
    for (const TDeviceTree::TNode& node : tree.Nodes()) {
        const QString& text = node.Text;
        bool match = false;
        if (!filter.isEmpty()) {
            match = text.contains(filter, Qt::CaseInsensitive) ||
                    (filter.compare(QLatin1String("Multimeter"), Qt::CaseInsensitive) == 0 &&
                     has(text, "U-role")) ||
                    (filter.compare(QLatin1String("GPIBFree"), Qt::CaseInsensitive) == 0 &&
                     has(text, "GPIB") && !has(text, "Prologix"));
        } else {
            match = has(text, "U-role") || has(text, "Multimeter") || has(text, "Imp.Spectrometer") ||
                    has(text, "PotGal") || has(text, "Eurotherm");
        }
        if (match)
            result += text + u'\r';
    }
    return result;
}
