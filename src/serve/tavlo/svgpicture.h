#pragma once

#include <QPicture>

// A recorded painting with the resolution of the graph's SVG export (90 dpi), so that the
// graph lays out and the SVG generator plays it back as the export draws it directly.
class TSvgPicture : public QPicture {
public:
    static constexpr int Resolution = 90;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return Resolution;
        default:
            return QPicture::metric(m);
        }
    }
};
