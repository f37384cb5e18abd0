/*
 * Checks the reading and writing of settings in an INI file: which line a lookup finds, how
 * numbers and long texts are cut, and which bytes a save may change. The fixture puts the file
 * into a temporary folder and records error reports in a trace, so a test can also show that
 * nothing was reported. The save tests compare whole file contents and list the folder to show
 * that no helper file stays behind. Later tests cover permissions, symbolic links, refused writes,
 * two writing threads and the write listener.
 */
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "RecordingErrorComponent.h"
#include "TemporaryFolder.h"
#include "base/FileContent.h"

namespace mervane {
namespace {

namespace fs = std::filesystem;

// A settings file in a fresh folder; every error report made meanwhile lands in `trace`.
class SettingsTest : public ::testing::Test {
  protected:
    // The error component is set for the whole process, so it is installed before each test and
    // removed in TearDown, before the fixture's trace and fault plan are destroyed.
    void SetUp() override {
        ErrorReporting::process().install(script::recordingComponentFactory(trace, faults));
    }
    void TearDown() override { ErrorReporting::process().install(nullptr); }

    void write(const std::string& content) { ASSERT_TRUE(replaceFileContent(file, content)); }
    // A file that cannot be read gives `<missing>`, so it never compares equal to an empty file.
    std::string content() const { return readFileContent(file).value_or("<missing>"); }
    // Used to show that saving leaves nothing beside the settings file.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    script::TemporaryFolder folder;
    std::string file = folder.path() + "/Mervane.ini";
    script::Trace trace;
    sim::FaultPlan faults;
};

// One lookup: the file's content, what to look for, and the text expected. An empty text can mean
// a missing key, a missing section or an empty value; the reader does not tell them apart.
struct StoredText {
    const char* content;
    const char* section;
    const char* key;
    const char* expected;
};

TEST_F(SettingsTest, ReadsTextsByTheProfileRules) {
    // The first of two equal keys wins, only the first `=` separates, and blanks around names and
    // values are dropped unless quotes protect them. A key before the first section header belongs
    // to no section. In the `Größe` cases letter case is ignored for ASCII letters only: `gRößE`
    // matches but `GRÖßE` does not, because `Ö` and `ö` count as different.
    const StoredText cases[] = {
        {"[General]\r\nLogfilePath=/var/log/orvi\r\n", "General", "LogfilePath", "/var/log/orvi"},
        {"[general]\nlogfilepath=/x\n", "General", "LogfilePath", "/x"},
        {"  [ General ]  \n  LogfilePath  =  /a b  \n", "General", "LogfilePath", "/a b"},
        {"[General]\n;LogfilePath=/x\n", "General", "LogfilePath", ""},
        {"[General]\n  ; LogfilePath=/x\nLogfilePath=/y\n", "General", "LogfilePath", "/y"},
        {"[Other]\nLogfilePath=/x\n[General]\n", "General", "LogfilePath", ""},
        {"LogfilePath=/x\n[General]\n", "General", "LogfilePath", ""},
        {"[General]\nKey=1\nKey=2\n", "General", "Key", "1"},
        {"[General]\nKey=a=b\n", "General", "Key", "a=b"},
        {"[General]\nKey=\"a b \"\n", "General", "Key", "a b "},
        {"[General]\nKey=\n", "General", "Key", ""},
        // A CR at the very end belongs to the line end.
        {"[General]\r\nKey=a\r", "General", "Key", "a"},
        {"[Größe]\nKey=1\n", "gRößE", "KEY", "1"},
        {"[Größe]\nKey=1\n", "GRÖßE", "KEY", ""},
        {"", "General", "Key", ""},
    };
    for (const StoredText& c : cases) {
        write(c.content);
        EXPECT_EQ(LoadIniString(c.section, c.key, file), c.expected)
            << c.content << " / " << c.section << " / " << c.key;
    }
}

struct StoredInteger {
    const char* value;
    int expected;
};

TEST_F(SettingsTest, ReadsTheLeadingDigitsAsA16BitNumber) {
    // Reading stops at the first character that is no digit, and text without leading digits gives
    // 0. Larger numbers wrap round at 16 bits: 40000 - 65536 = -25536, 65536 gives 0, and -32769
    // gives 32767.
    const StoredInteger cases[] = {
        {"12", 12},       {"12ab", 12},       {"ab", 0},         {"", 0},
        {"-5", -5},       {"+7", 7},          {"-", 0},          {"0012", 12},
        {"32767", 32767}, {"32768", -32768},  {"40000", -25536}, {"65535", -1},
        {"65536", 0},     {"-32768", -32768}, {"-32769", 32767}, {"1 2", 1},
    };
    for (const StoredInteger& c : cases) {
        // The blanks on both sides of the value must not affect the number.
        write(std::string("[General]\r\nLogfileSize= ") + c.value + " \r\n");
        EXPECT_EQ(LoadIniInteger("General", "LogfileSize", file).value(), c.expected) << c.value;
    }
}

TEST_F(SettingsTest, MissingEntriesGiveMinusOneOrNothingWithoutAReport) {
    // No file has been written yet. A missing file, section or key gives -1 for numbers, which
    // differs from the 0 for a value without digits, but a stored -1 looks the same.
    EXPECT_EQ(LoadIniInteger("General", "LogfileSize", file), -1);
    EXPECT_EQ(LoadIniString("General", "LogfilePath", file), "");
    write("[Other]\nLogfileSize=5\n[General]\nLogfileLevel=2\n");
    EXPECT_EQ(LoadIniInteger("Missing", "LogfileSize", file), -1);
    EXPECT_EQ(LoadIniInteger("General", "LogfileSize", file), -1);
    EXPECT_EQ(LoadIniString("General", "LogfilePath", file), "");
    EXPECT_EQ(LoadIniInteger("General", "LogfileLevel", file), 2);
    // A missing entry is an ordinary case and must not fill the error list.
    EXPECT_TRUE(trace.lines().empty());
}

TEST_F(SettingsTest, CutsTextsTo254Characters) {
    const struct {
        std::string character;
        std::size_t count;
        std::size_t expected;
    } cases[] = {{"a", 253, 253}, {"a", 254, 254}, {"a", 255, 254}, {"a", 400, 254},
                 {"é", 300, 254}, {"€", 254, 254}, {"€", 255, 254}};
    for (const auto& c : cases) {
        std::string value;
        for (std::size_t i = 0; i < c.count; ++i) {
            value += c.character;
        }
        write("[General]\nLogfilePath=" + value + "\n");
        std::string expected;
        for (std::size_t i = 0; i < c.expected; ++i) {
            expected += c.character;
        }
        EXPECT_EQ(LoadIniString("General", "LogfilePath", file), expected)
            << c.count << " x " << c.character;
    }
}

// The whole file before a save, the value saved, and the whole file after it.
struct Save {
    const char* before;
    int value;
    const char* after;
};

TEST_F(SettingsTest, SavingChangesOnlyTheValueLine) {
    // An existing value is replaced in place, keeping the key's spelling and the blanks before the
    // value. A new key goes straight after the section's last entry, so before the closing comment
    // in the fifth case. Added lines use the file's own line ends, or CRLF if it has none. An
    // unfinished last line is completed before something is added after it, but stays unfinished
    // if just its value changes.
    const Save cases[] = {
        {"; Orvi\r\n[General]\r\nLogfilePath=/x\r\nLogfileLevel=1\r\nTimerTimeOut=3\r\n", 3,
         "; Orvi\r\n[General]\r\nLogfilePath=/x\r\nLogfileLevel=3\r\nTimerTimeOut=3\r\n"},
        {"; Orvi\n[General]\nLogfileLevel=1\n\n[Other]\nLogfileLevel=1\n", 2,
         "; Orvi\n[General]\nLogfileLevel=2\n\n[Other]\nLogfileLevel=1\n"},
        {"[general]\nlogfilelevel = 1 \n", 0, "[general]\nlogfilelevel = 0\n"},
        {"[General]\nLogfileLevel=1", -12, "[General]\nLogfileLevel=-12"},
        {"[General]\nA=1\n; end of General\n\n[Other]\nB=2\n", 3,
         "[General]\nA=1\nLogfileLevel=3\n; end of General\n\n[Other]\nB=2\n"},
        {"[General]\r\n", 3, "[General]\r\nLogfileLevel=3\r\n"},
        {"[General]\nA=1", 3, "[General]\nA=1\nLogfileLevel=3\n"},
        {"[General]\r\nA=1\r", 3, "[General]\r\nA=1\r\nLogfileLevel=3\r\n"},
        {"[General]\r\nLogfileLevel=1\r", 2, "[General]\r\nLogfileLevel=2\r"},
        {"[Other]\r\nB=2\r\n", 3, "[Other]\r\nB=2\r\n[General]\r\nLogfileLevel=3\r\n"},
        {"; only a comment", 3, "; only a comment\r\n[General]\r\nLogfileLevel=3\r\n"},
        {"", 32767, "[General]\r\nLogfileLevel=32767\r\n"},
    };
    for (const Save& c : cases) {
        write(c.before);
        SaveIni(Int16(static_cast<std::int16_t>(c.value)), "General", "LogfileLevel", file);
        EXPECT_EQ(content(), c.after) << c.before;
        // Reading back shows that writer and reader agree on the same line, whatever the layout.
        EXPECT_EQ(LoadIniInteger("General", "LogfileLevel", file), c.value) << c.before;
    }
    // Had a save left a temporary file or backup, it would be listed here.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"Mervane.ini"});
}

TEST_F(SettingsTest, SavingCreatesAMissingFile) {
    // The file, the section and the key are all created by this one call.
    SaveIni(Int16(3), "General", "LogfileLevel", file);
    EXPECT_EQ(content(), "[General]\r\nLogfileLevel=3\r\n");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"Mervane.ini"});
}

