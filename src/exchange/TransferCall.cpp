#include "exchange/TransferCall.h"

#include "log/ErrorReport.h"

namespace mervane {

TransferCall::TransferCall(const std::string& callerName, const char* procedure,
                           InterfaceState& state, LanguageSelector* language)
    : procedureName_(callerName, procedure),
      state_(state),
      language_(language),
      trap_([this](const Failure& failure) { report(failure); }) {}

void TransferCall::useReportAndContinue() {
    trap_.setHandler([this](const Failure& failure) { report(failure); });
}

void TransferCall::useErrorState() {
    trap_.setHandler([this](const Failure&) { enterErrorState(); });
}

DateTime TransferCall::currentTimeOfDay() const {
    return objectOf(state_.TimeSource).now().timeOfDay();
}

void TransferCall::report(const Failure& failure) const {
    ErrMessage(failure.number(), failure.description(), failure.source(),
               procedureName() + " " + context, state_.Report);
}

void TransferCall::enterErrorState() {
    // Showing the line needs the clock; a failure there is reported, and the state changes all
    // the same.
    Trap lineTrap([this](const Failure& failure) { report(failure); });
    lineTrap([&] {
        // "InterFace" with a capital F, unlike every other key: text databases hold it so.
        SetzeFehlerZeile("$$$@DataInterFace.Status.5$$$ " + context, currentTimeOfDay(),
                         error::TransferFailed, 0, false, state_, procedureName(), language_);
    });
    state_.State = 5;
    state_.Step = 40;
    state_.StepTicks = 0;
}

void copyElements(const Variant& source, Variant& target, std::int32_t upperBound,
                  TransferCall& call) {
    if (!source.isArray() || !target.isArray()) {
        // Each element fails on its own, as a type mismatch.
        for (long long k = 0; k <= upperBound; ++k) {
            call([&] { target.array().set(k, source.array().at(k)); });
        }
        return;
    }
    // A block of the target's element type is stored in one go; otherwise the two arrays are
    // looked up once for the whole block, not for each element.
    const Array& from = source.array();
    Array& to = target.array();
    if (to.copiedAsIs(from, 0, upperBound)) {
        return;
    }
    for (long long k = 0; k <= upperBound; ++k) {
        call([&] { to.set(k, from.at(k)); });
    }
}

}  // namespace mervane
