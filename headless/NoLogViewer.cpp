/*
 * Refuses every start by throwing a `Failure` that points to the first argument as the log file.
 */
#include "headless/NoLogViewer.h"

#include "base/ErrorNumbers.h"
#include "base/Failure.h"

namespace mervane::headless {

std::unique_ptr<ViewerProcess> NoLogViewer::Start(const std::vector<std::string>& arguments) {
    std::string description = "No log viewer without a screen";
    // `front()` on an empty list is undefined.
    if (!arguments.empty()) {
        description += ": read the log file " + arguments.front() + " instead";
    }
    throw Failure(error::CannotCreateComponent, description, "orvi-gateway");
}

}  // namespace mervane::headless
