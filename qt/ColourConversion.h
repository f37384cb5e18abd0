#pragma once

#include <QColor>

#include "ports/SitePorts.h"

namespace mervane::qt {

// The panel stores colours as 0x00BBGGRR: red in the lowest byte, blue in the third.
inline QColor toQColor(Colour colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

inline Colour toColour(const QColor& colour) {
    return static_cast<Colour>(colour.red() | (colour.green() << 8) | (colour.blue() << 16));
}

}  // namespace mervane::qt
