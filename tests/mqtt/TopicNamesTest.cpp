// The topics and the dashboard payloads, without a broker.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "backends/mqtt/ErrorReportMessage.h"
#include "backends/mqtt/MqttErrors.h"
#include "backends/mqtt/StationDisplay.h"
#include "backends/mqtt/Topics.h"
#include "base/Failure.h"

namespace mervane::mqtt {
namespace {

using Json = nlohmann::json;

// The prefix has two levels itself, so code that took the first level of a topic as the prefix
// would fail here.
const TopicNames Names{"plant/hall3", "panel-3"};

// Backslashes separate the parts of a variable's name and each becomes a topic level. Client
// topics sit below an extra level, clients, followed by the client's identifier.
TEST(TopicNamesTest, EveryTopicOfAStationAndOfTheClientLiesUnderThePrefix) {
    EXPECT_EQ(Names.variable("Alpha_Orvi_1\\Data_ToPlc"), "plant/hall3/Alpha_Orvi_1/Data_ToPlc");
    EXPECT_EQ(Names.variable("A\\B\\C"), "plant/hall3/A/B/C");
    EXPECT_EQ(Names.status("Alpha_Orvi_1"), "plant/hall3/Alpha_Orvi_1/Status");
    EXPECT_EQ(Names.panel("Alpha_Orvi_1"), "plant/hall3/Alpha_Orvi_1/Panel");
    EXPECT_EQ(Names.command("Alpha_Orvi_1"), "plant/hall3/Alpha_Orvi_1/Command");
    EXPECT_EQ(Names.commandResult("Alpha_Orvi_1"), "plant/hall3/Alpha_Orvi_1/CommandResult");
    EXPECT_EQ(Names.online(), "plant/hall3/clients/panel-3/online");
    EXPECT_EQ(Names.reports(), "plant/hall3/clients/panel-3/reports");
}

// MQTT reserves + and # for subscription filters, so a name containing one cannot be published to,
// even where the sign is just part of a level as in B#. Empty names and control characters, DEL
// included, are refused too.
TEST(TopicNamesTest, NamesThatGiveNoTopicFailNamingTheVariable) {
    const std::vector<std::string> names = {"", "A\\+", "A\\#", "A\\B#", "A\nB", "A\x7f", "A\tB"};
    for (const auto& name : names) {
        try {
            static_cast<void>(Names.variable(name));
            ADD_FAILURE() << "topic for \"" << name << "\"";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), error::InvalidTopic);
            // The name is quoted as it was passed in, with its backslashes not turned into slashes
            // and control characters not escaped. For the empty name this looks for a bare pair of
            // quotes.
            EXPECT_NE(failure.description().find("\"" + name + "\""), std::string::npos);
        }
    }
    // A station whose identifier gives no topic has no status topic either.
    EXPECT_THROW(static_cast<void>(Names.status("A+B")), Failure);
}

// An empty station means the topic belongs to none. A station needs a further level behind it, so
// plant/hall3/Status names no station, although its last level looks like a status.
TEST(TopicNamesTest, StationStatusAndFromPlcAreFoundOnlyUnderThePrefix) {
    struct Case {
        std::string topic;
        std::string station;
        bool status;
        bool fromPlc;
    };
    // Whole levels are compared: NoStatus and XData_FromPlc end in the right letters but do not
    // match, and neither does a topic with a level after the match. These still yield their
    // station. The prefix must end at a slash, which rules out plant/hall3x.
    const Case cases[] = {
        {"plant/hall3/Alpha_Orvi_1/Data_ToPlc", "Alpha_Orvi_1", false, false},
        {"plant/hall3/Alpha_Orvi_1/Data_FromPlc", "Alpha_Orvi_1", false, true},
        {"plant/hall3/Alpha_Orvi_1/Data_FromPlc/x", "Alpha_Orvi_1", false, false},
        {"plant/hall3/Alpha_Orvi_1/XData_FromPlc", "Alpha_Orvi_1", false, false},
        {"plant/hall3/Alpha_Orvi_1/Status", "Alpha_Orvi_1", true, false},
        {"plant/hall3/Alpha_Orvi_1/Status/x", "Alpha_Orvi_1", false, false},
        {"plant/hall3/Alpha_Orvi_1/NoStatus", "Alpha_Orvi_1", false, false},
        {"plant/hall3/Status", "", false, false},
        {"plant/hall3/Data_FromPlc", "", false, false},
        {"plant/hall3x/Alpha_Orvi_1/Status", "", false, false},
        {"plant/Alpha_Orvi_1/Status", "", false, false},
        {"other/hall3/Alpha_Orvi_1/Status", "", false, false},
        {"other/hall3/Alpha_Orvi_1/Data_FromPlc", "", false, false},
    };
    for (const auto& [topic, station, status, fromPlc] : cases) {
        EXPECT_EQ(Names.stationOf(topic), station) << topic;
        EXPECT_EQ(Names.isStatus(topic), status) << topic;
        EXPECT_EQ(Names.isFromPlc(topic), fromPlc) << topic;
    }
}

