// Lay out and draw arbitrary caption text (markup, references, expressions) on a small
// image. Every input must end in a drawn caption; a crash, a hang or UB is a finding.
#include "tavlo/rtfunctionparser.h"
#include "tavlo/rtrichcaption.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

namespace {
QGuiApplication& App() {
    static int argc = 1;
    static char name[] = "fuzz_rich_caption";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    App();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    static QObject owner;
    static bool registered = false;
    if (!registered) {
        TRtVariableRegistry::Instance().RegisterText(&owner, "F.", "Loop", [] { return QString("<%F.Loop%>"); });
        TRtVariableRegistry::Instance().RegisterNumber(&owner, "F.", "N", [] { return 3.0; });
        registered = true;
    }
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    TRtFont font;
    font.SetSize(double(size % 24));
    font.SetDrawEffects(TRtDrawEffects::fromInt(int(size % 16)));
    TRtRichCaptionRec rec;
    rec.BaseFont = &font;
    rec.Text = text;
    rec.Align = int(size % 11) - 1;  // out-of-range alignments too
    rec.Angle = double(size % 360);
    rec.X = rec.Y = 32;
    QPainter painter(&image);
    rec.Measure(painter, &owner);
    rec.Draw(painter);
    TRtFunctionParser parser;
    if (parser.SetExpression(text))
        (void)parser.Evaluate();
    return 0;
}
