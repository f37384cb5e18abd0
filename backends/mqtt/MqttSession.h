#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backends/mqtt/BadPayloads.h"
#include "backends/mqtt/ErrorReportMessage.h"
#include "backends/mqtt/MqttClient.h"
#include "backends/mqtt/MqttOptions.h"
#include "backends/mqtt/NotifyTarget.h"
#include "backends/mqtt/StationDisplay.h"
#include "backends/mqtt/TopicStore.h"
#include "backends/mqtt/Topics.h"
#include "base/Failure.h"
#include "base/Int16.h"
#include "base/TextMap.h"
#include "base/Variant.h"
#include "fibers/ConditionVariable.h"
#include "log/ReportFolder.h"

namespace mervane::mqtt {

// Receives the problems of the connection that the process must hear of (a failed connection
// attempt with its reason, a refused login, a connection taken over by another client with the
// same id, bad payloads on a topic), on the session's connecting thread (at `stop`, on the
// stopping thread).
using ProblemHandler = std::function<void(const Failure&)>;
// Receives a message of a topic the session hands on as it came, on the client library's thread.
using RawMessageHandler =
    std::function<void(const std::string& topic, const std::string& payload, bool retained)>;

// The one connection of a process to its broker, shared by every control: it connects in the
// background (retrying with a back-off of 1, 2, 5 and then 10 s, also for the first
// connection), subscribes again every topic it was asked for on each connection, publishes the
// client's `online` topic (the broker's will sets it false when the connection is lost), each
// station's `Panel` and the error reports. Every public call is safe from any thread and
// returns within its time-out; none queues a message for a later connection.
class MqttSession {
  public:
    // Fails with a `Failure` when the options cannot work (see `validate`). Connecting starts
    // at once in the background. Within `reportWindow` the bad payloads of a topic are reported
    // once.
    explicit MqttSession(MqttOptions options, ProblemHandler onProblem = {},
                         std::chrono::milliseconds reportWindow = std::chrono::seconds(10));
    // Stops as `stop` does.
    ~MqttSession();
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    // The clean stop: publishes each station's last `Panel`
    // (state 0, lamp black) and `online` false, waits for their acknowledgement (2 s at most)
    // and disconnects. Later calls fail as while the broker is unreachable.
    void stop();

    const MqttOptions& options() const { return options_; }
    // Whether the session holds a working connection right now.
    bool connected() const;

    // The topic of a server variable `Station\Variable`; fails with InvalidTopic for a name that
    // gives no valid topic.
    std::string variableTopic(const std::string& name) const;
    std::string statusTopic(const std::string& station) const;
    std::string panelTopic(const std::string& station) const;
    std::string onlineTopic() const;
    std::string reportsTopic() const;

    // The latest value received on `topic`, waiting up to `timeout` seconds for the retained one
    // when none has been received yet. A message that breaks the payload rules leaves a block
    // topic's last valid value in place (before any, the read fails with a type mismatch); on a
    // station's `Status` it is the latest answer, and the read fails until a valid one comes.
    // A station's `Data_FromPlc` that nobody registered for is unsubscribed once it holds a
    // valid value (until the next connection): its writes then answer it.
    Variant read(const std::string& topic, Int16 timeout);
    // The same for a caller that reads `topic`, and only it, with `place` every time.
    Variant read(const std::string& topic, Int16 timeout, TopicStore::Place& place);
    // Publishes `value` retained with QoS 1 and waits up to `timeout` seconds (1 s when it is 0
    // or less) for the broker's acknowledgement.
    void write(const std::string& topic, Int16 timeout, const Variant& value);

    // The host gives, for each station, the element count of its largest block tag: a payload
    // on the station's topics longer than 16 bytes per element (64 KiB at least, and without
    // this call) is a bad payload, refused before it is parsed. Call it before the station's
    // control starts and again when the plant is reloaded.
    void setLargestBlock(const std::string& station, std::size_t elements);

    // From now on a message on `topic` calls `target.postNotify(name, topic)` unless a notification
    // is already posted to it for the topic and has not run yet (`notificationTaken`): a flood
    // costs one notification, whose handler reads the newest value. The retained message
    // delivered right after this registration raises none, and so does a message on a block
    // topic that breaks the payload rules. One registration per target and topic.
    void addNotify(NotifyTarget& target, const std::string& name, const std::string& topic);
    // The notification posted to `target` for `topic` runs now, before its handler reads the
    // topic: the next message posts another.
    void notificationTaken(NotifyTarget& target, const std::string& topic);
    void removeNotify(NotifyTarget& target, const std::string& topic);
    // Drops every registration of `target`; once it returns, nothing more is posted to it.
    void removeTarget(NotifyTarget& target);

