#include "tavlo/pointjournal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavlo/folders.h"
#include "tavlo/log.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/userinteraction.h"

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> CrcTable = MakeCrcTable();
static_assert(CrcTable[1] == 0x77073096u && CrcTable[255] == 0x2D02EF8Du);

const char HexDigits[] = "0123456789abcdef";
const QByteArray HeaderStart = "TAVLO POINT JOURNAL 1 ";

void AppendHex(QByteArray& out, uint64_t bits, int digits) {
    char text[16];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = HexDigits[bits & 0xF];
        bits >>= 4;
    }
    out.append(text, digits);
}

void AppendDouble(QByteArray& out, double value) {
    out.append(' ');
    AppendHex(out, std::bit_cast<uint64_t>(value), 16);
}

// Ends a record: its checksum and the line end.
QByteArray& Seal(QByteArray& line) {
    const uint32_t crc = Crc32(line.constData(), static_cast<size_t>(line.size()));
    line.append(' ');
    AppendHex(line, crc, 8);
    line.append('\n');
    return line;
}

bool ParseHex(QByteArrayView text, uint64_t& value) {
    if (text.isEmpty() || text.size() > 16)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    value = v;
    return true;
}

bool ParseDouble(QByteArrayView text, double& value) {
    uint64_t bits = 0;
    if (text.size() != 16 || !ParseHex(text, bits))
        return false;
    value = std::bit_cast<double>(bits);
    return true;
}

bool ParseInt(QByteArrayView text, int& value) {
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

// Splits at single blanks.
int SplitFields(QByteArrayView line, std::array<QByteArrayView, 10>& fields) {
    int n = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            if (n == static_cast<int>(fields.size()))
                return n + 1;
            fields[static_cast<size_t>(n++)] = line.sliced(start, i - start);
            start = i + 1;
        }
    }
    return n;
}

// The body of a line whose checksum is right, or an empty view.
bool CheckedBody(QByteArrayView line, QByteArrayView& body) {
    if (line.size() < 10 || line[line.size() - 9] != ' ')
        return false;
    uint64_t crc = 0;
    if (!ParseHex(line.last(8), crc))
        return false;
    body = line.first(line.size() - 9);
    return Crc32(body.data(), static_cast<size_t>(body.size())) == crc;
}

bool ParseRecord(QByteArrayView body, TJournalRecord& r) {
    std::array<QByteArrayView, 10> f;
    const int n = SplitFields(body, f);
    if (n < 2 || f[0].size() != 1 || f[1].isEmpty())
        return false;
    r.Node = QString::fromLatin1(f[1]);
    switch (f[0][0]) {
    case 'P':
        r.Kind = TJournalRecord::Point;
        return n == 7 && ParseInt(f[2], r.Index) && r.Index >= 0 &&
               ParseDouble(f[3], r.Value.Time) && ParseDouble(f[4], r.Value.Value1) &&
               ParseDouble(f[5], r.Value.Value2) && ParseDouble(f[6], r.Value.Value3);
    case 'R':
        r.Kind = TJournalRecord::Restart;
        return n == 2;
    case 'S':
        r.Kind = TJournalRecord::State;
        r.SweepFinished = f[2] == "1";
        return n == 8 && (f[2] == "0" || f[2] == "1") && ParseDouble(f[3], r.FAM) &&
               ParseDouble(f[4], r.LAM) && ParseInt(f[5], r.SegmentLine) &&
               ParseInt(f[6], r.SegmentSPPrev) && ParseInt(f[7], r.SegmentRRPrev);
    default:
        return false;
    }
}

TJournalRecord StateOf(const TMeasurementNode& node) {
    TJournalRecord r;
    r.Kind = TJournalRecord::State;
    r.Node = node.objectName();
    r.SweepFinished = node.SweepFinished;
    r.FAM = node.FAM;
    r.LAM = node.LAM;
    r.SegmentLine = node.SegmentLine;
    r.SegmentSPPrev = node.SegmentSPPrev;
    r.SegmentRRPrev = node.SegmentRRPrev;
    return r;
}

