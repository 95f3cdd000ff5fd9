#pragma once

#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;
class TDeviceTree;
class TTavloSession;

// The device lines of the tree for a tool's list: the entries of each role word in the order
// of the words (ListDevices per word).
QStringList ToolDeviceLines(const TDeviceTree& tree, const QStringList& roles);
// Fills a device list; the selected line stays selected when it is still there.
void FillDeviceList(QListWidget* list, const QStringList& lines);
// The selected line of a list, empty when none is selected.
QString SelectedLine(const QListWidget* list);

// Rounds to the nearest whole number; a half goes to the even neighbour.
double RoundHalfEven(double value);

// The span of a tool's exchange with a device. It first waits until no engine run exists,
// so that the exchange cannot collide with a node on the same port: hourglass cursor and the
// window caption "Waiting measurement thread to finish" while it waits, the caption restored
// afterwards. Until the guard ends the window takes no other command.
// Set on the window while the exchange waits; the window then keeps the waiting caption.
inline constexpr char KWaitingForEngineProperty[] = "waitingForEngine";

class TDeviceExchange {
public:
    TDeviceExchange(TTavloSession& session, QWidget* window);
    ~TDeviceExchange();
    TDeviceExchange(const TDeviceExchange&) = delete;
    TDeviceExchange& operator=(const TDeviceExchange&) = delete;

private:
    QPointer<QWidget> FWindow;
    bool FWasEnabled = true;
};
