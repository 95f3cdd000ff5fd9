#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

#include "tavlo/componentlist.h"
#include "tavlo/measurementgraphs.h"

class TMeasurementNode;
class TPointJournal;

// A text kept compactly: as UTF-8 (a byte per character of the file's ASCII), and a long one
// compressed besides; read as a QString.
class TCompactText {
public:
    TCompactText() = default;
    TCompactText(const QString& text) { Set(text); }
    TCompactText(const char* text) { Set(QString::fromUtf8(text)); }
    TCompactText& operator=(const QString& text) {
        Set(text);
        return *this;
    }
    TCompactText& operator=(const char* text) {
        Set(QString::fromUtf8(text));
        return *this;
    }
    QString ToString() const { return QString::fromUtf8(FCompressed ? qUncompress(FBytes) : FBytes); }
    operator QString() const { return ToString(); }
    // The bytes held.
    const QByteArray& Bytes() const { return FBytes; }
    // Holds the text given as UTF-8.
    void SetUtf8(QByteArray utf8) {
        FBytes = std::move(utf8);
        FCompressed = FBytes.size() >= CompressFrom;
        if (FCompressed)
            FBytes = qCompress(FBytes, 1);
    }
    bool isEmpty() const { return FBytes.isEmpty(); }
    void clear() {
        FBytes = QByteArray();
        FCompressed = false;
    }
    template <class... A> bool startsWith(A&&... a) const { return ToString().startsWith(std::forward<A>(a)...); }
    template <class... A> bool contains(A&&... a) const { return ToString().contains(std::forward<A>(a)...); }
    template <class... A> qsizetype count(A&&... a) const { return ToString().count(std::forward<A>(a)...); }
    friend bool operator==(const TCompactText& a, const TCompactText& b) { return a.ToString() == b.ToString(); }
    friend bool operator==(const TCompactText& a, const QString& b) { return a.ToString() == b; }
    friend bool operator==(const TCompactText& a, const char* b) { return a.ToString() == QString::fromUtf8(b); }

private:
    static constexpr qsizetype CompressFrom = 256 * 1024;
    void Set(const QString& text) { SetUtf8(text.toUtf8()); }
    QByteArray FBytes;
    bool FCompressed = false;
};

// The unit the user opens, runs and saves: a named list of nodes and the graphs over them.
class TMeasurement : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Active MEMBER Active)
    Q_PROPERTY(QString DeviceSetup READ DeviceSetup WRITE SetDeviceSetup)
    Q_PROPERTY(QString GraphsListName MEMBER GraphsListName)
    Q_PROPERTY(int NodeIDCounter MEMBER NodeIDCounter)
    Q_PROPERTY(int SerieIDCounter MEMBER SerieIDCounter)
    Q_PROPERTY(double FrequencyLimit MEMBER FrequencyLimit)
    Q_PROPERTY(double ImpTimeout MEMBER ImpTimeout)
    Q_PROPERTY(double MultiTimeout MEMBER MultiTimeout)
    Q_PROPERTY(double LastMeasured MEMBER LastMeasured)
    Q_PROPERTY(int AmountOfData MEMBER AmountOfData)
    Q_PROPERTY(QString NodesAsString MEMBER NodesAsString)
    Q_PROPERTY(QString GraphsAsString READ GraphsText WRITE SetGraphsText)
    Q_PROPERTY(QString StartCondition READ StartCondition WRITE SetStartCondition)
    Q_PROPERTY(QString StopCondition READ StopCondition WRITE SetStopCondition)
    Q_PROPERTY(double SampleArea MEMBER SampleArea)
    Q_PROPERTY(double SampleThickness MEMBER SampleThickness)
    Q_PROPERTY(double SampleDensity MEMBER SampleDensity)
    Q_PROPERTY(int SaveCount MEMBER SaveCount)
    Q_PROPERTY(bool Template MEMBER Template)

