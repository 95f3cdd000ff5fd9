/*
 * Keeps an undo and a redo history of values held by named QObjects, serialized into two streams
 * that are either new temporary files or memory buffers. Objects are addressed by dotted
 * object-name paths from their top-level ancestor, and these paths are resolved again at replay
 * time. Pushing captures the present value of a property, a series layer or a whole vector,
 * appends it to the undo stream and indexes it as a group of (offset, size, comment);
 * StartGroup/StopGroup merge several records into one group. Undo and Redo read the newest groups,
 * capture the present values, restore the stored ones and write the captured values as a group
 * onto the opposite stream. A new push empties the redo stream, and a failed replay empties both.
 */
#include "tavlo/rtundo.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>

#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

namespace {
// Snapshot of a vector: every value plus the indexes marked as outliers, in ascending order as the
// vector keeps them.
struct TVectorState {
    QList<double> Values;
    QList<int> Outliers;
};
} // namespace
// Registered so a snapshot can travel inside the QVariant Value of a record.
Q_DECLARE_METATYPE(TVectorState)

// ---- component paths ----------------------------------------------------------------------

QString RtUndoPaths::PathOf(const QObject* object) {
    // A null object has no path, and neither does one with an unnamed object anywhere up to the
    // application object; pushers treat an empty path as "cannot record".
    if (!object)
        return {};
    QStringList names;
    // Names are prepended while climbing, so a child "Series1" of "Graph1" under a top-level
    // "Form1" yields "Form1.Graph1.Series1".
    for (const QObject* o = object; o; o = o->parent()) {
        if (o == QCoreApplication::instance())
            break;
        if (o->objectName().isEmpty())
            return {};
        names.prepend(o->objectName());
    }
    return names.join(u'.');
}

// Only objects in the same top-level tree as the context can be found, since the first name must
// match that tree's root.
QObject* RtUndoPaths::Resolve(const QString& path, const QObject* context) {
    if (path.isEmpty() || !context)
        return nullptr;
    const QObject* root = context;
    while (root->parent() && root->parent() != QCoreApplication::instance())
        root = root->parent();
    const QStringList names = path.split(u'.');
    if (names.first().compare(root->objectName(), Qt::CaseInsensitive) != 0)
        return nullptr;
    QObject* found = const_cast<QObject*>(root);
    // Each step takes the first direct child whose name matches case-insensitively; one unmatched
    // segment ends the loop with null.
    for (qsizetype i = 1; i < names.size() && found; ++i) {
        QObject* next = nullptr;
        for (QObject* child : found->children())
            if (child->objectName().compare(names[i], Qt::CaseInsensitive) == 0) {
                next = child;
                break;
            }
        found = next;
    }
    return found;
}

// ---- streams ------------------------------------------------------------------------------

TRtUndoStack::TRtUndoStack(QObject* owner) : QObject(owner) { OpenStreams(); }

TRtUndoStack::~TRtUndoStack() { CloseStreams(); }

bool TRtUndoStack::OpenStreams() {
    // Reopening drops any history that the old streams held.
    CloseStreams();
    if (FToMemory) {
        for (TStream* s : {&FUndo, &FRedo}) {
            auto buffer = std::make_unique<QBuffer>();
            buffer->open(QIODevice::ReadWrite);
            s->Device = std::move(buffer);
        }
        return true;
    }
    // Files are named from the temp directory, the executable's base name, ".RtUndoStack." and a
    // number.
    const QString base = QDir(QDir::tempPath())
                             .filePath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
                                       QStringLiteral(".RtUndoStack."));
    // The number is shared by both streams, so the undo and redo files never get the same name.
    int number = 0;
    for (TStream* s : {&FUndo, &FRedo}) {
        auto file = std::make_unique<QFile>();
        bool opened = false;
        for (int tries = 0; tries < 10000 && !opened; ++tries) {
            file->setFileName(base + QString::number(number++));
            // NewOnly makes the open fail when the file exists, so the loop moves on to the next
            // number.
            opened = file->open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered);
        }
        // After 10000 failed names the stack falls back to memory; the recursive call first closes
        // and deletes a file already opened for the undo stream.
        if (!opened) {
            FLastError = tr("The undo stack cannot create a temporary file (%1): %2; it keeps its records in memory.")
                             .arg(file->fileName(), file->errorString());
            FToMemory = true;
            return OpenStreams();
        }
        s->Device = std::move(file);
    }
    return true;
}