bool SameState(const TJournalRecord& a, const TJournalRecord& b) {
    return a.SweepFinished == b.SweepFinished &&
           std::bit_cast<uint64_t>(a.FAM) == std::bit_cast<uint64_t>(b.FAM) &&
           std::bit_cast<uint64_t>(a.LAM) == std::bit_cast<uint64_t>(b.LAM) &&
           a.SegmentLine == b.SegmentLine && a.SegmentSPPrev == b.SegmentSPPrev &&
           a.SegmentRRPrev == b.SegmentRRPrev;
}

QByteArray StateLine(const TJournalRecord& s) {
    QByteArray line = "S " + s.Node.toLatin1() + (s.SweepFinished ? " 1" : " 0");
    AppendDouble(line, s.FAM);
    AppendDouble(line, s.LAM);
    line += ' ' + QByteArray::number(s.SegmentLine) + ' ' + QByteArray::number(s.SegmentSPPrev) +
            ' ' + QByteArray::number(s.SegmentRRPrev);
    return Seal(line);
}

void ApplyState(TMeasurementNode& node, const TJournalRecord& s) {
    node.SweepFinished = s.SweepFinished;
    node.FAM = s.FAM;
    node.LAM = s.LAM;
    node.SegmentLine = s.SegmentLine;
    node.SegmentSPPrev = s.SegmentSPPrev;
    node.SegmentRRPrev = s.SegmentRRPrev;
}

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool WriteAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void SyncFolder(const QString& path) {
    const int dfd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Cuts an incomplete last line off, so that new records start on a line of their own.
bool CutTornTail(int fd, off_t size) {
    char buffer[4096];
    off_t end = size;
    while (end > 0) {
        const off_t start = end > static_cast<off_t>(sizeof buffer) ? end - sizeof buffer : 0;
        const ssize_t n = ::pread(fd, buffer, static_cast<size_t>(end - start), start);
        if (n != end - start)
            return false;
        for (ssize_t i = n - 1; i >= 0; --i)
            if (buffer[i] == '\n') {
                const off_t keep = start + i + 1;
                return keep == size || ::ftruncate(fd, keep) == 0;
            }
        end = start;
    }
    return ::ftruncate(fd, 0) == 0;
}

} // namespace

uint32_t Crc32(const char* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = CrcTable[(c ^ static_cast<uint8_t>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QString JournalPathOf(const QString& measurementFile) {
    return measurementFile + QStringLiteral(".journal");
}

QString NameJournalPath(const QString& componentName) {
    return DataPath(QStringLiteral("Measurements/Autosave/")) + componentName +
           QStringLiteral(".journal");
}

QByteArray JournalHeaderLine(const QString& measurementName) {
    QByteArray line = HeaderStart + measurementName.toLatin1();
    return Seal(line);
}

QByteArray JournalPointLine(const QString& node, int index, const TMeasurementResult& point) {
    QByteArray line;
    line.reserve(100);
    line += "P ";
    line += node.toLatin1();
    line += ' ';
    line += QByteArray::number(index);
    AppendDouble(line, point.Time);
    AppendDouble(line, point.Value1);
    AppendDouble(line, point.Value2);
    AppendDouble(line, point.Value3);
    return Seal(line);
}

QByteArray JournalStateLine(const TMeasurementNode& node) { return StateLine(StateOf(node)); }

TJournalContents ReadPointJournal(const QString& path) {
    TJournalContents c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        c.Error = f.errorString();
        return c;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        c.Error = f.errorString();
        return c;
    }
    return ParsePointJournal(bytes);
}

TJournalContents ParsePointJournal(QByteArrayView bytes) {
    TJournalContents c;
    c.Opened = true;
    QByteArrayView rest(bytes);
    bool first = true;
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        const bool complete = end >= 0;
        const QByteArrayView line = complete ? rest.first(end) : rest;
        rest = complete ? rest.sliced(end + 1) : QByteArrayView();
        const bool last = rest.isEmpty();
        QByteArrayView body;
        const bool checked = complete && CheckedBody(line, body);
        if (first) {
            first = false;
            c.HeaderValid = checked && body.startsWith(HeaderStart) &&
                            body.size() > HeaderStart.size();
            if (!c.HeaderValid) {
                c.Error = QStringLiteral("no valid header");
                return c;
            }
            c.MeasurementName = QString::fromLatin1(body.sliced(HeaderStart.size()));
            continue;
        }
        TJournalRecord r;
        if (checked && ParseRecord(body, r)) {
            c.Records.push_back(std::move(r));
        } else if (last) {
            c.TornTail = true;
        } else {
            ++c.BadLines;
        }
    }
    if (first)
        c.Error = QStringLiteral("empty");
    return c;
}

QString KeepJournalAside(const QString& path, const QString& what) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = path + u'.' + what + u'-' + stamp;
    for (int i = 2; QFileInfo::exists(aside); ++i)
        aside = path + u'.' + what + u'-' + stamp + u'-' + QString::number(i);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return QString();
    SyncFolder(aside);
    return aside;
}

