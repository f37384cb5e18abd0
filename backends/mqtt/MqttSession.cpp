/*
 * Keeps one broker connection and carries the controls' reads, writes, notifications and station
 * panels over it. A connecting thread connects, restores subscriptions and retained state, watches
 * the connection and tries again after a loss. Messages come in through the client library's
 * callbacks, are decoded and go into store_, where reads find them. mutex_ guards the state these
 * threads share, and changed_ wakes the reads and the connecting thread when it changes. Stopping
 * ends the connecting thread first and publishes the last state after that.
 */
#include "backends/mqtt/MqttSession.h"

#include <algorithm>
#include <array>

#include "backends/mqtt/ConnectionDiagnosis.h"
#include "backends/mqtt/MqttErrors.h"
#include "backends/mqtt/Payload.h"

namespace mervane::mqtt {
namespace {

using namespace std::chrono_literals;

constexpr const char* Source = "MqttBackend";
constexpr auto StopWait = 2s;
// The waits between attempts; the last one repeats, so a long outage is tried after 1, 2, 5, 10,
// 10 seconds and so on.
constexpr std::array<std::chrono::seconds, 4> BackOff = {1s, 2s, 5s, 10s};
// Connections that the broker closes within this time, one after the other, each accepted at the
// first attempt, are taken over by another client.
constexpr auto TakeOverWindow = 30s;
constexpr int TakeOverLosses = 2;

// CONNACK return codes of MQTT 3.1.1 that refuse the connection.
constexpr int UnacceptableProtocol = 1;
constexpr int IdentifierRejected = 2;
constexpr int ServerUnavailable = 3;
constexpr int BadUserNameOrPassword = 4;
constexpr int NotAuthorised = 5;

// An empty text means that the code alone explains nothing, and the caller looks for a reason
// elsewhere. The two login codes end there too, but reportConnectFailure handles them before it
// asks.
std::string refusalText(int returnCode) {
    switch (returnCode) {
        case UnacceptableProtocol:
            return "the broker refused the connection: it does not take MQTT 3.1.1";
        case IdentifierRejected:
            return "the broker refused the connection: it rejects the client id";
        case ServerUnavailable:
            return "the broker refused the connection: the MQTT service is unavailable";
        default:
            return {};
    }
}

// Publishes that may wait for the broker at once: a few per station (a control's write, its
// `Panel`) for plants of a thousand stations and more. Beyond it a publish fails at once.
constexpr int BufferedMessages = 10000;

// "10 s", or "300 ms" for a span of no whole seconds.
std::string spanText(std::chrono::milliseconds span) {
    return span.count() % 1000 == 0 ? std::to_string(span.count() / 1000) + " s"
                                    : std::to_string(span.count()) + " ms";
}

// Once the deadline has passed this gives 0 and not a negative span, so several waits can share
// one deadline and the late ones do not block.
std::chrono::milliseconds left(std::chrono::steady_clock::time_point deadline) {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()),
                    0ms);
}

}  // namespace

// topics_ is built from options_, as the parameter has been moved from by then, so options_ must
// be declared before topics_. The thread starts last: it uses client_ at once, and an exception
// from validate or makeMqttClient leaves no running thread behind.
MqttSession::MqttSession(MqttOptions options, ProblemHandler onProblem,
                         std::chrono::milliseconds reportWindow)
    : options_(std::move(options)),
      topics_(options_.topicPrefix, options_.clientId),
      onProblem_(std::move(onProblem)),
      reportWindow_(reportWindow),
      badMessages_(reportWindow) {
    validate(options_);
    client_ = makeMqttClient(options_,
                             {[this](std::string_view topic, std::string_view payload,
                                     bool retained) { onMessage(topic, payload, retained); },
                              [this] { onConnectionLost(); }},
                             BufferedMessages);
    connector_ = std::thread([this] { runConnector(); });
}

// The client's callbacks use the members of this session, so the client is released while they all
// still exist. stop() has joined the connecting thread by then, which uses the client as well.
MqttSession::~MqttSession() {
    stop();
    client_.reset();
}

// Sets the flag and tells whether this call was the one that set it. Doing both under the lock
// lets one caller win, and a thread testing the flag in a wait on changed_ cannot miss the change.
bool MqttSession::claim(bool& flag) {
    const std::lock_guard lock(mutex_);
    const bool first = !flag;
    flag = true;
    return first;
}