// Temporary files are deleted, not kept, and any open group is abandoned.
void TRtUndoStack::CloseStreams() {
    for (TStream* s : {&FUndo, &FRedo}) {
        if (auto* file = qobject_cast<QFile*>(s->Device.get())) {
            file->close();
            file->remove();
        }
        s->Device.reset();
        s->Groups.clear();
    }
    FGroupDepth = 0;
    FGroupStart = -1;
}

QStringList TRtUndoStack::FileNames() const {
    QStringList names;
    for (const TStream* s : {&FUndo, &FRedo})
        if (auto* file = qobject_cast<QFile*>(s->Device.get()))
            names.append(file->fileName());
    return names;
}

// Cuts the device to size bytes and leaves the position at the new end; devices other than buffers
// and files give false.
bool TRtUndoStack::Truncate(QIODevice* device, qint64 size) {
    if (auto* buffer = qobject_cast<QBuffer*>(device)) {
        buffer->buffer().resize(size);
        return buffer->seek(size);
    }
    if (auto* file = qobject_cast<QFile*>(device))
        return file->resize(size) && file->seek(size);
    return false;
}

void TRtUndoStack::SetEnabled(bool value) {
    if (FEnabled == value)
        return;
    FEnabled = value;
    // Disabling also wipes both histories.
    if (!value)
        Clear();
}

void TRtUndoStack::SetLimit(int value) {
    // A negative limit becomes 0, which EnforceLimit treats as unlimited; both stacks are trimmed
    // at once.
    FLimit = std::max(0, value);
    EnforceLimit(FUndo);
    EnforceLimit(FRedo);
}

void TRtUndoStack::SetToMemoryStream(bool value) {
    if (FToMemory == value)
        return;
    FToMemory = value;
    // Switching storage reopens the streams, so the existing history is lost.
    OpenStreams();
    emit Changed();
}

void TRtUndoStack::Clear() {
    for (TStream* s : {&FUndo, &FRedo}) {
        s->Groups.clear();
        if (s->Device)
            Truncate(s->Device.get(), 0);
    }
    FGroupDepth = 0;
    FGroupStart = -1;
    emit Changed();
}

void TRtUndoStack::DiscardNewest() {
    // Refused while a group is open; the newest group is dropped without restoring anything.
    if (FUndo.Groups.empty() || FGroupDepth > 0)
        return;
    Truncate(FUndo.Device.get(), FUndo.Groups.back().Offset);
    FUndo.Groups.pop_back();
    emit Changed();
}

QStringList TRtUndoStack::UndoList() const {
    QStringList list;
    // Newest first, so entry 0 is the group that Undo(0) would replay.
    for (auto it = FUndo.Groups.rbegin(); it != FUndo.Groups.rend(); ++it)
        list.append(it->Comment);
    return list;
}

QStringList TRtUndoStack::RedoList() const {
    QStringList list;
    for (auto it = FRedo.Groups.rbegin(); it != FRedo.Groups.rend(); ++it)
        list.append(it->Comment);
    return list;
}

// ---- pushing ------------------------------------------------------------------------------

void TRtUndoStack::StartGroup(const QString& comment) {
    // Only the outermost call records the comment and the start offset; nested calls just count
    // depth.
    if (FGroupDepth++ == 0) {
        FGroupComment = comment;
        FGroupStart = FUndo.Device ? FUndo.Device->size() : 0;
    }
}

void TRtUndoStack::StopGroup() {
    // Extra calls without a matching StartGroup are ignored; only the outermost stop indexes the
    // group.
    if (FGroupDepth == 0)
        return;
    if (--FGroupDepth == 0) {
        CloseOpenGroup(FUndo, FGroupComment);
        FGroupStart = -1;
    }
}

void TRtUndoStack::CloseOpenGroup(TStream& stream, const QString& comment) {
    const qint64 end = stream.Device->size();
    // Nothing written since StartGroup means no empty group is created.
    if (end <= FGroupStart)
        return;
    stream.Groups.push_back({FGroupStart, end - FGroupStart, comment});
    EnforceLimit(stream);
    emit Changed();
}

bool TRtUndoStack::ReadyToPush(const QString& comment) {
    Q_UNUSED(comment);
    // Refused while Replay is restoring, so the property writes that Restore makes are not
    // recorded as new steps.
    if (!FEnabled || FRestoring || !FUndo.Device)
        return false;
    return true;
}

