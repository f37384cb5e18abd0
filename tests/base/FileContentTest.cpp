/*
 * Checks on real files in a temporary folder that a replacement either swaps the whole content or
 * leaves the old file as it was, and that reading gives back the same bytes or nothing.
 */
#include "base/FileContent.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TemporaryFolder.h"

namespace mervane {
namespace {

namespace fs = std::filesystem;

class FileContentTest : public ::testing::Test {
  protected:
    script::TemporaryFolder folder;
    std::string file = folder.path() + "/file";
};

TEST_F(FileContentTest, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
    std::string large(200000, 'x');
    // A zero byte in the middle must not end the content early.
    large[123456] = '\0';
    for (const std::string& content : {std::string("one\r\ntwo"), large, std::string()}) {
        ASSERT_TRUE(replaceFileContent(file, content));
        EXPECT_EQ(readFileContent(file), content);
        EXPECT_FALSE(fs::exists(file + ".tmp"));
    }
}

TEST_F(FileContentTest, WhatCannotBeReadGivesNothing) {
    EXPECT_EQ(readFileContent(folder.path() + "/missing"), std::nullopt);
    EXPECT_EQ(readFileContent(folder.path()), std::nullopt);
}

TEST_F(FileContentTest, ARefusedReplacementKeepsTheOldFile) {
    ASSERT_TRUE(replaceFileContent(file, "old"));
    fs::permissions(file, fs::perms::owner_read);
    EXPECT_FALSE(replaceFileContent(file, "new"));
    EXPECT_EQ(readFileContent(file), "old");

    // With the file writable again, only the folder standing at the temporary file's name can make
    // the next replacement fail.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(file + ".tmp");
    EXPECT_FALSE(replaceFileContent(file, "new"));
    EXPECT_EQ(readFileContent(file), "old");

    // A missing parent folder is not created on the way.
    EXPECT_FALSE(replaceFileContent(folder.path() + "/missing/file", "new"));
    EXPECT_FALSE(fs::exists(folder.path() + "/missing"));
}

}  // namespace
}  // namespace mervane
