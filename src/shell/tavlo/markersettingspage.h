/*
 * Declares the settings page for one label-with-arrow marker, which Fill sets and Marker returns.
 */
#pragma once

#include "rtcaptionedit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "tavlo/rtmarkers.h"

class TRtColorPickCombo;
class TRtIntegerEdit;

// "Marker settings": caption, font size, arrow colour, width and visibility of the selected
// label-with-arrow marker.
class TMarkerSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit TMarkerSettingsPage(QWidget* parent = nullptr);

    TRtCaptionEdit* Caption;
    QPushButton* Script;
    TRtIntegerEdit* FontSize;
    TRtColorPickCombo* Color;
    TRtIntegerEdit* ArrowWidth;
    QCheckBox* Visible;
    QPushButton* DeleteMarker;

    void Fill(TRtLabelWithArrowMarker* marker);
    TRtLabelWithArrowMarker* Marker() const { return FMarker; }
    void UpdateMarker();

private:
    // QPointer turns null when the marker object is destroyed, so Marker() then returns null
    // rather than a dangling pointer.
    QPointer<TRtLabelWithArrowMarker> FMarker;
    bool FFilling = false;
};
