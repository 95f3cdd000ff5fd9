#pragma once

#include <QDialog>
#include <QLabel>

// "Loading measurement, please wait": shown while a measurement file is read.
class TFormLoad : public QDialog {
    Q_OBJECT
public:
    explicit TFormLoad(QWidget* parent = nullptr);
    // Label 1: "Loading n points of data"; label 2: the step.
    void SetLabel(int label, const QString& text);
    QString LabelText(int label) const;

private:
    QLabel* FLabel1;
    QLabel* FLabel2;
};
