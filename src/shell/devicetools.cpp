/*
 * Helpers for the device tool windows. ToolDeviceLines and FillDeviceList gather the device lines
 * for given roles and refresh a list widget without losing the user's selection; RoundHalfEven
 * rounds ties to the even neighbour. TDeviceExchange is a scope guard: constructing it marks the
 * UI busy, disables the window and blocks until the session's engine is free, and destroying it
 * gives the window back.
 */
#include "tavlo/devicetools.h"

#include <QWidget>

#include <cmath>

#include "tavlo/devicetree.h"
#include "tavlo/measurementops.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"

namespace {
const QString KWaitingCaption = QStringLiteral("Waiting measurement thread to finish");
}

// Lines from all roles are joined in role order. ListDevices output is split on CR, and empty
// pieces are dropped.
QStringList ToolDeviceLines(const TDeviceTree& tree, const QStringList& roles) {
    QStringList lines;
    for (const QString& role : roles)
        lines += ListDevices(tree, role).split(u'\r', Qt::SkipEmptyParts);
    return lines;
}

// Leaves the list untouched when it already shows exactly these lines, so the selection and scroll
// position survive. After a change, the row whose text equals the old selection is selected again,
// if there is one.
void FillDeviceList(QListWidget* list, const QStringList& lines) {
    const QString selected = SelectedLine(list);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    if (shown == lines)
        return;
    list->clear();
    list->addItems(lines);
    for (int i = 0; i < list->count(); ++i)
        if (!selected.isEmpty() && list->item(i)->text() == selected) {
            list->setCurrentRow(i);
            break;
        }
}

QString SelectedLine(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

// Rounds exact halves to the even integer: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3, fraction
// 0.5, odd) gives -2. NaN and infinities are returned unchanged.
double RoundHalfEven(double value) {
    if (!std::isfinite(value))
        return value;
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5)
        return floor + 1;
    if (fraction < 0.5)
        return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// The window is disabled and its title replaced while WaitForEngine blocks. The property marks the
// waiting state on the window.
TDeviceExchange::TDeviceExchange(TTavloSession& session, QWidget* window) : FWindow(window) {
    UserInteraction().SetBusy(true);
    if (FWindow) {
        FWasEnabled = FWindow->isEnabled();
        FWindow->setEnabled(false);
    }
    const QString caption = FWindow ? FWindow->windowTitle() : QString();
    if (FWindow) {
        FWindow->setProperty(KWaitingForEngineProperty, true);
        FWindow->setWindowTitle(KWaitingCaption);
    }
    session.WaitForEngine();
    if (FWindow) {
        FWindow->setProperty(KWaitingForEngineProperty, false);
        FWindow->setWindowTitle(caption);
        // Changes that arrived meanwhile may change the unsaved mark.
        if (FWindow->metaObject()->indexOfMethod("UpdateTitle()") >= 0)
            QMetaObject::invokeMethod(FWindow, "UpdateTitle");
    }
}

// The window's enabled state from before construction is restored, so a window that was already
// disabled stays disabled.
TDeviceExchange::~TDeviceExchange() {
    if (FWindow)
        FWindow->setEnabled(FWasEnabled);
    UserInteraction().SetBusy(false);
}
