#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

#include "tavlo/measurementresult.h"

class TMeasurement;
class TMeasurementNode;

// The point journal of a measurement: every point the engine hands back (and every change of
// a node's run state) is appended to a file beside the measurement file and flushed to the
// disk, so that a crash loses nothing measured since the last save. The file is text, one
// record a line, each with a CRC-32 of its own:
//   TAVLO POINT JOURNAL 1 <measurement name> <crc>
//   P <node> <index> <time> <value1> <value2> <value3> <crc>   values as the hex of their bits
//   R <node> <crc>                                             the node's points start again
//   S <node> <sweep finished> <FAM> <LAM> <segment line> <setpoint> <ramp rate> <crc>
// A torn last line is recognised by its missing line end or checksum and ignored.

// The journal beside a measurement file.
QString JournalPathOf(const QString& measurementFile);
// The journal of a measurement without a file of its own: Measurements/Autosave/<name>.journal.
QString NameJournalPath(const QString& componentName);

uint32_t Crc32(const char* data, size_t size);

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
};

// The line of a record (with checksum and line end) and the header line.
QByteArray JournalHeaderLine(const QString& measurementName);
QByteArray JournalPointLine(const QString& node, int index, const TMeasurementResult& point);
QByteArray JournalStateLine(const TMeasurementNode& node);

struct TJournalContents {
    bool Opened = false;     // the file could be read
    bool HeaderValid = false;
    QString MeasurementName; // from the header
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
    bool Foreign = false;  // the journal of another measurement
    bool Damaged = false;  // unreadable or damaged before its end
    QString KeptAs;        // where a foreign or damaged journal was put aside
};
// Applies the journal at path to the loaded measurement: points beyond the file's points, each
// to its own node and index, and the last run state of the nodes. A foreign or damaged journal
// is renamed aside (never deleted) and reported; what is wrong is logged.
TJournalReplay ReplayPointJournal(TMeasurement& m, const QString& path);

// After loading the file at path: replays the journal beside it and the one under the
// measurement's name in the autosave folder, and sets where the measurement journals on.
void RecoverJournaledPoints(TMeasurement& m, const QString& path);

// Renames a journal out of the way ("<path>.<what>-<time>"); the new path, empty on failure.
QString KeepJournalAside(const QString& path, const QString& what);

// The writer, owned by its measurement. Main thread only.
class TPointJournal {
public:
    TPointJournal() = default;
    ~TPointJournal();
    TPointJournal(const TPointJournal&) = delete;
    TPointJournal& operator=(const TPointJournal&) = delete;

    // Appends what changed in the measurement since the last call (new points, nodes whose
    // points were removed, run state) and, with flush, flushes the file to the disk. False
    // when it could not be written (reported once per journal file).
    bool Record(TMeasurement& m, bool flush = true);
    // The measurement's points are all in the journal or in its file as it stands (after
    // loading): only later changes are written.
    void SetBaseline(const TMeasurement& m);
    // The measurement was saved to its own file: its journals are removed.
    void Saved(const TMeasurement& m, const QString& journalBeforeSave);
    // The node's points will be written again in full (after an edit of its points).
    void RewriteNode(const QString& node);
    // Where the next records go.
    QString TargetPath(const TMeasurement& m) const;
    QString OpenPath() const { return FPath; }

private:
    struct TNodeMark {
        int Count = 0;
        bool Rewrite = false;
        bool HasState = false;
        TJournalRecord State;
    };
    bool Open(const QString& path, const QString& name, QString& error);
    void Close();
    bool StillThere() const;
    QByteArray Changes(const TMeasurement& m, QHash<QString, TNodeMark>& marks) const;
    void Report(const TMeasurement& m, const QString& path, const QString& error);

    int FFd = -1;
    QString FPath;
    QString FName;
    QString FBaselinePath;
    QString FBaselineName;
    QHash<QString, TNodeMark> FMarks;
    bool FPrimaryFailed = false;
    bool FUnsynced = false; // written without a flush since the last one
    QString FReportedPath;
};
