/*
 * Holds one measurement: a list of nodes, a list of graphs and an optional graphs keeper. The
 * keeper, when present, receives point-change notifications and reads and writes the graph text.
 * Saving turns the nodes into a '*'-joined NodesAsString and the graphs into GraphsAsString,
 * writes the component with SaveComponentToFile, then drops the node text. Loading goes the other
 * way: the node text is cut at each '*' that does not start "*CLS" or "*RST", the pieces are
 * parsed in parallel, moved to the measurement's thread and added in file order. The rest of the
 * file answers questions about the points: the largest index, the start time, padding nodes to one
 * length and the LAST condition.
 */
#include "tavlo/measurement.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <atomic>
#include <cstring>
#include <string_view>
#include <utility>

#include "tavlo/ansi.h"
#include "tavlo/clock.h"
#include "tavlo/componenttext.h"
#include "tavlo/log.h"
#include "tavlo/numformat.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/parallel.h"
#include "tavlo/pointjournal.h"
#include "tavlo/userinteraction.h"

void RegisterModelClasses() {
    // A function-local static is initialized once, so the component classes are registered at most
    // once however many measurements are built.
    static const bool registered = [] {
        RegisterComponentClass<TMeasurement>();
        RegisterComponentClass<TMeasurementNode>();
        return true;
    }();
    (void)registered;
}

// Nodes and Graphs have this as their QObject parent. Registration runs before Initialize, and the
// MakeGraphs hook is only called when one is set, so a measurement without it has no keeper.
TMeasurement::TMeasurement(QObject* aOwner)
    : QObject(aOwner), Nodes(new TComponentObjectList(this)),
      Graphs(new TComponentObjectList(this)) {
    RegisterModelClasses();
    setObjectName(RandomName(20));
    Graphs->setObjectName(QStringLiteral("GraphsList"));
    Initialize();
    if (MakeGraphs)
        FGraphs = MakeGraphs(*this);
}

TMeasurement::~TMeasurement() {
    // Graphs, then nodes, then the lists.
    Graphs->Clear();
    Nodes->Clear();
}

void TMeasurement::SetGraphsKeeper(std::unique_ptr<TMeasurementGraphs> keeper) {
    FGraphs = std::move(keeper);
}

// Each notification goes to the keeper; with no keeper it does nothing.
void TMeasurement::PointsAdded() {
    if (FGraphs)
        FGraphs->PointsAdded();
}

void TMeasurement::PointsAddedFrom(int firstIndex) {
    if (FGraphs)
        FGraphs->PointsAddedFrom(firstIndex);
}

void TMeasurement::SweepPointsAdded() {
    if (FGraphs)
        FGraphs->SweepPointsAdded();
}

void TMeasurement::PointsReplaced() {
    if (FGraphs)
        FGraphs->PointsReplaced();
}

void TMeasurement::SetCaption(const QString& value) { FCaption = AnsiString(value); }
void TMeasurement::SetDeviceSetup(const QString& value) { FDeviceSetup = AnsiString(value); }
void TMeasurement::SetStartCondition(const QString& value) { FStartCondition = AnsiString(value); }
void TMeasurement::SetStopCondition(const QString& value) { FStopCondition = AnsiString(value); }

// The graph list takes GraphsListName, which WriteFile replaces with a new random name at each
// save when a keeper exists. The node list gets a fresh RandomName(20).
void TMeasurement::Initialize() {
    Graphs->ListType = QStringLiteral("TRtGraph2D");
    Graphs->setObjectName(GraphsListName);
    Nodes->ListType = QStringLiteral("TMeasurementNode");
    Nodes->setObjectName(RandomName(20));
}

TMeasurementNode* TMeasurement::Node(int aIndex) const {
    return Nodes->Item<TMeasurementNode>(aIndex);
}

TMeasurementNode* TMeasurement::NodeInOrder(int aIndex) const {
    return Nodes->ItemInOrder<TMeasurementNode>(aIndex);
}

// The back-pointer is set after the list takes the node. Both retrieve paths add their nodes only
// through here.
void TMeasurement::AddNode(TMeasurementNode* node) {
    Nodes->Add(node);
    node->Measurement = this;
}

