#include "hosting/commands/QuietLogViewer.h"

namespace mervane::hosting {
namespace {

thread_local int quietCommands = 0;

}  // namespace

QuietLogViewer::Quiet::Quiet() {
    ++quietCommands;
}

QuietLogViewer::Quiet::~Quiet() {
    --quietCommands;
}

// No viewer: the control's wait for it ends at once.
std::unique_ptr<ViewerProcess> QuietLogViewer::Start(const std::vector<std::string>& arguments) {
    if (quietCommands > 0) {
        return nullptr;
    }
    return viewer_.Start(arguments);
}

}  // namespace mervane::hosting
