/*
 * Drives the simulated server from both sides: tests change variables as the upstream would, and
 * hold connections and data-access objects as the control does. A change goes to the objects
 * registered for that name, either at once or through the control thread's queue, and the fixture
 * records handler calls in notified and the server's trace in lines. Since creating, registering
 * and releasing objects is traced too, tests clear lines before the part they check. The
 * parameterized test at the end runs one table of calls, first unarmed and then with a fault
 * armed.
 */
#include "backends/sim/SimServer.h"

#include "base/TaskQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace mervane::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The executor of the objects whose notifications no test runs.
TaskQueue& unusedQueue() {
    static TaskQueue queue;
    return queue;
}

class SimServerTest : public ::testing::Test {
  protected:
    SimServerTest() {
        server.observe([this](const std::string& line) { lines.push_back(line); });
    }

    // A data-access object whose notifications are recorded as "<who>:<name>".
    std::shared_ptr<DataAccess> dataAccess(const std::string& who) {
        return server.CreateDataAccess(
            [this, who](const std::string& name) { notified.push_back(who + ":" + name); },
            controlThread);
    }

    FaultPlan faults;
    SimServer server{faults};
    // With direct delivery handlers run inside change() and this queue is not needed; after
    // setQueuedDelivery(true) they wait here for runPending().
    TaskQueue controlThread;
    std::vector<std::string> lines;
    std::vector<std::string> notified;
};

TEST_F(SimServerTest, ChangeNotifiesOnlyTheObjectsThatRegisteredTheName) {
    const auto first = dataAccess("first");
    const auto second = dataAccess("second");
    first->AddNotify("A\\Data_ToPlc");
    second->AddNotify("B\\Data_ToPlc");
    lines.clear();

    server.change("A\\Data_ToPlc", Int16(1));
    server.change("C\\Data_ToPlc", Int16(2));
    // setValue stores without notifying, so second hears nothing although it registered this name.
    // The change of C is stored as well, but with nobody registered it leaves no notify line.
    server.setValue("B\\Data_ToPlc", Int16(3));

    EXPECT_THAT(notified, ElementsAre("first:A\\Data_ToPlc"));
    EXPECT_THAT(lines, ElementsAre("notify A\\Data_ToPlc"));
    EXPECT_EQ(server.value("C\\Data_ToPlc"), Variant(Int16(2)));
    EXPECT_EQ(server.value("B\\Data_ToPlc"), Variant(Int16(3)));
}

TEST_F(SimServerTest, RemovedRegistrationIsNotNotified) {
    const auto object = dataAccess("object");
    object->AddNotify("A");
    object->RemoveNotify("A");
    server.change("A", Int16(1));
    EXPECT_THAT(notified, IsEmpty());
}

TEST_F(SimServerTest, RegistrationMadeAgainNotifiesOnce) {
    const auto object = dataAccess("object");
    object->AddNotify("A");
    object->RemoveNotify("A");
    object->AddNotify("A");
    // Registering a name that is already registered adds nothing: one change still gives one
    // notification, not two.
    object->AddNotify("A");
    server.change("A", Int16(1));
    EXPECT_THAT(notified, ElementsAre("object:A"));
}

TEST_F(SimServerTest, ReleasedObjectRaisesNoMoreNotifications) {
    auto object = dataAccess("object");
    object->AddNotify("A");
    lines.clear();
    // This drops the last reference, so the release is traced here and the change below finds
    // nobody to notify.
    object.reset();
    server.change("A", Int16(1));
    EXPECT_THAT(notified, IsEmpty());
    EXPECT_THAT(lines, ElementsAre("server release DataAccess"));
}

TEST_F(SimServerTest, HandlerMayReleaseItsOwnObject) {
    std::shared_ptr<DataAccess> object;
    object = server.CreateDataAccess(
        [&](const std::string& name) {
            // The handler goes on using its captures and name after this reset, so the server has
            // to keep both alive until the call returns. The second change then reaches nobody.
            object.reset();
            notified.push_back(name);
        },
        controlThread);
    object->AddNotify("A");
    lines.clear();
    server.change("A", Int16(1));
    server.change("A", Int16(2));
    EXPECT_THAT(notified, ElementsAre("A"));
    EXPECT_THAT(lines, ElementsAre("notify A", "server release DataAccess"));
}

TEST_F(SimServerTest, QueuedDeliveryNotifiesOnlyWhenTheControlThreadRunsItsQueue) {
    server.setQueuedDelivery(true);
    const auto object = dataAccess("object");
    object->AddNotify("A");
    lines.clear();
    server.change("A", Int16(1));
    server.change("A", Int16(2));
    EXPECT_THAT(notified, IsEmpty());
    EXPECT_THAT(lines, IsEmpty());
    // The count is of tasks run: two changes of A queue two notifications, which are not merged.
    // The notify lines are also written at delivery, which is why lines was still empty above.
    EXPECT_EQ(controlThread.runPending(), 2U);
    EXPECT_THAT(notified, ElementsAre("object:A", "object:A"));
    EXPECT_THAT(lines, ElementsAre("notify A", "notify A"));
}

TEST_F(SimServerTest, QueuedNotificationOfAReleasedObjectIsDropped) {
    server.setQueuedDelivery(true);
    auto object = dataAccess("object");
    object->AddNotify("A");
    server.change("A", Int16(1));
    lines.clear();
    object.reset();
    // The task queued before the release still runs and counts as 1, but it finds its object gone
    // and neither notifies nor traces.
    EXPECT_EQ(controlThread.runPending(), 1U);
    EXPECT_THAT(notified, IsEmpty());
    EXPECT_THAT(lines, ElementsAre("server release DataAccess"));
}

