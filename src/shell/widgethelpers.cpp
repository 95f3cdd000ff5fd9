/*
 * Makes Qt controls whose accessible name is their caption, reads and writes numbers through the
 * numformat functions, and finds a font that really draws with fixed pitch.
 */
#include "tavlo/widgethelpers.h"

#include "tavlo/numformat.h"

#include <QFontDatabase>
#include <QFontMetricsF>

QPushButton* MakeButton(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setAccessibleName(caption);
    return button;
}

QCheckBox* MakeCheckBox(const QString& caption, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setAccessibleName(caption);
    return box;
}

QGroupBox* MakeGroup(const QString& caption, QWidget* parent) {
    auto* group = new QGroupBox(caption, parent);
    group->setAccessibleName(caption);
    return group;
}

QLineEdit* MakeEdit(const QString& caption, QLabel** label, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setAccessibleName(caption);
    // The label is made only when asked for; as buddy, its mnemonic moves focus to the edit.
    if (label) {
        *label = new QLabel(caption, parent);
        (*label)->setBuddy(edit);
    }
    return edit;
}

QPlainTextEdit* MakeMemo(const QString& caption, QWidget* parent) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setAccessibleName(caption);
    return memo;
}

QString NumberText(double value) { return FloatToStr(value); }

bool ReadNumber(const QLineEdit* edit, double& value) {
    return TryStrToFloat(edit->text().trimmed(), value);
}

bool DrawsFixedPitch(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal narrow = metrics.horizontalAdvance(QLatin1Char('i'));
    // narrow > 0 rules out a font that draws no width, whose three zero advances would otherwise
    // compare equal.
    return narrow > 0 && qFuzzyCompare(narrow, metrics.horizontalAdvance(QLatin1Char('W'))) &&
           qFuzzyCompare(narrow, metrics.horizontalAdvance(QLatin1Char('1')));
}

QFont FixedPitchFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (DrawsFixedPitch(font))
        return font;
    // Second try: the generic "monospace" family with a typewriter hint. From here on only the
    // family changes, and the system font's other attributes stay.
    font.setStyleHint(QFont::TypeWriter);
    font.setFamilies({QStringLiteral("monospace")});
    if (DrawsFixedPitch(font))
        return font;
    for (const QString& family : QFontDatabase::families()) {
        // Families the database calls fixed pitch are still checked by drawing.
        if (!QFontDatabase::isFixedPitch(family))
            continue;
        font.setFamilies({family});
        if (DrawsFixedPitch(font))
            return font;
    }
    // When no family passes, the system's fixed font is returned as it is.
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}
