/*
 * Scales twips to pixels and back at a given dot density; horizontal and vertical values each use
 * their own axis's density.
 */
#include "qt/Twips.h"

#include <QPaintDevice>
#include <cmath>

namespace mervane::qt {

int twipsToPixels(int twips, double logicalDpi) {
    // Rounds to the nearest pixel: at 96 dpi, 22 twips (1.47) give 1 and 23 (1.53) give 2.
    return static_cast<int>(std::lround(twips * logicalDpi / TwipsPerInch));
}

double pixelsToTwips(int pixels, double logicalDpi) {
    return pixels * TwipsPerInch / logicalDpi;
}

QRect pixelRect(int left, int top, int width, int height, const QPaintDevice& device) {
    const double x = device.logicalDpiX();
    const double y = device.logicalDpiY();
    return QRect(twipsToPixels(left, x), twipsToPixels(top, y), twipsToPixels(width, x),
                 twipsToPixels(height, y));
}

}  // namespace mervane::qt
