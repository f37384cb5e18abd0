#include "hosting/commands/QuietLogViewer.h"

#include "fibers/Local.h"

namespace mervane::hosting {
namespace {

// How many commands run now on this thread or fiber.
fibers::Local<int> quietCommands;

}  // namespace

QuietLogViewer::Quiet::Quiet() {
    quietCommands.set(quietCommands.get() + 1);
}

QuietLogViewer::Quiet::~Quiet() {
    quietCommands.set(quietCommands.get() - 1);
}

// No viewer: the control's wait for it ends at once.
std::unique_ptr<ViewerProcess> QuietLogViewer::Start(const std::vector<std::string>& arguments) {
    if (quietCommands.get() > 0) {
        return nullptr;
    }
    return viewer_.Start(arguments);
}

}  // namespace mervane::hosting
