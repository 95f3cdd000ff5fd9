/*
 * Implements the colour tuning dialog and its custom pickers: a hue ring, a saturation/brightness
 * square and a colour sample. One dialog is shared by the application. Start loads a colour, shows
 * or hides the opacity controls, places the dialog by an anchor and opens it with open(), which
 * returns at once; done later runs the stored callback on OK. Every control feeds Take, which
 * stores the colour and writes it into all the other controls while FUpdating makes their change
 * handlers return. The hue is kept in FHue because greys have none, so it survives when saturation
 * drops to zero.
 */
#include "rtcolortune.h"

#include <QApplication>
#include <QConicalGradient>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

#include "rtintegeredit.h"
#include "tavlo/rtcolortable.h"

namespace {

// Has no parent, so only FreeTuneColors deletes it, from the application's post routines.
TRtTuneColors* TheTuneColors = nullptr;

void FreeTuneColors() {
    delete TheTuneColors;
    TheTuneColors = nullptr;
}

// Top byte of the ARGB value, e.g. 0x80FF0000 gives 128.
int Alpha(TRtColor c) {
    return int(c >> 24);
}

// Replaces only the top byte; alpha must be 0 to 255.
TRtColor WithAlpha(TRtColor c, int alpha) {
    return (c & 0x00FFFFFFu) | TRtColor(alpha) << 24;
}

// A black and a white ring keep the marker visible over both light and dark colours.
void DrawMarker(QPainter& p, const QPoint& at) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(at, 4, 4);
    p.setPen(QPen(Qt::white, 1));
    p.drawEllipse(at, 3, 3);
}

} // namespace

// ----- hue circle

TRtHueCircle::TRtHueCircle(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Hue circle"));
    setMinimumSize(80, 80);
}

void TRtHueCircle::SetHue(int hue) {
    // Brings any integer into 0 to 359, e.g. −30 gives 330 and 725 gives 5.
    hue = ((hue % 360) + 360) % 360;
    if (hue == FHue)
        return;
    FHue = hue;
    update();
}

QPoint TRtHueCircle::PointOfHue(int hue) const {
    const double side = qMin(width(), height());
    // The radius runs through the middle of the ring painted below: the outer edge is side/2 − 2
    // and the ring is side/6 wide. For a 100×100 widget that is about 39.7, so hue 90 sits at (50,
    // 10).
    const double radius = side / 2 - side / 12 - 2;
    const double a = hue * std::numbers::pi / 180;
    return QPoint(int(std::lround(width() / 2.0 + radius * std::cos(a))),
                  int(std::lround(height() / 2.0 - radius * std::sin(a))));
}

void TRtHueCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = qMin(width(), height());
    const QPointF center(width() / 2.0, height() / 2.0);
    const double ring = side / 6;
    // A conical gradient starts at 3 o'clock and runs counter-clockwise, matching PointOfHue's
    // subtraction on y. Taking h % 360 makes the stop at 360 red again, closing the ring.
    QConicalGradient g(center, 0);
    for (int h = 0; h <= 360; h += 30)
        g.setColorAt(h / 360.0, QColor::fromHsv(h % 360, 255, 255));
    QPainterPath path;
    path.addEllipse(center, side / 2 - 2, side / 2 - 2);
    // With the default odd-even fill, the inner ellipse cuts a hole, leaving a ring.
    path.addEllipse(center, side / 2 - 2 - ring, side / 2 - 2 - ring);
    p.fillPath(path, g);
    DrawMarker(p, PointOfHue(FHue));
}

// A click exactly at the centre has no angle and is ignored. A click anywhere else picks a hue,
// not only on the ring.
void TRtHueCircle::PickAt(const QPoint& pt) {
    const double dx = pt.x() - width() / 2.0;
    const double dy = height() / 2.0 - pt.y();
    if (dx == 0 && dy == 0)
        return;
    int hue = int(std::lround(std::atan2(dy, dx) * 180 / std::numbers::pi));
    // atan2 gives −180 to 180 degrees; adding 360 maps it to 0 to 359. A click straight below the
    // centre gives −90, so 270.
    hue = (hue + 360) % 360;
    if (hue == FHue)
        return;
    SetHue(hue);
    emit HueChanged(FHue);
}

