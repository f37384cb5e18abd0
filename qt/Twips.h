#pragma once

#include <QRect>

class QPaintDevice;

namespace mervane::qt {

// Positions and sizes of the control's children are given in twips, 1440 to the inch; on a
// screen of 96 logical dots per inch a pixel is 15 twips.
inline constexpr double TwipsPerInch = 1440.0;

int twipsToPixels(int twips, double logicalDpi);
double pixelsToTwips(int pixels, double logicalDpi);

// A rectangle given in twips (left, top, width, height), in pixels of `device`.
QRect pixelRect(int left, int top, int width, int height, const QPaintDevice& device);

}  // namespace mervane::qt
