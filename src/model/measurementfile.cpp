#include "tavlo/measurementfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "tavlo/componenttext.h"
#include "tavlo/folders.h"
#include "tavlo/log.h"
#include "tavlo/parallel.h"
#include "tavlo/pointjournal.h"
#include "tavlo/userinteraction.h"

namespace {

bool FailedToOpen(const QString& path, const QString& why) {
    LogTo(TLogCategory::MeasurementClass, QStringLiteral("Opening %1: %2").arg(path, why));
    UserInteraction().ShowMessage(QStringLiteral("File '") + path +
                                  QStringLiteral("' failed to open."));
    return false;
}

// Step 1: the stored name and the point count from the head of the file.
bool ReadHead(const QString& path, QString& name, QString& pointCount) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        // A pipe or a device would block the reading or never end.
        LogTo(TLogCategory::MeasurementClass, QStringLiteral("Opening %1: not a regular file").arg(path));
        UserInteraction().ShowMessage(QStringLiteral("File '") + path +
                                      QStringLiteral("' failed to open: it is not a regular file."));
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return FailedToOpen(path, f.errorString());
    int lines = 0;
    while (lines < 20 && !f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine()).trimmed();
        if (lines == 0)
            name = line.mid(7, 20);
        const qsizetype at = line.indexOf(QLatin1String("AmountOfData "));
        if (at >= 0 && pointCount.isEmpty())
            pointCount = line.mid(line.indexOf(u'=') + 1).trimmed();
        ++lines;
    }
    // A short file is fine (a measurement without nodes is a few lines); what is not a
    // component text cannot be one of ours.
    if (lines == 0)
        return FailedToOpen(path, QStringLiteral("empty file"));
    return true;
}

bool AllAscii(QByteArrayView bytes) {
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    quint64 any = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, 8);
        any |= word;
    }
    for (; i < n; ++i)
        any |= static_cast<unsigned char>(p[i]);
    return (any & 0x8080808080808080ULL) == 0;
}

// AllAscii of a large text, a section on each core.
bool AllAsciiInParallel(QByteArrayView bytes) {
    constexpr int sections = 8;
    std::atomic<bool> ascii{true};
    ParallelFor(sections, [&](int k) {
        const qsizetype from = bytes.size() * k / sections;
        const qsizetype to = bytes.size() * (k + 1) / sections;
        if (!AllAscii(bytes.sliced(from, to - from)))
            ascii = false;
    });
    return ascii;
}

// Where the nodes' and graphs' texts lie in the bytes after ReadInPlace (-1: not in the file).
struct THeldTexts {
    qsizetype NodesAt = -1;
    qsizetype NodesSize = 0;
    qsizetype GraphsAt = -1;
    qsizetype GraphsSize = 0;
};

// The measurement of a file of plain ASCII read from its bytes, its nodes' and graphs' texts
// decoded in place; null for anything else (the file is then read the usual way, which says
// what is wrong with it).
std::unique_ptr<TMeasurement> ReadInPlace(const QString& path, QByteArray& bytes, THeldTexts& held) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    bytes = f.readAll();
    if (bytes.isEmpty() || !AllAsciiInParallel(bytes))
        return nullptr;
    char* const data = bytes.data();
    const std::vector<TLatin1Property> properties{
        {"NodesAsString", [&](QObject*, QLatin1StringView text) {
             held.NodesAt = text.data() - data;
             held.NodesSize = text.size();
         }},
        {"GraphsAsString", [&](QObject*, QLatin1StringView text) {
             held.GraphsAt = text.data() - data;
             held.GraphsSize = text.size();
         }}};
    try {
        // The nodes' and graphs' texts of a large file are decoded on several threads.
        std::unique_ptr<QObject> obj =
            ReadComponentInPlace(data, bytes.size(), properties, qsizetype(8) << 20);
        if (auto* m = qobject_cast<TMeasurement*>(obj.get())) {
            obj.release();
            return std::unique_ptr<TMeasurement>(m);
        }
    } catch (const std::exception&) {
    }
    return nullptr;
}

// The nodes' text as the component reader gives it, read again from the file.
bool ReadNodesText(const QString& path, QString& text) {
    try {
        std::unique_ptr<QObject> obj = LoadComponentFromFile(path);
        if (auto* m = qobject_cast<TMeasurement*>(obj.get())) {
            text = std::move(m->NodesAsString);
            return true;
        }
    } catch (const std::exception&) {
    }
    return false;
}

} // namespace

