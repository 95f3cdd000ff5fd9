#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

class TMeasurementNode;
class TNumberEdit;

// "7. Geometry (raw data manipulation)": the sample's geometry correction and its test.
class TGeometryPage : public QWidget {
    Q_OBJECT
public:
    explicit TGeometryPage(QWidget* parent = nullptr);

    void Fetch(const TMeasurementNode& node);
    bool Check(QString& error) const;
    void Store(TMeasurementNode& node) const;
    // value × area ÷ thickness ÷ density², a density of 0 counting as 1.
    static double Corrected(double value, double area, double thickness, double density);
    // "Calculate": fills "Corrected for geometry", or tells what is wrong.
    void Calculate();

    QCheckBox* ApplyCorrection;
    TNumberEdit* Area;
    TNumberEdit* Thickness;
    TNumberEdit* Density;
    TNumberEdit* InputValue;
    QPushButton* CalculateButton;
    QLineEdit* Result;
    QLabel* Help;
};
