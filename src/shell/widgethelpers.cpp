#include "tavlo/widgethelpers.h"

#include "tavlo/numformat.h"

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
