#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "BrokerPlant.h"

namespace mervane::simplant {
namespace {

using std::chrono::milliseconds;
using test::countsOf;
using test::countsWhen;

const std::string Status = "mervane/Alpha_Orvi_1/Status";
const std::string ToPlc = "mervane/Alpha_Orvi_1/Data_ToPlc";
const std::string FromPlc = "mervane/Alpha_Orvi_1/Data_FromPlc";

// The upstream half alone (the plant has no PLC) on a private broker; mosquitto_pub and
// mosquitto_sub play the control.
class UpstreamHalfTest : public ::testing::Test {
  protected:
    // Waits until orvi-sim has published the first block of its last station, so that it is
    // subscribed and has published everything of its first connection.
    void SetUp() override {
        const auto first = plant.broker.firstMessage("mervane/Beta_Orvi_2/Data_ToPlc", 5);
        ASSERT_TRUE(first.has_value());
    }

    test::BrokerPlant plant{false};
    testing::PeerProcess sim{plant.simArguments("0.4", "5"), plant.broker.port()};
};

TEST_F(UpstreamHalfTest, PublishesStatusFormAndFirstBlockRetained) {
    const auto status = plant.broker.firstMessage(Status);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->retained);
    EXPECT_EQ(status->payload, "1");

    const auto form = plant.broker.firstMessage("mervane/Beta_Orvi_2/Data_FromPlc");
    ASSERT_TRUE(form.has_value());
    EXPECT_TRUE(form->retained);
    EXPECT_EQ(nlohmann::json::parse(form->payload), nlohmann::json(std::vector<int>(220, 0)));

    const auto toPlc = plant.broker.firstMessage(ToPlc);
    ASSERT_TRUE(toPlc.has_value());
    EXPECT_TRUE(toPlc->retained);
    const nlohmann::json offered = nlohmann::json::parse(toPlc->payload);
    ASSERT_EQ(offered.size(), 220u);
    EXPECT_EQ(offered, nlohmann::json::parse(hosting::blockText(offered[0].get<int>())));
}

TEST_F(UpstreamHalfTest, OffersTheNextBlocksOnAPlainTimerWithoutAPlc) {
    auto subscriber = plant.broker.subscribe({ToPlc});
    std::vector<int> counters;
    while (counters.size() < 3) {
        const auto line = subscriber->next(milliseconds(2000));
        ASSERT_TRUE(line.has_value()) << "after " << counters.size() << " blocks";
        const nlohmann::json offered = nlohmann::json::parse(line->substr(line->rfind(' ') + 1));
        EXPECT_EQ(offered, nlohmann::json::parse(hosting::blockText(offered[0].get<int>())));
        counters.push_back(offered[0].get<int>());
    }
    EXPECT_EQ(counters[1], counters[0] + 1);
    EXPECT_EQ(counters[2], counters[1] + 1);
    EXPECT_GE(countsOf(sim)["toPlc"]["offered"].get<int>(), counters[2]);
}

TEST_F(UpstreamHalfTest, ChecksEveryBlockOnDataFromPlc) {
    struct Case {
        const char* what;
        std::string payload;
    };
    const std::vector<Case> cases{
        {"block 1", hosting::blockText(1)},
        {"block 1 again", hosting::blockText(1)},
        {"block 2 with element 7 wrong", testing::tornBlockText(2, 7)},
        {"block 5, after 3 and 4 went missing", hosting::blockText(5)},
        {"block 4, gone back", hosting::blockText(4)},
        {"an object", R"({"counter": 6})"},
        {"a short array", "[6,1,2]"},
        {"not JSON", "[6,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plant.broker.publish(FromPlc, c.payload);
    }
    const nlohmann::json seen = countsWhen(sim, [](const nlohmann::json& counts) {
        return counts["fromPlc"]["received"] == 4 && counts["fromPlc"]["torn"] == 4;
    });
    // Whole blocks are received, also the ones that came again or went back.
    EXPECT_EQ(seen["fromPlc"]["received"], 4) << seen;
    EXPECT_EQ(seen["fromPlc"]["torn"], 4) << seen;
    EXPECT_EQ(seen["fromPlc"]["duplicate"], 2) << seen;
    EXPECT_EQ(seen["fromPlc"]["lost"], 2) << seen;
}

TEST_F(UpstreamHalfTest, RepeatsThatAreNoNewMessageAreNoDuplicates) {
    plant.broker.publish(FromPlc, hosting::blockText(1));
    countsWhen(sim, [](const nlohmann::json& c) { return c["fromPlc"]["received"] == 1; });

    // The program under test starts again and publishes its current block once more.
    plant.broker.publish("mervane/clients/panel/online", "true");
    plant.broker.publish(FromPlc, hosting::blockText(1));
    // The broker restarts with its retained messages: orvi-sim subscribes again and gets the
    // retained copy of block 1; its offers go on.
    plant.broker.stop();
    plant.broker.start();
    auto subscriber = plant.broker.subscribe({ToPlc});
    std::optional<std::string> offer;
    do {
        offer = subscriber->next(milliseconds(8000));
    } while (offer && offer->rfind("0 ", 0) != 0);  // retained copies skipped
    ASSERT_TRUE(offer.has_value()) << "no offer after the restart";

    // Block 1 once more, with nothing to excuse it, is a duplicate.
    plant.broker.publish(FromPlc, hosting::blockText(1));
    const nlohmann::json seen =
        countsWhen(sim, [](const nlohmann::json& c) { return c["fromPlc"]["received"] == 2; });
    EXPECT_EQ(seen["fromPlc"]["received"], 2) << seen;
    EXPECT_EQ(seen["fromPlc"]["duplicate"], 1) << seen;
    EXPECT_EQ(seen["fromPlc"]["torn"], 0) << seen;
}

TEST_F(UpstreamHalfTest, StatusCommandPublishesTheStationsStatusRetained) {
    sim.send("status Alpha_Orvi_1 4");
    sim.send("status Nobody_Orvi_9 1");
    sim.send("status Beta_Orvi_2 ready");
    countsOf(sim);  // the commands before it have run
    // The client library sends on a thread of its own, a little later.
    std::optional<testing::MqttTestBroker::Message> alpha;
    for (int tries = 0; tries < 20 && !(alpha && alpha->payload == "4"); ++tries) {
        std::this_thread::sleep_for(milliseconds(50));
        alpha = plant.broker.firstMessage(Status);
    }
    ASSERT_TRUE(alpha.has_value());
    EXPECT_TRUE(alpha->retained);
    EXPECT_EQ(alpha->payload, "4");
    const auto beta = plant.broker.firstMessage("mervane/Beta_Orvi_2/Status");
    ASSERT_TRUE(beta.has_value());
    EXPECT_EQ(beta->payload, "1");
}

}  // namespace
}  // namespace mervane::simplant
