// Start-up: the data folder, its tree and the resource files; the settings store.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QFile>
#include <QFileInfo>


#include "shelltest.h"
#include "tavlo/settingsstore.h"

namespace {
class Startup : public ::testing::Test {
protected:
    // Sends the start-up's messages and folder dialogs to ui for the whole test.
    void SetUp() override { Scope = std::make_unique<TUserInteractionScope>(ui); }
    // A program folder of its own per test, so its setting is new.
    QString ProgramFolder() const { return dir.Path("program") + u'/'; }
    TTestFolder dir;
    TRecordingUserInteraction ui;
    std::unique_ptr<TUserInteractionScope> Scope;
};

// A folder nobody can write into, also for root: a path whose parent is a file.
QString Unwritable(const TTestFolder& dir, const QString& name) {
    // Each call overwrites the same file, so several unwritable paths in one test share it.
    dir.Write("file", "not a folder");
    return dir.Path("file/") + name;
}
} // namespace

TEST(SettingsStore, FolderNamesRoundTripAndEmptyMeansNotSet) {
    // The key is a fixed prefix followed by the program folder path, with spaces and the trailing
    // slash kept.
    const QString name = DataFolderSettingName(QStringLiteral("/opt/tavlo one/bin/"));
    EXPECT_EQ(name, QStringLiteral("Tavlo2At/opt/tavlo one/bin/"));
    EXPECT_FALSE(SettingExists(name));
    WriteSetting(name, QStringLiteral("/data/lab"));
    EXPECT_TRUE(SettingExists(name));
    EXPECT_EQ(ReadSetting(name), QStringLiteral("/data/lab"));
    // Another installation (a folder inside the first) keeps its own value.
    const QString other = DataFolderSettingName(QStringLiteral("/opt/tavlo one/bin/x/"));
    // Keys are not matched by prefix, so a nested program folder gets a key of its own.
    EXPECT_FALSE(SettingExists(other));
    WriteSetting(other, QStringLiteral("/data/other"));
    EXPECT_EQ(ReadSetting(name), QStringLiteral("/data/lab"));
    // Writing an empty value removes the key instead of storing an empty folder.
    WriteSetting(name, QString());
    EXPECT_FALSE(SettingExists(name));
    // The store is the organisation's and the program's.
    QSettings store(QStringLiteral("KalvexAS"), QStringLiteral("Tavlo"));
    // Only the native store's file name and path are checked, not its contents.
    EXPECT_TRUE(QFileInfo(store.fileName()).fileName().startsWith(QLatin1String("Tavlo")));
    EXPECT_TRUE(store.fileName().contains(QLatin1String("KalvexAS")));
}

TEST_F(Startup, IsFolderWritableProbesWithChkTmp) {
    // IsFolderWritable creates chk.tmp in the folder and deletes it again; success needs both
    // steps.
    EXPECT_TRUE(IsFolderWritable(dir.Path()));
    EXPECT_FALSE(QFile::exists(dir.Path("chk.tmp"))); // removed again
    // A leftover chk.tmp blocks the probe, so the folder counts as unwritable.
    dir.Write("chk.tmp", "left over");
    EXPECT_FALSE(IsFolderWritable(dir.Path()));
    // A folder that does not exist reports false.
    EXPECT_FALSE(IsFolderWritable(dir.Path("missing")));
    EXPECT_FALSE(IsFolderWritable(Unwritable(dir, "locked")));
}

TEST_F(Startup, FirstStartAsksAndCancelKeepsTheWritableProgramFolder) {
    // The program folder must exist and be writable for a cancelled dialog to fall back to it.
    QDir().mkpath(ProgramFolder());
    ASSERT_TRUE(SettleDataFolder(ProgramFolder()));
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_EQ(ui.Messages().at(0), NoDataLocationMessage(ProgramFolder()));
    // The dialog text ends with the folder it starts in, which is the program folder.
    ASSERT_EQ(ui.Dialogs().size(), 1); // the folder dialog, cancelled
    EXPECT_TRUE(ui.Dialogs().at(0).endsWith(ProgramFolder()));
    // DataFolder has no trailing slash, while the program folder has one.
    EXPECT_EQ(DataFolder() + u'/', ProgramFolder());
    // The fallback is stored, so the next start asks nothing.
    EXPECT_EQ(ReadSetting(DataFolderSettingName(ProgramFolder())) + u'/', ProgramFolder());
}

TEST_F(Startup, ASecondStartUsesTheStoredFolderWithoutAsking) {
    QDir().mkpath(dir.Path("data"));
    // A stored value for this program folder skips both the message and the dialog.
    WriteSetting(DataFolderSettingName(ProgramFolder()), dir.Path("data"));
    ASSERT_TRUE(SettleDataFolder(ProgramFolder()));
    EXPECT_TRUE(ui.Messages().isEmpty());
    EXPECT_TRUE(ui.Dialogs().isEmpty());
    EXPECT_EQ(DataFolder(), dir.Path("data"));
}