TJournalReplay ReplayPointJournal(TMeasurement& m, const QString& path) {
    TJournalReplay result;
    if (!QFileInfo::exists(path))
        return result;
    result.Found = true;
    const TJournalContents c = ReadPointJournal(path);
    auto putAside = [&](const QString& what, const QString& why) {
        result.KeptAs = KeepJournalAside(path, what);
        const QString where = result.KeptAs.isEmpty()
                                  ? QStringLiteral("it could not be renamed and was left as it is")
                                  : QStringLiteral("it was kept as '") + result.KeptAs + u'\'';
        const QString text = QStringLiteral("The point journal '") + path +
                             QStringLiteral("' of '") + m.Caption() + QStringLiteral("' ") + why +
                             QStringLiteral("; ") + where + u'.';
        LogTo(TLogCategory::MeasurementClass, text);
        UserInteraction().ShowMessage(text);
    };
    if (!c.Opened || !c.HeaderValid) {
        result.Damaged = true;
        putAside(QStringLiteral("unreadable"),
                 QStringLiteral("could not be read (") + c.Error + u')');
        return result;
    }
    if (c.MeasurementName != m.objectName()) {
        result.Foreign = true;
        putAside(QStringLiteral("other"),
                 QStringLiteral("belongs to another measurement (") + c.MeasurementName +
                     QStringLiteral(") and was not applied"));
        return result;
    }
    int firstNewIndex = -1;
    bool newSweepPoints = false;
    QHash<QString, TMeasurementNode*> nodes;
    for (const TJournalRecord& r : c.Records) {
        auto found = nodes.constFind(r.Node);
        if (found == nodes.constEnd())
            found = nodes.insert(r.Node, m.FindNode(r.Node));
        TMeasurementNode* node = found.value();
        if (!node) {
            ++result.UnknownNode;
            continue;
        }
        switch (r.Kind) {
        case TJournalRecord::Point:
            if (r.Index < node->DataCount()) {
                ++result.AlreadyInFile;
            } else if (r.Index > node->DataCount()) {
                ++result.OutOfOrder;
            } else {
                node->AddData(r.Value);
                ++result.Recovered;
                if (node->NodeType == QLatin1String("IS"))
                    newSweepPoints = true;
                else if (firstNewIndex < 0 || r.Index < firstNewIndex)
                    firstNewIndex = r.Index;
            }
            break;
        case TJournalRecord::Restart:
            node->ClearData();
            firstNewIndex = 0;
            break;
        case TJournalRecord::State:
            ApplyState(*node, r);
            break;
        }
    }
    LogTo(TLogCategory::MeasurementClass,
          QStringLiteral("Journal %1: %2 points recovered, %3 already in the file, %4 of nodes "
                         "that no longer exist, %5 out of order%6")
              .arg(path)
              .arg(result.Recovered)
              .arg(result.AlreadyInFile)
              .arg(result.UnknownNode)
              .arg(result.OutOfOrder)
              .arg(c.TornTail ? QStringLiteral(", an incomplete last record ignored") : QString()));
    if (result.Recovered > 0) {
        const QString text = QStringLiteral("Recovered %1 points measured after the last save of '")
                                 .arg(result.Recovered) +
                             m.Caption() + u'\'';
        LogTo(TLogCategory::MeasurementClass, text);
        UserInteraction().ShowMessage(text);
        if (firstNewIndex >= 0)
            m.UpdateSeriesFrom(firstNewIndex);
        if (newSweepPoints)
            m.UpdateSeriesSweeps();
    }
    if (c.BadLines > 0) {
        result.Damaged = true;
        putAside(QStringLiteral("damaged"),
                 QStringLiteral("has %1 damaged records; the records that could be read were "
                                "applied")
                     .arg(c.BadLines));
    }
    return result;
}

