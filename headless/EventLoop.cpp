#include "headless/EventLoop.h"

namespace mervane::headless {
namespace {

// How long the loop waits at most without a ticker, so that it still sees a stop.
constexpr std::chrono::milliseconds IdleWait{1000};

}  // namespace

EventLoop::EventLoop(const LoopClock& clock) : clock_(clock), start_(clock.now()) {}

void EventLoop::addTicker(Duration period, Duration offset, std::function<void()> tick) {
    tickers_.push_back(Ticker{period, std::move(tick)});
    due_.push(Due{start_ + offset, tickers_.size() - 1});
}

// The clock is read once before the ticks and once after each: a tick's end is when the next
// may be due, and the loop reads no time it does not use.
EventLoop::time_point EventLoop::runDue() {
    tasks_.runPending();
    time_point now = clock_.now();
    while (!due_.empty() && !stopping()) {
        const Due next = due_.top();
        if (next.at > now) {
            break;
        }
        due_.pop();
        tasks_.runPending();
        const Ticker& ticker = tickers_[next.ticker];
        ticker.tick();
        ++ticksRun_;
        now = clock_.now();
        time_point at = next.at + ticker.period;
        if (at <= now) {
            const auto missed = (now - next.at) / ticker.period;
            ticksSkipped_ += static_cast<std::uint64_t>(missed);
            at = next.at + (missed + 1) * ticker.period;
        }
        due_.push(Due{at, next.ticker});
    }
    tasks_.runPending();
    return due_.empty() ? now + IdleWait : due_.top().at;
}

void EventLoop::run() {
    while (!stopping()) {
        const std::chrono::steady_clock::time_point next = clock_.steadyAt(runDue());
        std::unique_lock lock(wakeMutex_);
        posted_.wait_until(lock, next, [this] { return !tasks_.empty() || stopping(); });
    }
}

void EventLoop::stop() {
    stopping_.store(true);
    poster_.post([] {});
}

void EventLoop::Poster::post(std::function<void()> task) {
    loop_.tasks_.post(std::move(task));
    {
        // A loop that found the queue empty waits already, so this notify reaches it.
        const std::lock_guard lock(loop_.wakeMutex_);
    }
    loop_.posted_.notify_all();
}

}  // namespace mervane::headless