TEST_F(Startup, AnUnwritableChoiceIsAskedAgainUntilAWritableOne) {
    // The program folder and the first choice both lie below a file, so neither can be used.
    const QString program = Unwritable(dir, "program/");
    const QString locked = Unwritable(dir, "locked");
    QDir().mkpath(dir.Path("good"));
    // Queued paths answer the folder dialogs in order: the locked one first, then good.
    ui.QueuePath(locked);
    ui.QueuePath(dir.Path("good"));
    ASSERT_TRUE(SettleDataFolder(program));
    const QStringList messages = ui.Messages();
    // The first message is the first-start notice; the second names the refused choice.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1), NotWritableMessage(locked));
    EXPECT_EQ(ui.Dialogs().size(), 2);
    EXPECT_EQ(DataFolder(), dir.Path("good"));
    // Only the writable choice is stored, under the program folder's key.
    EXPECT_EQ(ReadSetting(DataFolderSettingName(program)), dir.Path("good"));
}

TEST_F(Startup, AStoredFolderThatBecameUnwritableEndsTheStart) {
    // A stored folder that fails the probe is not offered for a new choice.
    WriteSetting(DataFolderSettingName(ProgramFolder()), Unwritable(dir, "locked"));
    // False tells the caller to end the start-up.
    EXPECT_FALSE(SettleDataFolder(ProgramFolder()));
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_EQ(ui.Messages().at(0), QStringLiteral("Cannot create required files and folders. Try "
                                                  "running the program in a non-restricted folder."));
    EXPECT_TRUE(ui.Dialogs().isEmpty());
}

TEST_F(Startup, CancellingOnAnUnwritableFolderEndsInsteadOfAskingForever) {
    const QString program = Unwritable(dir, "program/");
    // With no queued path every dialog is cancelled, and a program folder below a file cannot
    // serve as the fallback, so the start-up gives up.
    EXPECT_FALSE(SettleDataFolder(program));
    EXPECT_EQ(ui.Dialogs().size(), 2); // first choice and one more after the message
    // Nothing is stored when the start-up ends this way.
    EXPECT_FALSE(SettingExists(DataFolderSettingName(program)));
}

TEST_F(Startup, TheFolderTreeAndDefaultSetsOnlyWhenMissing) {
    // SetDataFolder only names the folder; PrepareDataFolder creates the tree and copies the
    // resource files.
    SetDataFolder(dir.Path("data"));
    // Written before preparing, to show that an existing file is not overwritten.
    dir.Write("data/Defaults/DefaultSets.ini", "[Mine]\r\nInfo=my own\r\n");
    PrepareDataFolder();
    for (const char* folder : {"Measurements", "Measurements/Examples", "Measurements/Autosave",
                               "Measurements/Templates", "Device Setups", "Utility", "Defaults",
                               "Saved data", "Saved images", "Logs"})
        EXPECT_TRUE(QFileInfo(dir.Path("data/") + QLatin1String(folder)).isDir()) << folder;
    EXPECT_EQ(dir.Read("data/Defaults/DefaultSets.ini"), QByteArray("[Mine]\r\nInfo=my own\r\n"));
    // A deleted file comes back from the resource at the next start.
    QFile::remove(dir.Path("data/Defaults/DefaultSets.ini"));
    // Preparing an existing tree again restores only the missing file.
    PrepareDataFolder();
    const QByteArray restored = dir.Read("data/Defaults/DefaultSets.ini");
    EXPECT_TRUE(restored.contains("[Four-wire, switch channels 1-4]"));
    EXPECT_TRUE(restored.contains("\xa7")); // line breaks stored as the one character
    // Creating folders that can be made raises no message.
    EXPECT_TRUE(ui.Messages().isEmpty());
}

TEST(FileVersion, FromTheProjectVersion) {
    // The version text is a v followed by three parts joined by dots.
    EXPECT_TRUE(FileVersionText().startsWith(u'v'));
    EXPECT_EQ(FileVersionText().count(u'.'), 2);
    EXPECT_EQ(BuildDate().size(), 10); // yyyy-mm-dd
}

#ifdef TAVLO_GUI
TEST(Program, SigtermClosesTheWindowAndAGivenDataFolderIsNotStored) {
    TTestFolder dir;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A private config home keeps the child's settings apart from the user's and lets the test
    // scan them afterwards.
    env.insert("XDG_CONFIG_HOME", dir.Path("config"));
    program.setProcessEnvironment(env);
    // The macro holds the path of the program; this test exists only when it is defined.
    program.start(TAVLO_GUI, {"--data-folder", dir.Path("data")});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The folder tree exists once the start-up has passed.
    QElapsedTimer timer;
    timer.start();
    // Polls every 50 ms for up to 20 s; the Logs folder appearing marks that the tree has been
    // made.
    while (!QFileInfo(dir.Path("data/Logs")).isDir() && timer.elapsed() < 20000)
        QThread::msleep(50);
    // After the loop's timeout this fails instead of waiting any longer.
    ASSERT_TRUE(QFileInfo(dir.Path("data/Defaults/DefaultSets.ini")).isFile());
    // At once: the window may not exist yet, and the signal still closes it once it does.
    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(20000)) << program.readAllStandardError().toStdString();
    // A normal exit with code 0 shows that the signal was handled and the window closed.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // No question was asked and nothing was stored.
    QDirIterator files(dir.Path("config"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A folder given on the command line must not become the stored setting.
        EXPECT_FALSE(f.readAll().contains("Tavlo2At"));
    }
}
#endif
