#pragma once

#include <QString>
#include <QStringList>

#include "tavlo/inifile.h"

// A named default set of Defaults/DefaultSets.ini: sample geometry and switching commands.
struct TDefaultSet {
    QString Name;
    QString Directory;
    QString Info;
    bool CorrectForGeometry = false;
    double Area = 1;
    double Thickness = 1;
    double Density = 1;
    QString SwitchingBefore;
    QString SwitchingAfter;
};

// The file's sets: multi-line values keep each line break as the single character "§".
// The file is read as UTF-8 when it is valid UTF-8, otherwise as Windows-1252, and written
// in Windows-1252 with CR LF line ends.
class TDefaultSets {
public:
    explicit TDefaultSets(const QString& path);
    // False (empty sets) when the file cannot be read.
    bool Load();
    bool Save() const;
    QStringList Names() const;
    bool Read(const QString& name, TDefaultSet& set) const;
    void Write(const TDefaultSet& set);
    void Erase(const QString& name);
    // The file as read, to tell a missing key from a given one.
    const TIniFile& Ini() const { return FIni; }

    static QString ToStored(QString text);
    static QString FromStored(QString text);

private:
    QString FPath;
    TIniFile FIni;
};
