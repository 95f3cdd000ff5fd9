#pragma once

#include <QString>

// True when a file chk.tmp can be made in the folder (it must not exist yet); the file is
// removed again at once.
bool IsFolderWritable(const QString& folder);

// Settles the data folder for a program in programFolder: the stored one, or asks for one
// (message and folder dialog until a writable folder is chosen) and stores it. False (after
// the message "Cannot create required files and folders. ...") when the folder cannot be
// written; the program then ends.
bool SettleDataFolder(const QString& programFolder);
// A data folder given for this run only: used without asking and without being stored.
bool UseDataFolderForRun(const QString& folder);

// The folder tree under the data folder (existing folders are left alone).
void CreateFolderTree();
// Defaults/DefaultSets.ini from the program's resource, only when it is missing.
void WriteDefaultSets();
// The whole start-up before the windows: folder tree, resource files, log folder.
void PrepareDataFolder();

// The messages of the data folder choice.
QString NoDataLocationMessage(const QString& programFolder);
QString NotWritableMessage(const QString& folder);

// "v2.0.0" from the project version.
QString FileVersionText();
// The build date of this build, "yyyy-mm-dd".
QString BuildDate();