// Only the first call does the work, so the destructor adds nothing after an explicit stop. It
// must not be called from the problem handler while the connecting thread runs that handler,
// because a thread cannot join itself.
void MqttSession::stop() {
    if (!claim(stopping_)) {
        return;
    }
    changed_.notify_all();
    connector_.join();
    // With the thread joined, nobody else hands on the collected bad messages, so those whose
    // window is still open are reported here too.
    reportPending(true);
    std::map<std::string, StationDisplay, std::less<>> stations;
    {
        const std::lock_guard lock(mutex_);
        stations = shownDisplays();
        // Reads still waiting are woken by the notify below and fail as unreachable instead of
        // sitting out their time-out. The copy of the displays is taken in the same locked step.
        connected_ = false;
    }
    changed_.notify_all();
    if (!client_->isConnected()) {
        return;
    }
    // One deadline covers all the last publications together, so a thousand stations do not
    // multiply the wait.
    const auto deadline = Clock::now() + StopWait;
    std::vector<std::shared_ptr<Publication>> last;
    try {
        for (auto& [station, display] : stations) {
            display.state = 0;
            display.lamp = "black";
            last.push_back(client_->publish(
                panelTopic(station), panelPayload(display, isoTimeNow(), options_.clientId), true));
        }
        last.push_back(client_->publish(onlineTopic(), "false", true));
        for (const auto& publication : last) {
            publication->waitFor(left(deadline));
        }
        // The disconnect may use what is left until 4 s after the start: if the publications took
        // 1.5 s, it gets 2.5 s; if they used up their 2 s, it still gets 2 s.
        client_->disconnect(left(deadline + StopWait));
    } catch (const ClientError&) {
        // The connection went away meanwhile: the broker's will says what is left to say.
    }
}

bool MqttSession::stopRequested() const {
    const std::lock_guard lock(mutex_);
    return stopping_;
}

bool MqttSession::connected() const {
    const std::lock_guard lock(mutex_);
    return connected_;
}

std::string MqttSession::variableTopic(const std::string& name) const {
    return topics_.variable(name);
}

std::string MqttSession::statusTopic(const std::string& station) const {
    return topics_.status(station);
}

std::string MqttSession::panelTopic(const std::string& station) const {
    return topics_.panel(station);
}

std::string MqttSession::onlineTopic() const {
    return topics_.online();
}

std::string MqttSession::reportsTopic() const {
    return topics_.reports();
}

Failure MqttSession::failure(int number, const std::string& text) const {
    return Failure(number, text, Source);
}

Failure MqttSession::unreachable(const std::string& topic) const {
    return failure(error::BrokerUnreachable,
                   "No connection to the MQTT broker " + options_.broker + " for topic " + topic);
}

// Lets calls made right after the start wait for the first connection attempt instead of failing
// at once. Later outages do not wait here, as the flag is cleared by then. The wait also ends at
// the deadline or on a stop, so the caller must test connected_ itself.
void MqttSession::awaitFirstAttempt(std::unique_lock<std::mutex>& lock,
                                    Clock::time_point deadline) {
    changed_.wait_until(lock, deadline, [this] { return !firstAttemptPending_ || stopping_; });
}

// Sets how large a payload on the station's topics may be. Stations without an entry get the bound
// for 0 elements, see boundOf.
void MqttSession::setLargestBlock(const std::string& station, std::size_t elements) {
    const std::lock_guard lock(mutex_);
    payloadBounds_[station] = payloadBound(elements);
}

Variant MqttSession::read(const std::string& topic, Int16 timeout) {
    TopicStore::Place place;
    return read(topic, timeout, place);
}

