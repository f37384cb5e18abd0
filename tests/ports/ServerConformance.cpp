/*
 * Cases that a communication-server backend must pass, with the test's own thread playing the
 * control's thread. Notifications are posted to controlThread and run only while runUntil or idle
 * works that queue, so a test decides when they arrive. The callback made in dataAccess records
 * them in the fixture. The notification tests connect, register, read once, let the queue run and
 * clear the record before they publish the change they are about.
 */
#include "ServerConformance.h"

#include <chrono>
#include <thread>
#include <vector>

#include "base/Failure.h"
#include "hosting/simulation/BlockRule.h"
#include "support/Blocks.h"

namespace mervane::ports_test {

using hosting::block;
using testing::numbers;
namespace {

using namespace std::chrono_literals;

const std::string ToPlc = "T_Orvi_1\\Data_ToPlc";
const std::string FromPlc = "T_Orvi_1\\Data_FromPlc";
const Int16 TimeoutSeconds(2);

}  // namespace

std::shared_ptr<DataAccess> ServerConformance::dataAccess() {
    // The callback runs from the queue and writes to the fixture.
    return backend->server().CreateDataAccess(
        [this](const std::string& name) {
            notified.push_back(name);
            // Once false, the flag stays false, so a single call on a wrong thread is still seen
            // at the end of the test.
            notifiedOnControlThread =
                notifiedOnControlThread && std::this_thread::get_id() == controlThreadId;
        },
        controlThread);
}

void ServerConformance::runUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    // Gives no sign when the time runs out, so callers must check their condition afterwards. The
    // time is looked at only between rounds: a slow `done` or a task under way can overrun it.
    while (!done() && std::chrono::steady_clock::now() < end) {
        controlThread.waitAndRun(20ms);
    }
}

void ServerConformance::idle(std::chrono::milliseconds span) {
    // The condition is never met, so the queue is worked for the whole span.
    runUntil([] { return false; }, span);
}

TEST_P(ServerConformance, CreatesItsObjectsAndStarts) {
    ASSERT_NE(backend->server().CreateServerObject(), nullptr);
    const auto connection = backend->server().CreateConnection();
    ASSERT_NE(connection, nullptr);
    connection->Start();
    const auto access = dataAccess();
    ASSERT_NE(access, nullptr);
    access->Connect();
}

TEST_P(ServerConformance, ReadsTheBlockTheUpstreamPublished) {
    backend->publish(ToPlc, block(5));
    const auto access = dataAccess();
    access->Connect();
    Variant read;
    // The published block may not have arrived at the first attempt, so a Failure or an older
    // value only means another try.
    runUntil([&] {
        try {
            read = access->ValueWithTimeout(ToPlc, TimeoutSeconds);
            return numbers(read) == numbers(block(5));
        } catch (const Failure&) {
            return false;
        }
    });
    ASSERT_TRUE(read.isArray());
    EXPECT_EQ(read.array().lowerBound(), 0);
    EXPECT_EQ(read.array().upperBound(), 219);
    EXPECT_EQ(numbers(read), numbers(block(5)));
}

TEST_P(ServerConformance, AWrittenBlockReachesTheUpstream) {
    // Gives the variable a different value first, so that block(9) can only come from the write.
    backend->publish(FromPlc, block(0));
    const auto access = dataAccess();
    access->Connect();
    access->SetValueWithTimeout(FromPlc, TimeoutSeconds, block(9));
    std::optional<Variant> seen;
    runUntil([&] {
        seen = backend->upstreamValue(FromPlc);
        return seen && seen->isArray() && numbers(*seen) == numbers(block(9));
    });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(numbers(*seen), numbers(block(9)));
}

