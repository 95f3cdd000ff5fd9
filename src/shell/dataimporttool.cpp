/*
 * Extracts numbers from pasted text with a user-supplied regular expression and imports them as a
 * new measurement. TestClick runs the pattern case-insensitively and multiline over the Data memo
 * and lists each whole match on its own line in Matches, or shows why the pattern is invalid. An
 * event filter reruns the test on every key release in the pattern field. ImportClick takes the
 * lines of Matches as they stand, converts each with ConvertNumber, stores it as one point of a
 * new node and announces that node.
 */
#include "tavlo/dataimporttool.h"

#include <QEvent>
#include <QGridLayout>
#include <QRegularExpression>

#include <limits>

#include "tavlo/clock.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/numformat.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

namespace {
// Only ASCII digits count, unlike QChar::isDigit.
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The lines of a memo as the user sees them (no empty line after a final line break).
QStringList MemoLines(const QPlainTextEdit* memo) {
    // "1\n2\n" splits into "1", "2", "" and the trailing empty entry is dropped. "1\n\n2" keeps
    // its empty middle line, which ConvertNumber reports as failing at 1.
    QStringList lines = memo->toPlainText().split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

TDataImportTool::TDataImportTool(TTavloSession& session, QWidget* parent)
    : QWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("TabSheetDataImport"));
    setAccessibleName(QStringLiteral("Data import"));
    auto* layout = new QGridLayout(this);
    QLabel* regexpLabel = nullptr;
    Regexp = MakeEdit(QStringLiteral("Regexp"), &regexpLabel, this);
    // With the case-insensitive option, this default pattern also accepts a lowercase "e" in the
    // exponent.
    Regexp->setText(QStringLiteral("[+-]?\\d+(\\.\\d+)?(E[+-]?\\d+)?"));
    Test = MakeButton(QStringLiteral("Test"), this);
    Data = MakeMemo(QStringLiteral("Data"), this);
    Matches = MakeMemo(QStringLiteral("Matches"), this);
    Import = MakeButton(QStringLiteral("Import shown matches as new measurement and node"), this);
    Problem = new QLabel(this);
    Problem->setAccessibleName(QStringLiteral("Regexp problem"));

    layout->addWidget(regexpLabel, 0, 0);
    layout->addWidget(Regexp, 0, 1);
    layout->addWidget(Test, 0, 2);
    layout->addWidget(Problem, 1, 0, 1, 4);
    layout->addWidget(new QLabel(QStringLiteral("Data"), this), 2, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Matches"), this), 2, 2, 1, 2);
    layout->addWidget(Data, 3, 0, 1, 2);
    layout->addWidget(Matches, 3, 2, 1, 2);
    layout->addWidget(Import, 4, 2, 1, 2, Qt::AlignLeft);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(3, 1);
    layout->setRowStretch(3, 1);

    Regexp->installEventFilter(this);
    connect(Test, &QPushButton::clicked, this, &TDataImportTool::TestClick);
    connect(Import, &QPushButton::clicked, this, [this] { ImportClick(); });
}

bool TDataImportTool::eventFilter(QObject* watched, QEvent* event) {
    // Any key release reruns the test, including arrow keys. The event is still passed on, so
    // typing works normally.
    if (watched == Regexp && event->type() == QEvent::KeyRelease)
        TestClick();
    return QWidget::eventFilter(watched, event);
}

void TDataImportTool::TestClick() {
    const QRegularExpression re(Regexp->text(), QRegularExpression::CaseInsensitiveOption |
                                                    QRegularExpression::MultilineOption);
    if (!re.isValid()) {
        Problem->setText(QStringLiteral("Invalid regular expression: ") + re.errorString() +
                         QStringLiteral(" at position ") +
                         QString::number(re.patternErrorOffset() + 1));
        Matches->clear();
        return;
    }
    Problem->clear();
    QStringList found;
    auto it = re.globalMatch(Data->toPlainText());
    while (it.hasNext())
        found << it.next().captured(0);
    Matches->setPlainText(found.join(u'\n'));
}

// Returns 0 and sets value on success; otherwise returns the one-based position of the first
// character that breaks the format, and value stays NaN. Leading spaces and a sign are allowed,
// and the mantissa needs at least one digit. For example, "12.5" gives 0, "abc" gives 1, "1.5x"
// gives 4, and "1e" gives 3.
int TDataImportTool::ConvertNumber(const QString& text, double& value) {
    value = std::numeric_limits<double>::quiet_NaN();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    int digits = 0;
    while (i < n && IsDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && IsDigit(text[i]))
            ++i, ++digits;
    }
    // "-.5" passes this check with one digit, but "." or "" fail here.
    if (digits == 0)
        return static_cast<int>(i) + 1;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        int exponentDigits = 0;
        while (i < n && IsDigit(text[i]))
            ++i, ++exponentDigits;
        // An exponent marker needs at least one digit after its optional sign.
        if (exponentDigits == 0)
            return static_cast<int>(i) + 1;
    }
    // Trailing characters, including trailing spaces, fail at their position.
    if (i < n)
        return static_cast<int>(i) + 1;
    double converted = 0;
    // When the format check passes but the conversion does not, the position reported is one past
    // the end; for "1.5" that is 4.
    if (!TryTextToFloat(text, u'.', converted))
        return static_cast<int>(n) + 1;
    value = converted;
    return 0;
}

TMeasurementNode* TDataImportTool::ImportClick() {
    const QStringList lines = MemoLines(Matches);
    if (lines.isEmpty()) {
        UserInteraction().ShowMessage(QStringLiteral("No matches to import; press \"Test\" first."));
        return nullptr;
    }
    TMeasurement* m = FSession.NewMeasurement();
    m->SetCaption(QStringLiteral("Imported data ") +
                  QString::number(FSession.MeasurementsList->Count()));
    m->Template = true;
    m->Active = false;
    TMeasurementNode* node = AddNewNode(*m);
    // Every point shares one timestamp, taken once; the line index is passed as the third value.
    const double now = Now();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        double value = 0;
        const int failedAt = ConvertNumber(lines.at(i), value);
        // Lines that fail are still added, with value NaN and their failure position.
        node->AddData(now, value, static_cast<double>(i), failedAt);
    }
    FSession.NotifyMeasurementChanged(m);
    emit NodeImported(node);
    return node;
}
