#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class TTavloSession;

// "Import data": pasted X and Y columns become the points of the first node of the first
// measurement in the tree.
class TImportDataTool : public QWidget {
    Q_OBJECT
public:
    explicit TImportDataTool(TTavloSession& session, QWidget* parent = nullptr);

    QPlainTextEdit* X;
    QPlainTextEdit* Y;
    QPushButton* AddData;
    QPushButton* LoadFile;

    // Replaces the node's points by (now, X line, Y line, 0), one per line. Nothing changes
    // when a line is not a number, the columns differ in length or the user declines to
    // replace points the node already has.
    void AddDataClick();
    // Fills X and Y from a text file of two numbers a line (separated by tabs, semicolons,
    // blanks, or commas where the decimal separator is a point). A file that cannot be read
    // or has a line of anything else is refused with a message; X and Y stay as they were.
    void LoadFileClick();
    bool LoadFromFile(const QString& path);

private:
    TTavloSession& FSession;
};
