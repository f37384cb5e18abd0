#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fibers/ConditionVariable.h"
#include "fibers/Job.h"
#include "fibers/Mutex.h"
#include "fibers/Scheduler.h"
#include "fibers/Sockets.h"
#include "fibers/Wait.h"
#include "fibers/Workers.h"

namespace mervane::fibers {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connected pair of stream sockets, closed at the end.
struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0); }
    ~SocketPair() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

TEST(Fibers, JobsRunOnThreadsWithoutWorkersAndOnFibersWithThem) {
    std::atomic<bool> onFiberWithout{true};
    Job([&] { onFiberWithout = onFiber(); }).join();
    EXPECT_FALSE(onFiberWithout);

    const Workers workers(2);
    std::atomic<bool> onFiberWith{false};
    Job([&] { onFiberWith = onFiber(); }).join();
    EXPECT_TRUE(onFiberWith);

    Job failing([] { throw std::runtime_error("ended"); });
    EXPECT_THROW(failing.join(), std::runtime_error);
}

// A socket stays in the scheduler's set from its first wait: each wait ends on data that comes
// for it, data that came while nobody waited is found by the next wait, and a socket that gets
// the number of one closed meanwhile is waited for as itself.
TEST(Fibers, SocketsKeptInTheSetWakeForEveryReplyAndSurviveTheReuseOfTheirNumber) {
    const Workers workers(1);
    const auto put = [](int fd) {
        const char byte = 'x';
        EXPECT_EQ(::write(fd, &byte, 1), 1);
    };
    const auto take = [](int fd) {
        char byte = 0;
        return ::read(fd, &byte, 1);
    };
    Job([&] {
        int fds[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        EXPECT_EQ(waitSocketReady(fds[0], POLLIN, Clock::now() + 30ms), 0);
        for (int reply = 0; reply < 3; ++reply) {
            Job writer([&] {
                sleepUntil(Clock::now() + 10ms);
                put(fds[1]);
            });
            EXPECT_EQ(waitSocketReady(fds[0], POLLIN, Clock::now() + 2s), 1) << reply;
            EXPECT_EQ(take(fds[0]), 1);
            writer.join();
        }
        // Late: it comes after the wait ended, while the fiber sleeps.
        EXPECT_EQ(waitSocketReady(fds[0], POLLIN, Clock::now() + 20ms), 0);
        put(fds[1]);
        sleepUntil(Clock::now() + 20ms);
        EXPECT_EQ(waitSocketReady(fds[0], POLLIN, Clock::now() + 2s), 1);
        EXPECT_EQ(take(fds[0]), 1);

        const int number = fds[0];
        closeSocket(fds[0]);
        ::close(fds[1]);
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        EXPECT_EQ(fds[0], number) << "the test wants the closed number given again";
        Job writer([&] {
            sleepUntil(Clock::now() + 10ms);
            put(fds[1]);
        });
        EXPECT_EQ(waitSocketReady(fds[0], POLLIN, Clock::now() + 2s), 1);
        writer.join();
        closeSocket(fds[0]);
        ::close(fds[1]);
    }).join();
}

// Deadlines given in a shuffled order, half of the waits ended early by a notification: each of
// the others ends at its own deadline, none before it and in the order of the deadlines.
TEST(Fibers, TimedWaitsEndInTheOrderOfTheirDeadlinesWhateverEndedBefore) {
    const Workers workers(1);
    constexpr int Waits = 64;
    std::vector<int> steps(Waits);
    for (int index = 0; index < Waits; ++index) {
        steps[static_cast<std::size_t>(index)] = (index * 37) % Waits;
    }
    const auto start = Clock::now() + 50ms;
    std::mutex mutex;
    ConditionVariable notified;
    bool early = false;
    std::vector<int> ended;
    std::atomic<int> tooSoon{0};
    std::vector<Job> jobs;
    for (const int step : steps) {
        jobs.emplace_back([&, step] {
            const auto deadline = start + step * 3ms;
            std::unique_lock lock(mutex);
            if (step % 2 == 0) {
                notified.wait_until(lock, deadline + 10s, [&] { return early; });
                return;
            }
            notified.wait_until(lock, deadline, [] { return false; });
            tooSoon += Clock::now() < deadline ? 1 : 0;
            ended.push_back(step);
        });
    }
    Job([&] {
        sleepUntil(start + 20ms);
        const std::lock_guard lock(mutex);
        early = true;
        notified.notify_all();
    }).join();
    for (Job& job : jobs) {
        job.join();
    }
    EXPECT_EQ(tooSoon, 0);
    ASSERT_EQ(ended.size(), static_cast<std::size_t>(Waits / 2));
    EXPECT_TRUE(std::is_sorted(ended.begin(), ended.end()));
}

// One worker thread: a fiber waiting for a socket, a sleep or a held mutex must let the other
// fibers of the thread run, or this test never ends.
TEST(Fibers, AWaitingFiberLetsTheOthersOfItsThreadRun) {
    const Workers workers(1);
    SocketPair pair;
    Mutex mutex;
    std::atomic<int> order{0};
    std::atomic<int> readerWoke{0};
    std::atomic<int> lockerGot{0};

    Job holder([&] {
        const std::lock_guard lock(mutex);
        // Held across a wait for the socket, as a Modbus request holds its connection.
        EXPECT_EQ(waitReady(pair.fds[0], POLLIN, Clock::now() + 5s), 1);
        readerWoke = ++order;
    });
    Job locker([&] {
        sleepUntil(Clock::now() + 20ms);
        const std::lock_guard lock(mutex);
        lockerGot = ++order;
    });
    Job writer([&] {
        sleepUntil(Clock::now() + 50ms);
        const char byte = 'x';
        EXPECT_EQ(::write(pair.fds[1], &byte, 1), 1);
    });
    holder.join();
    locker.join();
    writer.join();
    EXPECT_EQ(readerWoke, 1);
    EXPECT_EQ(lockerGot, 2);
}

TEST(Fibers, AWaitThatTimedOutIsNotEndedByTheLateEvent) {
    const Workers workers(1);
    SocketPair pair;
    Job([&] {
        const auto start = Clock::now();
        EXPECT_EQ(waitReady(pair.fds[0], POLLIN, start + 30ms), 0);
        EXPECT_GE(Clock::now() - start, 30ms);
        // The data comes now; a later wait for writing on the other end sees its own event.
        const char byte = 'x';
        EXPECT_EQ(::write(pair.fds[1], &byte, 1), 1);
        EXPECT_EQ(waitReady(pair.fds[0], POLLIN, Clock::now() + 1s), 1);
        char read = 0;
        EXPECT_EQ(::read(pair.fds[0], &read, 1), 1);
        const auto again = Clock::now();
        EXPECT_EQ(waitReady(pair.fds[0], POLLIN, again + 30ms), 0);
        EXPECT_GE(Clock::now() - again, 30ms);
    }).join();
}

// A wait whose deadline has passed, long ago or just now, ends as timed out and lets the fiber
// go on at once or at its thread's next turn.
TEST(Fibers, WaitsWhoseDeadlineHasPassedEndTimedOut) {
    const Workers workers(1);
    SocketPair pair;
    Job([&] {
        const auto start = Clock::now();
        std::mutex mutex;
        ConditionVariable never;
        std::unique_lock lock(mutex);
        for (int round = 0; round < 100; ++round) {
            EXPECT_EQ(waitReady(pair.fds[0], POLLIN, start - 1s), 0);
            EXPECT_EQ(waitReady(pair.fds[0], POLLIN, Clock::now()), 0);
            EXPECT_EQ(never.wait_until(lock, start - 1ms), std::cv_status::timeout);
            EXPECT_EQ(never.wait_until(lock, Clock::now()), std::cv_status::timeout);
        }
        EXPECT_LT(Clock::now() - start, 2s);
    }).join();
}

// Fibers on two workers and a plain thread wait on one condition variable; another thread
// notifies each step. Each waiter sees every step, and a wait with nothing to come times out.
TEST(Fibers, ConditionVariableServesFibersAndThreadsAcrossThreads) {
    const Workers workers(2);
    std::mutex mutex;
    ConditionVariable changed;
    int step = 0;
    constexpr int Steps = 200;
    const auto follow = [&] {
        std::unique_lock lock(mutex);
        for (int seen = 0; seen < Steps; ++seen) {
            EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return step > seen; }));
        }
    };
    std::vector<Job> waiters;
    for (int index = 0; index < 8; ++index) {
        waiters.emplace_back(follow);
    }
    std::thread thread(follow);
    std::thread notifier([&] {
        for (int index = 0; index < Steps; ++index) {
            {
                const std::lock_guard lock(mutex);
                ++step;
            }
            changed.notify_all();
        }
    });
    notifier.join();
    thread.join();
    for (Job& waiter : waiters) {
        waiter.join();
    }

    Job([&] {
        std::unique_lock lock(mutex);
        const auto start = Clock::now();
        EXPECT_FALSE(changed.wait_for(lock, 30ms, [] { return false; }));
        EXPECT_GE(Clock::now() - start, 30ms);
    }).join();
}

