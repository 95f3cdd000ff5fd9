#pragma once

#include <QWidget>

#include "tavlo/rtrichcaption.h"

// A label showing one rich caption, turned by Angle and placed in the control by TextAlign.
// With AutoSize the control takes the size of the turned text block.
class TRtRichLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(TRtFont* Font READ Font CONSTANT)
    Q_PROPERTY(TRtColor ForeColor READ ForeColor WRITE SetForeColor)
    Q_PROPERTY(TRtColor BackColor READ BackColor WRITE SetBackColor)
    Q_PROPERTY(double Angle READ Angle WRITE SetAngle)
    Q_PROPERTY(RtText::TRtContentAlignment TextAlign READ TextAlign WRITE SetTextAlign)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)

public:
    explicit TRtRichLabel(QWidget* parent = nullptr);

    QString Caption() const { return FCaption.Text; }
    TRtFont* Font() const { return FFont; }
    // The base colour of the caption (the font's fill colour).
    TRtColor ForeColor() const { return FFont->FillColor(); }
    TRtColor BackColor() const { return FBackColor; }
    double Angle() const { return FCaption.Angle; }
    TRtContentAlignment TextAlign() const { return TRtContentAlignment(FCaption.Align); }
    bool AutoSize() const { return FAutoSize; }

    void SetCaption(const QString& value);
    void SetForeColor(TRtColor value);
    void SetBackColor(TRtColor value);
    void SetAngle(double value);
    void SetTextAlign(TRtContentAlignment value);
    void SetAutoSize(bool value);

    // The caption without markup, references replaced.
    QString GetPlainText() const { return FCaption.PlainText; }
    // The laid-out caption (size of the text block, line widths).
    const TRtRichCaptionRec& CaptionRec() const { return FCaption; }
    QSize sizeHint() const override;

public slots:
    // Lays the caption out again (text, font or variables changed) and resizes with AutoSize.
    void ParseCaption();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Puts the anchor so that the turned block sits in the control as TextAlign says.
    void PlaceCaption();

    TRtFont* FFont;
    TRtRichCaptionRec FCaption;
    TRtColor FBackColor = 0x00FFFFFF;  // transparent
    bool FAutoSize = true;
};
