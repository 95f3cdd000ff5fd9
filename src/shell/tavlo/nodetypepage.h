#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

class TDeviceTree;
class TMeasurementNode;


// "2. Node type and instrument to use".
class TNodeTypePage : public QWidget {
    Q_OBJECT
public:
    TNodeTypePage(const TDeviceTree& devices, QWidget* parent = nullptr);

    // Clears the type, then shows the node's type and lists its instruments, selecting its own.
    void Fetch(const TMeasurementNode& node);
    // The chosen type code ("" when none).
    QString NodeType() const { return TypeCode->text(); }
    // The selected instrument line, or empty.
    QString SelectedInstrument() const;
    QRadioButton* TypeButton(const QString& code) const;
    // Chooses a type as a click does: stores the code and refills the list.
    void ChooseType(const QString& code);

    QList<QRadioButton*> TypeButtons;
    QButtonGroup* TypeGroup;
    QLabel* TypeCode; // hidden: the type Apply takes
    QGroupBox* InstrumentGroup;
    QListWidget* Instruments;
    QPushButton* CreateDefaultGraph;
    QGroupBox* ISGroup;
    QPushButton* ResetIS;
    QPlainTextEdit* Information;

signals:
    // A type was chosen by the user (not by Fetch).
    void TypeChosen(const QString& code);
    // The instrument list lost the focus or its selection changed.
    void InstrumentLeft();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillInstruments(const char* filter, const QString& selected);
    const TDeviceTree& FDevices;
};