// Each worker writes only its own slot of texts, so no lock is needed; joining happens afterwards
// in list order. The reservation counts one separator per text: three texts of 10 characters
// reserve 33, and 32 are used.
QString TMeasurement::MakeNodesAsString() const {
    const QList<QObject*> nodes = Nodes->Items();
    std::vector<QString> texts(static_cast<size_t>(nodes.size()));
    // Nodes are written independently; only their own fields are read.
    ParallelFor(static_cast<int>(nodes.size()), [&](int i) {
        texts[static_cast<size_t>(i)] = static_cast<const TMeasurementNode*>(nodes.at(i))->AsText();
    });
    qsizetype size = 0;
    for (const QString& t : texts)
        size += t.size() + 1;
    QString out;
    out.reserve(size);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += u'*';
        out += texts[i];
    }
    return out;
}

// With no keeper GraphsAsString is left as it is, so graph text stored by RetrieveGraphsFromText
// is written back unchanged.
void TMeasurement::MakeGraphsAsString() {
    if (FGraphs)
        GraphsAsString = FGraphs->Text();
}

// Names are redrawn until none of Graphs' children has the name, compared exactly, so the loop
// ends only on an unused name.
QString TMeasurement::NewGraphName() const {
    for (;;) {
        const QString name = RandomName(20);
        bool used = false;
        for (QObject* item : Graphs->children())
            used = used || item->objectName() == name;
        if (!used)
            return name;
    }
}

TPointJournal& TMeasurement::Journal() {
    if (!FJournal)
        FJournal = std::make_unique<TPointJournal>();
    return *FJournal;
}

bool TMeasurement::JournalChanges(bool flush) { return Journal().Record(*this, flush); }

bool TMeasurement::Save(const QString& aPath) {
    // The journal path is taken while FileLocation still holds the old location. Journal() also
    // creates FJournal here, so the FJournal-> call below never meets an empty pointer.
    const QString journal = Journal().TargetPath(*this);
    if (!WriteFile(aPath))
        return false; // the journal keeps what the file does not have
    FileLocation = aPath;
    FJournal->Saved(*this, journal);
    // AmountOfData was just counted by WriteFile, so PointsInFile matches what the file now holds.
    PointsInFile = AmountOfData;
    SetModified(false);
    return true;
}

void TMeasurement::SetModified(bool modified) {
    // ModifiedChanged is emitted only when the flag really changes.
    if (modified == FModified)
        return;
    FModified = modified;
    emit ModifiedChanged(modified);
}

// Counts every node, active or not; WriteFile counts the same way.
int TMeasurement::TotalPoints() const {
    int total = 0;
    for (QObject* item : Nodes->Items())
        total += static_cast<TMeasurementNode*>(item)->DataCount();
    return total;
}

// Writes the file but leaves FileLocation, the journal, PointsInFile and the modified flag alone.
bool TMeasurement::SaveCopy(const QString& aPath) { return WriteFile(aPath); }

bool TMeasurement::WriteFile(const QString& aPath) {
    // A measurement with an empty name, or an empty path, writes nothing. After this check
    // SaveCount rises even when the save fails.
    if (objectName().isEmpty() || aPath.isEmpty())
        return false;
    SaveCount += 1;
    NodesAsString = MakeNodesAsString();
    int total = 0;
    for (QObject* item : Nodes->Items())
        total += static_cast<TMeasurementNode*>(item)->DataCount();
    AmountOfData = total;
    // Stored graph paths name the graph list by the name it has at this save; a text kept as it
    // was read keeps the name it was written with.
    if (FGraphs) {
        GraphsListName = RandomName(20);
        Graphs->setObjectName(GraphsListName);
    }
    MakeGraphsAsString();
    QString error;
    LastSaveError.clear();
    const bool saved = SaveComponentToFile(this, aPath, &error);
    NodesAsString.clear(); // the nodes hold their points; the text was for the file only
    NodesAsString.squeeze();
    // On failure the error is kept in LastSaveError, logged and shown to the user with the path
    // that failed.
    if (!saved) {
        LastSaveError = error;
        LogTo(TLogCategory::MeasurementClass, QStringLiteral("Save failed: ") + error);
        UserInteraction().ShowMessage(QStringLiteral("Measurement '") + Caption() +
                                      QStringLiteral("' has not been saved because the default "
                                                     "save location '") +
                                      aPath + QStringLiteral("' is not accessible."));
        return false;
    }
    return true;
}