    // Sets what `station` shows; its `Panel` is published when it differs from the one last
    // handed to the broker (so a publish the client refused is tried again on the next call),
    // and again on every new connection.
    void showStation(const std::string& station, const StationDisplay& display);
    // Publishes a report on the `reports` topic as it is (the host folds its reports);
    // `repeated` is given for a report that stands for several.
    void publishReport(const ErrorReportMessage& report, std::optional<long> repeated);

    // Hands every message on `topic` as it came to `handler`, past the topic store; subscribed
    // now and on every connection.
    void listen(const std::string& topic, RawMessageHandler handler);
    // Publishes `payload` on `topic` once, not retained, QoS 1, without waiting; nothing while
    // the broker is unreachable.
    void publishOnce(const std::string& topic, const std::string& payload);

  private:
    using Clock = std::chrono::steady_clock;

    bool stopRequested() const;
    // Sets `flag` under the lock; true when it was not set before.
    bool claim(bool& flag);
    void runConnector();
    // True when connected; `refused` tells why an attempt failed.
    bool connectOnce(std::optional<ClientError>& refused);
    void onConnected();
    void holdConnection();
    void onConnectionLost();
    void onMessage(std::string_view topic, std::string_view payload, bool retained);
    // Under the lock: the payload bound of the station of `topic`.
    std::size_t boundOf(std::string_view topic) const;
    // What the payload rules make of `payload` on `topic`.
    SharedReceived decodedPayload(const std::string& topic, const std::string& payload,
                                  std::size_t bound) const;
    // The control writes `payload` on its station's Data_FromPlc, still subscribed: decoded here,
    // on the control's thread, so that its echo from the broker costs the network thread no
    // decoding; returns what it decodes to, the topic's answer once the broker acknowledged it
    // and the topic was let go.
    SharedReceived expectEcho(const std::string& topic, const std::string& payload);
    // Under the lock: the answer of `topic` once its unread written block is decoded; none when it
    // has no such block.
    const Received* decodeUnreadBlock(const std::string& topic);
    void reportConnectFailure(const ClientError& refused);
    void reportTakeOver();
    void report(const Failure& problem);
    // Hands on the problems found on the client library's threads and the folded bad payloads
    // whose window has ended (all of them when `everything`).
    void reportPending(bool everything);
    void queueBadMessages(const std::vector<Folded<BadMessage>>& messages);
    // Waits, within `deadline`, while the first connection attempt is still under way.
    void awaitFirstAttempt(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
    void subscribe(const std::string& topic);
    void unsubscribe(const std::string& topic);
    void publishPanel(const std::string& station, const StationDisplay& display);
    // What every station shows, in the order of the station names; called under the lock.
    std::map<std::string, StationDisplay, std::less<>> shownDisplays() const;
    // A new connection has published no Panel yet; called under the lock.
    void forgetPublishedPanels();
    Failure unreachable(const std::string& topic) const;
    Failure failure(int number, const std::string& text) const;

    const MqttOptions options_;
    const TopicNames topics_;
    const ProblemHandler onProblem_;
    const std::chrono::milliseconds reportWindow_;

    mutable std::mutex mutex_;
    // Parks a waiting fiber (a control's read or write) instead of blocking its thread.
    fibers::ConditionVariable changed_;
    bool connected_ = false;
    bool firstAttemptPending_ = true;
    bool stopping_ = false;
    // The reason of the last connection failure reported in the current outage.
    std::string outageReason_;
    TopicStore store_;
    // Payload bounds of the stations the host named.
    TextMap<std::size_t> payloadBounds_;
    ReportFolder<BadMessage> badMessages_;
    std::vector<Failure> pendingProblems_;
    // What each station shows, and what its last `Panel` handed to the client on this
    // connection showed: one entry, found once for each display.
    struct Panel {
        StationDisplay shown;
        std::optional<StationDisplay> published;
    };
    TextMap<Panel> panels_;
    // Topics handed on as they come (the operator's commands), past the topic store.
    TextMap<RawMessageHandler> listened_;

    // The latest payload of each topic and what decoding it gave, touched only by the client's
    // network thread.
    struct LastDecoded {
        std::string payload;
        std::size_t bound = 0;
        SharedReceived result;
    };
    TextMap<LastDecoded> lastDecoded_;
    // The last block written on each station's Data_FromPlc and what its echo decodes to (a
    // third of a plant's messages are these echoes), under the lock.
    struct Written {
        std::string payload;
        std::size_t bound = 0;
        SharedReceived result;
    };
    TextMap<Written> written_;
    // The last block acknowledged on each station's Data_FromPlc let go of, until it is read
    // (most never are: a control reads its own block back only when it sends everything again),
    // under the lock.
    TextMap<std::string> unreadBlocks_;

    std::unique_ptr<MqttClient> client_;
    std::thread connector_;
};

}  // namespace mervane::mqtt