TEST_F(SimServerTest, ReadOfAMissingVariableFailsAndWritesCreateAnyName) {
    const auto object = dataAccess("object");
    lines.clear();
    // A read does not create the variable, whereas a write does. The timeout of 3 appears in the
    // trace right after the name.
    EXPECT_THROW(object->ValueWithTimeout("X", 3), Failure);
    object->SetValueWithTimeout("", 3, Int16(5));
    EXPECT_EQ(object->ValueWithTimeout("", 3), Variant(Int16(5)));
    EXPECT_THAT(lines,
                ElementsAre("server read X 3 FAILS", "server write  3 i16:5", "server read  3"));
}

TEST_F(SimServerTest, ErrorStatusAnswersOneUntilToldOtherwise) {
    const auto connection = server.CreateConnection();
    // A station without a status of its own answers 1. Statuses are kept per station, so S answers
    // 52 below while T stays at 1.
    EXPECT_EQ(connection->ErrorStatus("S", 3), Variant(std::int32_t{1}));
    server.setErrorStatus("S", std::int32_t{52});
    EXPECT_EQ(connection->ErrorStatus("S", 3), Variant(std::int32_t{52}));
    EXPECT_EQ(connection->ErrorStatus("T", 3), Variant(std::int32_t{1}));
    // The call now throws although 52 was set for S, and no target of the fault plan is involved.
    server.failErrorStatus("S");
    EXPECT_THROW(connection->ErrorStatus("S", 3), Failure);
    EXPECT_EQ(lines.back(), "server ErrorStatus S 3 FAILS");
}

// Each call of the server: its trace line, and the fault target that makes it fail.
struct ServerCall {
    const char* target;
    // The line of a successful call; a failed one has the same text followed by FAILS.
    const char* line;
    // A plain function pointer, so the table's lambdas capture nothing and cannot reach the
    // fixture; hence unusedQueue() in place of controlThread.
    void (*call)(SimServer& server);
};
// GoogleTest finds this by argument-dependent lookup and shows the target as the parameter instead
// of the struct's bytes.
void PrintTo(const ServerCall& call, std::ostream* out) {
    *out << call.target;
}

// SimServerTest already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ServerCallTest : public SimServerTest, public ::testing::WithParamInterface<ServerCall> {};

TEST_P(ServerCallTest, IsTracedAndFailsWhileItsTargetIsArmed) {
    // The read of V would fail by itself if the variable were missing, and the first, unarmed run
    // has to succeed.
    server.setValue("V", Int16(1));
    GetParam().call(server);
    // One armed use fails the second run only. Steps on the way, such as CreateConnection before
    // Start, have targets of their own and still succeed.
    faults.arm(GetParam().target, 1);
    try {
        GetParam().call(server);
        ADD_FAILURE() << "the armed call succeeded";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), FaultPlan::injectedFailure().number());
    }
    // The failed line is searched from the successful one onwards, which checks their order too.
    // Searching instead of comparing the whole trace allows for the create and release lines
    // around some calls.
    const auto made = std::find(lines.begin(), lines.end(), GetParam().line);
    ASSERT_NE(made, lines.end());
    EXPECT_NE(std::find(made, lines.end(), std::string(GetParam().line) + " FAILS"), lines.end());
}

INSTANTIATE_TEST_SUITE_P(
    EveryCall, ServerCallTest,
    ::testing::Values(
        ServerCall{"server.create.ServerObject", "server create ServerObject",
                   [](SimServer& s) { s.CreateServerObject(); }},
        ServerCall{"server.create.Connection", "server create Connection",
                   [](SimServer& s) { s.CreateConnection(); }},
        ServerCall{"server.create.DataAccess", "server create DataAccess",
                   [](SimServer& s) { s.CreateDataAccess({}, unusedQueue()); }},
        ServerCall{"server.Start", "server Start",
                   [](SimServer& s) { s.CreateConnection()->Start(); }},
        ServerCall{"server.ErrorStatus", "server ErrorStatus S 3",
                   [](SimServer& s) { s.CreateConnection()->ErrorStatus("S", 3); }},
        ServerCall{"server.Connect", "server Connect",
                   [](SimServer& s) { s.CreateDataAccess({}, unusedQueue())->Connect(); }},
        ServerCall{"server.AddNotify", "server AddNotify V",
                   [](SimServer& s) { s.CreateDataAccess({}, unusedQueue())->AddNotify("V"); }},
        ServerCall{"server.RemoveNotify", "server RemoveNotify V",
                   [](SimServer& s) { s.CreateDataAccess({}, unusedQueue())->RemoveNotify("V"); }},
        ServerCall{
            "server.read:V", "server read V 3",
            [](SimServer& s) { s.CreateDataAccess({}, unusedQueue())->ValueWithTimeout("V", 3); }},
        ServerCall{
            "server.write:V", "server write V 3 i32:7", [](SimServer& s) {
                s.CreateDataAccess({}, unusedQueue())->SetValueWithTimeout("V", 3, std::int32_t{7});
            }}));

TEST_F(SimServerTest, ObjectsReportTheirRelease) {
    // The result is not kept, so the object dies at the end of the statement and its release is
    // traced before the next creation.
    server.CreateServerObject();
    server.CreateConnection();
    EXPECT_THAT(lines, ElementsAre("server create ServerObject", "server release ServerObject",
                                   "server create Connection", "server release Connection"));
}

}  // namespace
}  // namespace mervane::sim
