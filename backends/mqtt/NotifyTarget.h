#pragma once

#include <string>

namespace mervane::mqtt {

// Receives the change notifications of the topics it registered. `postNotify` is called on the
// session's threads with the session's lock held: it only hands the event on and never blocks.
// `name` is the registration's, `topic` the topic it was made for.
class NotifyTarget {
  public:
    virtual void postNotify(const std::string& name, const std::string& topic) = 0;

  protected:
    ~NotifyTarget() = default;
};

}  // namespace mervane::mqtt
