/*
 * Turns the text of a run length into milliseconds, checking the range first so that the product
 * cannot overflow.
 */
#include "apps/orvi-panel/RunLength.h"

namespace mervane::panel {

std::optional<int> runMilliseconds(const QString& seconds) {
    bool isNumber = false;
    const int number = seconds.toInt(&isNumber);
    if (!isNumber || number < 1 || number > LongestRunSeconds) {
        return std::nullopt;
    }
    return number * 1000;
}

}  // namespace mervane::panel