// Answers from the store if it can, subscribes the topic if the store asks for it, then tries a
// block written but not yet decoded, and only then waits for a message. A caller that keeps place
// between calls passes it in again for the same topic.
Variant MqttSession::read(const std::string& topic, Int16 timeout, TopicStore::Place& place) {
    // One deadline covers both the wait for the first attempt and the wait for a value. A time-out
    // of 0 or less gives a deadline of now, so nothing is waited for.
    const auto deadline = Clock::now() + std::chrono::seconds(std::max<int>(timeout.value(), 0));
    // The status read of every pass finds its answer at once: one lock, one lookup.
    std::unique_lock lock(mutex_);
    awaitFirstAttempt(lock, deadline);
    if (!connected_) {
        throw unreachable(topic);
    }
    const Received* received = nullptr;
    if (store_.want(topic, received, place)) {
        // The client library is called without the lock, as its callbacks take it.
        lock.unlock();
        subscribe(topic);
        lock.lock();
        // The lock was free during the subscribe, so a message may have come in meanwhile; the
        // store is asked again before any waiting.
        received = store_.answer(topic);
    }
    if (!received) {
        received = decodeUnreadBlock(topic);
    }
    // A topic already marked empty is not waited for again, so repeated reads of a topic without a
    // value cost the time-out once and not on every pass.
    if (!received && !store_.isEmpty(topic) && timeout > 0) {
        changed_.wait_until(lock, deadline,
                            [&] { return store_.answer(topic) || !connected_ || stopping_; });
        received = store_.answer(topic);
        // Silence only counts as empty while the connection holds; after a loss it says nothing
        // about the topic.
        if (!received && connected_) {
            store_.markEmpty(topic);
        }
    }
    // Tested a second time, as the connection can go while the lock is released for the subscribe
    // or the wait. A loss wins even over a value found before it.
    if (!connected_) {
        throw unreachable(topic);
    }
    if (!received) {
        throw failure(error::NoValue,
                      "No value on topic " + topic + " of the MQTT broker " + options_.broker);
    }
    // A payload that could not be decoded is kept as its failure, so every read of it throws the
    // same error without decoding again.
    if (const auto* refused = std::get_if<Failure>(received)) {
        throw *refused;
    }
    return std::get<Variant>(*received);
}

// Reads payloadBounds_, so the caller must hold mutex_.
std::size_t MqttSession::boundOf(std::string_view topic) const {
    const auto station = payloadBounds_.find(topics_.stationOf(topic));
    return station == payloadBounds_.end() ? payloadBound(0) : station->second;
}

// Turns a decoding failure into a result, so that good and bad payloads are stored, shared and
// compared in the same way. The bound is passed in, which lets callers decode without holding
// mutex_.
SharedReceived MqttSession::decodedPayload(const std::string& topic, const std::string& payload,
                                           std::size_t bound) const {
    try {
        return std::make_shared<const Received>(
            decodeBoundedPayload(payload, {topic, options_.broker}, bound));
    } catch (const Failure& refused) {
        return std::make_shared<const Received>(refused);
    }
}

// Decodes a block before it is published and notes the result, so that onMessage can reuse it when
// the broker sends the same payload back. The decoding runs between two short locks, as a large
// block would otherwise hold up other threads. The bound is noted too: if it changes before the
// echo comes, the result is not reused.
SharedReceived MqttSession::expectEcho(const std::string& topic, const std::string& payload) {
    std::size_t bound = 0;
    {
        const std::lock_guard lock(mutex_);
        bound = boundOf(topic);
    }
    SharedReceived result = decodedPayload(topic, payload, bound);
    const std::lock_guard lock(mutex_);
    Written& echo = written_[topic];
    echo.payload = payload;
    echo.bound = bound;
    echo.result = result;
    return result;
}