// The order of the old replacements matters: "a#####2b" becomes "a\"b", but replacing bare "#####"
// first would turn it into "a*2b". A bare "#####" not followed by 1 or 2 becomes '*'.
QString RestoreNodeText(QString text) {
    // The escapes of older versions come first, as a whole pass each.
    if (text.contains(QLatin1String("#####"))) {
        text.replace(QStringLiteral("#####2"), QStringLiteral("\""));
        text.replace(QStringLiteral("#####1"), QStringLiteral("*"));
        text.replace(QStringLiteral("#####"), QStringLiteral("*"));
    }
    // The current escapes cannot overlap one another: one pass restores all three.
    static const QString prefix = QStringLiteral("#\u00A4%&%\u00A4#_00");
    qsizetype at = text.indexOf(prefix);
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    // The text is copied between escapes. A prefix followed by 1, 2 or 3 becomes '*', '"' or '\''
    // respectively; any other code, or a prefix at the very end, is kept as text, and the search
    // resumes one character further on.
    while (at >= 0) {
        const qsizetype codeAt = at + prefix.size();
        const QChar code = codeAt < text.size() ? text.at(codeAt) : QChar();
        const QChar restored = code == u'1' ? QChar(u'*') : code == u'2' ? QChar(u'"')
                             : code == u'3' ? QChar(u'\'') : QChar();
        if (restored.isNull()) {
            at = text.indexOf(prefix, at + 1);
            continue;
        }
        out.append(QStringView(text).mid(start, at - start));
        out.append(restored);
        start = codeAt + 1;
        at = text.indexOf(prefix, start);
    }
    out.append(QStringView(text).mid(start));
    return out;
}

void TMeasurement::RetrieveNodesFromDataString(const TLoadProgress& progress) {
    Nodes->Clear();
    NodesIncomplete = false;
    NodesProblem.clear();
    // Nodes are separated by '*'. Older files stored nodes without escapes, so a "*CLS" or
    // "*RST" instrument command there is text, not a separator.
    // The text is read once: the nodes hold what it says.
    const QString all = std::exchange(NodesAsString, QString());
    const qsizetype total = all.size();
    // Near the end of the text mid() yields fewer than three characters, so a final '*' never
    // counts as a command.
    auto isCommand = [&](qsizetype star) {
        const QStringView next = QStringView(all).mid(star + 1, 3);
        return next == u"CLS" || next == u"RST";
    };
    struct TPiece {
        qsizetype End = 0; // consumed text after this piece
        std::unique_ptr<QObject> Node;
        QString Failure;
    };
    std::vector<TPiece> pieces;
    std::vector<qsizetype> starts;
    // Each piece keeps its closing '*': "A*B" gives "A*" (End 2) and "B" (End 3), and "X*CLS*Y"
    // gives "X*CLS*" and "Y".
    for (qsizetype pos = 0; pos < total;) {
        qsizetype star = all.indexOf(u'*', pos);
        while (star >= 0 && isCommand(star))
            star = all.indexOf(u'*', star + 1);
        const qsizetype end = star < 0 ? total : star + 1;
        starts.push_back(pos);
        pieces.push_back(TPiece{end, nullptr, QString()});
        pos = end;
    }
    // Nodes are read independently, then taken in file order up to the first failure.
    QThread* home = thread();
    // Each worker touches only its own TPiece. Nodes are created on worker threads and moved to
    // the measurement's thread before the loop below adds them.
    ParallelFor(static_cast<int>(pieces.size()), [&](int i) {
        TPiece& piece = pieces[static_cast<size_t>(i)];
        const qsizetype start = starts[static_cast<size_t>(i)];
        try {
            piece.Node = TextToComponent(RestoreNodeText(all.mid(start, piece.End - start)));
            // A component of another class is a failure, recorded with its class name.
            if (!qobject_cast<TMeasurementNode*>(piece.Node.get())) {
                piece.Failure = QStringLiteral("not a node: ") +
                                QLatin1String(piece.Node->metaObject()->className());
                piece.Node.reset();
            } else {
                piece.Node->moveToThread(home);
            }
        } catch (const std::exception& e) {
            piece.Failure = QString::fromStdString(e.what());
            piece.Node.reset();
        }
    });
    // Nodes are added in order until the first failed piece. Those before it stay in the
    // measurement, and the later ones are destroyed with pieces. Nodes->Count() + 1 is then the
    // failing piece's 1-based number.
    for (size_t i = 0; i < pieces.size(); ++i) {
        TPiece& piece = pieces[i];
        if (!piece.Node) {
            NodesIncomplete = true;
            NodesProblem = QStringLiteral("node %1 (at character %2 of the nodes text): %3")
                               .arg(Nodes->Count() + 1)
                               .arg(starts[i])
                               .arg(piece.Failure);
            LogTo(TLogCategory::MeasurementClass,
                  QStringLiteral("Reading node %1 of '%2' failed: %3")
                      .arg(Nodes->Count() + 1)
                      .arg(Caption(), piece.Failure));
            UserInteraction().ShowMessage(QStringLiteral(
                "Loading nodes from the measurement file failed. The file may be corrupt, or is "
                "incompatible (newer?) version than the Tavlo trying to open it."));
            return;
        }
        AddNode(static_cast<TMeasurementNode*>(piece.Node.release()));
        // The percentage is the share of text consumed: a piece ending at character 250 of 1000
        // reports 25 %. total is never zero here, because an empty text makes no pieces.
        if (progress)
            progress(2, QStringLiteral("Extract nodes from data ") +
                            QString::number(std::lround(100.0 * piece.End / total)) +
                            QStringLiteral(" %"));
    }
}

