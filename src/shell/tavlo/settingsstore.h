#pragma once

#include <QString>

// The program's settings: QSettings of organisation "KalvexAS", application "Tavlo".
// A missing or empty value means "not set".
QString ReadSetting(const QString& name);
void WriteSetting(const QString& name, const QString& value);
bool SettingExists(const QString& name);

// The name of the data-folder value of this installation: "Tavlo2At" + program folder.
QString DataFolderSettingName(const QString& programFolder);

// The host of the maker's web pages (online manual, version check); the setting "WebHost",
// by default https://www.kalvex.no.
QString WebHost();
