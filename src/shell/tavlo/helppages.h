#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QUrl>
#include <QWidget>

// "Help": the link to the online manual.
class THelpPage : public QWidget {
    Q_OBJECT
public:
    explicit THelpPage(QWidget* parent = nullptr);
    QLabel* OnlineManual;
    QUrl ManualUrl() const;
};

// "Help: Functions": the expression parser's function descriptions.
class THelpFunctionsPage : public QWidget {
    Q_OBJECT
public:
    explicit THelpFunctionsPage(QWidget* parent = nullptr);
    QPlainTextEdit* Text;
};

// "Help: Parameters": the node and series variables of expressions.
class THelpParametersPage : public QWidget {
    Q_OBJECT
public:
    explicit THelpParametersPage(QWidget* parent = nullptr);
    QPlainTextEdit* Text;
    static QString ParametersText();
};
