#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

class TMeasurementNode;

// "1. Activity rules": whether and when a node runs, and its derived times.
class TActivityRulesPage : public QWidget {
    Q_OBJECT
public:
    explicit TActivityRulesPage(QWidget* parent = nullptr);

    void Fetch(const TMeasurementNode& node);
    void Store(TMeasurementNode& node) const;
    // The node variables panel: the node's derived times and point count.
    static QString VariablesText(const TMeasurementNode& node);

    QCheckBox* NodeActive;
    QLineEdit* Start;
    QPushButton* TryStart;
    QLineEdit* Stop;
    QPushButton* TryStop;
    QLabel* Variables;
    QLabel* Help;
};