TMeasurement* LoadMeasurement(const QString& path, TComponentObjectList* openMeasurements,
                              const TLoadOptions& options) {
    RegisterModelClasses();
    QString name, pointCount;
    if (!ReadHead(path, name, pointCount))
        return nullptr;
    if (options.Progress)
        options.Progress(1, QStringLiteral("Loading ") + pointCount +
                                QStringLiteral(" points of data"));

    if (openMeasurements && !name.isEmpty()) {
        for (QObject* item : openMeasurements->Items()) {
            auto* open = static_cast<TMeasurement*>(item);
            if (open->objectName() != name)
                continue;
            const QString oldLocation = open->FileLocation;
            open->setObjectName(RandomName(20));
            open->Initialize();
            open->FileLocation.clear();
            open->Journal().Release();
            UserInteraction().ShowMessage(
                QStringLiteral("File ") + oldLocation +
                QStringLiteral(" is already open. To avoid conflicts, save it with different name."));
        }
    }

    QByteArray bytes;
    THeldTexts held;
    std::unique_ptr<TMeasurement> m = options.InPlace ? ReadInPlace(path, bytes, held) : nullptr;
    if (!m)
        bytes = QByteArray();
    const bool inPlace = m != nullptr;
    QString cause;
    if (!m) {
        try {
            std::unique_ptr<QObject> obj = LoadComponentFromFile(path);
            if (auto* loaded = qobject_cast<TMeasurement*>(obj.get())) {
                obj.release();
                m.reset(loaded);
            } else {
                cause = QStringLiteral("The file holds a %1, not a measurement")
                            .arg(QLatin1String(obj->metaObject()->className()));
            }
        } catch (const std::exception& e) {
            cause = QString::fromUtf8(e.what());
        }
    }
    if (!m) {
        LogTo(TLogCategory::MeasurementClass, QStringLiteral("Reading %1 failed: %2").arg(path, cause));
        UserInteraction().ShowMessage(
            QStringLiteral("Opening measurement failed. Possibly an old file format\n") + cause);
        return nullptr;
    }

    m->FileLocation = path;
    m->Initialize();
    bool readOnly = options.ReadOnly;
    const QString holder = readOnly ? QString() : MeasurementFileHolder(path);
    if (!holder.isEmpty()) {
        // Another process measures into the file: read here, never measured or saved over it.
        readOnly = true;
        m->FileLocation.clear();
        m->Active = false;
        const QString text = QStringLiteral("'") + path + QStringLiteral("' is being measured by ") +
                             holder +
                             QStringLiteral("; it is opened here inactive and without its file "
                                            "location, so it is not measured or saved over that "
                                            "file here.");
        LogTo(TLogCategory::MeasurementClass, text);
        UserInteraction().ShowMessage(text);
    }
    if (m->Active && options.AskActive && !readOnly) {
        const QString question =
            QStringLiteral("The measurement '") + m->Caption() +
            QStringLiteral("' is marked as active.\r\n\r\nIt will try to start to measure the "
                           "instant it is opened, and this may not be desirable in many cases; "
                           "you are at an office computer, your devices setup have changed, this "
                           "is a duplicate of another measurement etc.\r\n\r\nDo you want to make "
                           "the measurement inactive?");
        if (UserInteraction().AskYesNo(question))
            m->Active = false;
    }
    TMeasurement* result = m.release();
    if (openMeasurements)
        openMeasurements->Add(result);
    if (inPlace && held.NodesAt >= 0 &&
        !result->RetrieveNodesFromLatin1(bytes.data() + held.NodesAt, held.NodesSize,
                                         options.Progress)) {
        // The usual reader says what is wrong with the nodes' text.
        if (!ReadNodesText(path, result->NodesAsString)) {
            result->NodesAsString.clear();
            result->NodesIncomplete = true;
            result->NodesProblem = QStringLiteral("the file could not be read again");
            UserInteraction().ShowMessage(QStringLiteral(
                "Loading nodes from the measurement file failed. The file may be corrupt, or is "
                "incompatible (newer?) version than the Tavlo trying to open it."));
        } else {
            result->RetrieveNodesFromDataString(options.Progress);
        }
    } else if (!inPlace || held.NodesAt < 0) {
        result->RetrieveNodesFromDataString(options.Progress);
    }
    if (result->NodesIncomplete) {
        // Saving it to its own file would drop the nodes that could not be read.
        LogTo(TLogCategory::MeasurementClass,
              QStringLiteral("Not all nodes of %1 could be read; the measurement will not be "
                             "saved over that file.")
                  .arg(path));
        result->FileLocation.clear();
    }
    // The graphs' text is not kept: the graphs hold what it says, and a save writes them anew.
    if (inPlace && held.GraphsAt >= 0)
        result->RetrieveGraphsFromLatin1(bytes.constData() + held.GraphsAt, held.GraphsSize,
                                         options.Progress);
    else
        result->RetrieveGraphsFromDataString(options.Progress);
    bytes = QByteArray();
    if (result->GraphsIncomplete) {
        // Saving it to its own file would drop the graphs that could not be read.
        LogTo(TLogCategory::MeasurementClass,
              QStringLiteral("Not all graphs of %1 could be read; the measurement will not be "
                             "saved over that file.")
                  .arg(path));
        result->FileLocation.clear();
    }
    // Points measured after the last save come back from the journal; the file lacks them.
    result->PointsInFile = result->TotalPoints();
    RecoverJournaledPoints(*result, path, readOnly);
    result->SetModified(result->TotalPoints() != result->PointsInFile);
    return result;
}

QString AutosavePath(const TMeasurement& measurement) {
    QString caption = measurement.Caption();
    caption.replace(u'/', u'_'); // a caption is a file name here, not a path
    return DataPath(QStringLiteral("Measurements/Autosave/")) + caption +
           QStringLiteral("-save_") + QString::number(measurement.SaveCount) +
           QStringLiteral(".mea");
}

bool AutosaveMeasurement(TMeasurement& measurement) {
    const QString location = measurement.FileLocation;
    const QString path = AutosavePath(measurement);
    QDir().mkpath(DataPath(QStringLiteral("Measurements/Autosave")));
    const bool ok = measurement.SaveCopy(path);
    measurement.FileLocation = location;
    return ok;
}
