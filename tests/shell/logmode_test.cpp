// The logging modes and their outputs.
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "tavlo/log.h"
#include "tavlo/logmode.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {
// Each test sends the shared log outputs to a Logs folder under a fresh test folder and switches
// logging off afterwards, so the next test starts with logging off.
class LogModes : public ::testing::Test {
protected:
    void SetUp() override { outputs.SetLogFolder(dir.Path("Logs")); }
    void TearDown() override { outputs.ApplyLogMode(TLogMode::Off); }
    // Empty when the log file can't be opened, so a missing file fails the contains checks instead
    // of crashing.
    QByteArray FileText() const {
        QFile f(outputs.LogFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    TTestFolder dir;
    // A reference to the single shared instance; every test changes the same object.
    TLogOutputs& outputs = TLogOutputs::Instance();
};
} // namespace

TEST_F(LogModes, DiskNamesTheFileByTheMinuteOfTheSwitch) {
    // Seconds are dropped from the name: 14:05:59 gives '14.05'.
    EXPECT_EQ(TLogOutputs::LogFileName(QDateTime(QDate(2024, 3, 3), QTime(14, 5, 59))),
              QStringLiteral("2024-03-03 14.05.txt"));
    outputs.ApplyLogMode(TLogMode::Disk, QDateTime(QDate(2024, 3, 3), QTime(14, 5)));
    EXPECT_EQ(outputs.LogFilePath(), dir.Path("Logs/2024-03-03 14.05.txt"));
    LogLine("first line");
    LogTo(TLogCategory::MainForm, "Test event");
    LogTo(TLogCategory::MeasuringEngine, "engine line");
    // Twice within the minute: the same file, appended.
    outputs.ApplyLogMode(TLogMode::Disk, QDateTime(QDate(2024, 3, 3), QTime(14, 5, 40)));
    LogLine("second line");
    const QByteArray text = FileText();
    EXPECT_TRUE(text.contains("[Common] first line"));
    EXPECT_TRUE(text.contains("[Main form] Test event"));
    EXPECT_TRUE(text.contains("[Common] second line"));
    EXPECT_FALSE(text.contains("engine line")); // not switched by the mode
}

TEST_F(LogModes, OffReachesNoOutputAndViewerToDiskKeepsBoth) {
    // Records each line sent to the viewer; argument 0 of each record is the formatted line.
    QSignalSpy viewer(&outputs, &TLogOutputs::ViewerLine);
    outputs.ApplyLogMode(TLogMode::Off);
    LogLine("nowhere");
    EXPECT_EQ(viewer.count(), 0);
    EXPECT_TRUE(outputs.LogFilePath().isEmpty());

    outputs.ApplyLogMode(TLogMode::Viewer);
    LogLine("to the viewer");
    ASSERT_EQ(viewer.count(), 1);
    EXPECT_EQ(viewer.at(0).at(0).toString(), QStringLiteral("[Common] to the viewer"));
    EXPECT_FALSE(outputs.FileOn());

    outputs.ApplyLogMode(TLogMode::Disk, QDateTime(QDate(2025, 1, 2), QTime(3, 4)));
    LogLine("to both");
    // Disk mode keeps the viewer too: one more line takes the count from 1 to 2.
    EXPECT_EQ(viewer.count(), 2);
    EXPECT_TRUE(FileText().contains("to both"));

    outputs.ApplyLogMode(TLogMode::Off);
    LogLine("after off");
    EXPECT_EQ(viewer.count(), 2);
    // Opened by its expected name, because LogFilePath is empty once logging is off.
    QFile f(dir.Path("Logs/2025-01-02 03.04.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("after off"));
}

TEST(MethodBrackets, MarkEnterAndExit) {
    // Collects log lines from here on; the inner scope makes the bracket log its Exit line before
    // the lines are compared.
    TLogCapture capture;
    {
        TMethodBracket bracket(TLogCategory::MainForm, "ResetMeasurement");
        LogTo(TLogCategory::MainForm, "inside");
    }
    EXPECT_EQ(capture.Lines(),
              QStringList({"Enter: ResetMeasurement", "inside", "Exit: ResetMeasurement"}));
}
