/*
 * Edits the settings file by loading it whole, changing it in memory and writing the whole content
 * back, so nothing is kept between two calls.
 */
#include "SettingsFile.h"

#include "base/FileContent.h"

namespace mervane::script {
namespace {

// A file without readable content counts as empty, which lets the first setting create it.
IniFile load(const std::string& file) {
    return IniFile(readFileContent(file).value_or(""));
}

void store(const std::string& file, const IniFile& settings) {
    replaceFileContent(file, settings.content());
}

}  // namespace

void writeSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value) {
    IniFile settings = load(file);
    settings.setValue(section, key, value);
    store(file, settings);
}

void appendSettingLine(const std::string& file, const std::string& text) {
    IniFile settings = load(file);
    settings.appendLine(text);
    store(file, settings);
}

}  // namespace mervane::script
