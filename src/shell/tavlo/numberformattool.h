#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

// "Number format tool": tries a format rule of the action nodes on a list of numbers.
class TNumberFormatTool : public QWidget {
    Q_OBJECT
public:
    explicit TNumberFormatTool(QWidget* parent = nullptr);

    QPlainTextEdit* SourceNumbers;
    QLineEdit* FormatRule;
    QPushButton* Format;
    QPlainTextEdit* FormattedNumbers;
    QListWidget* ExampleRules;

    // Writes every source line formatted with the rule into "Formatted numbers".
    void FormatClick();
};
