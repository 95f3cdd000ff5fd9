/*
 * Implements the "Import data" tool page, which has an X memo and a Y memo and two buttons. "Load
 * X and Y from file" parses a text file of two numbers per line and only refills the memos. "Add
 * data" reads the memos line by line, checks them all, waits for the measuring engine to finish
 * its run, and then replaces the points of the first node of the first measurement. Each line
 * becomes one point, with X as value 1 and Y as value 2.
 */
#include "tavlo/importdatatool.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QLabel>
#include <QPointer>

#include <vector>

#include "tavlo/clock.h"
#include "tavlo/folders.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/numformat.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

namespace {
// The lines of a memo as the user sees them (no empty line after a final line break).
QStringList MemoLines(const QPlainTextEdit* memo) {
    // Example: the text "1\n2\n" splits into "1", "2", "" and the trailing empty entry is dropped,
    // giving two lines. An empty memo splits into one empty entry, which is dropped too, giving
    // zero lines.
    QStringList lines = memo->toPlainText().split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The numbers of a column; false after the message naming the first line that is not one.
bool ReadColumn(const QString& caption, const QStringList& lines, std::vector<double>& values) {
    // Lines are not skipped when blank: a blank line in the middle trims to "" and fails as not a
    // number. The message counts lines from 1.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        double value = 0;
        if (!TryStrToFloat(lines.at(i).trimmed(), value)) {
            UserInteraction().ShowMessage(
                QStringLiteral("Line ") + QString::number(i + 1) + QStringLiteral(" of ") + caption +
                QStringLiteral(" is not a number: \"") + lines.at(i) +
                QStringLiteral("\". No data was added."));
            return false;
        }
        // Values are appended to the caller's vector. After a failure it may hold a partial
        // column, so callers must discard it.
        values.push_back(value);
    }
    return true;
}
} // namespace

TImportDataTool::TImportDataTool(TTavloSession& session, QWidget* parent)
    : QWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("TabSheetImportData"));
    setAccessibleName(QStringLiteral("Import data"));
    auto* layout = new QGridLayout(this);
    X = MakeMemo(QStringLiteral("X"), this);
    Y = MakeMemo(QStringLiteral("Y"), this);
    AddData = MakeButton(QStringLiteral("Add data"), this);
    LoadFile = MakeButton(QStringLiteral("Load X and Y from file"), this);
    auto* note = new QLabel(
        QStringLiteral("\"Add data\" replaces the points of the first node of the first "
                       "measurement in the tree: one point per line, X as its first value and Y "
                       "as its second. Make that node a flow node (FL), so that \"$N1.FLS\" and "
                       "\"$N1.FL\" show the values."),
        this);
    note->setWordWrap(true);
    layout->addWidget(new QLabel(QStringLiteral("X"), this), 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Y"), this), 0, 1);
    layout->addWidget(X, 1, 0, 3, 1);
    layout->addWidget(Y, 1, 1, 3, 1);
    layout->addWidget(note, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LoadFile);
    buttons->addWidget(AddData);
    buttons->addStretch();
    layout->addLayout(buttons, 2, 2, Qt::AlignTop);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(3, 1);
    connect(AddData, &QPushButton::clicked, this, &TImportDataTool::AddDataClick);
    connect(LoadFile, &QPushButton::clicked, this, &TImportDataTool::LoadFileClick);
}