TEST(DashboardPayloadTest, PanelCarriesTheDisplayItsTimeAndClient) {
    const StationDisplay shown{3, "green", "Exchanging", std::nullopt, true, false};
    // Both sides are parsed first, so key order and spacing do not count here; the written form is
    // checked at the end of the test.
    EXPECT_EQ(Json::parse(panelPayload(shown, "2026-12-25T07:30:00+01:00", "panel-3")),
              Json::parse(R"({"state": 3, "lamp": "green", "comm": "Exchanging", "error": null,
                  "time": "2026-12-25T07:30:00+01:00", "client": "panel-3",
                  "links": {"server": true, "plc": false}})"));
    StationDisplay failing = shown;
    // The literal is split after \x9C because the following b and e are hex digits and would be
    // read as part of the escape. The two bytes are one UTF-8 character.
    failing.error =
        "#5: Transfer \"failed\"\n\xC3\x9C"
        "berdruck";
    const std::string payload = panelPayload(failing, "t", "c");
    // The quotes and the line break have to be escaped in the payload for the text to survive
    // parsing unchanged.
    EXPECT_EQ(Json::parse(payload)["error"], *failing.error);
    // Compact, its keys in the order of their names, as it was always written.
    EXPECT_EQ(payload, Json::parse(payload).dump());
}

TEST(DashboardPayloadTest, ReportsNumbersAsIntegersAndStationNullBeforeInit) {
    const ErrorReportMessage beforeInit{std::nullopt,  3010,      "refused",
                                        "MqttBackend", "Connect", "#3010: refused"};
    // Without a repeat count the payload has no repeated key at all: comparing the whole object
    // would fail on an extra member, even a null one.
    const Json first = Json::parse(reportPayload(beforeInit, "t", std::nullopt));
    EXPECT_EQ(first, Json::parse(R"({"time": "t", "station": null, "number": 3010,
        "description": "refused", "source": "MqttBackend", "procedure": "Connect",
        "text": "#3010: refused"})"));
    // The comparison above cannot tell 3010 from 3010.0, because the JSON library compares
    // integers and floats by value, so the type is checked separately.
    EXPECT_TRUE(first["number"].is_number_integer());

    ErrorReportMessage folded = beforeInit;
    folded.station = "Alpha_Orvi_1";
    // A number with a fraction must keep it, so writing numbers as integers applies to whole
    // values.
    folded.number = 2.5;
    const Json repeated = Json::parse(reportPayload(folded, "t", 4));
    EXPECT_EQ(repeated["station"], "Alpha_Orvi_1");
    EXPECT_EQ(repeated["number"], 2.5);
    EXPECT_EQ(repeated["repeated"], 4);
}

TEST(DashboardPayloadTest, TimeIsIsoWithAnOffsetInHoursAndMinutes) {
    const std::string time = isoTimeNow();
    // The form is that of 2026-12-25T07:30:00+01:00: 25 characters, with T at index 10, the sign
    // at 19 and the offset's colon at 22. A wrong length ends the test before these positions are
    // read. UTC written as Z would be too short.
    ASSERT_EQ(time.size(), 25u) << time;
    EXPECT_EQ(time[10], 'T');
    EXPECT_TRUE(time[19] == '+' || time[19] == '-') << time;
    EXPECT_EQ(time[22], ':') << time;
}

}  // namespace
}  // namespace mervane::mqtt
