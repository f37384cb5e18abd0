// The runner's own writing and reading of the settings file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "SettingsFile.h"
#include "TemporaryFolder.h"

namespace mervane::script {
namespace {

// Reads and writes the file directly, without the functions under test, so that each expectation
// covers the exact line ends and blanks.
class SettingsFileTest : public ::testing::Test {
  protected:
    std::string content() const {
        std::ifstream in(file);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write(const std::string& text) const { std::ofstream(file) << text; }

    TemporaryFolder folder;
    std::string file = folder.path() + "/Mervane.ini";
};

TEST_F(SettingsFileTest, CreatesTheFileAndTheSection) {
    // The file does not exist before the call; a new one gets CRLF line ends.
    writeSetting(file, "General", "LogfilePath", "/tmp/a b/");
    EXPECT_EQ(content(), "[General]\r\nLogfilePath=/tmp/a b/\r\n");
}

TEST_F(SettingsFileTest, ReplacesAKeyWhateverItsLetterCase) {
    write("[general]\r\nlogfilelevel=1\r\nLogfileSize=5\r\n");
    // Section and key are found regardless of case, and the spelling in the file stays; only the
    // value changes.
    writeSetting(file, "General", "LogfileLevel", "3");
    EXPECT_EQ(content(), "[general]\r\nlogfilelevel=3\r\nLogfileSize=5\r\n");
}

TEST_F(SettingsFileTest, AddsAKeyAtTheEndOfItsSection) {
    write("[General]\nLogfileSize=5\n\n[Other]\nLogfileLevel=1\n");
    // The new key goes after the section's last entry and before the blank line, with the LF that
    // the file already uses. The key of the same name in the other section is left alone.
    writeSetting(file, "General", "LogfileLevel", "2");
    EXPECT_EQ(content(), "[General]\nLogfileSize=5\nLogfileLevel=2\n\n[Other]\nLogfileLevel=1\n");
}

TEST_F(SettingsFileTest, AppendsALineAsItStands) {
    appendSettingLine(file, "[General]");
    // Nothing is trimmed or checked, so a scenario can put oddly spaced lines into the file.
    appendSettingLine(file, " TimerTimeOut = 0 ");
    EXPECT_EQ(content(), "[General]\r\n TimerTimeOut = 0 \r\n");
}

}  // namespace
}  // namespace mervane::script