namespace {

// RestoreNodeText over Latin-1 text in place; the new length, or -1 for the escapes of older
// versions (left to RestoreNodeText, on the text read again: this one may be partly rewritten).
qsizetype RestoreNodeTextInPlace(char* text, qsizetype size) {
    // Restored text is compacted toward the front with a write index w; memmove is used because
    // source and target overlap. For example, "a" followed by the prefix and "1b" (13 bytes)
    // becomes "a*b" and 3 is returned.
    static constexpr std::string_view prefix("#\xA4%&%\xA4#_00", 10);
    const std::string_view all(text, static_cast<size_t>(size));
    // One pass over the '#'s: a run of five declines the text, an escape is restored.
    qsizetype w = 0;
    size_t start = 0;
    for (size_t at = all.find('#'); at != std::string_view::npos; at = all.find('#', at + 1)) {
        if (all.compare(at, 5, "#####") == 0)
            return -1;
        if (all.compare(at, prefix.size(), prefix) != 0)
            continue;
        const size_t codeAt = at + prefix.size();
        const char code = codeAt < all.size() ? all[codeAt] : 0;
        const char restored = code == '1' ? '*' : code == '2' ? '"' : code == '3' ? '\'' : 0;
        if (!restored)
            continue;
        std::memmove(text + w, text + start, at - start);
        w += static_cast<qsizetype>(at - start);
        text[w++] = restored;
        start = codeAt + 1;
        // Setting at to the code's position makes the next find start after the consumed escape.
        at = codeAt;
    }
    std::memmove(text + w, text + start, all.size() - start);
    w += static_cast<qsizetype>(all.size() - start);
    return w;
}

} // namespace

