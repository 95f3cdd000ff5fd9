#include "tavlo/atomicfile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QLatin1String TempInfix(".tmp-");
constexpr int TempSuffixLength = 6; // mkstemp's XXXXXX

bool Fail(QString* error, const QString& what) {
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool IsTempSuffix(QStringView suffix) {
    if (suffix.size() != TempSuffixLength)
        return false;
    for (const QChar c : suffix)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80))
            return false;
    return true;
}
} // namespace

int RemoveStaleTempFiles(const QString& path) {
    const QFileInfo info(path);
    const QString prefix = info.fileName() + TempInfix;
    const QStringList names =
        QDir(info.absolutePath())
            .entryList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString& name : names) {
        if (!IsTempSuffix(QStringView(name).mid(prefix.size())))
            continue; // another file's name that only begins like ours
        const QByteArray tmp = QFile::encodeName(info.absolutePath() + u'/' + name);
        const int fd = ::open(tmp.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A writer holds its lock until the rename: a file nobody locks was left by an
        // interrupted save.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(tmp.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error) {
    const QFileInfo info(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    RemoveStaleTempFiles(path);
    QByteArray tmpl;
    int fd = -1;
    // The lock is held until the file is renamed or removed, so that no other save takes it
    // for stale; one that did so before the lock was taken leaves us a file without a name.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        tmpl = target + ".tmp-XXXXXX";
        fd = mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0)
            return Fail(error, QStringLiteral("cannot create a file in ") + info.absolutePath());
        struct stat mine {}, named {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &mine) != 0 ||
            ::stat(tmpl.constData(), &named) != 0 || mine.st_ino != named.st_ino ||
            mine.st_dev != named.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return Fail(error, QStringLiteral("cannot create a file in ") + info.absolutePath());

    // Keep the mode of an existing file; a new one gets the usual mode under the umask.
    struct stat st {};
    mode_t mode;
    if (stat(target.constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);

    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            ::unlink(tmpl.constData());
            errno = saved;
            return Fail(error, QStringLiteral("cannot write ") + path);
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(tmpl.constData());
        errno = saved;
        return Fail(error, QStringLiteral("cannot flush ") + path);
    }
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(tmpl.constData());
        errno = saved;
        return Fail(error, QStringLiteral("cannot close ") + path);
    }
    if (::rename(tmpl.constData(), target.constData()) != 0) {
        const int saved = errno;
        ::unlink(tmpl.constData());
        errno = saved;
        return Fail(error, QStringLiteral("cannot replace ") + path);
    }
    // Make the rename itself durable.
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}