// Publishes the value retained and waits for the broker's acknowledgement. Encoding comes first,
// so a value that cannot be written fails even without a connection. For a topic that
// topics_.isFromPlc accepts, the written block also becomes the answer of later reads, either
// decoded at once or kept raw until a read needs it.
void MqttSession::write(const std::string& topic, Int16 timeout, const Variant& value) {
    const std::string payload = encodePayload(value, {topic, options_.broker});
    // A time-out of 0 or less still gives the broker 1 s, and the error text below states the same
    // figure.
    const auto deadline = Clock::now() + (timeout > 0 ? std::chrono::seconds(timeout.value()) : 1s);
    // A block on a topic let go of has no echo to expect, and is decoded when it is read.
    const bool ownTopic = topics_.isFromPlc(topic);
    bool letGo = false;
    {
        std::unique_lock lock(mutex_);
        awaitFirstAttempt(lock, deadline);
        if (!connected_) {
            throw unreachable(topic);
        }
        letGo = ownTopic && store_.isLetGo(topic);
    }
    SharedReceived ownBlock;
    // Must come before the publish, since the echo can arrive before the acknowledgement has been
    // waited for.
    if (ownTopic && !letGo) {
        ownBlock = expectEcho(topic, payload);
    }
    try {
        // The publication fails as soon as the connection is lost.
        if (!client_->publish(topic, payload, true)->waitFor(left(deadline))) {
            throw failure(error::NotAcknowledged,
                          "The MQTT broker " + options_.broker +
                              " did not acknowledge the publish on topic " + topic + " within " +
                              std::to_string(std::max<int>(timeout.value(), 1)) + " s");
        }
    } catch (const ClientError& refused) {
        // The same exception covers a lost connection and a refused publish; the session's own
        // state decides which of the two the caller is told.
        if (!connected()) {
            throw unreachable(topic);
        }
        throw failure(error::PublishFailed, "The publish on topic " + topic +
                                                " to the MQTT broker " + options_.broker +
                                                " failed: " + refused.what());
    }
    // Reached only after the acknowledgement, so a write that failed does not change what the
    // store answers.
    if (ownBlock) {
        const std::lock_guard lock(mutex_);
        store_.written(topic, std::move(ownBlock));
    } else if (ownTopic) {
        const std::lock_guard lock(mutex_);
        if (store_.writtenUnread(topic)) {
            // A later write replaces a block that was not read, so only the latest one is ever
            // decoded.
            unreadBlocks_[topic] = payload;
        }
    }
}

// Called under mutex_. Decodes the raw block that write kept for the topic, hands it to the store
// and drops the raw text, so further reads find the decoded answer. Without such a block it
// returns null and the read goes on to wait.
const Received* MqttSession::decodeUnreadBlock(const std::string& topic) {
    const auto block = unreadBlocks_.find(topic);
    if (block == unreadBlocks_.end()) {
        return nullptr;
    }
    store_.written(topic, decodedPayload(topic, block->second, boundOf(topic)));
    unreadBlocks_.erase(block);
    return store_.answer(topic);
}

void MqttSession::subscribe(const std::string& topic) {
    try {
        client_->subscribe(topic);
    } catch (const ClientError&) {
        // The connection was lost meanwhile; the next connection subscribes the topic again.
    }
}

void MqttSession::unsubscribe(const std::string& topic) {
    try {
        client_->unsubscribe(topic);
    } catch (const ClientError&) {
        // The connection was lost meanwhile; the next one does not subscribe the topic.
    }
}

void MqttSession::addNotify(NotifyTarget& target, const std::string& name,
                            const std::string& topic) {
    bool subscribeNow = false;
    {
        const std::lock_guard lock(mutex_);
        // The store is called before connected_ is tested, so the registration is made even
        // without a connection; onConnected then subscribes the topic. The client library is
        // called after the lock is released, as its callbacks take it.
        subscribeNow = store_.addNotify(target, name, topic) && connected_;
    }
    if (subscribeNow) {
        subscribe(topic);
    }
}

void MqttSession::notificationTaken(NotifyTarget& target, const std::string& topic) {
    const std::lock_guard lock(mutex_);
    store_.notificationTaken(target, topic);
}

void MqttSession::removeNotify(NotifyTarget& target, const std::string& topic) {
    bool unsubscribeNow = false;
    {
        const std::lock_guard lock(mutex_);
        // As in addNotify, the store comes first, so the registration goes away even while the
        // connection is down.
        unsubscribeNow = store_.removeNotify(target, topic) && connected_;
    }
    if (unsubscribeNow) {
        unsubscribe(topic);
    }
}

// Works on a copy of the topic list, because removeNotify takes mutex_ itself and changes the
// registrations being walked through.
void MqttSession::removeTarget(NotifyTarget& target) {
    std::vector<std::string> registered;
    {
        const std::lock_guard lock(mutex_);
        registered = store_.topicsOf(target);
    }
    for (const auto& topic : registered) {
        removeNotify(target, topic);
    }
}

// Notes the display in any case, but publishes it only when it differs from the one last published
// on this connection: the same display shown three times goes out once. Without a connection it is
// only noted, and onConnected publishes it.
void MqttSession::showStation(const std::string& station, const StationDisplay& display) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        Panel& panel = panels_[station];
        panel.shown = display;
        if (!connected_ || panel.published == display) {
            return;
        }
    }
    publishPanel(station, display);
}