public:
    Q_INVOKABLE explicit TMeasurement(QObject* aOwner = nullptr);
    ~TMeasurement() override;

    // "ansi" texts: held in the 8-bit code page.
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& value);
    QString DeviceSetup() const { return FDeviceSetup; }
    void SetDeviceSetup(const QString& value);
    QString StartCondition() const { return FStartCondition; }
    void SetStartCondition(const QString& value);
    QString StopCondition() const { return FStopCondition; }
    void SetStopCondition(const QString& value);

    bool Active = false;
    QString GraphsListName;
    int NodeIDCounter = 0;
    int SerieIDCounter = 0;
    double FrequencyLimit = 0;
    double ImpTimeout = 15;
    double MultiTimeout = 15;
    double LastMeasured = 0;
    int AmountOfData = 0;
    // The file's texts of the nodes and graphs, dropped once the nodes and graphs are read
    // from them. After a save the nodes' text is dropped and the graphs' text kept compactly.
    QString NodesAsString;
    TCompactText GraphsAsString;
    QString GraphsText() const { return GraphsAsString; }
    void SetGraphsText(const QString& text) { GraphsAsString = text; }
    double SampleArea = 0;
    double SampleThickness = 0;
    double SampleDensity = 0;
    int SaveCount = 0;
    bool Template = false;

    // Not persisted.
    TComponentObjectList* Nodes;
    // Changes that its own file does not hold (points, settings, nodes, graphs); a save to its
    // own file clears the mark.
    bool Modified() const { return FModified; }
    void SetModified(bool modified = true);
    // The points its own file held when it was last saved or loaded.
    int PointsInFile = 0;
    int TotalPoints() const;
    TComponentObjectList* Graphs;
    QString FileLocation;
    bool UnfitNoticeGiven = false;
    // Node reading stopped at a node that could not be read; the nodes after it are missing.
    bool NodesIncomplete = false;
    // Which node could not be read, where its text starts in the nodes text, and why.
    QString NodesProblem;
    // A graph of the file could not be read (the file location was cleared).
    bool GraphsIncomplete = false;
    // Why the last save failed (the system's words), empty after a save that succeeded.
    QString LastSaveError;

    void Initialize();
    int NodeCount() const { return Nodes->Count(); }
    TMeasurementNode* Node(int aIndex) const;
    TMeasurementNode* NodeInOrder(int aIndex) const;
    // Adds a node owned by the measurement.
    void AddNode(TMeasurementNode* node);

    // Writes the file; false (after the message) when it could not be written. A successful
    // save makes aPath the file location and empties the point journal.
    bool Save(const QString& aPath);
    // Writes the file like Save, but leaves FileLocation and the point journal alone (autosave
    // copies).
    bool SaveCopy(const QString& aPath);

    // The journal of the points measured since the last save (created on first use).
    TPointJournal& Journal();
    // Appends the new points and run state of the nodes to the journal and, with flush,
    // flushes it to the disk; false when that failed (reported).
    bool JournalChanges(bool flush = true);
    // The nodes in their file form, joined with '*'.
    QString MakeNodesAsString() const;
    // GraphsAsString from the graphs (kept as it is without a keeper of the graphs).
    void MakeGraphsAsString();
    // A new random graph name that no graph of the list has.
    QString NewGraphName() const;
    void RetrieveNodesFromDataString(const TLoadProgress& progress = {});
    // RetrieveNodesFromDataString from the nodes' text as Latin-1 in a writable buffer (it is
    // overwritten). False, with nothing changed and nothing said, for a text it does not take
    // (a node that cannot be read, escapes of older versions): the caller then reads the text
    // with RetrieveNodesFromDataString, which says what is wrong.
    bool RetrieveNodesFromLatin1(char* text, qsizetype size, const TLoadProgress& progress = {});
    void RetrieveGraphsFromDataString(const TLoadProgress& progress = {});
    // The same from the given text (GraphsAsString as text). Without a keeper of the graphs
    // the text is kept as GraphsAsString.
    void RetrieveGraphsFromText(const QString& all, const TLoadProgress& progress = {});
    // The same from the file's Latin-1 bytes of the graphs' text.
    void RetrieveGraphsFromLatin1(const char* text, qsizetype size, const TLoadProgress& progress = {});

    // The keeper of the graphs, made for each new measurement by MakeGraphs (null when none is
    // installed).
    TMeasurementGraphs* GraphsKeeper() const { return FGraphs.get(); }
    void SetGraphsKeeper(std::unique_ptr<TMeasurementGraphs> keeper);
    static inline std::unique_ptr<TMeasurementGraphs> (*MakeGraphs)(TMeasurement&) = nullptr;
    // Tell the graphs of new or changed points.
    void PointsAdded();
    void PointsAddedFrom(int firstIndex);
    void SweepPointsAdded();
    void PointsReplaced();

    int MaxIndexNonIS() const;
    int MaxIndexAll() const;
    double StartTime() const;
    bool LateEnoughToMeasure() const;
    bool EvaluateMeasurementValidity(const QString& DID, bool ValidDevices) const;
    void EqualizeDataCountInNodes();

    // The node with that name (case-insensitive), or null.
    TMeasurementNode* FindNode(const QString& name) const;
    // The test "LAST(kind,node,field,minutes,threshold)": whether the field of every point of
    // the node's last minutes is >= (GT) or <= (LT) the threshold. Res is " 1 " or " 0 ".
    bool LAST(const QString& Match, QString& Res) const;

signals:
    void ModifiedChanged(bool modified);

private:
    bool WriteFile(const QString& aPath);
    bool FModified = false;
    std::unique_ptr<TPointJournal> FJournal;
    std::unique_ptr<TMeasurementGraphs> FGraphs;
    QString FCaption;
    QString FDeviceSetup;
    QString FStartCondition;
    QString FStopCondition;
};

// Replaces the escapes of a node text in the measurement file.
QString RestoreNodeText(QString text);
// Registers the model's classes for reading component text (idempotent).
void RegisterModelClasses();
