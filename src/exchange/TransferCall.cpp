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
    // A block whose elements are all of the target's element type is stored in one go.
    bool copied = false;
    call([&] {
        copied = source.isArray() && target.isArray() &&
                 target.array().copiedAsIs(source.array(), 0, upperBound);
    });
    if (copied) {
        return;
    }
    for (long long k = 0; k <= upperBound; ++k) {
        call([&] { target.array().set(k, source.array().at(k)); });
    }
}

}  // namespace mervane