TEST_F(SettingsTest, SavingKeepsTheFilesPermissions) {
    write("[General]\nLogfileLevel=1\n");
    // Owner may read and write, group may read, others nothing: a mode that a newly created file
    // would not normally get, so the result shows that it was carried over.
    const auto permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(file, permissions);
    SaveIni(Int16(2), "General", "LogfileLevel", file);
    EXPECT_EQ(content(), "[General]\nLogfileLevel=2\n");
    EXPECT_EQ(fs::status(file).permissions(), permissions);
}

TEST_F(SettingsTest, SavingThroughASymlinkReplacesItsTargetAndKeepsTheLink) {
    // The installed library's settings: a relative link to a link to the file in another folder,
    // as /usr/lib/<arch>/Mervane.ini links to /etc/mervane/Mervane.ini.
    fs::create_directories(folder.path() + "/etc/mervane");
    // The links form a chain: Mervane.ini points to etc/current.ini, which points to this file.
    const std::string target = folder.path() + "/etc/mervane/Mervane.ini";
    ASSERT_TRUE(replaceFileContent(target, "; kept\n[General]\nLogfileLevel=1\n"));
    fs::create_symlink(target, folder.path() + "/etc/current.ini");
    // The relative target counts from the folder that holds the link, not from the process's
    // working directory.
    fs::create_symlink("etc/current.ini", file);
    SaveIni(Int16(3), "General", "LogfileLevel", file);
    EXPECT_TRUE(fs::is_symlink(file));
    // The link still has its relative text, so it was not rewritten with the resolved path.
    EXPECT_EQ(fs::read_symlink(file), "etc/current.ini");
    EXPECT_TRUE(fs::is_symlink(folder.path() + "/etc/current.ini"));
    // The new value is in the file at the end of the chain, and its comment line is still there.
    EXPECT_EQ(readFileContent(target), "; kept\n[General]\nLogfileLevel=3\n");
    EXPECT_EQ(LoadIniInteger("General", "LogfileLevel", file).value(), 3);

    // A link whose target is missing gets the target made, not the link replaced.
    fs::remove(target);
    SaveIni(Int16(2), "General", "LogfileLevel", file);
    EXPECT_TRUE(fs::is_symlink(file));
    // The recreated file starts from nothing, so the old comment is gone and the line ends are
    // CRLF.
    EXPECT_EQ(readFileContent(target), "[General]\r\nLogfileLevel=2\r\n");
    EXPECT_TRUE(trace.lines().empty());
}

