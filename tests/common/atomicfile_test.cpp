/*
 * Checks that WriteFileAtomically replaces a file's content as a whole or leaves it as it was.
 * Forked child processes force the failures: a small file-size limit makes one write fail part
 * way, and a SIGKILL stops another save in mid-write. Temporary files are named after the target
 * plus ".tmp-" and a suffix. A later save of the same target removes such a leftover. It keeps any
 * that another process holds with flock, any of another target, and a name the test expects it to
 * leave alone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tavlo/atomicfile.h"
#include "testutil.h"

TEST(AtomicFile, ReplacesTheWholeFile) {
    TTestFolder dir;
    dir.Write("a.txt", "old content that is longer");
    QString error;
    ASSERT_TRUE(WriteFileAtomically(dir.Path("a.txt"), "new", &error)) << error.toStdString();
    EXPECT_EQ(dir.Read("a.txt"), QByteArray("new"));
    // Only the target may remain, so the temporary file was renamed or removed and not left
    // behind.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"a.txt"}); // no leftovers
}

TEST(AtomicFile, AWriteThatFailsHalfwayKeepsTheOldFile) {
    TTestFolder dir;
    dir.Write("keep.txt", "precious");
    // A child process whose file size limit is too small: the write fails part way.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Without this, passing the size limit raises SIGXFSZ and kills the child; ignored, the
        // write returns an error that WriteFileAtomically must report.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit of 4096 bytes, far below the 1 MiB (1 << 20) payload, so the write
        // stops after the first blocks.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        QString error;
        const bool ok = WriteFileAtomically(dir.Path("keep.txt"), QByteArray(1 << 20, 'x'), &error);
        // Exit code 0 means success, 1 means failure with an error text, 2 means failure without
        // one; the parent expects 1.
        _exit(ok ? 0 : (error.isEmpty() ? 2 : 1));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1); // failed, with a reason
    EXPECT_EQ(dir.Read("keep.txt"), QByteArray("precious"));
    // No temporary file survives the failed write.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"keep.txt"});
}

TEST(AtomicFile, MissingFolderFails) {
    TTestFolder dir;
    EXPECT_FALSE(WriteFileAtomically(dir.Path("no/such/folder/x.txt"), "data"));
}

TEST(AtomicFile, ASaveRemovesWhatAKilledSaveOfTheSameFileLeft) {
    TTestFolder dir;
    dir.Write("data.mea", "old");
    // A save killed while it writes: its temporary file stays behind.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A 256 MiB payload (1 << 28) keeps the write going long enough for the parent to see its
        // temporary file and kill it.
        WriteFileAtomically(dir.Path("data.mea"), QByteArray(1 << 28, 'x'));
        _exit(0);
    }
    QStringList left;
    // Polls at most 5000 times with 1 ms sleeps, about five seconds, until the temporary file
    // appears.
    for (int i = 0; i < 5000 && left.isEmpty(); ++i) {
        left = QDir(dir.Path()).entryList({"data.mea.tmp-*"}, QDir::Files);
        usleep(1000);
    }
    ASSERT_EQ(left.size(), 1);
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(QFile::exists(dir.Path(left.first())));
    EXPECT_EQ(dir.Read("data.mea"), QByteArray("old"));

    // Beside it: another file's temporary file, a name that only looks like ours, and a
    // temporary file that a save in progress holds.
    dir.Write("other.mea.tmp-Ab12Cd", "other");
    dir.Write("data.mea.tmp-notours", "x");
    dir.Write("data.mea.tmp-Held01", "busy");
    QFile held(dir.Path("data.mea.tmp-Held01"));
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    // LOCK_NB makes flock fail at once instead of waiting, and the lock must be held so the save
    // finds this file in use.
    ASSERT_EQ(flock(held.handle(), LOCK_EX | LOCK_NB), 0);

    ASSERT_TRUE(WriteFileAtomically(dir.Path("data.mea"), "new"));
    EXPECT_EQ(dir.Read("data.mea"), QByteArray("new"));
    QStringList after = QDir(dir.Path()).entryList(QDir::Files);
    after.sort();
    // Of the four candidates only the killed save's leftover is gone.
    EXPECT_EQ(after, (QStringList{"data.mea", "data.mea.tmp-Held01", "data.mea.tmp-notours",
                                  "other.mea.tmp-Ab12Cd"}));
}
