#pragma once

#include <QFlags>
#include <QObject>

// The shift state of a mouse press (stored as a set: 1 shift, 2 alt, 4 control, 8 left
// button, 16 right button, 32 middle button, 64 double click).
namespace RtInput {
Q_NAMESPACE

enum class TRtShiftStateFlag {
    Shift = 1,
    Alt = 2,
    Ctrl = 4,
    Left = 8,
    Right = 16,
    Middle = 32,
    Double = 64
};
Q_DECLARE_FLAGS(TRtShiftState, TRtShiftStateFlag)
Q_FLAG_NS(TRtShiftState)
} // namespace RtInput

Q_DECLARE_OPERATORS_FOR_FLAGS(RtInput::TRtShiftState)

using TRtShiftStateFlag = RtInput::TRtShiftStateFlag;
using TRtShiftState = RtInput::TRtShiftState;

// The shift state of a button press with its keyboard modifiers.
inline TRtShiftState RtShiftState(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                                  bool doubleClick = false) {
    TRtShiftState s;
    if (modifiers & Qt::ShiftModifier)
        s |= TRtShiftStateFlag::Shift;
    if (modifiers & Qt::AltModifier)
        s |= TRtShiftStateFlag::Alt;
    if (modifiers & Qt::ControlModifier)
        s |= TRtShiftStateFlag::Ctrl;
    if (button == Qt::LeftButton)
        s |= TRtShiftStateFlag::Left;
    else if (button == Qt::RightButton)
        s |= TRtShiftStateFlag::Right;
    else if (button == Qt::MiddleButton)
        s |= TRtShiftStateFlag::Middle;
    if (doubleClick)
        s |= TRtShiftStateFlag::Double;
    return s;
}
