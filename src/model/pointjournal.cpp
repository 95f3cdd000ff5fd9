/*
 * Keeps an append-only text journal of the points a measurement gains after its last save, and
 * replays such journals when the file is opened again, so those points survive a crash. Each line
 * is one record (a header, a point "P", a restart "R" or a node state "S") sealed with a CRC-32 in
 * hex, and doubles are stored as their 64-bit patterns so they read back bit for bit.
 * TPointJournal::Write compares every node with per-node marks and either appends the difference
 * or rewrites the whole journal into the first writable place through a temporary file and a
 * rename; Saved deletes the journals once the file holds everything. RecoverJournaledPoints reads
 * the journals that belong to a file, replays them oldest first through TReplayer, and then calls
 * Adopt so that later writes build on what was recovered. An flock on a per-file lock file,
 * together with a per-process table, keeps a second writer off a measurement file.
 */
#include "tavlo/pointjournal.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "tavlo/folders.h"
#include "tavlo/log.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/userinteraction.h"

namespace {

// Builds at compile time the 256-entry table of the reflected CRC-32 used by zlib; entry i is the
// register after byte i has been shifted through eight rounds of the polynomial.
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
// Two entries are compared with the published table, so a change that alters the generator fails
// to compile.
static_assert(CrcTable[1] == 0x77073096u && CrcTable[255] == 0x2D02EF8Du);

const char HexDigits[] = "0123456789abcdef";
// The trailing blank is part of each prefix, so the measurement name starts right after it;
// version 2 adds the creation time, the file stamp and the file path after the name.
const QByteArray HeaderStart = "TAVLO POINT JOURNAL 1 ";
const QByteArray HeaderStart2 = "TAVLO POINT JOURNAL 2 ";

// Writes the low 4*digits bits of bits as exactly digits lowercase hex digits, most significant
// first and zero-padded; higher bits are dropped, so 0x1234 with digits 2 gives "34". digits must
// not exceed 16, the size of text.
void AppendHex(QByteArray& out, uint64_t bits, int digits) {
    char text[16];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = HexDigits[bits & 0xF];
        bits >>= 4;
    }
    out.append(text, digits);
}

// The IEEE bit pattern is written instead of decimal text, so NaN, infinities and negative zero
// round-trip exactly through ParseDouble.
void AppendDouble(QByteArray& out, double value) {
    out.append(' ');
    AppendHex(out, std::bit_cast<uint64_t>(value), 16);
}

// Ends a record: its checksum and the line end.
QByteArray& Seal(QByteArray& line) {
    // The checksum covers everything before the blank it follows; CheckedBody strips that blank
    // and the 8 digits before it recomputes the checksum.
    const uint32_t crc = Crc32(line.constData(), static_cast<size_t>(line.size()));
    line.append(' ');
    AppendHex(line, crc, 8);
    line.append('\n');
    return line;
}

// Accepts 1 to 16 lowercase hex digits and nothing else: uppercase, signs or blanks fail, and
// value is left unchanged on failure. "ff" gives 255.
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

// Exactly 16 digits are required, the width AppendDouble writes, so a shortened field is rejected
// instead of being read as a small bit pattern.
bool ParseDouble(QByteArrayView text, double& value) {
    uint64_t bits = 0;
    if (text.size() != 16 || !ParseHex(text, bits))
        return false;
    value = std::bit_cast<double>(bits);
    return true;
}

// Decimal text only; an empty view or any stray character fails.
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

// Field 0 is the one-letter kind and field 1 the node name; the field count must match the kind
// exactly: 7 for P (index, time, three values), 2 for R, and 8 for S (finished flag, FAM, LAM and
// three segment integers). A negative point index is refused.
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

// The per-node values besides the points that an S record carries and that SameState compares.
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

// Doubles are compared by bit pattern, so a NaN equals itself and an unchanged state holding NaN
// is not written again; 0.0 and -0.0 count as different, as their records differ too.
bool SameState(const TJournalRecord& a, const TJournalRecord& b) {
    return a.SweepFinished == b.SweepFinished &&
           std::bit_cast<uint64_t>(a.FAM) == std::bit_cast<uint64_t>(b.FAM) &&
           std::bit_cast<uint64_t>(a.LAM) == std::bit_cast<uint64_t>(b.LAM) &&
           a.SegmentLine == b.SegmentLine && a.SegmentSPPrev == b.SegmentSPPrev &&
           a.SegmentRRPrev == b.SegmentRRPrev;
}

// The field order is the one ParseRecord's S case reads: node, 0 or 1, FAM and LAM in hex, then
// the three segment integers in decimal.
QByteArray StateLine(const TJournalRecord& s) {
    QByteArray line = "S " + s.Node.toLatin1() + (s.SweepFinished ? " 1" : " 0");
    AppendDouble(line, s.FAM);
    AppendDouble(line, s.LAM);
    line += ' ' + QByteArray::number(s.SegmentLine) + ' ' + QByteArray::number(s.SegmentSPPrev) +
            ' ' + QByteArray::number(s.SegmentRRPrev);
    return Seal(line);
}

// The inverse of StateOf; used when an S record is replayed.
void ApplyState(TMeasurementNode& node, const TJournalRecord& s) {
    node.SweepFinished = s.SweepFinished;
    node.FAM = s.FAM;
    node.LAM = s.LAM;
    node.SegmentLine = s.SegmentLine;
    node.SegmentSPPrev = s.SegmentSPPrev;
    node.SegmentRRPrev = s.SegmentRRPrev;
}

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Loops because write may take fewer bytes than asked, and retries after EINTR. On any other error
// it returns false with errno still set for ErrnoText; bytes written before the error stay in the
// file.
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

// Syncing the folder makes a create or a rename durable, not only the file contents; a folder that
// cannot be opened is skipped silently.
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