bool TRtUndoStack::AppendRecord(TStream& stream, const TRecord& r) {
    QIODevice* d = stream.Device.get();
    // Records are always appended at the end, whatever the current position.
    d->seek(d->size());
    QDataStream out(d);
    // A fixed stream version keeps the layout identical to what ReadGroup reads back.
    out.setVersion(QDataStream::Qt_6_4);
    out << r.Comment << r.Path << r.Property << qint32(r.Kind);
    switch (r.Kind) {
    case KindOrdinal: out << qint64(r.Value.toLongLong()); break;
    case KindFloat: out << r.Value.toDouble(); break;
    case KindString: out << r.Value.toString(); break;
    case KindStringList: out << r.Value.toStringList(); break;
    case KindLayer: out << qint32(r.Value.toInt()); break;
    case KindVector: out << r.Value.value<TVectorState>().Values << r.Value.value<TVectorState>().Outliers; break;
    // An unknown kind has already written its header; callers truncate back to the start offset.
    default: return false;
    }
    return out.status() == QDataStream::Ok;
}

// Copies the record and replaces its Value, and for plain properties its Kind, with the object's
// present value; false when the object, property or value type cannot be captured.
bool TRtUndoStack::CaptureCurrent(const TRecord& record, TRecord& current) {
    QObject* object = RtUndoPaths::Resolve(record.Path, this);
    if (!object)
        return false;
    current = record;
    if (record.Kind == KindVector) {
        auto* vector = qobject_cast<TRtCustomDoubleVector*>(object);
        if (!vector)
            return false;
        TVectorState state;
        for (int i = 0; i < vector->Count(); ++i) {
            state.Values.append(vector->GetValue(i));
            // The outlier count is checked first so vectors without outliers skip the lookup per
            // value.
            if (vector->OutlierCount() && vector->IsOutlier(i))
                state.Outliers.append(i);
        }
        current.Value = QVariant::fromValue(state);
        return true;
    }
    if (record.Kind == KindLayer) {
        auto* series = qobject_cast<TRtSeries*>(object);
        if (!series)
            return false;
        current.Value = series->Layer;
        return true;
    }
    const int index = object->metaObject()->indexOfProperty(record.Property.toLatin1().constData());
    if (index < 0)
        return false;
    const QMetaProperty p = object->metaObject()->property(index);
    const QVariant v = p.read(object);
    if (!v.isValid())
        return false;
    // Enums are kept as their integer value, which Restore turns back into an int.
    if (p.isEnumType()) {
        current.Kind = KindOrdinal;
        current.Value = v.toLongLong();
        return true;
    }
    switch (p.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // Bools and all integer types share one 64-bit kind, so true is stored as 1.
        current.Kind = KindOrdinal;
        current.Value = v.toLongLong();
        return true;
    case QMetaType::Float:
    case QMetaType::Double:
        current.Kind = KindFloat;
        current.Value = v.toDouble();
        return true;
    case QMetaType::QString:
        current.Kind = KindString;
        current.Value = v.toString();
        return true;
    case QMetaType::QStringList:
        current.Kind = KindStringList;
        current.Value = v.toStringList();
        return true;
    default: return false;
    }
}

bool TRtUndoStack::PushProperty(QObject* instance, const QString& comment, const QString& propertyName) {
    if (!ReadyToPush(comment) || !instance)
        return false;
    // The kind given here is only a placeholder; CaptureCurrent sets the kind from the property's
    // type.
    TRecord probe{comment, RtUndoPaths::PathOf(instance), propertyName, KindOrdinal, {}};
    TRecord record;
    if (probe.Path.isEmpty() || !CaptureCurrent(probe, record))
        return false;
    // Inside a group every record carries the group's comment.
    record.Comment = FGroupDepth > 0 ? FGroupComment : comment;
    // The start offset lets a failed write be cut off again, leaving the stream as it was.
    const qint64 start = FUndo.Device->size();
    if (!AppendRecord(FUndo, record)) {
        Truncate(FUndo.Device.get(), start);
        FLastError = tr("The undo stack could not write a record of \"%1\".").arg(propertyName);
        return false;
    }
    // A new change makes the redo records meaningless.
    if (!FRedo.Groups.empty()) {
        FRedo.Groups.clear();
        Truncate(FRedo.Device.get(), 0);
    }
    // Outside a group the record becomes its own group at once; inside, StopGroup indexes it.
    if (FGroupDepth == 0) {
        FUndo.Groups.push_back({start, FUndo.Device->size() - start, comment});
        EnforceLimit(FUndo);
        emit Changed();
    }
    return true;
}