// Splits exactly as RetrieveNodesFromDataString does, but rewrites the escapes inside the caller's
// buffer and parses each piece there. The current nodes are replaced only when every piece
// succeeds. On false they are untouched, though the buffer may already be partly rewritten.
bool TMeasurement::RetrieveNodesFromLatin1(char* text, qsizetype size, const TLoadProgress& progress) {
    const std::string_view all(text, static_cast<size_t>(size));
    // The pieces as RetrieveNodesFromDataString finds them.
    auto isCommand = [&](size_t star) {
        const std::string_view next = all.substr(star + 1, 3);
        return next == "CLS" || next == "RST";
    };
    std::vector<size_t> starts, ends;
    for (size_t pos = 0; pos < all.size();) {
        size_t star = all.find('*', pos);
        while (star != std::string_view::npos && isCommand(star))
            star = all.find('*', star + 1);
        const size_t end = star == std::string_view::npos ? all.size() : star + 1;
        starts.push_back(pos);
        ends.push_back(end);
        pos = end;
    }
    std::vector<std::unique_ptr<QObject>> nodes(starts.size());
    std::atomic<bool> declined{false};
    // The DataString property is handed over as Latin-1 and read directly into the node's points.
    // A non-node object throws, which counts as a decline.
    const std::vector<TLatin1Property> data{
        {"DataString", [](QObject* node, QLatin1StringView data) {
             auto* n = qobject_cast<TMeasurementNode*>(node);
             if (!n)
                 throw EReadError("not a node");
             n->SetDataFromLatin1(data);
         }}};
    QThread* home = thread();
    ParallelFor(static_cast<int>(starts.size()), [&](int i) {
        const auto k = static_cast<size_t>(i);
        char* piece = text + starts[k];
        const qsizetype length = RestoreNodeTextInPlace(piece, static_cast<qsizetype>(ends[k] - starts[k]));
        // Once any piece has declined, the other workers stop before parsing, since all results
        // will be discarded.
        if (length < 0 || declined) {
            declined = true;
            return;
        }
        try {
            nodes[k] = ReadComponentInPlace(piece, length, data);
            if (!qobject_cast<TMeasurementNode*>(nodes[k].get()))
                declined = true;
            else
                nodes[k]->moveToThread(home);
        } catch (const std::exception&) {
            declined = true;
        }
    });
    if (declined)
        return false;
    Nodes->Clear();
    NodesIncomplete = false;
    NodesProblem.clear();
    // As in the general path, no node text is kept once the nodes are built.
    NodesAsString = QString();
    for (size_t k = 0; k < nodes.size(); ++k) {
        AddNode(static_cast<TMeasurementNode*>(nodes[k].release()));
        if (progress)
            progress(2, QStringLiteral("Extract nodes from data ") +
                            QString::number(std::lround(100.0 * static_cast<double>(ends[k]) /
                                                        static_cast<double>(size))) +
                            QStringLiteral(" %"));
    }
    return true;
}

// GraphsAsString is emptied before reading. Without a keeper, RetrieveGraphsFromText stores the
// text back, so it survives only in that case.
void TMeasurement::RetrieveGraphsFromDataString(const TLoadProgress& progress) {
    // The text is read once: the graphs hold what it says.
    RetrieveGraphsFromText(std::exchange(GraphsAsString, TCompactText()), progress);
}

void TMeasurement::RetrieveGraphsFromText(const QString& all, const TLoadProgress& progress) {
    if (FGraphs) {
        FGraphs->ReadText(all, progress);
        return;
    }
    Graphs->Clear();
    GraphsIncomplete = false;
    GraphsAsString = all;
}

// Without a keeper the Latin-1 text is widened and kept as GraphsAsString.
void TMeasurement::RetrieveGraphsFromLatin1(const char* text, qsizetype size, const TLoadProgress& progress) {
    if (FGraphs) {
        FGraphs->ReadLatin1Text(text, size, progress);
        return;
    }
    RetrieveGraphsFromText(QString::fromLatin1(text, size), progress);
}

namespace {
// Returns the largest last index over active nodes, with sweep nodes skipped unless withIS. For
// counts 5 and 3 the result is 4; an empty node gives -1, which max ignores. A result of 0
// therefore means either one point or none.
int MaxIndexOf(const TComponentObjectList* nodes, bool withIS) {
    int result = 0;
    for (QObject* item : nodes->Items()) {
        const auto* node = static_cast<const TMeasurementNode*>(item);
        if (!node->Active || (!withIS && IsSweepNodeType(node->NodeType)))
            continue;
        result = std::max(result, node->DataCount() - 1);
    }
    return result;
}
} // namespace

int TMeasurement::MaxIndexNonIS() const { return MaxIndexOf(Nodes, false); }

int TMeasurement::MaxIndexAll() const { return MaxIndexOf(Nodes, true); }

double TMeasurement::StartTime() const {
    const QList<QObject*> nodes = Nodes->Items();
    if (nodes.isEmpty())
        return 0;
    const auto* first = static_cast<const TMeasurementNode*>(nodes.first());
    double result = first->DataCount() > 0 ? first->GetData(0).Time : 0;
    for (QObject* item : nodes) {
        const auto* node = static_cast<const TMeasurementNode*>(item);
        if (node->DataCount() == 0)
            continue;
        const double t = node->GetData(0).Time;
        if (t > 1 && !(t > result))
            result = t;
    }
    return result - OneMillisecond;
}

bool TMeasurement::LateEnoughToMeasure() const {
    // FrequencyLimit divided by MinutesPerDay is added to LastMeasured, so the limit counts in
    // minutes against a clock kept in days.
    return Now() > LastMeasured + FrequencyLimit / MinutesPerDay;
}

