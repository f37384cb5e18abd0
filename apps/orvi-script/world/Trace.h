#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mervane::script {

// The trace of a scripted run: every effect of the control on its world, one line each, in the
// order in which they happen.
class Trace {
  public:
    using Listener = std::function<void(const std::string&)>;

    // Appends one line. The folder given to `showFolderAs` is replaced by its alias first.
    void line(std::string text);
    const std::vector<std::string>& lines() const { return lines_; }

    // Called with every line as it is added (the runner prints them with --trace).
    void setEcho(Listener echo) { echo_ = std::move(echo); }
    // Called before each line is added, so that the runner can first add what it observes on
    // its own (log files, the settings file). Lines added from inside it do not call it again.
    void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }
    // Runs the observer now, unless it is running already.
    void observe();
    // Every occurrence of `folder` in a line is shown as `alias` ("$LIB").
    void showFolderAs(std::string folder, std::string alias);

  private:
    std::vector<std::string> lines_;
    Listener echo_;
    std::function<void()> observer_;
    bool observing_ = false;
    std::string folder_;
    std::string alias_;
};

// `text` with every occurrence of `from` replaced by `to`.
std::string replacedAll(std::string text, const std::string& from, const std::string& to);

// The words for a flag in trace lines.
inline const char* onOff(bool value) {
    return value ? "on" : "off";
}
inline const char* trueFalse(bool value) {
    return value ? "true" : "false";
}

}  // namespace mervane::script
