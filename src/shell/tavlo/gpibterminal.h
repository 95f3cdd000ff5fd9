#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class TTavloSession;

// "GPIB": a terminal to the GPIB instruments of the device tree through their adapter. The
// history keeps each command with its "Wait for response" flag.
class TGpibTerminal : public QWidget {
    Q_OBJECT
public:
    explicit TGpibTerminal(TTavloSession& session, QWidget* parent = nullptr);

    QListWidget* Instruments;
    QLineEdit* Command;
    QCheckBox* WaitForResponse;
    QPushButton* Send;
    QListWidget* History;
    QLabel* AddressInfo;
    QPlainTextEdit* Memo;

    // The "Multimeter", "Imp.Spectrometer" and "PotGal" devices of the tree, in that order.
    void RefreshDevices();
    // "Send": the command to the chosen instrument.
    void SendCommand();
    // The "Wait for response" flag a history line was sent with.
    static bool HistoryWaits(const QListWidgetItem* item);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void HistoryClicked(QListWidgetItem* item);

    TTavloSession& FSession;
};