// Two fibers hand a turn to each other ten thousand times, each waiting with a deadline an hour
// away that the other ends early, while a third waits with an earlier deadline all along: the
// timers of the ended waits do not pile up behind it, and a short wait after them still ends at
// its own deadline.
TEST(Fibers, WaitsEndedBeforeTheirDeadlineLeaveNoTimersBehind) {
    const Workers workers(1);
    std::mutex mutex;
    ConditionVariable turned;
    int turn = 0;
    bool over = false;
    std::size_t timers = 0;
    constexpr int Turns = 10000;
    Job holder([&] {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(turned.wait_for(lock, 1h, [&] { return over; }));
    });
    std::this_thread::sleep_for(20ms);
    const auto player = [&](int parity) {
        return Job([&, parity] {
            std::unique_lock lock(mutex);
            while (turn < Turns) {
                ASSERT_TRUE(turned.wait_for(lock, 1h, [&] { return turn % 2 == parity; }));
                if (++turn == Turns) {
                    timers = Scheduler::current()->timerCount();
                    over = true;
                }
                turned.notify_all();
            }
        });
    };
    Job even = player(0);
    Job odd = player(1);
    even.join();
    odd.join();
    holder.join();
    EXPECT_TRUE(over);
    EXPECT_LE(timers, 1100U);

    Job([&] {
        std::unique_lock lock(mutex);
        const auto start = Clock::now();
        EXPECT_FALSE(turned.wait_for(lock, 20ms, [] { return false; }));
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, 20ms);
        EXPECT_LT(waited, 1s);
    }).join();
}

