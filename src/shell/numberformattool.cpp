/*
 * Provides a tab for trying a number format rule on sample numbers. The source memo starts with
 * KSourceNumbers, and clicking one of KExampleRules copies it into the rule edit. A click on
 * Format parses each source line with a decimal point and formats it with FormatWithSeparator, so
 * the output memo has one line per source line in the same order. A line whose parsing or
 * formatting throws gets a fixed message in its place.
 */
#include "tavlo/numberformattool.h"

#include <QGridLayout>
#include <QLabel>

#include <exception>

#include "tavlo/catalogue.h"
#include "tavlo/formatfloat.h"
#include "tavlo/widgethelpers.h"

namespace {
// The samples include both signs, both exponent letters, very small values and values with many
// digits on both sides of the point.
const char* const KSourceNumbers[] = {"0",
                                      "1",
                                      "1.1",
                                      "1.0123456789",
                                      "0.0000123456789",
                                      "-9.0987654321E-5",
                                      "-9.0987654321e-5",
                                      "9.0987654321E-5",
                                      "9.0987654321e-5",
                                      "1234567890.0987654321",
                                      "1234567890.0123456789"};
const char* const KExampleRules[] = {"0",    "0.0",     "0.#####", "0.0E+",    "0.0E+0000",
                                     "0,0",  "0,#####", "0,0E+",   "0,0E+0000"};

// The lines of a memo as the user sees them (no empty line after a final line break).
QStringList MemoLines(const QPlainTextEdit* memo) {
    // Splitting "1\n2\n" gives "1", "2" and "", and only that final empty part is removed; empty
    // lines in between are kept and each gets a result line.
    QStringList lines = memo->toPlainText().split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

TNumberFormatTool::TNumberFormatTool(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetNumberFormat"));
    setAccessibleName(QStringLiteral("Number format tool"));
    auto* layout = new QGridLayout(this);

    SourceNumbers = MakeMemo(QStringLiteral("Source numbers"), this);
    QStringList source;
    for (const char* line : KSourceNumbers)
        source << QLatin1String(line);
    SourceNumbers->setPlainText(source.join(u'\n'));
    FormattedNumbers = MakeMemo(QStringLiteral("Formatted numbers"), this);
    FormattedNumbers->setReadOnly(true);
    QLabel* ruleLabel = nullptr;
    FormatRule = MakeEdit(QStringLiteral("Format rule"), &ruleLabel, this);
    FormatRule->setText(QStringLiteral("0.##"));
    Format = MakeButton(QStringLiteral("Format"), this);
    ExampleRules = new QListWidget(this);
    ExampleRules->setAccessibleName(QStringLiteral("Example rules"));
    for (const char* rule : KExampleRules)
        ExampleRules->addItem(QLatin1String(rule));

    layout->addWidget(new QLabel(QStringLiteral("Source numbers"), this), 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Formatted numbers"), this), 0, 2);
    layout->addWidget(new QLabel(QStringLiteral("Example rules"), this), 0, 3);
    layout->addWidget(SourceNumbers, 1, 0, 4, 1);
    layout->addWidget(ruleLabel, 1, 1);
    layout->addWidget(FormatRule, 2, 1);
    layout->addWidget(Format, 3, 1);
    layout->addWidget(FormattedNumbers, 1, 2, 4, 1);
    layout->addWidget(ExampleRules, 1, 3, 4, 1);
    layout->setRowStretch(4, 1);

    connect(Format, &QPushButton::clicked, this, &TNumberFormatTool::FormatClick);
    connect(ExampleRules, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { FormatRule->setText(item->text()); });
}

void TNumberFormatTool::FormatClick() {
    // The rule is read once and used for every line.
    const QString rule = FormatRule->text();
    QStringList formatted;
    for (const QString& line : MemoLines(SourceNumbers)) {
        // Each line is caught on its own, so a bad line does not stop the rest and the output
        // stays aligned with the input.
        try {
            // A point is passed as the decimal separator whatever the locale, matching how the
            // sample numbers are written.
            formatted << FormatWithSeparator(rule, NewStrToFloat(line, u'.'));
        } catch (const std::exception&) {
            formatted << QStringLiteral("Invalid format rule or invalid source number.");
        }
    }
    FormattedNumbers->setPlainText(formatted.join(u'\n'));
}
