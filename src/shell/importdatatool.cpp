#include "tavlo/importdatatool.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>

#include <vector>

#include "tavlo/clock.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/numformat.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

namespace {
// The lines of a memo as the user sees them (no empty line after a final line break).
QStringList MemoLines(const QPlainTextEdit* memo) {
    QStringList lines = memo->toPlainText().split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The numbers of a column; false after the message naming the first line that is not one.
bool ReadColumn(const QString& caption, const QStringList& lines, std::vector<double>& values) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        double value = 0;
        if (!TryStrToFloat(lines.at(i).trimmed(), value)) {
            UserInteraction().ShowMessage(
                QStringLiteral("Line ") + QString::number(i + 1) + QStringLiteral(" of ") + caption +
                QStringLiteral(" is not a number: \"") + lines.at(i) +
                QStringLiteral("\". No data was added."));
            return false;
        }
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
    layout->addWidget(AddData, 2, 2, Qt::AlignLeft | Qt::AlignTop);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(3, 1);
    connect(AddData, &QPushButton::clicked, this, &TImportDataTool::AddDataClick);
}

void TImportDataTool::AddDataClick() {
    IUserInteraction& ui = UserInteraction();
    auto* m = FSession.MeasurementsList->ItemInOrder<TMeasurement>(0);
    if (!m) {
        ui.ShowMessage(QStringLiteral("No measurement open to add the data to."));
        return;
    }
    TMeasurementNode* node = m->NodeInOrder(0);
    if (!node) {
        ui.ShowMessage(QStringLiteral("Measurement ") + m->Caption() +
                       QStringLiteral(" has no node to add the data to."));
        return;
    }
    const QStringList xs = MemoLines(X);
    const QStringList ys = MemoLines(Y);
    if (xs.size() != ys.size()) {
        ui.ShowMessage(QStringLiteral("X has ") + QString::number(xs.size()) +
                       QStringLiteral(" lines and Y has ") + QString::number(ys.size()) +
                       QStringLiteral("; they must have one line per point. No data was added."));
        return;
    }
    std::vector<double> x, y;
    if (!ReadColumn(QStringLiteral("X"), xs, x) || !ReadColumn(QStringLiteral("Y"), ys, y))
        return;
    const QPointer<TMeasurementNode> guarded(node);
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
    FSession.StopTimer();
    {
        TBusyCursor busy;
        FSession.WaitForEngine();
    }
    if (timerWasActive)
        FSession.StartTimer();
    if (!guarded || !FSession.IsOpen(guarded->Measurement)) {
        ui.ShowMessage(QStringLiteral("The node was closed; no data was added."));
        return;
    }
    node->Active = true;
    node->ClearData();
    const double now = Now();
    for (size_t i = 0; i < x.size(); ++i)
        node->AddData(now, x[i], y[i], 0);
    // The journal follows at once, so that a crash does not bring the old points back.
    m->JournalChanges();
    FSession.NotifyMeasurementChanged(m);
    ui.ShowMessage(QStringLiteral("Added ") + QString::number(m->MaxIndexAll() + 1) +
                   QStringLiteral(" points of data to X and Y"));
}