// Three fibers wait in turn; the middle one's wait times out and leaves the list. Each
// notify_one then wakes the first still waiting, in the order they came, and none twice.
TEST(Fibers, NotifyOneWakesTheWaitersInTurnPastOneThatTimedOut) {
    const Workers workers(1);
    std::mutex mutex;
    ConditionVariable changed;
    std::vector<std::string> woke;
    int tokens = 0;
    const auto waitFor = [&](std::string name, std::chrono::milliseconds wait) {
        return Job([&, name, wait] {
            std::unique_lock lock(mutex);
            const bool got = changed.wait_for(lock, wait, [&] { return tokens > 0; });
            if (got) {
                --tokens;
            }
            woke.push_back(name + (got ? "" : " timed out"));
        });
    };
    std::vector<Job> waiters;
    waiters.push_back(waitFor("first", 5s));
    waiters.push_back(waitFor("middle", 30ms));
    waiters.push_back(waitFor("last", 5s));
    std::this_thread::sleep_for(100ms);
    for (int token = 0; token < 2; ++token) {
        {
            const std::lock_guard lock(mutex);
            ++tokens;
        }
        changed.notify_one();
        std::this_thread::sleep_for(50ms);
    }
    for (Job& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(woke, (std::vector<std::string>{"middle timed out", "first", "last"}));
}

// A thousand fibers each take a mutex in turn and hold it across a sleep: nothing is lost and
// nobody holds it together with another.
TEST(Fibers, MutexKeepsItsHoldersApartUnderLoad) {
    const Workers workers(3);
    Mutex mutex;
    int inside = 0;
    int total = 0;
    std::atomic<int> overlaps{0};
    std::vector<Job> jobs;
    for (int index = 0; index < 1000; ++index) {
        jobs.emplace_back([&] {
            const std::lock_guard lock(mutex);
            if (++inside != 1) {
                ++overlaps;
            }
            if (total % 100 == 0) {
                sleepUntil(Clock::now() + 1ms);
            }
            ++total;
            --inside;
        });
    }
    for (Job& job : jobs) {
        job.join();
    }
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(overlaps, 0);
}

}  // namespace
}  // namespace mervane::fibers
