#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class TRtCustomDoubleVector;
class TRtSeries;

// Component paths of the undo records: the names of an object's owners, outermost first,
// and its own name, joined by "."; empty when any name in the chain is empty.
namespace RtUndoPaths {
QString PathOf(const QObject* object);
// Resolves a path against the tree that holds the context object (the outermost owner of
// the context must carry the path's first name). Names compare without regard to case.
QObject* Resolve(const QString& path, const QObject* context);
} // namespace RtUndoPaths

// Records property values so that changes can be undone and redone. Every push writes one
// record (comment, instance path, property name, value by kind) to the undo stream; records
// pushed between StartGroup and StopGroup form one group, any other push a group of its own.
// Undo replays whole groups from the newest and writes the values it replaces to the redo
// stream. The streams live in memory or, without ToMemoryStream, in temporary files named
// after the program file plus ".RtUndoStack." and the first free number. Any failure while
// restoring clears both stacks.
class TRtUndoStack : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(int Limit READ Limit WRITE SetLimit)
    Q_PROPERTY(bool ToMemoryStream READ ToMemoryStream WRITE SetToMemoryStream)

public:
    // Value kinds of a record.
    enum TKind { KindOrdinal = 0, KindFloat = 1, KindString = 2, KindStringList = 3, KindLayer = 4, KindVector = 5 };

    Q_INVOKABLE explicit TRtUndoStack(QObject* owner = nullptr);
    ~TRtUndoStack() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    // Most groups kept (older ones are dropped); 0 keeps all.
    int Limit() const { return FLimit; }
    void SetLimit(int value);
    bool ToMemoryStream() const { return FToMemory; }
    // Switching the stream kind empties both stacks.
    void SetToMemoryStream(bool value);

    // Records the present value of a property. False (nothing recorded) when the stack is
    // disabled or restoring, the instance has no path, or the value has no recordable kind.
    bool PushProperty(QObject* instance, const QString& comment, const QString& propertyName);
    // Records a series' drawing layer (an integer that is not a property).
    bool PushLayer(TRtSeries* series, const QString& comment);
    // Records the values and outlier marks of a data vector.
    bool PushVectorState(TRtCustomDoubleVector* vector, const QString& comment);
    void StartGroup(const QString& comment);
    void StopGroup();
    bool InGroup() const { return FGroupDepth > 0; }

    // Undoes the groups 0 ... index of UndoList (newest first); false after a failure.
    bool Undo(int index = 0);
    bool Redo(int index = 0);
    void Clear();
    // Drops the newest undo group without replaying it (a drag that was cancelled).
    void DiscardNewest();
    int UndoCount() const { return static_cast<int>(FUndo.Groups.size()); }
    int RedoCount() const { return static_cast<int>(FRedo.Groups.size()); }
    // Comments of the groups, newest first.
    QStringList UndoList() const;
    QStringList RedoList() const;
    // True while values are being restored (setters must not push then).
    bool Restoring() const { return FRestoring; }
    // Temporary file names while file streams are used (undo, redo).
    QStringList FileNames() const;
    // The last problem (a stream that could not be created, a record that could not be read
    // or restored); empty when none.
    QString LastError() const { return FLastError; }

    std::function<void(TRtUndoStack*)> OnUndo;
    std::function<void(TRtUndoStack*)> OnRedo;

signals:
    void Changed();

private:
    struct TGroup {
        qint64 Offset = 0;
        qint64 Size = 0;
        QString Comment;
    };
    struct TStream {
        std::unique_ptr<QIODevice> Device;
        std::vector<TGroup> Groups;
    };
    struct TRecord {
        QString Comment, Path, Property;
        int Kind = 0;
        QVariant Value;
    };
    bool OpenStreams();
    void CloseStreams();
    bool ReadyToPush(const QString& comment);
    bool AppendRecord(TStream& stream, const TRecord& record);
    bool PushRecord(const TRecord& record);
    void CloseOpenGroup(TStream& stream, const QString& comment);
    void EnforceLimit(TStream& stream);
    bool ReadGroup(TStream& stream, const TGroup& group, std::vector<TRecord>& records);
    bool CaptureCurrent(const TRecord& record, TRecord& current);
    bool Restore(const TRecord& record);
    bool Replay(TStream& from, TStream& to, int index);
    void Fail(const QString& message);
    static bool Truncate(QIODevice* device, qint64 size);

    bool FEnabled = true;
    int FLimit = 100;
    bool FToMemory = true;
    bool FRestoring = false;
    int FGroupDepth = 0;
    QString FGroupComment;
    qint64 FGroupStart = -1;
    TStream FUndo, FRedo;
    QString FLastError;
};