TEST_P(ServerConformance, NotifiesEveryChangeOnTheControlsThread) {
    backend->publish(ToPlc, block(1));
    const auto access = dataAccess();
    access->Connect();
    access->AddNotify(ToPlc);
    // Once the read has the value, the registration is in force: a later change is notified.
    access->ValueWithTimeout(ToPlc, TimeoutSeconds);
    // Lets notifications about the first value run now, so that clearing the record leaves only
    // those for later changes.
    idle(200ms);
    notified.clear();
    // A change after the previous Notify ran is notified again; a backend may merge changes
    // that come while one waits into it.
    backend->publish(ToPlc, block(2));
    // Waits for the first notification before publishing again; otherwise the two changes might be
    // merged and the count of two never reached.
    runUntil([&] { return notified.size() >= 1; });
    backend->publish(ToPlc, block(3));
    runUntil([&] { return notified.size() >= 2; });
    EXPECT_EQ(notified, (std::vector<std::string>{ToPlc, ToPlc}));
    EXPECT_TRUE(notifiedOnControlThread);
    // The latest value is what a read after the notification gives.
    EXPECT_EQ(numbers(access->ValueWithTimeout(ToPlc, TimeoutSeconds)), numbers(block(3)));
}

TEST_P(ServerConformance, RemovedRegistrationIsNotNotified) {
    backend->publish(ToPlc, block(1));
    const auto access = dataAccess();
    access->Connect();
    access->AddNotify(ToPlc);
    // Once the read has the value, the registration is in force: a later change is notified.
    access->ValueWithTimeout(ToPlc, TimeoutSeconds);
    access->RemoveNotify(ToPlc);
    // Whatever was posted before the removal runs here and is cleared, so it cannot be taken for a
    // notification of block(2).
    idle(200ms);
    notified.clear();
    backend->publish(ToPlc, block(2));
    idle(300ms);
    EXPECT_TRUE(notified.empty());
}

TEST_P(ServerConformance, NotificationPostedBeforeTheReleaseIsDropped) {
    backend->publish(ToPlc, block(1));
    auto access = dataAccess();
    access->Connect();
    access->AddNotify(ToPlc);
    // Once the read has the value, the registration is in force: a later change is notified.
    access->ValueWithTimeout(ToPlc, TimeoutSeconds);
    idle(200ms);
    notified.clear();
    backend->publish(ToPlc, block(2));
    // Wait (without running it) until the notification has been posted, then release.
    const auto end = std::chrono::steady_clock::now() + 5s;
    // Only looks at the queue and sleeps; runUntil would run the notification that has to be still
    // waiting at the release.
    while (controlThread.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    // Without a waiting notification the rest would pass without testing anything.
    ASSERT_FALSE(controlThread.empty());
    // Gives up the test's only reference while the notification is still queued. The idle that
    // follows works the queue, and the callback must not be reached.
    access.reset();
    idle(300ms);
    backend->publish(ToPlc, block(3));
    idle(300ms);
    EXPECT_TRUE(notified.empty());
}

TEST_P(ServerConformance, ErrorStatusAnswersThePublishedStatus) {
    const auto connection = backend->server().CreateConnection();
    connection->Start();
    // Two different statuses show that the answer follows a change and is not just the first one
    // kept.
    for (const std::int32_t status : {1, 3}) {
        backend->setStationStatus("T_Orvi_1", status);
        // Starts at a value that is neither status, so attempts that end in a Failure cannot look
        // like an answer.
        Int16 answer(-1);
        runUntil([&] {
            try {
                answer = connection->ErrorStatus("T_Orvi_1", TimeoutSeconds).toInt16();
            } catch (const Failure&) {
            }
            return answer == status;
        });
        EXPECT_EQ(answer, status);
    }
}

TEST_P(ServerConformance, ReadOfAVariableNobodyPublishedFails) {
    const auto access = dataAccess();
    access->Connect();
    // No retry here: the very first read must fail, with a timeout of one second.
    EXPECT_THROW(access->ValueWithTimeout("Nobody_Orvi_9\\Data_ToPlc", Int16(1)), Failure);
}

}  // namespace mervane::ports_test