void MqttSession::publishPanel(const std::string& station, const StationDisplay& display) {
    try {
        client_->publish(panelTopic(station),
                         panelPayload(display, isoTimeNow(), options_.clientId), true);
        const std::lock_guard lock(mutex_);
        // Noted only after the client took the message; if publish throws, the old entry stays and
        // the same display is tried again next time.
        panels_[station].published = display;
    } catch (const ClientError&) {
        // Refused (the client's buffer is full) or lost meanwhile: the station's next display
        // or the next connection publishes it again.
    } catch (const Failure&) {
        // A station identifier that gives no topic has no Panel.
    }
}

std::map<std::string, StationDisplay, std::less<>> MqttSession::shownDisplays() const {
    std::map<std::string, StationDisplay, std::less<>> shown;
    for (const auto& [station, panel] : panels_) {
        shown.emplace(station, panel.shown);
    }
    return shown;
}

// Called under mutex_. With published empty no display compares equal, so the next one goes out
// even if it has not changed.
void MqttSession::forgetPublishedPanels() {
    for (auto& [station, panel] : panels_) {
        panel.published.reset();
    }
}

void MqttSession::publishReport(const ErrorReportMessage& report, std::optional<long> repeated) {
    if (!connected()) {
        return;
    }
    try {
        client_->publish(reportsTopic(), reportPayload(report, isoTimeNow(), repeated), false);
    } catch (const ClientError&) {
        // Reports are not kept for a later connection.
    }
}

// A second handler for the same topic replaces the first. The entry outlives a connection, and
// onConnected subscribes it again.
void MqttSession::listen(const std::string& topic, RawMessageHandler handler) {
    bool subscribeNow = false;
    {
        const std::lock_guard lock(mutex_);
        listened_.insert_or_assign(topic, std::move(handler));
        subscribeNow = connected_;
    }
    if (subscribeNow) {
        subscribe(topic);
    }
}

void MqttSession::publishOnce(const std::string& topic, const std::string& payload) {
    if (!connected()) {
        return;
    }
    try {
        client_->publish(topic, payload, false);
    } catch (const ClientError&) {
        // Nothing is kept for a later connection.
    }
}

// Takes what it needs under the lock, decodes without it, and locks again to store the result. A
// topic with a listener goes to that handler alone, with its raw payload, and never reaches the
// store.
void MqttSession::onMessage(std::string_view topic, std::string_view payload, bool retained) {
    RawMessageHandler listener;
    std::size_t bound = 0;
    SharedReceived echoed;
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = listened_.find(topic); found != listened_.end()) {
            listener = found->second;
        }
        bound = boundOf(topic);
        // The result of a write is reused only if payload and bound are both the same; another
        // client's block on the topic is decoded as usual.
        if (const auto echo = written_.find(topic); echo != written_.end() &&
                                                    echo->second.bound == bound &&
                                                    echo->second.payload == payload) {
            echoed = echo->second.result;
        }
    }
    if (listener) {
        listener(std::string(topic), std::string(payload), retained);
        return;
    }
    // A flood repeats one payload: it is decoded once, and its copies share what that gave.
    auto last = lastDecoded_.find(topic);
    if (last == lastDecoded_.end()) {
        last = lastDecoded_.emplace(std::string(topic), LastDecoded{}).first;
    }
    const std::string& name = last->first;
    LastDecoded& decoded = last->second;
    // The bound is part of the comparison because the same payload can pass under one bound and be
    // refused under another.
    if (!decoded.result || decoded.bound != bound || decoded.payload != payload) {
        decoded.payload.assign(payload);
        decoded.result = echoed ? echoed : decodedPayload(name, decoded.payload, bound);
        decoded.bound = bound;
    }
    std::optional<BadMessage> bad;
    if (const auto* refused = std::get_if<Failure>(decoded.result.get())) {
        bad = BadMessage{std::nullopt, error::BadPayload,
                         "Bad payload on topic " + name + " of the MQTT broker " + options_.broker,
                         std::to_string(payload.size()) + " bytes \"" + payloadExcerpt(payload) +
                             "\": " + refused->description()};
    }
    const auto badMessages = topics_.isStatus(name) ? TopicStore::BadMessages::AreLatest
                                                    : TopicStore::BadMessages::KeepLastValid;
    bool awaited = false;
    {
        const std::lock_guard lock(mutex_);
        // Only a topic's first answer ends a wait (a read waiting for the retained value), and
        // only a new problem one of the connecting thread: waking every waiter on each message
        // of a flood costs more than the message itself.
        const std::size_t problems = pendingProblems_.size();
        // Must be asked before accept, which may give the topic its first answer.
        awaited = store_.answer(name) == nullptr;
        store_.accept(name, decoded.result, retained, badMessages);
        // A station's Data_FromPlc only echoes the blocks its control writes, a third of the
        // messages of a plant: once its value is known, its writes answer it. Unsubscribed under
        // the lock, so that a registration made meanwhile subscribes it after this.
        if (topics_.isFromPlc(name) && store_.letGoOfOwnTopic(name)) {
            unsubscribe(name);
        }
        if (bad) {
            queueBadMessages(badMessages_.offer(std::move(*bad), Clock::now()));
        }
        // Bad messages that are only folded into an open window add no problem, so they do not
        // wake the connecting thread.
        awaited = awaited || pendingProblems_.size() > problems;
    }
    if (awaited) {
        changed_.notify_all();
    }
}

