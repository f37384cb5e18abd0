#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace mervane {

// The name a procedure reports under: given whole, or as "<callerName>.<procedure>" (the
// caller's name itself for a procedure of ""), which is put together only when it is first
// needed, since most calls report nothing. A caller's name must outlive it; it is read as it
// stands when the name is first needed.
class ProcedureName {
  public:
    explicit ProcedureName(std::string name) : name_(std::move(name)) {}
    ProcedureName(const std::string& callerName, const char* procedure)
        : callerName_(&callerName), procedure_(procedure) {}

    const std::string& text() const {
        if (callerName_ != nullptr) {
            name_ = *procedure_ == '\0' ? *callerName_ : *callerName_ + "." + procedure_;
            callerName_ = nullptr;
        }
        return name_;
    }

  private:
    mutable std::string name_;
    // The parts of a name not yet put together.
    mutable const std::string* callerName_ = nullptr;
    const char* procedure_ = "";
};

// The name "<controlName>.<handler>" that a handler run on every pass reports under and hands
// to the procedures it calls, kept from one pass to the next: it is put together again only
// when the control's name is another than last time.
class HandlerName {
  public:
    explicit HandlerName(std::string_view handler) : handler_(handler) {}

    const std::string& of(const std::string& controlName) {
        // The name ends in "." and the handler, so it is the control's when the rest is.
        if (name_.size() != controlName.size() + 1 + handler_.size() ||
            !std::string_view(name_).starts_with(controlName)) {
            name_.assign(controlName).append(".").append(handler_);
        }
        return name_;
    }

  private:
    std::string_view handler_;
    std::string name_;
};

}  // namespace mervane
