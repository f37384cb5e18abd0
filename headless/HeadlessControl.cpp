#include "headless/HeadlessControl.h"

#include <utility>

#include "base/Failure.h"
#include "control/StationNames.h"
#include "fibers/Local.h"
#include "log/ErrorReport.h"

namespace mervane::headless {
namespace {

// The control whose call runs now on this thread or fiber.
fibers::Local<const HeadlessControl*> runningControl;

}  // namespace

// One of the control's calls. The outermost one names the control for the error reports made
// on this thread meanwhile and, when it returns, publishes the display's changes.
class HeadlessControl::Call {
  public:
    explicit Call(HeadlessControl& control) : control_(control), outer_(runningControl.get()) {
        runningControl.set(&control);
        ++control_.runningCalls_;
    }
    ~Call() {
        if (--control_.runningCalls_ == 0) {
            control_.publishChanges();
        }
        runningControl.set(outer_);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

  private:
    HeadlessControl& control_;
    const HeadlessControl* outer_;
};

// The executor the control's backends post to: each task runs on the control's thread as one
// of the control's calls. A task still waiting when the control is gone is dropped.
class HeadlessControl::ControlExecutor final : public Executor {
  public:
    ControlExecutor(Executor& thread, HeadlessControl& control)
        : thread_(thread), alive_(std::make_shared<HeadlessControl*>(&control)) {}
    ~ControlExecutor() override { *alive_ = nullptr; }

    void post(std::function<void()> task) override {
        thread_.post([alive = alive_, task = std::move(task)] {
            if (*alive != nullptr) {
                const Call running(**alive);
                task();
            }
        });
    }

  private:
    Executor& thread_;
    // Read and cleared on the control's thread only.
    std::shared_ptr<HeadlessControl*> alive_;
};

HeadlessControl::HeadlessControl(ControlHost host, MachineStart machine)
    : host_(std::move(host)),
      machine_(std::move(machine)),
      site_(host_.language, host_.doEvents),
      plc_(host_.plc,
           plcVariableName(machine_.designation, "_orvi_zustand", std::to_string(machine_.number)),
           plcVariableName(machine_.designation, "_orvi_datazs", std::to_string(machine_.number))),
      server_(host_.server,
              pathFromPlc(stationId(machine_.designation, std::to_string(machine_.number)))),
      executor_(std::make_unique<ControlExecutor>(host_.executor, *this)) {
    const Call running(*this);
    orvi_ = std::make_unique<Orvi>(OrviServices{site_, server_, plc_, host_.clock, host_.viewer,
                                                *executor_, host_.libraryFolder});
}

// The control goes first: its termination still uses the site and the ports.
HeadlessControl::~HeadlessControl() {
    const HeadlessControl* outer = runningControl.get();
    runningControl.set(this);
    orvi_.reset();
    runningControl.set(outer);
    executor_.reset();
}

Executor& HeadlessControl::executor() {
    return *executor_;
}

void HeadlessControl::init() {
    const Call running(*this);
    Int16 number;
    Int16 current;
    try {
        number = Int16::checked(machine_.number);
        current = Int16::checked(machine_.currentMachine);
    } catch (const Failure& failure) {
        ErrMessage(failure.number(), failure.description(), failure.source(),
                   orvi_->interfaceState().ObjectName + ".InitLet", orvi_->interfaceState().Report);
        return;
    }
    std::string designation = machine_.designation;
    orvi_->Init(number, current, designation, true);
}

void HeadlessControl::tick() {
    const Call running(*this);
    if (site_.timer().Enabled()) {
        orvi_->Timer_Timer();
    }
    server_.passEnded();
}

void HeadlessControl::raise(void (Orvi::*handler)()) {
    const Call running(*this);
    ((*orvi_).*handler)();
}

bool HeadlessControl::terminate() {
    {
        const Call running(*this);
        bool value = true;
        orvi_->Terminate(value);
    }
    hosting::StationView stopped = hosting::stoppedView(currentDisplay());
    if (stopped != published_ && orvi_->initDone()) {
        published_ = std::move(stopped);
        if (host_.displays) {
            host_.displays(published_);
        }
    }
    return plc_.stateWritten() == 0;
}

std::optional<std::string> HeadlessControl::reportingStation() {
    const HeadlessControl* running = runningControl.get();
    if (running == nullptr || !running->orvi_ || !running->orvi_->initDone()) {
        return std::nullopt;
    }
    return running->orvi_->interfaceState().StationId;
}

hosting::StationView HeadlessControl::currentDisplay() {
    hosting::StationView view;
    refreshDisplay(view);
    return view;
}

bool HeadlessControl::refreshDisplay(hosting::StationView& view) {
    bool changed = hosting::refreshView(view, *orvi_, site_);
    const hosting::StationLinks links = hosting::linksOf(host_.server, host_.plc, view.station);
    const std::uint64_t toPlc = plc_.blocksToPlc();
    const std::uint64_t fromPlc = server_.blocksFromPlc();
    if (links != view.links || toPlc != view.blocksToPlc || fromPlc != view.blocksFromPlc ||
        view.stopped) {
        view.links = links;
        view.blocksToPlc = toPlc;
        view.blocksFromPlc = fromPlc;
        view.stopped = false;
        changed = true;
    }
    return changed;
}

// A control that has not been started has no station to name, so nothing is published for it.
// The view published last is brought up to date in place: most passes change nothing in it.
void HeadlessControl::publishChanges() {
    if (!orvi_ || !orvi_->initDone()) {
        return;
    }
    if (refreshDisplay(published_) && host_.displays) {
        host_.displays(published_);
    }
    if (host_.operators) {
        hosting::OperatorView buttons = hosting::operatorViewOf(*orvi_, site_);
        if (buttons != publishedButtons_) {
            publishedButtons_ = std::move(buttons);
            host_.operators(published_.station, publishedButtons_);
        }
    }
}

}  // namespace mervane::headless