TEST_F(SettingsTest, ARefusedWriteKeepsTheOldFileAndIsNotReported) {
    write("[General]\nLogfileLevel=1\n");
    // The folder stays writable, so putting a new file in place of this one would still be
    // possible. The save must respect the file's own mode and leave it alone.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    SaveIni(Int16(2), "General", "LogfileLevel", file);
    EXPECT_EQ(content(), "[General]\nLogfileLevel=1\n");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"Mervane.ini"});

    // The second way to be refused: the folder does not exist, and saving must not create it.
    const std::string elsewhere = folder.path() + "/missing/Mervane.ini";
    SaveIni(Int16(2), "General", "LogfileLevel", elsewhere);
    EXPECT_FALSE(fs::exists(folder.path() + "/missing"));
    // Neither refusal is reported. A caller that needs to know has to read the value back.
    EXPECT_TRUE(trace.lines().empty());
}

// A save changes one line but has to carry over the rest of the file. If two saves overlapped, the
// later one could put back an old value of the other thread's key.
TEST_F(SettingsTest, TwoThreadsWritingOneFileLoseNoWrite) {
    constexpr int Writes = 200;
    const auto writeKey = [&](const char* key) {
        for (int i = 1; i <= Writes; ++i) {
            SaveIni(Int16(static_cast<std::int16_t>(i)), "General", key, file);
        }
    };
    // Each thread writes its own key in the same section, counting up to 200, so both keys must
    // end at 200.
    std::thread first(writeKey, "First");
    std::thread second(writeKey, "Second");
    // Both threads have to finish before the file is read, and before the locals that the lambda
    // refers to go away.
    first.join();
    second.join();
    EXPECT_EQ(LoadIniInteger("General", "First", file), Writes);
    EXPECT_EQ(LoadIniInteger("General", "Second", file), Writes);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"Mervane.ini"});
}

TEST_F(SettingsTest, TheListenerHearsOfEveryWrite) {
    std::vector<std::string> heard;
    const SettingsWriteListener listener = [&](const std::string& section, const std::string& key,
                                               const std::string& value) {
        heard.push_back(section + " " + key + " " + value);
    };
    // The same value is saved twice on purpose: the listener is called for the write, not for a
    // change, and gets the value as text.
    SaveIni(Int16(2), "General", "LogfileLevel", file, {}, listener);
    SaveIni(Int16(2), "General", "LogfileLevel", file, {}, listener);
    EXPECT_EQ(heard,
              (std::vector<std::string>{"General LogfileLevel 2", "General LogfileLevel 2"}));
}

}  // namespace
}  // namespace mervane
