#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class TTavloSession;
struct TSerialResponse;

// "COM": a terminal to a serial port: text lines with a terminator, or bytes given as
// space-separated numbers, with the reply in the log.
class TComTerminal : public QWidget {
    Q_OBJECT
public:
    explicit TComTerminal(TTavloSession& session, QWidget* parent = nullptr);

    QPushButton* GetPorts;
    QListWidget* Ports;
    QLineEdit* BaudRate;
    QComboBox* StopBits;
    QLineEdit* Terminator;
    QCheckBox* ReadBack;
    QLineEdit* AsciiCommand;
    QPushButton* SendAscii;
    QLineEdit* BinaryValues;
    QPushButton* SendBinary;
    QListWidget* History;
    QPlainTextEdit* Log;

    // "Get COM ports": the system's serial ports and the mapped names that exist.
    void GetComPorts();
    // "ASCII": the command and the terminator.
    void SendAsciiCommand();
    // "Binary": the bytes of the space-separated numbers, each kept to its low 8 bits.
    void SendBinaryValues();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The chosen port and baud rate; false after a line in the log.
    bool PortSettings(QString& port, int& baudRate);
    void Report(const QString& sent, const QString& port, bool binary,
                const TSerialResponse& response, int bytesReceived);
    void AddHistory(const QString& text);

    TTavloSession& FSession;
    bool FPortsListed = false;
};
