/*
 * Settles where the program keeps its data and prepares that folder. SettleDataFolder takes the
 * folder stored for the program folder, or asks until a writable folder is chosen or the choice is
 * cancelled; it stores only a writable choice and sets the data folder only when it is writable.
 * UseDataFolderForRun sets a given folder without storing it. After that, PrepareDataFolder
 * creates the subfolder tree, copies the default sets from the resources when absent and points
 * logging at "Logs".
 */
#include "tavlo/startup.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <fcntl.h>
#include <unistd.h>

#include "tavlo/folders.h"
#include "tavlo/log.h"
#include "tavlo/logmode.h"
#include "tavlo/settingsstore.h"
#include "tavlo/userinteraction.h"

namespace {
const char* const KFolders[] = {"Measurements",           "Measurements/Examples",
                                "Measurements/Autosave",  "Measurements/Templates",
                                "Device Setups",          "Utility",
                                "Defaults",               "Saved data",
                                "Saved images",           "Logs"};

QString ChooseFolderTitle() { return QStringLiteral("Select a folder to save the data to"); }
} // namespace

QString NoDataLocationMessage(const QString& programFolder) {
    return QStringLiteral("Tavlo running at: ") + programFolder +
           QStringLiteral(" has no default location to save data. Select a folder to save the "
                          "data to.");
}

QString NotWritableMessage(const QString& folder) {
    return QStringLiteral("The directory ") + folder +
           QStringLiteral(" is not writeable, please select some other folder.");
}

bool IsFolderWritable(const QString& folder) {
    QString path = folder;
    if (!path.endsWith(u'/'))
        path += u'/';
    // A slash is added only when missing, so "/d" and "/d/" both give "/d/chk.tmp".
    path += QStringLiteral("chk.tmp");
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the probe a new file, so a leftover chk.tmp makes the folder count as
    // unwritable; the probe is removed right after.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(native.constData());
    return true;
}

bool SettleDataFolder(const QString& programFolder) {
    const QString name = DataFolderSettingName(programFolder);
    QString folder = programFolder;
    // A stored folder is used without asking; it is still checked below.
    if (SettingExists(name)) {
        folder = ReadSetting(name);
    } else {
        UserInteraction().ShowMessage(NoDataLocationMessage(programFolder));
        // Cancelling this first choice keeps the program folder as the candidate.
        QString chosen = UserInteraction().SelectFolder(ChooseFolderTitle(), folder);
        if (!chosen.isEmpty())
            folder = chosen;
        while (!IsFolderWritable(folder)) {
            UserInteraction().ShowMessage(NotWritableMessage(folder));
            chosen = UserInteraction().SelectFolder(ChooseFolderTitle(), folder);
            // Cancelling on an unwritable folder ends the choice instead of asking forever.
            if (chosen.isEmpty())
                break;
            folder = chosen;
        }
        // Only a writable folder is stored, cleaned so "/d//x/" becomes "/d/x"; otherwise the next
        // call asks again.
        if (IsFolderWritable(folder))
            WriteSetting(name, QDir::cleanPath(folder));
    }
    if (!IsFolderWritable(folder)) {
        UserInteraction().ShowMessage(QStringLiteral("Cannot create required files and folders. Try "
                                                     "running the program in a non-restricted folder."));
        return false;
    }
    SetDataFolder(folder);
    return true;
}

bool UseDataFolderForRun(const QString& folder) {
    // The folder is created first so a missing one can pass; a failed mkpath shows up as
    // unwritable.
    QDir().mkpath(folder);
    if (!IsFolderWritable(folder)) {
        UserInteraction().ShowMessage(QStringLiteral("Cannot create required files and folders. Try "
                                                     "running the program in a non-restricted folder."));
        return false;
    }
    SetDataFolder(folder);
    return true;
}

void CreateFolderTree() {
    for (const char* folder : KFolders)
        QDir().mkpath(DataPath(QString::fromLatin1(folder))); // failures are ignored
}

// The resources of a static library are registered by hand.
static void InitShellResources() { Q_INIT_RESOURCE(resources); }

void WriteDefaultSets() {
    InitShellResources();
    const QString path = DataPath(QStringLiteral("Defaults/DefaultSets.ini"));
    // An existing DefaultSets.ini is never overwritten, so its edits are kept.
    if (QFile::exists(path))
        return;
    QFile resource(QStringLiteral(":/tavlo/DefaultSets.ini"));
    if (!resource.open(QIODevice::ReadOnly)) {
        UserInteraction().ShowMessage(
            QStringLiteral("Required resource file could not be found. Source corrupted?"));
        return;
    }
    QDir().mkpath(DataPath(QStringLiteral("Defaults")));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(resource.readAll()) < 0)
        UserInteraction().ShowMessage(QStringLiteral("The file ") + path +
                                      QStringLiteral(" could not be written."));
}

void PrepareDataFolder() {
    CreateFolderTree();
    WriteDefaultSets();
    // Comes after CreateFolderTree has tried to create "Logs".
    TLogOutputs::Instance().SetLogFolder(DataPath(QStringLiteral("Logs")));
}

QString FileVersionText() {
#ifdef TAVLO_VERSION
    const QString version = QStringLiteral(TAVLO_VERSION);
    const QStringList parts = version.split(u'.');
    if (parts.size() >= 3)
        return QStringLiteral("v%1.%2.%3").arg(parts[0], parts[1], parts[2]);
#endif
    return QString();
}

QString BuildDate() {
    // __DATE__ reads "Mmm dd yyyy".
    const QString text = QString::fromLatin1(__DATE__).simplified();
    // simplified() above turns the two spaces before a one-digit day into one, which the single
    // "d" reads; text that does not parse is returned unchanged.
    const QDate date = QLocale::c().toDate(text, QStringLiteral("MMM d yyyy"));
    return date.isValid() ? date.toString(Qt::ISODate) : text;
}