bool TRtUndoStack::PushLayer(TRtSeries* series, const QString& comment) {
    if (!ReadyToPush(comment) || !series)
        return false;
    const QString path = RtUndoPaths::PathOf(series);
    if (path.isEmpty())
        return false;
    // The layer is taken directly from the series rather than through CaptureCurrent.
    return PushRecord({comment, path, QStringLiteral("Layer"), KindLayer, series->Layer});
}

bool TRtUndoStack::PushVectorState(TRtCustomDoubleVector* vector, const QString& comment) {
    if (!ReadyToPush(comment) || !vector)
        return false;
    TRecord probe{comment, RtUndoPaths::PathOf(vector), QStringLiteral("Values"), KindVector, {}};
    TRecord record;
    if (probe.Path.isEmpty() || !CaptureCurrent(probe, record))
        return false;
    return PushRecord(record);
}

// Same append as PushProperty, but without setting an error text on failure.
bool TRtUndoStack::PushRecord(const TRecord& given) {
    TRecord record = given;
    const QString comment = record.Comment;
    record.Comment = FGroupDepth > 0 ? FGroupComment : comment;
    const qint64 start = FUndo.Device->size();
    if (!AppendRecord(FUndo, record)) {
        Truncate(FUndo.Device.get(), start);
        return false;
    }
    if (!FRedo.Groups.empty()) {
        FRedo.Groups.clear();
        Truncate(FRedo.Device.get(), 0);
    }
    if (FGroupDepth == 0) {
        FUndo.Groups.push_back({start, FUndo.Device->size() - start, comment});
        EnforceLimit(FUndo);
        emit Changed();
    }
    return true;
}

void TRtUndoStack::EnforceLimit(TStream& stream) {
    // Trims only when a positive limit is exceeded; the oldest groups lie at the front of the
    // device.
    if (FLimit <= 0 || static_cast<int>(stream.Groups.size()) <= FLimit || !stream.Device)
        return;
    // With limit 2 and groups at offsets 0, 40 and 90 of sizes 40, 50 and 30: drop is 1, from is
    // 40, the 80 remaining bytes move to offset 0 and the offsets become 0 and 50.
    const size_t drop = stream.Groups.size() - static_cast<size_t>(FLimit);
    const qint64 from = stream.Groups[drop].Offset;
    QIODevice* d = stream.Device.get();
    d->seek(from);
    const QByteArray rest = d->readAll();
    Truncate(d, 0);
    d->seek(0);
    d->write(rest);
    stream.Groups.erase(stream.Groups.begin(), stream.Groups.begin() + static_cast<std::ptrdiff_t>(drop));
    for (TGroup& g : stream.Groups)
        g.Offset -= from;
    // An open group's start moves with the bytes, but never below 0.
    if (FGroupStart >= 0 && &stream == &FUndo)
        FGroupStart = std::max<qint64>(0, FGroupStart - from);
}

// ---- undo and redo ------------------------------------------------------------------------

bool TRtUndoStack::ReadGroup(TStream& stream, const TGroup& group, std::vector<TRecord>& records) {
    // Reads records one by one until the group's end; an unknown kind, a stream error or a record
    // running past the end gives false.
    QIODevice* d = stream.Device.get();
    if (!d->seek(group.Offset))
        return false;
    QDataStream in(d);
    in.setVersion(QDataStream::Qt_6_4);
    while (d->pos() < group.Offset + group.Size) {
        TRecord r;
        qint32 kind = -1;
        in >> r.Comment >> r.Path >> r.Property >> kind;
        r.Kind = kind;
        switch (kind) {
        case KindOrdinal: {
            qint64 v = 0;
            in >> v;
            r.Value = v;
            break;
        }
        case KindFloat: {
            double v = 0;
            in >> v;
            r.Value = v;
            break;
        }
        case KindString: {
            QString v;
            in >> v;
            r.Value = v;
            break;
        }
        case KindStringList: {
            QStringList v;
            in >> v;
            r.Value = v;
            break;
        }
        case KindLayer: {
            qint32 v = 0;
            in >> v;
            r.Value = v;
            break;
        }
        case KindVector: {
            TVectorState v;
            in >> v.Values >> v.Outliers;
            r.Value = QVariant::fromValue(v);
            break;
        }
        default: return false;
        }
        if (in.status() != QDataStream::Ok)
            return false;
        records.push_back(std::move(r));
    }
    return d->pos() == group.Offset + group.Size;
}

