/*
 * Creates a uniquely named folder and deletes it again when its owner is destroyed.
 */
#include "TemporaryFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace mervane::script {

TemporaryFolder::TemporaryFolder() {
    // `mkdtemp` overwrites the six X in place, so `pattern` holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvi-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + pattern);
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace mervane::script
