#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "tavlo/measurementresult.h"

class TMeasurement;
class TMeasurementNode;

// The point journal of a measurement: every point the engine hands back (and every change of
// a node's run state) is appended to a file beside the measurement file and flushed to the
// disk, so that a crash loses nothing measured since the last save. The file is text, one
// record a line, each with a CRC-32 of its own:
//   TAVLO POINT JOURNAL 2 <name> <created> <file size> <file time> <file path> <crc>
//   P <node> <index> <time> <value1> <value2> <value3> <crc>   values as the hex of their bits
//   R <node> <crc>                                             the node's points start again
//   S <node> <sweep finished> <FAM> <LAM> <segment line> <setpoint> <ramp rate> <crc>
// The header names the measurement (component name), the file the journal extends (path as
// the hex of its UTF-8, "-" without a file), that file's size and modification time in ns as
// they were when journaling began, and when the journal was made (ms since 1970, hex). The
// older header "TAVLO POINT JOURNAL 1 <name>" is still read. A torn last line is recognised
// by its missing line end or checksum and ignored.

// The journal beside a measurement file.
QString JournalPathOf(const QString& measurementFile);
// The journal of a measurement without a file of its own: Measurements/Autosave/<name>.journal.
QString NameJournalPath(const QString& componentName);
// Where a journal goes when it cannot be written beside its file, in the order tried: the
// data folder's autosave folder, the user's state folder, the temporary folder.
QStringList JournalFallbackFolders();
// The file name of a measurement's journal in a fallback folder (file empty: no file).
QString FallbackJournalName(const QString& componentName, const QString& file);

uint32_t Crc32(const char* data, size_t size);

// Size and modification time of a file: which version of it a journal extends.
struct TFileStamp {
    qint64 Size = -1;
    qint64 MTimeNs = -1;
    bool Valid() const { return Size >= 0; }
    bool operator==(const TFileStamp&) const = default;
};
TFileStamp FileStampOf(const QString& path);

// What a journal belongs to.
struct TJournalOwner {
    QString Name;       // the measurement's component name
    QString File;       // absolute path of its file; empty without one
    TFileStamp Stamp;   // the file as the journal extends it
    qint64 Created = 0; // ms since 1970 when the journal was made
};

struct TJournalRecord {
    enum TKind : char { Point = 'P', Restart = 'R', State = 'S' };
    TKind Kind = Point;
    QString Node;
    int Index = 0;
    TMeasurementResult Value{};
    // State records.
    bool SweepFinished = false;
    double FAM = -1;
    double LAM = -1;
    int SegmentLine = -1;
    int SegmentSPPrev = -1;
    int SegmentRRPrev = -1;
    // Damaged lines met before this record (in the whole journal).
    int DamagedBefore = 0;
};

// The line of a record (with checksum and line end) and the header lines (the version 1
// header carries the name only).
QByteArray JournalHeaderLine(const QString& measurementName);
QByteArray JournalHeaderLine(const TJournalOwner& owner);
QByteArray JournalPointLine(const QString& node, int index, const TMeasurementResult& point);
QByteArray JournalStateLine(const TMeasurementNode& node);

struct TJournalContents {
    bool Opened = false;     // the file could be read
    bool HeaderValid = false;
    bool Empty = false;      // the file has no byte at all
    int Version = 0;
    QString MeasurementName; // from the header
    TJournalOwner Owner;     // from a version 2 header
    std::vector<TJournalRecord> Records;
    int BadLines = 0;        // damaged lines before the last one
    bool TornTail = false;   // the last line is incomplete or damaged
    QString Error;
};
TJournalContents ReadPointJournal(const QString& path);
TJournalContents ParsePointJournal(QByteArrayView bytes);

struct TJournalReplay {
    bool Found = false;
    int Recovered = 0;     // points appended
    int AlreadyInFile = 0; // points the file holds already
    int UnknownNode = 0;   // records of nodes the measurement does not have
    int OutOfOrder = 0;    // points beyond the end of their node
    int Damaged = 0;       // damaged records (replaced by empty points where later ones follow)
    int Filled = 0;        // empty points standing for damaged ones
    bool Foreign = false;  // the journal of another measurement
    bool Unreadable = false;
    QString KeptAs;        // where a foreign or damaged journal was put aside
};
// Applies the journal at path to the loaded measurement: points beyond the file's points, each
// to its own node and index, and the last run state of the nodes; the series follow once at
// the end. A foreign or damaged journal is renamed aside (never deleted, and not renamed when
// readOnly) and reported; what is wrong is logged.
TJournalReplay ReplayPointJournal(TMeasurement& m, const QString& path, bool readOnly = false);