void RecoverJournaledPoints(TMeasurement& m, const QString& path) {
    const QString target = m.Journal().TargetPath(m);
    bool whole = true;
    QStringList journals{JournalPathOf(path), NameJournalPath(m.objectName())};
    journals.removeDuplicates();
    for (const QString& journal : journals) {
        const TJournalReplay r = ReplayPointJournal(m, journal);
        if (!r.Found)
            continue;
        // What came from a journal that is not the one written on has to be written again.
        if ((journal != target && r.Recovered > 0) || r.Damaged || r.Foreign)
            whole = false;
    }
    if (whole)
        m.Journal().SetBaseline(m);
}

TPointJournal::~TPointJournal() { Close(); }

void TPointJournal::Close() {
    if (FFd >= 0) {
        if (FUnsynced)
            ::fdatasync(FFd);
        ::close(FFd);
    }
    FUnsynced = false;
    FFd = -1;
    FPath.clear();
    FName.clear();
}

QString TPointJournal::TargetPath(const TMeasurement& m) const {
    if (m.FileLocation.isEmpty() || FPrimaryFailed)
        return NameJournalPath(m.objectName());
    return JournalPathOf(m.FileLocation);
}

bool TPointJournal::StillThere() const {
    struct stat open {}, named {};
    return ::fstat(FFd, &open) == 0 &&
           ::stat(QFile::encodeName(FPath).constData(), &named) == 0 &&
           open.st_ino == named.st_ino && open.st_dev == named.st_dev;
}

bool TPointJournal::Open(const QString& path, const QString& name, QString& error) {
    const QByteArray file = QFile::encodeName(path);
    const QByteArray header = JournalHeaderLine(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = ErrnoText();
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error = ErrnoText();
            ::close(fd);
            return false;
        }
        if (st.st_size == 0) {
            if (!WriteAll(fd, header) || ::fdatasync(fd) != 0) {
                error = ErrnoText();
                ::close(fd);
                return false;
            }
            SyncFolder(path); // the new file's name is durable too
            FFd = fd;
            FPath = path;
            FName = name;
            return true;
        }
        QByteArray head(static_cast<qsizetype>(header.size()), '\0');
        const bool ours = ::pread(fd, head.data(), static_cast<size_t>(head.size()), 0) ==
                              head.size() &&
                          head == header;
        if (ours && CutTornTail(fd, st.st_size)) {
            FFd = fd;
            FPath = path;
            FName = name;
            return true;
        }
        ::close(fd);
        // What is there belongs to something else: it is put aside, not overwritten.
        const QString aside = KeepJournalAside(path, QStringLiteral("other"));
        if (aside.isEmpty()) {
            error = QStringLiteral("a journal that is not this measurement's is in the way");
            return false;
        }
        LogTo(TLogCategory::MeasurementClass,
              QStringLiteral("The journal %1 was not this measurement's; it was kept as %2")
                  .arg(path, aside));
    }
    error = QStringLiteral("the journal could not be made");
    return false;
}

void TPointJournal::SetBaseline(const TMeasurement& m) {
    FMarks.clear();
    for (QObject* item : m.Nodes->Items()) {
        const auto* node = static_cast<const TMeasurementNode*>(item);
        TNodeMark& mark = FMarks[node->objectName()];
        mark.Count = node->DataCount();
        mark.HasState = true;
        mark.State = StateOf(*node);
    }
    FBaselinePath = TargetPath(m);
    FBaselineName = m.objectName();
}