bool TRtUndoStack::Restore(const TRecord& record) {
    QObject* object = RtUndoPaths::Resolve(record.Path, this);
    if (!object)
        return false;
    // A vector is cleared and refilled, then its outliers are marked again; a vector that throws,
    // as one rejecting writes does, gives false.
    if (record.Kind == KindVector) {
        auto* vector = qobject_cast<TRtCustomDoubleVector*>(object);
        if (!vector)
            return false;
        const TVectorState state = record.Value.value<TVectorState>();
        try {
            vector->Clear();
            vector->AddRange(std::vector<double>(state.Values.begin(), state.Values.end()));
            for (int i : state.Outliers)
                vector->AddOutlier(i);
        } catch (const std::exception&) {
            return false; // a vector that holds no values of its own
        }
        return true;
    }
    if (record.Kind == KindLayer) {
        auto* series = qobject_cast<TRtSeries*>(object);
        if (!series)
            return false;
        // The layer is not written as a property, so the graph is told of the change here.
        series->Layer = record.Value.toInt();
        if (TRtGraph2D* graph = series->Graph())
            graph->Modified();
        return true;
    }
    const int index = object->metaObject()->indexOfProperty(record.Property.toLatin1().constData());
    if (index < 0)
        return false;
    const QMetaProperty p = object->metaObject()->property(index);
    // Read-only properties cannot be restored.
    if (!p.isWritable())
        return false;
    QVariant value = record.Value;
    if (p.isEnumType())
        value = QVariant(static_cast<int>(record.Value.toLongLong()));
    return p.write(object, value);
}

bool TRtUndoStack::Replay(TStream& from, TStream& to, int index) {
    // An open group is forced shut first (depth set to 1, then StopGroup), so its records become a
    // group that can be replayed.
    if (FGroupDepth > 0) {
        FGroupDepth = 1;
        StopGroup();
    }
    // Index 0 replays only the newest group; index n replays the n+1 newest groups.
    if (index < 0 || index >= static_cast<int>(from.Groups.size()))
        return false;
    FRestoring = true;
    bool ok = true;
    for (int n = 0; n <= index && ok; ++n) {
        // Each pass takes the current newest group, which the previous pass removed.
        const TGroup group = from.Groups.back();
        std::vector<TRecord> records;
        if (!ReadGroup(from, group, records)) {
            Fail(tr("The undo record of \"%1\" cannot be read.").arg(group.Comment));
            ok = false;
            break;
        }
        std::vector<TRecord> replaced;
        // Records are restored newest first, so when a group changed A from 1 to 2 and then to 3,
        // the stored 2 and then 1 are written and A ends at 1, its value before the group.
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            TRecord current;
            // The present value is captured before restoring, so the opposite stream gets what is
            // being replaced.
            if (!CaptureCurrent(*it, current) || !Restore(*it)) {
                Fail(tr("\"%1\" cannot be restored: %2 of %3 is not there any more.")
                         .arg(group.Comment, it->Property, it->Path));
                ok = false;
                break;
            }
            replaced.push_back(std::move(current));
        }
        if (!ok)
            break;
        // The group leaves its stream only after all its records were restored.
        Truncate(from.Device.get(), group.Offset);
        from.Groups.pop_back();
        const qint64 start = to.Device->size();
        for (const TRecord& r : replaced)
            if (!AppendRecord(to, r)) {
                Fail(tr("The undo stack could not write its records."));
                ok = false;
                break;
            }
        if (!ok)
            break;
        // The replaced values are written in restore order, so replaying that group reverses them
        // again.
        to.Groups.push_back({start, to.Device->size() - start, group.Comment});
        EnforceLimit(to);
    }
    FRestoring = false;
    emit Changed();
    return ok;
}

// Any failure in a replay wipes both histories, since a group may be only partly restored.
void TRtUndoStack::Fail(const QString& message) {
    FLastError = message;
    FRestoring = false;
    Clear();
}

bool TRtUndoStack::Undo(int index) {
    const bool ok = Replay(FUndo, FRedo, index);
    // The callback runs only after a successful replay.
    if (ok && OnUndo)
        OnUndo(this);
    return ok;
}

bool TRtUndoStack::Redo(int index) {
    const bool ok = Replay(FRedo, FUndo, index);
    if (ok && OnRedo)
        OnRedo(this);
    return ok;
}
