/*
 * Builds a read-only, fixed-pitch help page that lists the description of every entry returned by
 * DefaultFunctions().
 */
#include <QFontDatabase>
#include <QVBoxLayout>

#include "tavlo/widgethelpers.h"
#include "tavlo/bcfunctions.h"
#include "tavlo/helppages.h"

THelpFunctionsPage::THelpFunctionsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetHelpFunctions"));
    auto* layout = new QVBoxLayout(this);
    Text = new QPlainTextEdit(this);
    Text->setAccessibleName(QStringLiteral("Help: Functions"));
    Text->setReadOnly(true);
    Text->setFont(FixedPitchFont());
    layout->addWidget(Text);
    // The descriptions of the parser's built-in functions.
    QStringList lines;
    for (const TDefaultFunction& function : DefaultFunctions())
        lines << QString::fromStdString(function.Description).trimmed() << QString();
    Text->setPlainText(lines.join(u'\n'));
}