void TRtHueCircle::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        PickAt(e->position().toPoint());
}

void TRtHueCircle::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton)
        PickAt(e->position().toPoint());
}

// ----- saturation/brightness field

TRtSatBrightField::TRtSatBrightField(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Saturation and brightness"));
    setMinimumSize(80, 80);
}

void TRtSatBrightField::SetHue(int hue) {
    // Not normalised here; Take only passes FHue, which is already 0 to 359.
    if (hue == FHue)
        return;
    FHue = hue;
    update();
}

void TRtSatBrightField::SetSatBright(int sat, int bright) {
    sat = qBound(0, sat, 255);
    bright = qBound(0, bright, 255);
    if (sat == FSat && bright == FBright)
        return;
    FSat = sat;
    FBright = bright;
    update();
}

QPoint TRtSatBrightField::PointOf(int sat, int bright) const {
    // Maps 0 to 255 onto the widget's pixels. Width 101 gives w = 100, so sat 255 is at x = 100
    // and bright 255 at y = 0. qMax keeps w and h from reaching zero in PickAt's division.
    const int w = qMax(1, width() - 1), h = qMax(1, height() - 1);
    return QPoint(int(std::lround(sat * w / 255.0)), int(std::lround((255 - bright) * h / 255.0)));
}

void TRtSatBrightField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    QLinearGradient across(r.topLeft(), r.topRight());
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, QColor::fromHsv(FHue, 255, 255));
    p.fillRect(r, across);
    // The vertical overlay runs from transparent at the top to black at the bottom, so brightness
    // falls downward.
    QLinearGradient down(r.topLeft(), r.bottomLeft());
    down.setColorAt(0, QColor(0, 0, 0, 0));
    down.setColorAt(1, QColor(0, 0, 0, 255));
    p.fillRect(r, down);
    p.setRenderHint(QPainter::Antialiasing);
    DrawMarker(p, PointOf(FSat, FBright));
}

void TRtSatBrightField::PickAt(const QPoint& pt) {
    const int w = qMax(1, width() - 1), h = qMax(1, height() - 1);
    // Inverts PointOf and clamps, so dragging outside the widget stops at the edge. With x = 50
    // and w = 100, 50 × 255 / 100 = 127.5 rounds to 128.
    const int sat = qBound(0, int(std::lround(pt.x() * 255.0 / w)), 255);
    const int bright = qBound(0, 255 - int(std::lround(pt.y() * 255.0 / h)), 255);
    if (sat == FSat && bright == FBright)
        return;
    SetSatBright(sat, bright);
    emit SatBrightChanged(FSat, FBright);
}

void TRtSatBrightField::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        PickAt(e->position().toPoint());
}

void TRtSatBrightField::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton)
        PickAt(e->position().toPoint());
}

// ----- colour sample

void TRtColorSample::SetColor(TRtColor color) {
    if (color == FColor)
        return;
    FColor = color;
    setAccessibleDescription(RtColorTable::ToText(color, false));
    update();
}

void TRtColorSample::paintEvent(QPaintEvent*) {
    QPainter p(this);
    RtPaintColorBox(p, rect(), FColor);
}

// ----- tuning window

TRtTuneColors* TRtTuneColors::Instance() {
    if (!TheTuneColors) {
        TheTuneColors = new TRtTuneColors();
        qAddPostRoutine(FreeTuneColors);
    }
    return TheTuneColors;
}

