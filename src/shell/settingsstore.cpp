/*
 * Keeps named string settings in the program's QSettings store, each name escaped into one flat
 * key. Every write is synced at once and throws when the store reports an error. The data folder's
 * setting name is built from the program folder, and WebHost falls back to a fixed address while
 * its setting is empty.
 */
#include "tavlo/settingsstore.h"

#include <QSettings>

namespace {
// Folder texts hold '/', which QSettings reads as group separators; the names are kept
// flat by escaping them.
QString Key(const QString& name) {
    QString key = name;
    // '%' is escaped first so the '%' of later escapes is not escaped again: "a%/b" becomes
    // "a%25%2Fb".
    key.replace(u'%', QStringLiteral("%25"));
    key.replace(u'/', QStringLiteral("%2F"));
    key.replace(u'\\', QStringLiteral("%5C"));
    return key;
}

QSettings Store() { return QSettings(QStringLiteral("KalvexAS"), QStringLiteral("Tavlo")); }
} // namespace

QString ReadSetting(const QString& name) {
    const QSettings store = Store();
    const QVariant value = store.value(Key(name));
    return value.canConvert<QString>() ? value.toString() : QString();
}

void WriteSetting(const QString& name, const QString& value) {
    QSettings store = Store();
    store.setValue(Key(name), value);
    store.sync();
    if (store.status() != QSettings::NoError)
        throw std::runtime_error("The setting " + name.toStdString() + " could not be written");
}

bool SettingExists(const QString& name) { return !ReadSetting(name).isEmpty(); }

QString DataFolderSettingName(const QString& programFolder) {
    return QStringLiteral("Tavlo2At") + programFolder;
}

QString WebHost() {
    const QString host = ReadSetting(QStringLiteral("WebHost"));
    return host.isEmpty() ? QStringLiteral("https://www.kalvex.no") : host;
}
