/*
 * Checks that the library folder is the one holding Mervane.so while MERVANE_LIBRARY_DIR is unset
 * and the variable's value once it is set, unsetting it afterwards for later tests.
 */
#include "control/LibraryLocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace mervane {
namespace {

TEST(LibraryLocation, IsTheFolderOfTheLoadedLibraryUnlessOverridden) {
    ::unsetenv("MERVANE_LIBRARY_DIR");
    EXPECT_TRUE(std::filesystem::exists(controlLibraryFolder() + "/Mervane.so"))
        << controlLibraryFolder();

    ::setenv("MERVANE_LIBRARY_DIR", "/tmp/elsewhere", 1);
    EXPECT_EQ(controlLibraryFolder(), "/tmp/elsewhere");
    ::unsetenv("MERVANE_LIBRARY_DIR");
}

}  // namespace
}  // namespace mervane