// After loading the file at path: replays every journal that belongs to this file and this
// measurement (beside it and in the fallback folders), in the order they were made, and
// updates the series once. readOnly: nothing on the disk changes (nothing renamed, nothing
// removed) and the measurement does not journal on from them.
void RecoverJournaledPoints(TMeasurement& m, const QString& path, bool readOnly = false);

// Renames a journal out of the way ("<path>.<what>-<time>"); the new path, empty on failure.
QString KeepJournalAside(const QString& path, const QString& what);

// The process that measures into a file holds it: a lock on a file in /tmp/tavlo-locks named
// after the file's path, which tells who holds it. Empty when no other process does.
QString MeasurementFileHolder(const QString& measurementFile);

// The writer, owned by its measurement. Main thread only.
class TPointJournal {
public:
    TPointJournal() = default;
    ~TPointJournal();
    TPointJournal(const TPointJournal&) = delete;
    TPointJournal& operator=(const TPointJournal&) = delete;

    // Before measuring: takes the measurement's file for this process and makes sure the
    // journal can be written somewhere. False, with why (the process holding the file, or
    // why no journal can be written), when the measurement must not be measured.
    bool Claim(TMeasurement& m, QString* why = nullptr);
    // The measurement lost its file (another one took it): the journal and the file are let
    // go; the next records start a journal of their own.
    void Release();
    // Appends what changed in the measurement since the last call (new points, nodes whose
    // points were removed, run state) and, with flush, flushes the file to the disk. A change
    // that removes points rewrites the journal as a whole into a new file renamed over the
    // old one. When the journal cannot be written where it is, it moves to the next fallback
    // folder (the user is told where). False when no place could take it (reported).
    bool Record(TMeasurement& m, bool flush = true);
    // The measurement's points are all in its file as it stands (after loading or saving):
    // only later changes are written.
    void SetBaseline(const TMeasurement& m);
    // The measurement was saved to its own file: every journal that belonged to it is removed.
    void Saved(const TMeasurement& m, const QString& journalBeforeSave);
    // The node's points will be written again in full (after an edit of its points).
    void RewriteNode(const QString& node);
    // Where the next records go (the current journal, or the first place to try).
    QString TargetPath(const TMeasurement& m) const;
    QString OpenPath() const { return FPath; }
    // Every point of the measurement is in its file or in a journal on the disk.
    bool AllKept() const { return FAllKept; }
    // The last reason a journal could not be written.
    QString LastError() const { return FLastError; }
    // The records that are in no journal yet (the last resort when nothing can be written).
    QByteArray Pending(const TMeasurement& m) const;

    // Used by the replay after loading.
    // journals: the journals applied; appendTo: the owner of the one journal that can be
    // appended to (else null); fileCounts: each node's points in the file (-1: the journal
    // restarted the node; a node not there is written in full).
    void Adopt(const TMeasurement& m, const QStringList& journals, const TJournalOwner* appendTo,
               const QHash<QString, int>& fileCounts);

private:
    struct TNodeMark {
        int Base = 0;     // points in the file the journal extends
        int Count = 0;    // points written
        bool Restart = false; // the node is written in full ("R" and every point)
        bool Pending = false; // its points changed: the journal is written anew
        bool HasState = false;
        TJournalRecord State;     // written last
        bool HasFileState = false;
        TJournalRecord FileState; // in the file
    };
    QStringList Places(const TMeasurement& m) const;
    bool Write(TMeasurement& m, bool flush, bool open);
    bool OpenAppend(const QString& path, QString& error);
    bool WriteWhole(const TMeasurement& m, const QString& path, QString& error);
    void Close();
    bool StillThere() const;
    bool Lock(const TMeasurement& m, QString& why);
    void Unlock();
    QByteArray Changes(const TMeasurement& m, QHash<QString, TNodeMark>& marks, bool whole) const;
    void Report(const TMeasurement& m, const QString& text, bool always);
    void Moved(const TMeasurement& m, const QString& from, const QString& to, const QString& error);
    void RemoveOthers(const QString& keep);

    int FFd = -1;
    QString FPath;
    TJournalOwner FOwner;     // of the open journal
    QString FFile;            // the file the marks are relative to
    QString FName;
    TFileStamp FStamp;
    bool FHasBaseline = false;
    QHash<QString, TNodeMark> FMarks;
    bool FWholeNeeded = true; // the next write makes a new journal holding everything
    int FPlace = 0;           // index into Places()
    QStringList FOwned;       // journals on the disk that belong to the measurement
    bool FUnsynced = false;   // written without a flush since the last one
    bool FAllKept = true;
    QString FLastError;
    QString FReported;
    int FLockFd = -1;
    QString FLockedFile;
};