// Every check (a measurement and a node exist, equal line counts, both columns numeric) runs
// before anything is changed or asked. Bad input therefore leaves the node untouched.
void TImportDataTool::AddDataClick() {
    IUserInteraction& ui = UserInteraction();
    auto* m = FSession.MeasurementsList->ItemInOrder<TMeasurement>(0);
    if (!m) {
        ui.ShowMessage(QStringLiteral("No measurement open to add the data to."));
        return;
    }
    // The target is the first node of the first measurement in tree order. No other node can be
    // chosen from this page.
    TMeasurementNode* node = m->NodeInOrder(0);
    if (!node) {
        ui.ShowMessage(QStringLiteral("Measurement ") + m->Caption() +
                       QStringLiteral(" has no node to add the data to."));
        return;
    }
    const QStringList xs = MemoLines(X);
    const QStringList ys = MemoLines(Y);
    // Example: 5 X lines against 4 Y lines stops here. Two empty memos pass with 0 points each and
    // clear the node below.
    if (xs.size() != ys.size()) {
        ui.ShowMessage(QStringLiteral("X has ") + QString::number(xs.size()) +
                       QStringLiteral(" lines and Y has ") + QString::number(ys.size()) +
                       QStringLiteral("; they must have one line per point. No data was added."));
        return;
    }
    std::vector<double> x, y;
    // The || short-circuits, so a bad X column reports only its own first error and Y is not
    // parsed.
    if (!ReadColumn(QStringLiteral("X"), xs, x) || !ReadColumn(QStringLiteral("Y"), ys, y))
        return;
    // The yes/no question and the engine wait below both let events run, during which the node may
    // be deleted. The QPointer detects that.
    const QPointer<TMeasurementNode> guarded(node);
    // The question is asked only when the node already holds points. An empty node is filled
    // without asking.
    if (node->DataCount() > 0 &&
        !ui.AskYesNoTitled(QStringLiteral("Replace node data?"),
                           QStringLiteral("Node ") + node->Caption + QStringLiteral(" of ") +
                               m->Caption() + QStringLiteral(" holds ") +
                               QString::number(node->DataCount()) +
                               QStringLiteral(" points. They will be replaced by the imported "
                                              "data. Continue?")))
        return;
    // The engine adds points through the node: the run in progress finishes first.
    const bool timerWasActive = FSession.TimerActive();
    // The timer is stopped before waiting, so no new run starts while the points are replaced. It
    // is restarted right after the wait only if it was running, which keeps measuring going while
    // the rest of this method runs.
    FSession.StopTimer();
    {
        TBusyCursor busy;
        FSession.WaitForEngine();
    }
    if (timerWasActive)
        FSession.StartTimer();
    // The node is checked again, along with its measurement being still open, because the node may
    // have been closed during the question or the wait.
    if (!guarded || !FSession.IsOpen(guarded->Measurement)) {
        ui.ShowMessage(QStringLiteral("The node was closed; no data was added."));
        return;
    }
    // The node is made active before its data is replaced, even if it was inactive.
    node->Active = true;
    node->ClearData();
    // All imported points get the same time stamp, taken once, and their third value is 0.
    const double now = Now();
    for (size_t i = 0; i < x.size(); ++i)
        node->AddData(now, x[i], y[i], 0);
    // The journal follows at once, so that a crash does not bring the old points back.
    m->JournalChanges();
    FSession.NotifyMeasurementChanged(m);
    // The count reported is taken from the measurement's MaxIndexAll() plus one, not from the size
    // of the imported columns.
    ui.ShowMessage(QStringLiteral("Added ") + QString::number(m->MaxIndexAll() + 1) +
                   QStringLiteral(" points of data to X and Y"));
}

// An empty path means the dialog was cancelled, and nothing happens then.
void TImportDataTool::LoadFileClick() {
    const QString path = UserInteraction().OpenFileName(
        QStringLiteral("Load X and Y from file"), DataPath(QStringLiteral("Saved data")),
        QStringLiteral("Text files|*.txt *.csv *.dat *"));
    if (!path.isEmpty())
        LoadFromFile(path);
}

// Returns true only when the whole file parsed and the memos were refilled. On any failure it
// shows one message and leaves both memos as they were.
bool TImportDataTool::LoadFromFile(const QString& path) {
    IUserInteraction& ui = UserInteraction();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ui.ShowMessage(QStringLiteral("Cannot read \"") + path + QStringLiteral("\": ") +
                       file.errorString());
        return false;
    }
    // A comma separates fields only when the decimal separator is a dot. Example: with '.', "1.5,
    // 2.5" splits into "1.5" and "2.5". With ',', "1,5;2,5" splits into "1,5" and "2,5", and the
    // commas stay decimal marks.
    const QString separators = DecimalSeparator() == u'.' ? QStringLiteral("[\\t;, ]+")
                                                          : QStringLiteral("[\\t; ]+");
    const QRegularExpression split(separators);
    // The text is decoded with the local 8-bit codec and split on CRLF, CR or LF, so files from
    // any platform give the same lines.
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(
        QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    QStringList xs, ys;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        // Blank lines are skipped, but they still count in i, so a reported line number matches
        // the file.
        if (line.isEmpty())
            continue;
        const QStringList items = line.split(split, Qt::SkipEmptyParts);
        double x = 0, y = 0;
        auto number = [](const QString& text, double& value) {
            // A field is tried first in the user's number format and then with a dot as the
            // decimal mark, so dot-decimal files also read under a comma locale.
            return TryStrToFloat(text, value) || TryTextToFloat(text, u'.', value);
        };
        // Exactly two fields are needed: "1 2 3" fails, and so does a line with one number.
        if (items.size() != 2 || !number(items.at(0), x) || !number(items.at(1), y)) {
            ui.ShowMessage(QStringLiteral("Line ") + QString::number(i + 1) + QStringLiteral(" of \"") +
                           path + QStringLiteral("\" is not two numbers: \"") + lines.at(i) +
                           QStringLiteral("\". Nothing was loaded."));
            return false;
        }
        // The numbers are written back with FloatToStr, so the memos hold one format whichever
        // format the file used.
        xs << FloatToStr(x);
        ys << FloatToStr(y);
    }
    // A file with only blank lines loads nothing and reports that, instead of clearing the memos.
    if (xs.isEmpty()) {
        ui.ShowMessage(QStringLiteral("\"") + path + QStringLiteral("\" holds no data. Nothing was loaded."));
        return false;
    }
    X->setPlainText(xs.join(u'\n'));
    Y->setPlainText(ys.join(u'\n'));
    return true;
}