// Under the lock: the connecting thread hands them on.
void MqttSession::queueBadMessages(const std::vector<Folded<BadMessage>>& messages) {
    // The count tells how many messages a report stands for: repeated 0 gives "(1 message)", and
    // repeated 4 with a window of 10 s gives "(4 more messages within 10 s; the latest)".
    for (const auto& [message, repeated] : messages) {
        const std::string count = repeated == 0
                                      ? std::string(" (1 message)")
                                      : " (" + std::to_string(repeated) + " more messages within " +
                                            spanText(reportWindow_) + "; the latest)";
        pendingProblems_.push_back(
            failure(error::BadPayload, message.description + count + ": " + message.details));
    }
}

// Hands on the collected problems, including bad messages whose window is over, or all of them if
// everything is set. The list is swapped out under the lock and reported without it, so the
// handler may call back into the session.
void MqttSession::reportPending(bool everything) {
    std::vector<Failure> problems;
    {
        const std::lock_guard lock(mutex_);
        queueBadMessages(everything ? badMessages_.drain() : badMessages_.due(Clock::now()));
        problems.swap(pendingProblems_);
    }
    for (const auto& problem : problems) {
        report(problem);
    }
}

// Called by the client library and also by holdConnection, so it may run twice for one loss; it
// only clears state. The notify ends waiting reads and lets the connecting thread start over.
void MqttSession::onConnectionLost() {
    {
        const std::lock_guard lock(mutex_);
        connected_ = false;
        store_.connectionLost();
        forgetPublishedPanels();
    }
    changed_.notify_all();
}

// The body of the connecting thread: connect, restore, hold until the loss, wait, and begin again
// until a stop is requested. attempts counts the tries since the last connection, which shows
// whether the broker accepted at the first one.
void MqttSession::runConnector() {
    std::size_t step = 0;
    int attempts = 0;
    int quickLosses = 0;
    while (true) {
        ++attempts;
        std::optional<ClientError> refused;
        if (connectOnce(refused)) {
            const auto since = Clock::now();
            const bool firstTry = attempts == 1;
            attempts = 0;
            onConnected();
            holdConnection();
            // MQTT 3.1.1 does not say why a connection ends. A broker that accepts again at once
            // but keeps closing the connection soon after is handing it to another client with
            // the same id, which reconnects as this session does.
            quickLosses = firstTry && Clock::now() - since < TakeOverWindow ? quickLosses + 1 : 0;
            // Equality makes this one report per series: losses after 5 s and 8 s bring the count
            // to 2 and report, a third brings it to 3 and stays silent. A connection that lasts 30
            // s or needed a second attempt sets the count back to 0.
            if (quickLosses == TakeOverLosses && !stopRequested()) {
                reportTakeOver();
            }
            step = 0;
        } else {
            {
                const std::lock_guard lock(mutex_);
                // Ends the wait in awaitFirstAttempt, so reads held back since the start now fail
                // as unreachable.
                firstAttemptPending_ = false;
            }
            changed_.notify_all();
            if (refused && !stopRequested()) {
                reportConnectFailure(*refused);
            }
        }
        std::unique_lock lock(mutex_);
        // Waiting on changed_ instead of sleeping lets a stop end even the 10 s pause at once.
        if (changed_.wait_for(lock, BackOff[step], [this] { return stopping_; })) {
            return;
        }
        step = std::min(step + 1, BackOff.size() - 1);
    }
}