// The path goes into the header as the hex of its UTF-8 bytes, so blanks or non-Latin-1 characters
// in it cannot shift the header fields.
QByteArray HexText(const QString& text) { return text.toUtf8().toHex(); }

// The canonical path, with symlinks resolved, when the file exists, otherwise the absolute one; an
// empty path stays empty. This string is what locks, fallback names and ownership checks compare.
QString AbsoluteFile(const QString& path) {
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// stat follows symlinks, so a link to a regular file passes.
bool IsRegularFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A version 2 header: name, created, size, time, path.
bool ParseHeader2(QByteArrayView body, TJournalOwner& owner) {
    QByteArrayView rest = body.sliced(HeaderStart2.size());
    QByteArrayView fields[4];
    for (int i = 3; i >= 0; --i) {
        const qsizetype blank = rest.lastIndexOf(' ');
        if (blank <= 0)
            return false;
        fields[i] = rest.sliced(blank + 1);
        rest = rest.first(blank);
    }
    uint64_t created = 0;
    bool okSize = false, okTime = false;
    owner.Name = QString::fromLatin1(rest);
    owner.Stamp.Size = fields[1].toLongLong(&okSize);
    owner.Stamp.MTimeNs = fields[2].toLongLong(&okTime);
    if (owner.Name.isEmpty() || !ParseHex(fields[0], created) || !okSize || !okTime)
        return false;
    owner.Created = static_cast<qint64>(created);
    // "-" stands for a measurement without a file.
    if (fields[3] == "-") {
        owner.File.clear();
        return true;
    }
    const QByteArray path = QByteArray::fromHex(fields[3].toByteArray());
    owner.File = QString::fromUtf8(path);
    return !owner.File.isEmpty();
}

// Every path that resolves to the same file gives the same SHA-1 and so the same lock file,
// whichever process asks.
QString LockPathOf(const QString& file) {
    const QByteArray key =
        QCryptographicHash::hash(AbsoluteFile(file).toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("/tmp/tavlo-locks/") + QString::fromLatin1(key) + QStringLiteral(".lock");
}

// The locks this process holds, by file: a second writer in the same process is refused too.
QHash<QString, const void*>& LocksHere() {
    static QHash<QString, const void*> locks;
    return locks;
}

// Lock writes a line such as "process 123 (name)" into the lock file; at most 511 bytes of it are
// read. An empty or unreadable file gives "another process".
QString HolderText(int fd) {
    char text[512];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    QString holder = n > 0 ? QString::fromUtf8(text, static_cast<qsizetype>(n)).trimmed() : QString();
    return holder.isEmpty() ? QStringLiteral("another process") : holder;
}

} // namespace

// Standard CRC-32 with all-ones start and final xor, one table lookup per byte; "123456789" gives
// 0xCBF43926.
uint32_t Crc32(const char* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = CrcTable[(c ^ static_cast<uint8_t>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The journal sits beside the measurement file, in the same folder.
QString JournalPathOf(const QString& measurementFile) {
    return measurementFile + QStringLiteral(".journal");
}

QString NameJournalPath(const QString& componentName) {
    return DataPath(QStringLiteral("Measurements/Autosave/")) + componentName +
           QStringLiteral(".journal");
}

// The order counts: Places appends a journal name to each of these folders, after the place beside
// the file, and Write tries them in that order. XDG_STATE_HOME is used only when it is absolute,
// otherwise ~/.local/state; the last folder is per user, named by uid.
QStringList JournalFallbackFolders() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return {DataPath(QStringLiteral("Measurements/Autosave")),
            state + QStringLiteral("/tavlo/journals"),
            QDir::tempPath() + QStringLiteral("/tavlo-journals-") + QString::number(::getuid())};
}

// The CRC-32 of the absolute path, as 8 hex digits, tells apart fallback journals of two files
// whose measurements share a name. RecoverJournaledPoints finds both forms with the pattern
// name*.journal.
QString FallbackJournalName(const QString& componentName, const QString& file) {
    if (file.isEmpty())
        return componentName + QStringLiteral(".journal");
    const QByteArray key = AbsoluteFile(file).toUtf8();
    return componentName + u'-' +
           QString::number(Crc32(key.constData(), static_cast<size_t>(key.size())), 16)
               .rightJustified(8, u'0') +
           QStringLiteral(".journal");
}

// Size and modification time in nanoseconds; an empty path or a file that stat cannot reach gives
// a default stamp. A different stamp later means the file was written since the journal began.
TFileStamp FileStampOf(const QString& path) {
    TFileStamp stamp;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.Size = st.st_size;
    stamp.MTimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

QByteArray JournalHeaderLine(const QString& measurementName) {
    QByteArray line = HeaderStart + measurementName.toLatin1();
    return Seal(line);
}

// Created is written as 12 hex digits, so bits above 48 are dropped; size and time are decimal.
// OpenAppend rebuilds this line from FOwner and compares it byte for byte with the start of the
// file, so the layout must stay stable.
QByteArray JournalHeaderLine(const TJournalOwner& owner) {
    QByteArray line = HeaderStart2 + owner.Name.toLatin1() + ' ';
    AppendHex(line, static_cast<uint64_t>(owner.Created), 12);
    line += ' ' + QByteArray::number(owner.Stamp.Size) + ' ' +
            QByteArray::number(owner.Stamp.MTimeNs) + ' ' +
            (owner.File.isEmpty() ? QByteArray("-") : HexText(owner.File));
    return Seal(line);
}

// Layout: "P node index time value1 value2 value3 crc"; 100 bytes are reserved as a typical line
// length.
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

// A directory or a device is refused before it is opened. On any open or read error Opened stays
// false and Error holds the reason.
TJournalContents ReadPointJournal(const QString& path) {
    TJournalContents c;
    if (!IsRegularFile(path)) {
        c.Error = QStringLiteral("not a regular file");
        return c;
    }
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

// The first line must be a valid header, otherwise parsing stops with Error set. Every later line
// that fails its checksum or ParseRecord counts in BadLines, except the last piece, which is taken
// as a torn tail from an interrupted write. Each good record keeps the number of bad lines before
// it, and Apply uses that number to decide how many lost points it may fill. Empty input gives
// Opened and Empty with Error "empty".
TJournalContents ParsePointJournal(QByteArrayView bytes) {
    TJournalContents c;
    c.Opened = true;
    c.Empty = bytes.isEmpty();
    QByteArrayView rest(bytes);
    bool first = true;
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        const bool complete = end >= 0;
        const QByteArrayView line = complete ? rest.first(end) : rest;
        rest = complete ? rest.sliced(end + 1) : QByteArrayView();
        // last is also true for a complete final line, so a damaged final line counts as a torn
        // tail and not as a bad line.
        const bool last = rest.isEmpty();
        QByteArrayView body;
        const bool checked = complete && CheckedBody(line, body);
        if (first) {
            first = false;
            // A version 1 header needs at least one character of name after the prefix.
            if (checked && body.startsWith(HeaderStart) && body.size() > HeaderStart.size()) {
                c.Version = 1;
                c.MeasurementName = QString::fromLatin1(body.sliced(HeaderStart.size()));
                c.Owner.Name = c.MeasurementName;
            } else if (checked && body.startsWith(HeaderStart2) && ParseHeader2(body, c.Owner)) {
                c.Version = 2;
                c.MeasurementName = c.Owner.Name;
            }
            c.HeaderValid = c.Version > 0;
            if (!c.HeaderValid) {
                c.Error = QStringLiteral("no valid header");
                return c;
            }
            continue;
        }
        TJournalRecord r;
        if (checked && ParseRecord(body, r)) {
            r.DamagedBefore = c.BadLines;
            c.Records.push_back(std::move(r));
        } else if (last) {
            c.TornTail = true;
        } else {
            ++c.BadLines;
        }
    }
    // first is still true only when the loop never ran, that is when bytes is empty.
    if (first)
        c.Error = QStringLiteral("empty");
    return c;
}

// Renames to "path.what-yyyyMMdd-hhmmss" and appends -2, -3 and so on while that name exists, so
// earlier copies are never overwritten. Returns an empty string when the rename fails, leaving the
// journal where it was.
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

namespace {

// Applies journals one after the other; the series follow once at the end.
class TReplayer {
public:
    // One replayer spans all journals of one opening, so Finish updates the series once for all of
    // them; readOnly keeps every journal where it is.
    TReplayer(TMeasurement& m, bool readOnly) : FM(m), FReadOnly(readOnly) {}

    // Tells the user about a journal not applied (or damaged) and puts it aside.
    QString PutAside(const QString& path, const QString& what, const QString& why) {
        // In read-only mode nothing is renamed and kept stays empty; the message still goes to the
        // log and the user.
        const QString kept = FReadOnly ? QString() : KeepJournalAside(path, what);
        const QString where =
            FReadOnly ? QStringLiteral("it was left as it is")
            : kept.isEmpty() ? QStringLiteral("it could not be renamed and was left as it is")
                             : QStringLiteral("it was kept as '") + kept + u'\'';
        const QString text = QStringLiteral("The point journal '") + path +
                             QStringLiteral("' of '") + FM.Caption() + QStringLiteral("' ") + why +
                             QStringLiteral("; ") + where + u'.';
        LogTo(TLogCategory::MeasurementClass, text);
        UserInteraction().ShowMessage(text);
        return kept;
    }

    // Walks the records in file order. The node lookup is cached per journal, misses included. A
    // point below the node's count is already there. A point beyond it may only be reached by
    // filling the gap when the points filled so far plus the gap do not exceed the bad lines
    // before the record, each bad line standing for at most one lost point. With count 5,
    // DamagedBefore 2 and nothing filled, index 7 adds empty points 5 and 6 and then itself; index
    // 8 is out of order.
    void Apply(const TJournalContents& c, const QString& path, TJournalReplay& result) {
        QHash<QString, TMeasurementNode*> nodes;
        int filled = 0;
        int skippedDamage = 0;
        for (const TJournalRecord& r : c.Records) {
            auto found = nodes.constFind(r.Node);
            if (found == nodes.constEnd())
                found = nodes.insert(r.Node, FM.FindNode(r.Node));
            TMeasurementNode* node = found.value();
            if (!node) {
                ++result.UnknownNode;
                continue;
            }
            switch (r.Kind) {
            case TJournalRecord::Point: {
                const int count = node->DataCount();
                // This also skips points that an earlier journal in the same replay already added.
                if (r.Index < count) {
                    ++result.AlreadyInFile;
                    break;
                }
                const int gap = r.Index - count;
                if (gap > 0 && filled + gap > r.DamagedBefore) {
                    ++result.OutOfOrder;
                    break;
                }
                // Damaged records before this one: each lost point becomes an empty one, so
                // that the later points keep their indices.
                const double nan = std::nan("");
                // The empty points borrow the recovered point's time, so the time axis keeps no
                // gaps of unknown time.
                for (int i = 0; i < gap; ++i)
                    node->AddData(r.Value.Time, nan, nan, nan);
                filled += gap;
                node->AddData(r.Value);
                ++result.Recovered;
                // Sweep nodes only set a flag; for other nodes the lowest first new index over all
                // journals is kept for UpdateSeriesFrom.
                if (IsSweepNodeType(node->NodeType))
                    FNewSweepPoints = true;
                else if (FFirstNewIndex < 0 || count < FFirstNewIndex)
                    FFirstNewIndex = count;
                break;
            }
            // A restart drops the node's points, so the P records after it rebuild the node from
            // index 0; Finish then refills the series whole.
            case TJournalRecord::Restart:
                node->ClearData();
                FRestarted.insert(node->objectName());
                break;
            case TJournalRecord::State:
                ApplyState(*node, r);
                break;
            }
        }
        // The bad lines that were not used up as empty points.
        skippedDamage = c.BadLines - filled;
        result.Damaged = c.BadLines;
        result.Filled = filled;
        FRecovered += result.Recovered;
        LogTo(TLogCategory::MeasurementClass,
              QStringLiteral("Journal %1: %2 points recovered, %3 already in the file, %4 of nodes "
                             "that no longer exist, %5 out of order, %6 damaged records (%7 "
                             "replaced by empty points)%8")
                  .arg(path)
                  .arg(result.Recovered)
                  .arg(result.AlreadyInFile)
                  .arg(result.UnknownNode)
                  .arg(result.OutOfOrder)
                  .arg(c.BadLines)
                  .arg(filled)
                  .arg(c.TornTail ? QStringLiteral(", an incomplete last record ignored") : QString()));
        // A damaged journal is renamed aside after its good records are applied, so it is neither
        // appended to nor replayed again; KeptAs stays empty in read-only mode or when the rename
        // fails.
        if (c.BadLines > 0) {
            const int applied = result.Recovered;
            const int skipped = result.AlreadyInFile + result.UnknownNode + result.OutOfOrder;
            QString why = QStringLiteral("has %1 damaged records; %2 records were applied and %3 "
                                         "skipped (%4 already in the file, %5 of nodes that no "
                                         "longer exist, %6 out of order after the damage); %7 "
                                         "damaged points were replaced by empty points and %8 "
                                         "damaged records could not be placed")
                              .arg(c.BadLines)
                              .arg(applied)
                              .arg(skipped)
                              .arg(result.AlreadyInFile)
                              .arg(result.UnknownNode)
                              .arg(result.OutOfOrder)
                              .arg(filled)
                              .arg(std::max(skippedDamage, 0));
            result.KeptAs = PutAside(path, QStringLiteral("damaged"), why);
        }
    }

    // The series take the recovered points once.
    void Finish() {
        if (FRecovered > 0) {
            const QString text =
                QStringLiteral("Recovered %1 points measured after the last save of '").arg(FRecovered) +
                FM.Caption() + u'\'';
            LogTo(TLogCategory::MeasurementClass, text);
            UserInteraction().ShowMessage(text);
        }
        if (!FRestarted.isEmpty()) {
            FM.RefillSeries();
            return;
        }
        if (FFirstNewIndex >= 0)
            FM.UpdateSeriesFrom(FFirstNewIndex);
        if (FNewSweepPoints)
            FM.UpdateSeriesSweeps();
    }

    const QSet<QString>& Restarted() const { return FRestarted; }

private:
    TMeasurement& FM;
    bool FReadOnly;
    int FRecovered = 0;
    int FFirstNewIndex = -1;
    bool FNewSweepPoints = false;
    QSet<QString> FRestarted;
};

} // namespace

// Replays the one journal at path. A missing file gives a result with Found false; a journal that
// is unreadable or belongs to another measurement is put aside and nothing of it is applied.
TJournalReplay ReplayPointJournal(TMeasurement& m, const QString& path, bool readOnly) {
    TJournalReplay result;
    if (!QFileInfo::exists(path))
        return result;
    result.Found = true;
    TReplayer replayer(m, readOnly);
    const TJournalContents c = ReadPointJournal(path);
    if (!c.Opened || !c.HeaderValid) {
        result.Unreadable = true;
        result.KeptAs = replayer.PutAside(path, QStringLiteral("unreadable"),
                                          QStringLiteral("could not be read (") + c.Error + u')');
        return result;
    }
    if (c.MeasurementName != m.objectName()) {
        result.Foreign = true;
        result.KeptAs = replayer.PutAside(
            path, QStringLiteral("other"),
            QStringLiteral("belongs to another measurement (") + c.MeasurementName +
                QStringLiteral(") and was not applied"));
        return result;
    }
    replayer.Apply(c, path, result);
    replayer.Finish();
    return result;
}

// Gathers the journal beside the file and every name*.journal in the fallback folders, keeps those
// that belong to this file and to this version of it, applies them oldest first, and hands the
// surviving ones to the journal through Adopt. fileCounts holds how many points each node had from
// the file alone, before any replay.
void RecoverJournaledPoints(TMeasurement& m, const QString& path, bool readOnly) {
    const QString name = m.objectName();
    const QString file = AbsoluteFile(path);
    const TFileStamp stamp = FileStampOf(path);
    const QString autosave = AbsoluteFile(DataPath(QStringLiteral("Measurements/Autosave")));
    // The '/' keeps a sibling folder whose name merely starts with the autosave path from counting
    // as inside it.
    const bool inAutosave = !autosave.isEmpty() && file.startsWith(autosave + u'/');
    QHash<QString, int> fileCounts;
    // Taken before any replay, so these counts are what the file itself holds.
    for (QObject* item : m.Nodes->Items()) {
        const auto* node = static_cast<const TMeasurementNode*>(item);
        fileCounts.insert(node->objectName(), node->DataCount());
    }

    struct TFound {
        QString Path;
        TJournalContents Contents;
        bool Beside = false;
    };
    std::vector<TFound> belonging;
    TReplayer replayer(m, readOnly);
    bool putAside = false;
    const QString beside = JournalPathOf(path);
    QStringList candidates{beside};
    for (const QString& folder : JournalFallbackFolders())
        for (const QString& entry :
             QDir(folder).entryList({name + QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden))
            candidates << folder + u'/' + entry;
    candidates.removeDuplicates();
    for (const QString& journal : candidates) {
        const bool isBeside = journal == beside;
        QFileInfo info(journal);
        if (!info.exists())
            continue;
        if (!info.isFile()) {
            LogTo(TLogCategory::MeasurementClass,
                  QStringLiteral("%1 is not a regular file; left alone").arg(journal));
            continue;
        }
        TJournalContents c = ReadPointJournal(journal);
        // An empty journal is deleted unless the measurement is read-only.
        if (c.Opened && c.Empty) {
            // Nothing was ever written into it: nothing to recover and nothing to report.
            LogTo(TLogCategory::MeasurementClass, QStringLiteral("Empty journal %1 ignored").arg(journal));
            if (!readOnly)
                ::unlink(QFile::encodeName(journal).constData());
            continue;
        }
        if (!c.Opened || !c.HeaderValid) {
            // Only the journal beside the file is put aside; a fallback journal may belong to
            // another file and is only logged.
            if (isBeside) {
                replayer.PutAside(journal, QStringLiteral("unreadable"),
                                  QStringLiteral("could not be read (") + c.Error + u')');
                putAside = true;
            } else {
                LogTo(TLogCategory::MeasurementClass,
                      QStringLiteral("Journal %1 could not be read (%2); left alone").arg(journal, c.Error));
            }
            continue;
        }
        if (c.MeasurementName != name) {
            if (isBeside) {
                replayer.PutAside(journal, QStringLiteral("other"),
                                  QStringLiteral("belongs to another measurement (") +
                                      c.MeasurementName + QStringLiteral(") and was not applied"));
                putAside = true;
            }
            continue;
        }
        // A version 1 header never names a file.
        const bool fileless = c.Version == 1 || c.Owner.File.isEmpty();
        if (!isBeside) {
            // A fallback journal belongs to the one file it names; one of a measurement without
            // a file to that measurement's autosave copies.
            if (fileless ? !inAutosave : AbsoluteFile(c.Owner.File) != file) {
                LogTo(TLogCategory::MeasurementClass,
                      QStringLiteral("Journal %1 belongs to %2, not to %3; left alone")
                          .arg(journal, fileless ? QStringLiteral("a measurement without file")
                                                 : c.Owner.File,
                               file));
                continue;
            }
        }
        // A stamp that differs from the file's current one means the journal's records extend
        // another version of the file.
        if (!fileless && c.Owner.Stamp.Valid() && c.Owner.Stamp != stamp) {
            // The file was written since the journal began: by a save that held its points, or
            // by something else. Either way its records are not this file's.
            replayer.PutAside(journal, QStringLiteral("superseded"),
                              QStringLiteral("extends another version of the file (it was "
                                             "written after the journal began) and was not "
                                             "applied"));
            putAside = true;
            continue;
        }
        belonging.push_back({journal, std::move(c), isBeside});
    }
    // Oldest first by the creation time WriteWhole stored, so a later journal's points follow an
    // earlier one's; the stable sort keeps candidate order for equal times.
    std::stable_sort(belonging.begin(), belonging.end(), [](const TFound& a, const TFound& b) {
        return a.Contents.Owner.Created < b.Contents.Owner.Created;
    });
    QStringList owned;
    bool damaged = false;
    for (const TFound& f : belonging) {
        TJournalReplay r;
        r.Found = true;
        replayer.Apply(f.Contents, f.Path, r);
        if (f.Contents.BadLines > 0)
            damaged = true;
        // Only journals still at their path are owned, and so deleted once their points are saved.
        if (r.KeptAs.isEmpty())
            owned << f.Path;
    }
    replayer.Finish();
    if (readOnly)
        return;
    // The journal can be appended to when it is the only one, beside the file, written for
    // this very file, undamaged and without restarts.
    const bool appendable =
        belonging.size() == 1 && belonging.front().Beside && !damaged && !putAside &&
        replayer.Restarted().isEmpty() && belonging.front().Contents.Version == 2 &&
        AbsoluteFile(belonging.front().Contents.Owner.File) == file && !m.FileLocation.isEmpty();
    // With no counts, Adopt sets every Base to 0 and clears HasFileState, so the next whole
    // journal repeats every point and state.
    if (putAside || damaged)
        fileCounts.clear(); // the next journal holds every point, standing alone
    // -1 marks a node whose journal held a restart; Adopt turns it into Restart, so the next whole
    // journal starts that node with an R record.
    for (const QString& node : replayer.Restarted())
        fileCounts[node] = -1;
    m.Journal().Adopt(m, owned, appendable ? &belonging.front().Contents.Owner : nullptr, fileCounts);
}

// Empty when the lock file is missing or cannot be opened, when a shared lock is granted at once,
// or when a journal of this process holds the file; otherwise the holder text. The shared lock is
// released by the close.
QString MeasurementFileHolder(const QString& measurementFile) {
    if (LocksHere().contains(AbsoluteFile(measurementFile)))
        return QString(); // this process: its open measurements settle it among themselves
    const int fd = ::open(QFile::encodeName(LockPathOf(measurementFile)).constData(),
                          O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QString();
    QString holder;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        holder = HolderText(fd);
    ::close(fd);
    return holder;
}

// Close syncs any unsynced records before the descriptor goes; Unlock drops the flock and the
// table entry.
TPointJournal::~TPointJournal() {
    Close();
    Unlock();
}

// Without a baseline the next Write starts a journal that stands alone, with every mark at zero.
void TPointJournal::Release() {
    Close();
    Unlock();
    FHasBaseline = false;
}

// fdatasync runs only when records were written without one; its result is ignored. Clearing FPath
// makes TargetPath fall back to Places.
void TPointJournal::Close() {
    if (FFd >= 0) {
        if (FUnsynced)
            ::fdatasync(FFd);
        ::close(FFd);
    }
    FUnsynced = false;
    FFd = -1;
    FPath.clear();
}

// Returns at once when this file is already locked; a different file unlocks the old one first,
// and a measurement without a file needs no lock. Another journal of this process holding the file
// refuses. If the lock file cannot be created, measuring goes on unlocked, but FLockedFile is set
// so it is not tried on every write.
bool TPointJournal::Lock(const TMeasurement& m, QString& why) {
    const QString file = AbsoluteFile(m.FileLocation);
    if (file == FLockedFile)
        return true;
    Unlock();
    if (file.isEmpty())
        return true;
    const void* other = LocksHere().value(file, nullptr);
    if (other && other != this) {
        why = QStringLiteral("'") + m.FileLocation +
              QStringLiteral("' is being measured by this program already (process %1)")
                  .arg(::getpid());
        return false;
    }
    ::mkdir("/tmp/tavlo-locks", 01777);
    ::chmod("/tmp/tavlo-locks", 01777);
    const int fd = ::open(QFile::encodeName(LockPathOf(file)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Without a place for locks nothing can be checked; measuring is not refused for that.
        LogTo(TLogCategory::MeasurementClass,
              QStringLiteral("No lock for %1: %2").arg(file, ErrnoText()));
        FLockedFile = file;
        return true;
    }
    ::fchmod(fd, 0666);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        why = QStringLiteral("'") + m.FileLocation + QStringLiteral("' is being measured by ") +
              HolderText(fd);
        ::close(fd);
        return false;
    }
    QString program = QCoreApplication::instance()
                          ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                          : QString();
    if (program.isEmpty())
        program = QStringLiteral("Tavlo");
    const QByteArray holder = QStringLiteral("process %1 (%2)\n").arg(::getpid()).arg(program).toUtf8();
    // The holder text is only for messages; failing to write it is logged and the lock still
    // holds.
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, holder.constData(), static_cast<size_t>(holder.size()), 0) != holder.size())
        LogTo(TLogCategory::MeasurementClass, QStringLiteral("Lock of %1 not described").arg(file));
    FLockFd = fd;
    FLockedFile = file;
    LocksHere().insert(file, this);
    return true;
}

// The table entry is removed only when this journal holds it. Closing the descriptor ends the
// flock, which belongs to the open file description.
void TPointJournal::Unlock() {
    if (!FLockedFile.isEmpty() && LocksHere().value(FLockedFile) == this)
        LocksHere().remove(FLockedFile);
    if (FLockFd >= 0)
        ::close(FLockFd); // releases the flock
    FLockFd = -1;
    FLockedFile.clear();
}

// The place beside the file first (only when there is a file), then each fallback folder with
// FallbackJournalName; FPlace is an index into this list.
QStringList TPointJournal::Places(const TMeasurement& m) const {
    QStringList places;
    if (!m.FileLocation.isEmpty())
        places << JournalPathOf(m.FileLocation);
    const QString name = FallbackJournalName(m.objectName(), m.FileLocation);
    for (const QString& folder : JournalFallbackFolders())
        places << folder + u'/' + name;
    return places;
}

// The open journal's path, otherwise the place at FPlace, held to the last index.
QString TPointJournal::TargetPath(const TMeasurement& m) const {
    if (FFd >= 0)
        return FPath;
    const QStringList places = Places(m);
    return places.value(std::min(FPlace, static_cast<int>(places.size()) - 1));
}

// Same inode and device means the name still refers to the open file; a deleted, renamed or
// replaced journal gives false.
bool TPointJournal::StillThere() const {
    struct stat open {}, named {};
    return ::fstat(FFd, &open) == 0 &&
           ::stat(QFile::encodeName(FPath).constData(), &named) == 0 &&
           open.st_ino == named.st_ino && open.st_dev == named.st_dev;
}

// Reopens only a file whose first bytes equal the header rebuilt from FOwner, so a journal
// rewritten by someone else or made for another version of the file is not extended. The torn tail
// is cut so the next record starts on a line of its own; O_APPEND puts every write at the end.
bool TPointJournal::OpenAppend(const QString& path, QString& error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        error = ErrnoText();
        return false;
    }
    struct stat st {};
    const QByteArray header = JournalHeaderLine(FOwner);
    // Exactly the header's length is read; a shorter file fails the comparison.
    QByteArray head(header.size(), '\0');
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      ::pread(fd, head.data(), static_cast<size_t>(head.size()), 0) == head.size() &&
                      head == header;
    if (!ours || !CutTornTail(fd, st.st_size)) {
        error = QStringLiteral("not the journal it was");
        ::close(fd);
        return false;
    }
    FFd = fd;
    FPath = path;
    return true;
}

// The journal as a whole into a new file renamed over the old one: the old one stays whole
// until the new one is on the disk.
bool TPointJournal::WriteWhole(const TMeasurement& m, const QString& path, QString& error) {
    // The marks are updated on a copy and stored only after the rename, so on failure the open
    // descriptor and the marks stay as they were. The pid in the temporary name keeps two
    // processes apart. The new descriptor stays open for later appends, and since the rename moved
    // its inode to path, StillThere holds. Created is now, so a replay sorts this journal after
    // older ones.
    QDir().mkpath(QFileInfo(path).absolutePath());
    TJournalOwner owner;
    owner.Name = FName;
    owner.File = FFile;
    owner.Stamp = FStamp;
    owner.Created = QDateTime::currentMSecsSinceEpoch();
    QHash<QString, TNodeMark> marks = FMarks;
    const QByteArray text = JournalHeaderLine(owner) + Changes(m, marks, true);
    const QString temporary = path + QStringLiteral(".new-") + QString::number(::getpid());
    const QByteArray tempName = QFile::encodeName(temporary);
    const int fd = ::open(tempName.constData(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = ErrnoText();
        return false;
    }
    if (!WriteAll(fd, text) || ::fdatasync(fd) != 0 ||
        ::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        error = ErrnoText();
        ::close(fd);
        ::unlink(tempName.constData());
        return false;
    }
    SyncFolder(path);
    Close();
    FFd = fd;
    FPath = path;
    FOwner = owner;
    FMarks = std::move(marks);
    FWholeNeeded = false;
    FUnsynced = false;
    return true;
}

// States that the file holds everything the nodes hold now: Base and Count equal the current count
// and both states equal the current state. FWholeNeeded makes the next write start a fresh journal
// whose header carries the file's current stamp.
void TPointJournal::SetBaseline(const TMeasurement& m) {
    FMarks.clear();
    for (QObject* item : m.Nodes->Items()) {
        const auto* node = static_cast<const TMeasurementNode*>(item);
        TNodeMark& mark = FMarks[node->objectName()];
        mark.Base = mark.Count = node->DataCount();
        mark.HasState = mark.HasFileState = true;
        mark.State = mark.FileState = StateOf(*node);
    }
    FFile = AbsoluteFile(m.FileLocation);
    FName = m.objectName();
    FStamp = FileStampOf(m.FileLocation);
    FHasBaseline = true;
    FWholeNeeded = true;
}

// After replay the nodes hold the file's points plus the recovered ones. Base goes back to the
// file-only count, so a whole rewrite repeats the recovered points, while Count stays current, so
// appends cover only new points. With 10 points in the file and 4 recovered, Base is 10 and Count
// 14. A node missing from fileCounts loses HasFileState, so its state is written again.
void TPointJournal::Adopt(const TMeasurement& m, const QStringList& journals,
                          const TJournalOwner* appendTo, const QHash<QString, int>& fileCounts) {
    Close();
    SetBaseline(m);
    for (auto it = FMarks.begin(); it != FMarks.end(); ++it) {
        const int base = fileCounts.value(it.key(), 0);
        it->Restart = base < 0;
        it->Base = std::max(base, 0);
        if (!fileCounts.contains(it.key()))
            it->HasFileState = false;
    }
    FOwned = journals;
    // Opened when the first records come.
    FWholeNeeded = !(appendTo && journals.size() == 1 && appendTo->Stamp == FStamp &&
                     journals.first() == Places(m).value(0));
    if (!FWholeNeeded)
        FOwner = *appendTo;
}

// The next write then becomes whole, with an R record and all points of that node; an unknown node
// is ignored.
void TPointJournal::RewriteNode(const QString& node) {
    auto it = FMarks.find(node);
    if (it != FMarks.end())
        it->Pending = true;
}

// Incremental mode writes points from mark.Count on and a state line when the state differs from
// the last one written. Whole mode writes an R line after a restart, points from Base (or from 0
// after a restart) and a state line when the state differs from the file's. Only the marks passed
// in are changed; callers pass a copy and keep it only after the write succeeded.
QByteArray TPointJournal::Changes(const TMeasurement& m, QHash<QString, TNodeMark>& marks,
                                  bool whole) const {
    QByteArray out;
    for (QObject* item : m.Nodes->Items()) {
        const auto* node = static_cast<const TMeasurementNode*>(item);
        const QString name = node->objectName();
        TNodeMark& mark = marks[name];
        const int count = node->DataCount();
        // A node that lost points, or was flagged by RewriteNode, cannot be described by appends,
        // so it restarts.
        if (whole && (mark.Pending || count < mark.Count)) {
            mark.Restart = true;
            mark.Pending = false;
        }
        // std::min keeps Base within the node's current count.
        const int from = whole ? (mark.Restart ? 0 : std::min(mark.Base, count)) : mark.Count;
        if (whole && mark.Restart) {
            QByteArray line = "R " + name.toLatin1();
            out += Seal(line);
        }
        const std::vector<TMeasurementResult>& points = node->Points();
        for (int i = from; i < count; ++i)
            out += JournalPointLine(name, i, points[static_cast<size_t>(i)]);
        mark.Count = count;
        const TJournalRecord state = StateOf(*node);
        const bool changed = whole ? !mark.HasFileState || !SameState(mark.FileState, state)
                                   : !mark.HasState || !SameState(mark.State, state);
        if (changed)
            out += StateLine(state);
        mark.HasState = true;
        mark.State = state;
    }
    return out;
}

// Works on a copy, so FMarks stays unchanged.
QByteArray TPointJournal::Pending(const TMeasurement& m) const {
    QHash<QString, TNodeMark> marks = FMarks;
    return Changes(m, marks, false);
}

// Logs and sets the status text every time; the message is shown only when it differs from the
// last one shown, unless always.
void TPointJournal::Report(const TMeasurement& m, const QString& text, bool always) {
    LogTo(TLogCategory::MeasurementClass, text);
    UserInteraction().SetStatusText(1, text);
    if (!always && FReported == text)
        return;
    FReported = text;
    UserInteraction().ShowMessage(text);
    Q_UNUSED(m);
}

// Always shown, since the user must learn where the points now are.
void TPointJournal::Moved(const TMeasurement& m, const QString& from, const QString& to,
                          const QString& error) {
    Report(m,
           QStringLiteral("Points of '") + m.Caption() + QStringLiteral("' are kept in the journal '") +
               to + QStringLiteral("' because '") + from + QStringLiteral("' cannot be written (") +
               error + QStringLiteral(")."),
           true);
}

// The journal just written whole at keep holds everything the others held, so they are deleted.
void TPointJournal::RemoveOthers(const QString& keep) {
    for (const QString& path : std::as_const(FOwned))
        if (path != keep)
            ::unlink(QFile::encodeName(path).constData());
    FOwned = QStringList{keep};
}

// Forces a flush and a journal file even when nothing lies beyond the file; true only when a
// journal is then open, otherwise why gets the last error.
bool TPointJournal::Claim(TMeasurement& m, QString* why) {
    if (Write(m, true, true) && FFd >= 0)
        return true;
    if (why)
        *why = FLastError;
    return false;
}

// Unlike Claim, no journal is created while nothing lies beyond the file.
bool TPointJournal::Record(TMeasurement& m, bool flush) { return Write(m, flush, false); }

// Steps in order: start a fresh baseline for a new measurement, take the lock, notice a journal
// removed behind its back, decide whether appends are enough, append, skip when nothing is beyond
// the file, and otherwise write the journal whole into the first place that accepts it, starting
// at FPlace.
bool TPointJournal::Write(TMeasurement& m, bool flush, bool open) {
    const QString file = AbsoluteFile(m.FileLocation);
    if (!FHasBaseline || FName != m.objectName() || FFile != file) {
        // A new measurement, or one that took another name or file: its journal stands alone.
        Close();
        SetBaseline(m);
        for (TNodeMark& mark : FMarks) {
            // Base 0 and no file state make a whole journal hold every point and state, since it
            // cannot rely on the file.
            mark.Base = mark.Count = 0;
            mark.HasFileState = false;
        }
        FOwned.clear();
        FPlace = 0;
    }
    QString why;
    // The lock is taken before any journal is opened or written.
    if (!Lock(m, why)) {
        FAllKept = false;
        FLastError = why;
        Report(m, QStringLiteral("'") + m.Caption() + QStringLiteral("' is not measured here: ") +
                      why + u'.',
               false);
        return false;
    }
    if (FFd >= 0 && !StillThere()) {
        // Removed or replaced behind our back: what it held is written again.
        Close();
        FWholeNeeded = true;
    }
    QString failedAt, failedWhy;
    if (!FWholeNeeded) {
        bool restart = false;
        for (QObject* item : m.Nodes->Items()) {
            const auto* node = static_cast<const TMeasurementNode*>(item);
            const auto it = FMarks.constFind(node->objectName());
            restart = restart ||
                      (it != FMarks.constEnd() && (it->Pending || node->DataCount() < it->Count));
        }
        if (restart)
            FWholeNeeded = true;
    }
    if (!FWholeNeeded) {
        QHash<QString, TNodeMark> marks = FMarks;
        const QByteArray out = Changes(m, marks, false);
        // Nothing new and nothing to sync, with a journal open: no work. With flush and unsynced
        // records, the empty write is followed by fdatasync, which commits the earlier records.
        if (out.isEmpty() && !(flush && FUnsynced) && FFd >= 0)
            return true;
        QString error;
        // The journal is opened lazily after Adopt or Close; if it cannot be opened, it is written
        // whole instead, starting at the same place.
        if (FFd < 0 && !OpenAppend(TargetPath(m), error)) {
            FWholeNeeded = true;
        } else {
            if (WriteAll(FFd, out) && (!flush || ::fdatasync(FFd) == 0)) {
                FMarks = std::move(marks);
                FUnsynced = !flush;
                FAllKept = true;
                return true;
            }
            // A partial record is cut off when the file is opened again; the journal goes on
            // as a whole in the next place.
            failedAt = FPath;
            failedWhy = FLastError = ErrnoText();
            LogTo(TLogCategory::MeasurementClass,
                  QStringLiteral("Journal %1 cannot be written: %2").arg(FPath, FLastError));
            Close();
            FWholeNeeded = true;
            // The whole rewrite below starts at the next place.
            ++FPlace;
        }
    }
    // Without an open or owned journal, one is created only when some node holds points, a restart
    // or a state beyond the file.
    if (!open && FFd < 0 && FOwned.isEmpty()) {
        QHash<QString, TNodeMark> marks = FMarks;
        bool nothing = true;
        for (QObject* item : m.Nodes->Items()) {
            const auto* node = static_cast<const TMeasurementNode*>(item);
            const TNodeMark& mark = marks[node->objectName()];
            nothing = nothing && !mark.Pending && !mark.Restart &&
                      node->DataCount() == mark.Base && mark.HasFileState &&
                      SameState(mark.FileState, StateOf(*node));
        }
        if (nothing)
            return true; // nothing beyond the file: no journal yet
    }
    // A new journal that holds everything beyond the file.
    const QStringList places = Places(m);
    QStringList failures;
    // Past the last place: all of them are tried again.
    for (int place = FPlace < places.size() ? FPlace : 0; place < places.size(); ++place) {
        QString error;
        if (WriteWhole(m, places[place], error)) {
            FPlace = place;
            RemoveOthers(places[place]);
            FAllKept = true;
            if (!failedAt.isEmpty())
                Moved(m, failedAt, places[place], failedWhy);
            return true;
        }
        LogTo(TLogCategory::MeasurementClass,
              QStringLiteral("Journal %1 cannot be written: %2").arg(places[place], error));
        failures << QStringLiteral("'") + places[place] + QStringLiteral("': ") + error;
        if (failedAt.isEmpty()) {
            failedAt = places[place];
            failedWhy = error;
        }
        FLastError = error;
    }
    // Nowhere: tried from the start next time.
    FPlace = 0;
    // Set false before the failure is reported.
    FAllKept = false;
    FLastError = QStringLiteral("no journal can be written (") + failures.join(QStringLiteral("; ")) + u')';
    Report(m, QStringLiteral("Points of '") + m.Caption() +
                  QStringLiteral("' cannot be kept in any journal (") +
                  failures.join(QStringLiteral("; ")) +
                  QStringLiteral("); they exist only in this program until they are saved."),
           false);
    return false;
}

// After a save, deletes every journal that may hold these points: the owned ones, the one in use
// before the save, the open one, and the one beside the file's current location. Close comes first
// so the open one is synced and closed before its name goes. The saved file then becomes the new
// baseline, and the journal status is cleared.
void TPointJournal::Saved(const TMeasurement& m, const QString& journalBeforeSave) {
    QStringList paths = FOwned;
    paths << journalBeforeSave << FPath;
    Close();
    paths << JournalPathOf(m.FileLocation);
    paths.removeDuplicates();
    for (const QString& path : paths)
        if (!path.isEmpty())
            ::unlink(QFile::encodeName(path).constData());
    FOwned.clear();
    FPlace = 0;
    SetBaseline(m);
    FAllKept = true;
    if (!FReported.isEmpty()) {
        FReported.clear();
        UserInteraction().SetStatusText(1, QString());
    }
}
