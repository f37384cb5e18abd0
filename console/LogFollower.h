#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mervane::console {

// Follows a log file as it grows, as a viewer does: the lines completed since the last look,
// and a restart when the file was reduced or replaced (the log writer keeps its size bounded).
class LogFollower {
  public:
    // Starts at the file's end as it is now (at its start when it does not exist yet).
    explicit LogFollower(std::string file);

    struct News {
        bool restart = false;
        std::vector<std::string> lines;
    };
    // At most `most` bytes are read per look, so that a burst is sent in parts.
    News look(std::size_t most = 64 * 1024);

  private:
    std::string file_;
    std::uintmax_t offset_ = 0;
    std::uintmax_t inode_ = 0;
};

}  // namespace mervane::console