// Registers "false" on the online topic as the will, which the broker publishes if the connection
// breaks without a disconnect. The second argument lets a stop cut the attempt short; a false
// result without an exception leaves refused empty, and nothing is reported.
bool MqttSession::connectOnce(std::optional<ClientError>& refused) {
    try {
        return client_->connect({onlineTopic(), "false"}, [this] { return stopRequested(); });
    } catch (const ClientError& failure) {
        refused = failure;
        return false;
    }
}

void MqttSession::reportConnectFailure(const ClientError& refused) {
    const int code = refused.returnCode();
    int number = error::ConnectFailed;
    std::string description;
    if (code == BadUserNameOrPassword || code == NotAuthorised) {
        const std::string who = options_.username.empty()
                                    ? std::string("without a user name")
                                    : "of the user \"" + options_.username + "\"";
        number = error::LoginRefused;
        description = "The MQTT broker " + options_.broker + " refused the login " + who + " (" +
                      (code == NotAuthorised ? "not authorised" : "bad user name or password") +
                      ")";
    } else {
        // The reason is looked for in order of detail: the broker's return code, then a diagnosis
        // of the connection, then the client library's own words.
        std::string reason = refusalText(code);
        if (reason.empty()) {
            reason = diagnoseConnection(options_);
        }
        if (reason.empty()) {
            reason = std::string("the client library says ") + refused.what();
        }
        description = "No connection to the MQTT broker " + options_.broker + ": " + reason;
    }
    {
        const std::lock_guard lock(mutex_);
        // A reason that stays the same is reported once per outage, however many attempts fail; a
        // different one is reported again. onConnected clears the text, so the next outage reports
        // afresh.
        if (description == outageReason_) {
            return;
        }
        outageReason_ = description;
    }
    report(failure(number, description));
}

void MqttSession::reportTakeOver() {
    report(failure(error::ClientTakenOver,
                   "The MQTT broker " + options_.broker + " keeps closing the connection of " +
                       "client id \"" + options_.clientId +
                       "\" right after accepting it: another client connects with the same id"));
}

void MqttSession::report(const Failure& problem) {
    if (onProblem_) {
        onProblem_(problem);
    }
}

// Restores on the new connection what the broker should know: subscriptions, the online flag and
// the panels.
void MqttSession::onConnected() {
    std::vector<std::string> wanted;
    std::map<std::string, StationDisplay, std::less<>> stations;
    {
        const std::lock_guard lock(mutex_);
        // Setting the flag and copying the lists happen under one lock. A registration or display
        // from another thread is therefore either in the copies, or sees connected_ and goes to
        // the broker by itself; none falls in between.
        connected_ = true;
        firstAttemptPending_ = false;
        outageReason_.clear();
        // Needed again after onConnectionLost, because a publishPanel that was under way during
        // the loss may have noted its display after that reset.
        forgetPublishedPanels();
        wanted = store_.wantedTopics();
        for (const auto& [topic, handler] : listened_) {
            wanted.push_back(topic);
        }
        stations = shownDisplays();
    }
    changed_.notify_all();
    for (const auto& topic : wanted) {
        subscribe(topic);
    }
    try {
        // Retained, so it replaces the "false" that the will or an earlier stop left on the topic.
        client_->publish(onlineTopic(), "true", true);
    } catch (const ClientError&) {
        // Lost meanwhile: the next connection says it again.
    }
    for (const auto& [station, display] : stations) {
        publishPanel(station, display);
    }
}

// Returns when the connection is lost or a stop is requested. It wakes at least every 500 ms,
// since a bad-message window can run out without any event to signal it.
void MqttSession::holdConnection() {
    while (true) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, 500ms, [this] {
                return !connected_ || stopping_ || !pendingProblems_.empty();
            });
            if (stopping_ || !connected_) {
                return;
            }
        }
        // Runs after the lock is released, as reportPending takes mutex_ itself.
        reportPending(false);
        // The client library may have dropped the connection without telling us in time.
        if (!client_->isConnected()) {
            onConnectionLost();
            return;
        }
    }
}

}  // namespace mervane::mqtt