void TPointJournal::RewriteNode(const QString& node) {
    auto it = FMarks.find(node);
    if (it != FMarks.end())
        it->Rewrite = true;
}

QByteArray TPointJournal::Changes(const TMeasurement& m, QHash<QString, TNodeMark>& marks) const {
    QByteArray out;
    for (QObject* item : m.Nodes->Items()) {
        const auto* node = static_cast<const TMeasurementNode*>(item);
        const QString name = node->objectName();
        TNodeMark& mark = marks[name];
        const int count = node->DataCount();
        int from = mark.Count;
        if (count < mark.Count || mark.Rewrite) {
            QByteArray line = "R " + name.toLatin1();
            out += Seal(line);
            from = 0;
        }
        const std::vector<TMeasurementResult>& points = node->Points();
        for (int i = from; i < count; ++i)
            out += JournalPointLine(name, i, points[static_cast<size_t>(i)]);
        mark.Count = count;
        mark.Rewrite = false;
        const TJournalRecord state = StateOf(*node);
        if (!mark.HasState || !SameState(mark.State, state)) {
            out += StateLine(state);
            mark.HasState = true;
            mark.State = state;
        }
    }
    return out;
}

void TPointJournal::Report(const TMeasurement& m, const QString& path, const QString& error) {
    const QString text = QStringLiteral("Points of '") + m.Caption() +
                         QStringLiteral("' cannot be kept in the journal '") + path +
                         QStringLiteral("' (") + error +
                         QStringLiteral("); they are safe only after the next save.");
    LogTo(TLogCategory::MeasurementClass, text);
    if (FReportedPath == path)
        return;
    FReportedPath = path;
    UserInteraction().ShowMessage(text);
}

bool TPointJournal::Record(TMeasurement& m, bool flush) {
    const QString target = TargetPath(m);
    const QString name = m.objectName();
    if (FFd >= 0 && FPath == target && FName == name && !StillThere()) {
        // Removed or replaced behind our back: what it held is written again.
        Close();
        FMarks.clear();
    }
    if (FFd >= 0 && (FPath != target || FName != name))
        Close();
    if (FBaselinePath != target || FBaselineName != name) {
        // A journal elsewhere than the last one holds everything, so that it stands alone.
        FMarks.clear();
        FBaselinePath = target;
        FBaselineName = name;
    }
    QHash<QString, TNodeMark> marks = FMarks;
    const QByteArray out = Changes(m, marks);
    if (out.isEmpty()) {
        if (!flush || !FUnsynced || FFd < 0)
            return true;
        if (::fdatasync(FFd) != 0) {
            Report(m, target, ErrnoText());
            return false;
        }
        FUnsynced = false;
        return true;
    }
    QString error;
    if (FFd < 0) {
        if (m.FileLocation.isEmpty() || FPrimaryFailed)
            QDir().mkpath(QFileInfo(target).absolutePath());
        if (!Open(target, name, error)) {
            if (!FPrimaryFailed && !m.FileLocation.isEmpty()) {
                // Beside the file is not writable: the autosave folder takes the journal.
                LogTo(TLogCategory::MeasurementClass,
                      QStringLiteral("Journal %1 cannot be written (%2); using %3 instead")
                          .arg(target, error, NameJournalPath(name)));
                FPrimaryFailed = true;
                return Record(m, flush);
            }
            Report(m, target, error);
            return false;
        }
    }
    if (!WriteAll(FFd, out) || (flush && ::fdatasync(FFd) != 0)) {
        Report(m, target, ErrnoText());
        // A partial record is cut off when the file is opened again.
        Close();
        return false;
    }
    FMarks = std::move(marks);
    FUnsynced = !flush;
    FReportedPath.clear();
    return true;
}

void TPointJournal::Saved(const TMeasurement& m, const QString& journalBeforeSave) {
    QStringList paths{journalBeforeSave, FPath};
    Close();
    FPrimaryFailed = false;
    paths << TargetPath(m);
    paths.removeDuplicates();
    for (const QString& path : paths)
        if (!path.isEmpty())
            ::unlink(QFile::encodeName(path).constData());
    SetBaseline(m);
}
