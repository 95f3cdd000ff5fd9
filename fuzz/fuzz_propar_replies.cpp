// ProPar answer frames of any content. The first byte picks the node asked (bit 7 set: the
// instrument on the port, else node 3) and, in its other bits, the parameter read; the rest
// is the frame's text from its ':'.
#include "tavlo/propar.h"

#include <cmath>
#include <cstdlib>

namespace {
const int Items[] = {1, 2, 4, 7, 8, 9, 12, 21, 24, 25, 90, 91, 92, 115, 129, 205, 206};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckAnswer(const TProParAnswer& a, bool numeric) {
    Check(a.Error.isEmpty() == a.Ok());
    if (!a.Ok()) {
        Check(std::isnan(a.Number) && a.Text.isEmpty());
        return;
    }
    Check(numeric ? std::isfinite(a.Number) && a.Text.isEmpty() : std::isnan(a.Number));
    Check(!a.Text.endsWith(u' ') && !a.Text.endsWith(QChar(0)));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t node = (data[0] & 0x80) ? 0x80 : 3;
    const TProParParameter* p = ProPar::ParameterOfItem(Items[(data[0] & 0x7F) % std::size(Items)]);
    Check(p != nullptr);
    const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    const TProParAnswer read = ProPar::DecodeReadAnswer(text, node, *p);
    CheckAnswer(read, p->Kind != TProParKind::String);
    if (read.Outcome == TProParOutcome::Status)
        Check(read.Code > 0 && read.Code < 256);
    const TProParAnswer write = ProPar::DecodeWriteAnswer(text, node);
    CheckAnswer(write, false);
    Check(write.Outcome != TProParOutcome::Ok || std::isnan(write.Number));

    // A frame that parses is the frame the encoder writes for its node and data.
    TProParFrame frame;
    QString error;
    if (ProPar::ParseAsciiFrame(text, frame, error)) {
        Check(error.isEmpty());
        if (!frame.ErrorFrame)
            Check(ProPar::AsciiFrame(frame.Node, frame.Data) == text.toUpper() + "\r\n");
        else
            Check(text.size() == 5);
    } else {
        Check(!error.isEmpty());
    }
    return 0;
}
