#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "headless/JournalStream.h"
#include "hosting/station/StationView.h"

namespace mervane::gateway {

// Prints a station line (with its state) for each change of a station's lamp or lines (or its
// stop), from the controls' threads; each line is written whole.
class DisplayPrinter {
  public:
    explicit DisplayPrinter(headless::LineStream& out) : out_(out) {}

    void changed(const hosting::StationView& view);

  private:
    struct Shown {
        Colour lamp;
        std::string comm;
        std::optional<std::string> error;
        bool stopped;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    std::mutex mutex_;
    headless::LineStream& out_;
    std::map<std::string, Shown> printed_;
};

}  // namespace mervane::gateway
