#pragma once

#include <exception>
#include <functional>
#include <utility>

#include "base/Failure.h"

namespace mervane {

// The failure handling of one procedure. Every statement runs through the trap: when it fails,
// the trap hands the failure to its handler and the procedure goes on with its next statement.
// A failing branch condition counts as met, so the branch runs. The handler decides what a
// failure leads to: an error report (the common trap), a change of state (a local trap), or
// nothing at all (a silent trap). A procedure may switch its handler between statements.
class Trap {
  public:
    using Handler = std::function<void(const Failure&)>;

    explicit Trap(Handler handler) : handler_(std::move(handler)) {}

    // A trap that drops every failure without a trace.
    static Trap silent() {
        return Trap([](const Failure&) {});
    }

    void setHandler(Handler handler) { handler_ = std::move(handler); }

    // Runs one statement; true when it completed, false when it failed and was handled.
    template <class Statement>
    bool operator()(Statement&& statement) {
        try {
            std::forward<Statement>(statement)();
            return true;
        } catch (const Failure& failure) {
            handler_(failure);
        } catch (const std::exception& unexpected) {
            handler_(Failure(error::InternalError, unexpected.what()));
        }
        return false;
    }

    // Evaluates a branch condition; a condition that fails is handled and counts as true.
    template <class Condition>
    bool when(Condition&& condition) {
        bool result = true;
        (*this)([&] { result = static_cast<bool>(std::forward<Condition>(condition)()); });
        return result;
    }

  private:
    Handler handler_;
};

}  // namespace mervane
