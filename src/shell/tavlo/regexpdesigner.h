#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

// "Regexp designer": tries a regular expression on an instrument answer the way a GF node
// takes its three values from the answer.
class TRegexpDesigner : public QWidget {
    Q_OBJECT
public:
    explicit TRegexpDesigner(QWidget* parent = nullptr);

    QPlainTextEdit* Source;
    QLineEdit* Expression;
    QPushButton* Evaluate;
    QLineEdit* Value1;
    QLineEdit* Value2;
    QLineEdit* Value3;
    QPlainTextEdit* Matches;

    // Shows the three values, or NaN in all three and the reasons in "Matches".
    void EvaluateClick();
};
