#pragma once

#include <sys/resource.h>

namespace mervane::process {

// Raises this process's limit of open descriptors to the hard limit, so that a plant with
// thousands of PLC connections is not held at the usual soft limit of 1024. Gives the limit in
// force afterwards (the old one when it cannot be raised).
inline rlim_t raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return before;
        }
    }
    return limit.rlim_cur;
}

}  // namespace mervane::process
