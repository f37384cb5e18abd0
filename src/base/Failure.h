#pragma once

#include <stdexcept>
#include <string>

#include "base/ErrorNumbers.h"
#include "base/Export.h"

namespace mervane {

// A failing statement: every port failure and every failure of the control's own statements is
// one of these. It carries what an error report needs: number, description and source.
class MERVANE_EXPORT Failure : public std::runtime_error {
  public:
    Failure(int number, std::string description, std::string source = "Mervane")
        : std::runtime_error(description),
          number_(number),
          description_(std::move(description)),
          source_(std::move(source)) {}

    int number() const { return number_; }
    const std::string& description() const { return description_; }
    const std::string& source() const { return source_; }

    static Failure overflow() { return Failure(error::Overflow, "Overflow"); }
    static Failure indexOutOfRange() {
        return Failure(error::IndexOutOfRange, "Subscript out of range");
    }
    static Failure typeMismatch() { return Failure(error::TypeMismatch, "Type mismatch"); }
    static Failure objectNotSet() {
        return Failure(error::ObjectNotSet, "Object variable or With block variable not set");
    }

  private:
    int number_;
    std::string description_;
    std::string source_;
};

}  // namespace mervane
