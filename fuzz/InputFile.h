#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace mervane::fuzz {

// A file that holds the fuzzer's input, for readers that take a path as the programs give
// them one: one file per fuzzing process, removed when the process ends.
class InputFile {
  public:
    // `name` and `extension` make the file's name, as "plant" and ".json".
    InputFile(const std::string& name, const std::string& extension)
        : path_("/tmp/mervane-fuzz-" + name + "-" + std::to_string(::getpid()) + extension) {}
    ~InputFile() { std::remove(path_.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The path of the file, which now holds `content`.
    const std::string& holding(const std::string& content) const {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
        return path_;
    }

  private:
    std::string path_;
};

}  // namespace mervane::fuzz
