#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

#include "rtcolorpickcombo.h"

class QLabel;
class QSlider;
class QPushButton;
class TRtIntegerEdit;

// A ring of all hues; a click or drag picks the hue under the mouse (0 at the right, counting
// counter-clockwise).
class TRtHueCircle : public QWidget {
    Q_OBJECT
public:
    explicit TRtHueCircle(QWidget* parent = nullptr);
    int Hue() const { return FHue; }
    void SetHue(int hue);
    // The point on the ring's middle line for a hue.
    QPoint PointOfHue(int hue) const;
    QSize sizeHint() const override { return {120, 120}; }

signals:
    void HueChanged(int hue);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void PickAt(const QPoint& p);
    int FHue = 0;
};

// Saturation to the right, brightness upwards, for one hue (the HSV model).
class TRtSatBrightField : public QWidget {
    Q_OBJECT
public:
    explicit TRtSatBrightField(QWidget* parent = nullptr);
    void SetHue(int hue);
    int Saturation() const { return FSat; }
    int Brightness() const { return FBright; }
    void SetSatBright(int sat, int bright);
    QPoint PointOf(int sat, int bright) const;
    QSize sizeHint() const override { return {120, 120}; }

signals:
    void SatBrightChanged(int sat, int bright);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void PickAt(const QPoint& p);
    int FHue = 0, FSat = 255, FBright = 255;
};

// A colour shown over the transparency checkerboard.
class TRtColorSample : public QWidget {
    Q_OBJECT
public:
    explicit TRtColorSample(QWidget* parent = nullptr) : QWidget(parent) {}
    TRtColor Color() const { return FColor; }
    void SetColor(TRtColor color);
    QSize sizeHint() const override { return {48, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TRtColor FColor = RtColors::Red;
};

// The tuning window ("Tune Colors"), one for the whole application: hue circle and slider,
// saturation/brightness field, H S L R G B and opacity edits, the previous selections, OK and
// Cancel. OK hands the colour to the one who started the window and moves it to the end of
// the previous selections.
class TRtTuneColors : public QDialog {
    Q_OBJECT
public:
    static constexpr int HistoryCount = 12;

    static TRtTuneColors* Instance();

    // Shows the window (modal; returns at once) with a starting colour, below the anchor when
    // one is given. OK calls onOk with the new colour.
    void Start(TRtColor color, bool enableAlpha, const QString& title, QWidget* anchor,
               std::function<void(TRtColor)> onOk);

    TRtColor Color() const { return FColor; }
    void SetColor(TRtColor color);
    TRtColor OldColor() const;
    // The colour of the last OK (Red at first); the palette's custom button shows it.
    TRtColor CustomColor() const { return FCustomColor; }
    bool AlphaEnabled() const { return FAlphaEnabled; }

    const QList<TRtColor>& History() const { return FHistory; }
    // The colour moves to the end: an equal earlier entry is removed, otherwise the oldest
    // entry drops out.
    void AddToHistory(TRtColor color);

    TRtHueCircle* HueCircle() const { return FHueCircle; }
    TRtSatBrightField* SatBrightField() const { return FField; }
    QSlider* HueSlider() const { return FHueSlider; }
    QSlider* OpacitySlider() const { return FOpacitySlider; }
    TRtIntegerEdit* EditH() const { return FEditH; }
    TRtIntegerEdit* EditS() const { return FEditS; }
    TRtIntegerEdit* EditL() const { return FEditL; }
    TRtIntegerEdit* EditR() const { return FEditR; }
    TRtIntegerEdit* EditG() const { return FEditG; }
    TRtIntegerEdit* EditB() const { return FEditB; }
    TRtIntegerEdit* EditOpacity() const { return FEditOpacity; }
    TRtColorButton* HistoryButton(int index) const { return FHistoryButtons.at(index); }
    QPushButton* OkButton() const { return FOk; }
    QPushButton* CancelButton() const { return FCancel; }

    void done(int result) override;

private:
    TRtTuneColors();
    enum class TSource { None, Hue, Field, Hsl, Rgb, Opacity };
    // Takes a new colour from one group of controls and shows it in all the others.
    void Take(TRtColor color, TSource source);
    void FromHsl();
    void FromRgb();
    void ShowHistory();

    TRtColor FColor = RtColors::Red;
    TRtColor FCustomColor = RtColors::Red;
    int FHue = 0;  // kept while the colour is grey
    bool FAlphaEnabled = false;
    bool FUpdating = false;
    QList<TRtColor> FHistory;
    std::function<void(TRtColor)> FOnOk;
    QPointer<QWidget> FFocusBefore;

    TRtColorSample* FOldSample;
    TRtColorSample* FNewSample;
    TRtHueCircle* FHueCircle;
    TRtSatBrightField* FField;
    QSlider* FHueSlider;
    TRtIntegerEdit *FEditH, *FEditS, *FEditL, *FEditR, *FEditG, *FEditB, *FEditOpacity;
    QLabel* FOpacityLabel;
    QSlider* FOpacitySlider;
    QList<TRtColorButton*> FHistoryButtons;
    QPushButton* FOk;
    QPushButton* FCancel;
};