bool TMeasurement::EvaluateMeasurementValidity(const QString& DID, bool ValidDevices) const {
    // All four must hold; the device ID must equal DeviceSetup exactly.
    return Active && LateEnoughToMeasure() && DID == DeviceSetup() && ValidDevices;
}

void TMeasurement::EqualizeDataCountInNodes() {
    // Without any point in the active non-sweep nodes there is no index to pad to: padding to
    // one point would put a zero reading that never happened at the start of every node.
    bool anyPoint = false;
    for (QObject* item : Nodes->Items()) {
        const auto* node = static_cast<const TMeasurementNode*>(item);
        anyPoint = anyPoint || (node->Active && !IsSweepNodeType(node->NodeType) &&
                                node->DataCount() > 0);
    }
    if (!anyPoint)
        return;
    // All non-sweep nodes, inactive ones included, are grown to m + 1 points. With active counts 5
    // and 3 and an inactive node of 1, all three reach 5.
    const int m = MaxIndexNonIS();
    for (QObject* item : Nodes->Items()) {
        auto* node = static_cast<TMeasurementNode*>(item);
        if (!IsSweepNodeType(node->NodeType) && node->DataCount() < m + 1)
            node->DataSize(m + 1);
    }
}

TMeasurementNode* TMeasurement::FindNode(const QString& name) const {
    // Names match case-insensitively; among duplicates the first in list order is returned.
    for (QObject* item : Nodes->Items())
        if (item->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<TMeasurementNode*>(item);
    return nullptr;
}

// Match has five comma-separated items: GT or LT, a node name N<digits>, a field 1 to 3, minutes,
// and a threshold. Only the first regex match inside each item counts, so " gt " is accepted. Res
// is " 0 " unless the result is true; false means the expression is malformed or names an unknown
// node.
bool TMeasurement::LAST(const QString& Match, QString& Res) const {
    Res = QStringLiteral(" 0 ");
    const QStringList items = Match.trimmed().split(u',');
    if (items.size() != 5)
        return false;
    auto find = [](const QString& item, const char* pattern) {
        const QRegularExpressionMatch m = QRegularExpression(QLatin1String(pattern)).match(item);
        return m.hasMatch() ? m.captured(0) : QString();
    };
    const QString kind = find(items[0], "[GgLl][Tt]").toUpper();
    const QString nodeName = find(items[1], "[Nn]\\d+");
    const QString fieldText = find(items[2], "\\d+");
    const QString minutesText = find(items[3], "\\d+");
    const QString thresholdText = find(items[4], "[-+]?[0-9]*\\.?[0-9]+");
    if (kind.isEmpty() || nodeName.isEmpty() || fieldText.isEmpty() || minutesText.isEmpty() ||
        thresholdText.isEmpty())
        return false;
    const TMeasurementNode* node = FindNode(nodeName);
    if (!node)
        return false;
    const int field = fieldText.toInt() - 1;
    if (field < 0 || field > 2)
        return false;
    const double minutes = minutesText.toDouble();
    // The pattern only admits '.' as decimal mark, as in every expression.
    double threshold = 0;
    if (!TryTextToFloat(thresholdText, u'.', threshold))
        return false;
    const int n = node->DataCount();
    // An empty node is a well-formed expression with result " 0 ".
    if (n == 0)
        return true;
    // The window reaches back from the node's last point, not from now. Points are scanned newest
    // first, and the scan stops at the first one older than the window.
    const double start = node->GetData(n - 1).Time - minutes / MinutesPerDay;
    bool all = true;
    bool any = false;
    for (int i = n - 1; i >= 0; --i) {
        const TMeasurementResult p = node->GetData(i);
        if (p.Time < start)
            break;
        any = true;
        const double v = field == 0 ? p.Value1 : field == 1 ? p.Value2 : p.Value3;
        // Both comparisons include the threshold: "GT,N2,1,10,5.5" holds when every Value1 of N2
        // in the last 10 minutes is at least 5.5.
        const bool ok = kind == QLatin1String("GT") ? v >= threshold : v <= threshold;
        if (!ok) {
            all = false;
            break;
        }
    }
    // A window with no points gives " 0 ", even though no point failed.
    if (any && all)
        Res = QStringLiteral(" 1 ");
    return true;
}