// The history starts with twelve table colours. AddToHistory drops one entry for each one it adds,
// so the length stays as seeded for ShowHistory to index.
TRtTuneColors::TRtTuneColors() : QDialog(nullptr) {
    setObjectName(QStringLiteral("TuneColors"));
    setWindowTitle(QStringLiteral("Tune Colors"));
    for (const char* name : {"LightCoral", "Sienna", "Bisque", "Olive", "Khaki", "Aquamarine",
                             "Turquoise", "SkyBlue", "SteelBlue", "Plum", "Pink", "Orchid"}) {
        TRtColor c = 0;
        RtColorTable::ByName(QString::fromLatin1(name), c);
        FHistory.append(c);
    }

    FOldSample = new TRtColorSample(this);
    FOldSample->setAccessibleName(QStringLiteral("Old color"));
    FNewSample = new TRtColorSample(this);
    FNewSample->setAccessibleName(QStringLiteral("New color"));
    FHueCircle = new TRtHueCircle(this);
    FField = new TRtSatBrightField(this);
    FHueSlider = new QSlider(Qt::Horizontal, this);
    FHueSlider->setRange(0, 359);
    FHueSlider->setAccessibleName(QStringLiteral("Hue"));

    auto* edits = new QGridLayout;
    // Each caption takes column col × 2 and its edit the next one, putting H, S and L on the left
    // and R, G and B on the right. Width fits five digits plus a margin.
    auto makeEdit = [&](const QString& caption, int max, int row, int col) {
        auto* e = new TRtIntegerEdit(this);
        e->SetMinValue(0);
        e->SetMaxValue(max);
        e->setAccessibleName(caption);
        e->setObjectName(QStringLiteral("Edit") + caption);
        e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
        auto* label = new QLabel(caption, this);
        label->setBuddy(e);
        edits->addWidget(label, row, col * 2);
        edits->addWidget(e, row, col * 2 + 1);
        return e;
    };
    FEditH = makeEdit(QStringLiteral("H"), 359, 0, 0);
    FEditS = makeEdit(QStringLiteral("S"), 255, 1, 0);
    FEditL = makeEdit(QStringLiteral("L"), 255, 2, 0);
    FEditR = makeEdit(QStringLiteral("R"), 255, 0, 1);
    FEditG = makeEdit(QStringLiteral("G"), 255, 1, 1);
    FEditB = makeEdit(QStringLiteral("B"), 255, 2, 1);

    FEditOpacity = new TRtIntegerEdit(this);
    FEditOpacity->SetMinValue(0);
    FEditOpacity->SetMaxValue(255);
    FEditOpacity->setAccessibleName(QStringLiteral("Opacity"));
    FEditOpacity->setObjectName(QStringLiteral("EditOpacity"));
    FEditOpacity->setMaximumWidth(FEditH->maximumWidth());
    FOpacityLabel = new QLabel(QStringLiteral("Opacity"), this);
    FOpacityLabel->setBuddy(FEditOpacity);
    FOpacitySlider = new QSlider(Qt::Horizontal, this);
    FOpacitySlider->setRange(0, 255);
    FOpacitySlider->setAccessibleName(QStringLiteral("Opacity"));

    auto* historyRow = new QHBoxLayout;
    historyRow->setSpacing(1);
    for (int i = 0; i < HistoryCount; ++i) {
        auto* b = new TRtColorButton(FHistory[i], this);
        b->setFixedSize(20, 20);
        historyRow->addWidget(b);
        // A history click loads that colour, including its alpha, and recomputes the hue from it.
        connect(b, &TRtColorButton::ColorClicked, this, [this](TRtColor c, bool) { Take(c, TSource::None); });
        FHistoryButtons.append(b);
    }
    historyRow->addStretch();

    FOk = new QPushButton(QStringLiteral("OK"), this);
    FOk->setDefault(true);
    FCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    // Both buttons go through done, which handles the callback and history.
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* samples = new QVBoxLayout;
    samples->addWidget(FOldSample);
    samples->addWidget(FNewSample);
    samples->addStretch();
    auto* pickers = new QHBoxLayout;
    pickers->addLayout(samples);
    pickers->addWidget(FHueCircle, 1);
    pickers->addWidget(FField, 1);
    auto* opacity = new QHBoxLayout;
    opacity->addWidget(FOpacityLabel);
    opacity->addWidget(FEditOpacity);
    opacity->addWidget(FOpacitySlider, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOk);
    buttons->addWidget(FCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(pickers, 1);
    all->addWidget(FHueSlider);
    all->addLayout(edits);
    all->addLayout(opacity);
    all->addLayout(historyRow);
    all->addLayout(buttons);

    // HueChanged only comes from user picks, so unlike the slider no FUpdating check is needed.
    // The current alpha is kept.
    connect(FHueCircle, &TRtHueCircle::HueChanged, this, [this](int hue) {
        FHue = hue;
        Take(WithAlpha(QColor::fromHsv(hue, FField->Saturation(), FField->Brightness()).rgba(), Alpha(FColor)),
             TSource::Hue);
    });
    // Take writes the slider with setValue, which emits valueChanged; FUpdating stops that from
    // re-entering Take.
    connect(FHueSlider, &QSlider::valueChanged, this, [this](int hue) {
        if (FUpdating)
            return;
        FHue = hue;
        Take(WithAlpha(QColor::fromHsv(hue, FField->Saturation(), FField->Brightness()).rgba(), Alpha(FColor)),
             TSource::Hue);
    });
    // Uses FHue rather than the colour's own hue, so a grey picked at saturation zero keeps the
    // hue the user chose.
    connect(FField, &TRtSatBrightField::SatBrightChanged, this, [this](int sat, int bright) {
        Take(WithAlpha(QColor::fromHsv(FHue, sat, bright).rgba(), Alpha(FColor)), TSource::Field);
    });
    // FromHsl and FromRgb return while FUpdating is set, so values Take writes into the edits
    // don't come back.
    for (auto* e : {FEditH, FEditS, FEditL})
        connect(e, &TRtIntegerEdit::OnValueChanged, this, &TRtTuneColors::FromHsl);
    for (auto* e : {FEditR, FEditG, FEditB})
        connect(e, &TRtIntegerEdit::OnValueChanged, this, &TRtTuneColors::FromRgb);
    connect(FEditOpacity, &TRtIntegerEdit::OnValueChanged, this, [this] {
        if (!FUpdating)
            Take(WithAlpha(FColor, FEditOpacity->Value()), TSource::Opacity);
    });
    connect(FOpacitySlider, &QSlider::valueChanged, this, [this](int a) {
        if (!FUpdating)
            Take(WithAlpha(FColor, a), TSource::Opacity);
    });

    FOldSample->SetColor(FColor);
    Take(FColor, TSource::None);
    ShowHistory();
}

// The hue comes from the edit, so it stays set even when S is zero and QColor has no hue. The
// current alpha is kept.
void TRtTuneColors::FromHsl() {
    if (FUpdating)
        return;
    FHue = FEditH->Value();
    const QColor c = QColor::fromHsl(FHue, FEditS->Value(), FEditL->Value(), Alpha(FColor));
    Take(c.rgba(), TSource::Hsl);
}

void TRtTuneColors::FromRgb() {
    if (FUpdating)
        return;
    const QColor c(FEditR->Value(), FEditG->Value(), FEditB->Value(), Alpha(FColor));
    Take(c.rgba(), TSource::Rgb);
}

void TRtTuneColors::SetColor(TRtColor color) {
    Take(color, TSource::None);
}

TRtColor TRtTuneColors::OldColor() const {
    return FOldSample->Color();
}

// The control the change came from is not written back, so the user's input isn't rewritten with
// rounded values. hsvHue is −1 for greys, so a None or Rgb grey keeps the previous FHue: with FHue
// 200, loading 0xFF808080 leaves the ring at 200 and puts the field marker at saturation 0, value
// 128.
void TRtTuneColors::Take(TRtColor color, TSource source) {
    FColor = color;
    const QColor c = QColor::fromRgba(color);
    if (source == TSource::Rgb || source == TSource::None) {
        const int hue = c.hsvHue();
        if (hue >= 0)
            FHue = hue;
    }
    // Set before any control is written, so the handlers connected above return instead of calling
    // Take again.
    FUpdating = true;
    FNewSample->SetColor(color);
    if (source != TSource::Hue) {
        FHueCircle->SetHue(FHue);
        FHueSlider->setValue(FHue);
    }
    FField->SetHue(FHue);
    if (source != TSource::Field)
        FField->SetSatBright(c.hsvSaturation(), c.value());
    if (source != TSource::Hsl) {
        FEditH->SetValue(FHue);
        FEditS->SetValue(c.hslSaturation());
        FEditL->SetValue(c.lightness());
    }
    if (source != TSource::Rgb) {
        FEditR->SetValue(c.red());
        FEditG->SetValue(c.green());
        FEditB->SetValue(c.blue());
    }
    // A change from the opacity edit or slider still moves the slider, but rewrites the edit only
    // when the value differs, so typing in it is not disturbed.
    if (source != TSource::Opacity) {
        FEditOpacity->SetValue(c.alpha());
        FOpacitySlider->setValue(c.alpha());
    } else {
        FOpacitySlider->setValue(c.alpha());
        if (FEditOpacity->Value() != c.alpha())
            FEditOpacity->SetValue(c.alpha());
    }
    // For a hue change the ring and slider are still written, after the other controls, so a
    // change in one reaches the other.
    if (source == TSource::Hue) {
        FHueCircle->SetHue(FHue);
        FHueSlider->setValue(FHue);
    }
    FUpdating = false;
}

// A colour already in the list moves to the end; otherwise the oldest, first entry is dropped. For
// example, choosing an existing colour reorders the list without losing an entry.
void TRtTuneColors::AddToHistory(TRtColor color) {
    const qsizetype at = FHistory.indexOf(color);
    if (at >= 0)
        FHistory.removeAt(at);
    else
        FHistory.removeFirst();
    FHistory.append(color);
    ShowHistory();
}

void TRtTuneColors::ShowHistory() {
    for (int i = 0; i < HistoryCount; ++i) {
        FHistoryButtons[i]->SetColor(FHistory[i]);
        // Set here because TRtColorButton::SetColor leaves the accessible name as it was.
        FHistoryButtons[i]->setAccessibleName(RtColorTable::ToText(FHistory[i], false));
    }
}

// A new call replaces any stored callback. The old sample keeps the start colour for comparison.
// With alpha disabled the opacity controls are hidden, but Take still keeps the colour's own
// alpha. Focus is recorded so done can give it back.
void TRtTuneColors::Start(TRtColor color, bool enableAlpha, const QString& title, QWidget* anchor,
                          std::function<void(TRtColor)> onOk) {
    FFocusBefore = QApplication::focusWidget();
    FOnOk = std::move(onOk);
    FAlphaEnabled = enableAlpha;
    setWindowTitle(title);
    FOpacityLabel->setVisible(enableAlpha);
    FEditOpacity->setVisible(enableAlpha);
    FOpacitySlider->setVisible(enableAlpha);
    FOldSample->SetColor(color);
    Take(color, TSource::None);
    RtPlaceDropDown(this, anchor);
    open();
    raise();
    activateWindow();
}

void TRtTuneColors::done(int result) {
    // The callback and colour are taken out before QDialog::done, so a Start made from the
    // callback or during closing installs its own callback without this one being lost or run
    // twice.
    auto onOk = std::move(FOnOk);
    FOnOk = nullptr;
    const TRtColor color = FColor;
    // Only OK updates the custom colour and history; Cancel leaves both and drops the callback.
    if (result == QDialog::Accepted) {
        FCustomColor = color;
        AddToHistory(color);
    }
    QDialog::done(result);
    // Runs after the dialog has closed, so the receiver sees it hidden.
    if (result == QDialog::Accepted && onOk)
        onOk(color);
    if (FFocusBefore)
        FFocusBefore->setFocus(Qt::OtherFocusReason);
    FFocusBefore = nullptr;
}
