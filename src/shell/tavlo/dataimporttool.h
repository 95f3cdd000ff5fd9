#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class TMeasurementNode;
class TTavloSession;

// "Data import": the matches of a regular expression in a pasted text become the points of a
// new template measurement.
class TDataImportTool : public QWidget {
    Q_OBJECT
public:
    explicit TDataImportTool(TTavloSession& session, QWidget* parent = nullptr);

    QLineEdit* Regexp;
    QPlainTextEdit* Data;
    QPushButton* Test;
    QPlainTextEdit* Matches;
    QPushButton* Import;
    QLabel* Problem; // why the expression finds nothing

    // Lists every match of "Regexp" in "Data" (case-insensitive, multi-line) in "Matches".
    void TestClick();
    // A new template measurement "Imported data " + count with one node that holds a point
    // per line of "Matches": (now, the number, the line index, where the number failed).
    // Returns the node, or null when there was nothing to import.
    TMeasurementNode* ImportClick();

    // A number with "." as decimal mark: 0 when the whole text is one, otherwise the 1-based
    // position of the first character where it stops being one (value is then NaN).
    static int ConvertNumber(const QString& text, double& value);

signals:
    void NodeImported(TMeasurementNode* node);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TTavloSession& FSession;
};
