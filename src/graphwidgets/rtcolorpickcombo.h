#pragma once

#include <QAbstractButton>
#include <QWidget>

#include "tavlo/rtstyles.h"

// Paints a colour over a white square with black top-left and bottom-right quarters, so that
// transparency shows.
void RtPaintColorBox(QPainter& painter, const QRect& rect, TRtColor color);

// Places a drop-down window below the anchor; left of it or above it when it would leave the
// screen. Gives the window the anchor's window font, at most 12 points.
void RtPlaceDropDown(QWidget* window, const QWidget* anchor);

// A button that shows one colour (palette, named colours, previous selections). Clicked
// reports the colour and whether Ctrl was held.
class TRtColorButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TRtColorButton(TRtColor color, QWidget* parent = nullptr);
    TRtColor Color() const { return FColor; }
    void SetColor(TRtColor color);
    QSize sizeHint() const override;

signals:
    void ColorClicked(TRtColor color, bool ctrl);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TRtColor FColor;
    Qt::KeyboardModifiers FModifiers;
};

// A drop-down box that shows one colour; dropping down opens the palette window (or the tuning
// window directly).
class TRtColorPickCombo : public QWidget {
    Q_OBJECT
    Q_PROPERTY(TRtColor ActiveColor READ ActiveColor WRITE SetActiveColor NOTIFY OnChanged)
    Q_PROPERTY(bool EnableAlpha READ EnableAlpha WRITE SetEnableAlpha)
    Q_PROPERTY(bool DirectlyShowTuneColors READ DirectlyShowTuneColors WRITE SetDirectlyShowTuneColors)
    Q_PROPERTY(QString DialogTitle READ DialogTitle WRITE SetDialogTitle)
    Q_PROPERTY(QString OtherBtnCaption READ OtherBtnCaption WRITE SetOtherBtnCaption)

public:
    explicit TRtColorPickCombo(QWidget* parent = nullptr);

    TRtColor ActiveColor() const { return FActiveColor; }
    // Set in code: shows the colour without firing OnChanged.
    void SetActiveColor(TRtColor color);
    // A colour the user chose: fires OnChanged when it differs.
    void ChooseColor(TRtColor color);

    bool EnableAlpha() const { return FEnableAlpha; }
    void SetEnableAlpha(bool value) { FEnableAlpha = value; }
    bool DirectlyShowTuneColors() const { return FDirectlyShowTuneColors; }
    void SetDirectlyShowTuneColors(bool value) { FDirectlyShowTuneColors = value; }
    QString DialogTitle() const { return FDialogTitle; }
    void SetDialogTitle(const QString& value) { FDialogTitle = value; }
    QString OtherBtnCaption() const { return FOtherBtnCaption; }
    void SetOtherBtnCaption(const QString& value) { FOtherBtnCaption = value; }

    // Opens the palette window, or the tuning window with DirectlyShowTuneColors.
    void DropDown();
    // Where the colour square is drawn.
    QRect ColorBoxRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void OnChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateDescription();

    TRtColor FActiveColor = RtColors::Black;
    bool FEnableAlpha = false;
    bool FDirectlyShowTuneColors = false;
    QString FDialogTitle = QStringLiteral("Tune Colors");
    QString FOtherBtnCaption = QStringLiteral("&Other colors...");
};
