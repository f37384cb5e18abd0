#pragma once

#include <map>
#include <string>

#include "Trace.h"

namespace mervane::script {

// The log files that the control writes, looked at by the runner: each log file it has named
// ("log FILE LINE" for every line it gained, "log FILE rewritten" when it no longer begins with
// what was seen of it).
class ObservedFiles {
  public:
    explicit ObservedFiles(Trace& trace) : trace_(trace) {}

    // Watches the log file `path` from now on (its content so far counts as new); watching it
    // again changes nothing.
    void watchLog(const std::string& path);
    // Prints what changed in the files since the last look.
    void look();

  private:
    void lookAtLog(const std::string& path, std::string& seen);

    Trace& trace_;
    // Per log file, the complete lines seen so far.
    std::map<std::string, std::string> logs_;
};

}  // namespace mervane::script
