// protocol-floor: the least a program has to do for a plant's machines on the real protocols, to
// hold the gateway's cost against. It reads the same plant file and, per machine, makes the
// requests and publishes the gateway makes at steady state, without any control logic: one
// thread, one epoll set, non-blocking sockets, its own Modbus TCP and MQTT 3.1.1 framing.
//
// Per machine and pass (a pass a second, the k-th of n machines at k/n s past the second):
// read datavsauf, then, when it names a block not yet published, datavs (element 0's request
// first, element 0 again at the end, read again when it changed) and a retained QoS 1 publish to
// Data_FromPlc awaiting its acknowledgement; then read zustand; a Panel publish (QoS 1,
// retained) closes a pass that moved a block and follows every block written to the PLC. A
// message on Data_ToPlc (subscribed, as is the station's own Data_FromPlc until its retained block
// came, as the gateway does) is taken at once when the machine is idle, else after its pass: read
// datazsauf and, when the PLC acknowledged the last block, write datazs with element 0's request
// last. Several requests are in flight on a connection at once, told apart by their transaction
// ids; a reply is checked field by field.
//
//   protocol-floor --plant FILE --seconds N
//
// At the end it prints one JSON line: passes, the pass interval p50/p99/max, the requests,
// publishes and messages, the blocks each way and the errors. Exit status 0, 1 when it could not
// run, 2 bad arguments or files.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/process/DescriptorLimit.h"
#include "control/StationNames.h"
#include "plant/Plant.h"
#include "plant/PlantError.h"

namespace {

using namespace mervane;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The handler only sets this flag. run tests it at the head of its loop, so a stop takes effect
// between two rounds and the figures are still printed.
volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

// Reads two bytes, high byte first, as 0 to 65535. A caller that wants a signed register casts the
// result: FF FE gives 65534 here and -2 as an int16.
int wordAt(const std::uint8_t* bytes) {
    return (bytes[0] << 8) | bytes[1];
}

// Appends the low 16 bits, high byte first, so 300 goes out as 01 2C. Higher bits are dropped
// without notice, so the caller keeps the value in range.
void putWord(Bytes& out, int value) {
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
}

// ---- Modbus TCP -------------------------------------------------------------------------------

constexpr std::uint8_t ReadHolding = 3;
constexpr std::uint8_t WriteMultiple = 16;

// The length field counts the unit id as well as the PDU, hence the + 1: a read request's PDU of 5
// bytes (function, address, count) gives 6. The word before it is the protocol id, 0 for Modbus,
// which modbusReceived also demands of a reply.
void putMbapHeader(Bytes& out, int transaction, int pduLength, int unit) {
    putWord(out, transaction);
    putWord(out, 0);
    putWord(out, pduLength + 1);
    out.push_back(static_cast<std::uint8_t>(unit));
}

void putReadRequest(Bytes& out, int transaction, int unit, int address, int count) {
    putMbapHeader(out, transaction, 5, unit);
    out.push_back(ReadHolding);
    putWord(out, address);
    putWord(out, count);
}

// The 6 bytes before the values are the function, the address, the count and the byte count. The
// byte count has to fit one byte: 123 registers give 246, while 128 would give 256 and wrap to 0.
// Callers therefore cut a block with chunksOf first.
void putWriteRequest(Bytes& out, int transaction, int unit, int address, const std::int16_t* values,
                     int count) {
    putMbapHeader(out, transaction, 6 + 2 * count, unit);
    out.push_back(WriteMultiple);
    putWord(out, address);
    putWord(out, count);
    out.push_back(static_cast<std::uint8_t>(2 * count));
    for (int i = 0; i < count; ++i) {
        // The cast through uint16 keeps the bit pattern of a negative value: -2 goes out as FF FE.
        putWord(out, static_cast<std::uint16_t>(values[i]));
    }
}

// ---- MQTT 3.1.1 -------------------------------------------------------------------------------

void putString(Bytes& out, const std::string& text) {
    // The length prefix is two bytes, so a text may have 65535 bytes at most.
    putWord(out, static_cast<int>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Writes the header byte, the body's length and the body. The length goes in base 128, low digit
// first, with 0x80 set on each digit that another follows: 300 is 44 + 2 * 128 and goes out as AC
// 02. The do loop runs once even for an empty body, which still needs its 0 byte.
void putPacket(Bytes& out, std::uint8_t header, const Bytes& body) {
    out.push_back(header);
    std::size_t length = body.size();
    do {
        std::uint8_t digit = length % 128;
        length /= 128;
        out.push_back(length > 0 ? static_cast<std::uint8_t>(digit | 0x80) : digit);
    } while (length > 0);
    out.insert(out.end(), body.begin(), body.end());
}

// Announced to the broker in the CONNECT packet. runDue sends a ping one second sooner, every 4 s,
// so the line is not silent for the whole announced time even when no machine publishes.
constexpr int KeepAliveSeconds = 5;

Bytes connectPacket(const std::string& clientId) {
    Bytes body;
    putString(body, "MQTT");
    body.push_back(4);     // protocol level 3.1.1
    body.push_back(0x02);  // clean session
    putWord(body, KeepAliveSeconds);
    putString(body, clientId);
    Bytes packet;
    putPacket(packet, 0x10, body);
    return packet;
}

// The payload carries no length of its own: it is whatever follows the topic and the packet id up
// to the end of the packet. The broker returns the id in its PUBACK, where packet() looks it up in
// awaitingAck_.
void putPublish(Bytes& out, const std::string& topic, const std::string& payload, int packetId) {
    Bytes body;
    putString(body, topic);
    putWord(body, packetId);
    body.insert(body.end(), payload.begin(), payload.end());
    putPacket(out, 0x33, body);  // QoS 1, retained
}

void putSubscribe(Bytes& out, int packetId, const std::vector<std::string>& topics) {
    Bytes body;
    putWord(body, packetId);
    for (const std::string& topic : topics) {
        putString(body, topic);
        // Asks for QoS 1, so messages may arrive with a packet id, which message() acknowledges.
        body.push_back(1);
    }
    // The low four bits of this header are not free: the protocol fixes them at 2 for SUBSCRIBE,
    // and likewise for UNSUBSCRIBE below.
    putPacket(out, 0x82, body);
}

void putUnsubscribe(Bytes& out, int packetId, const std::string& topic) {
    Bytes body;
    putWord(body, packetId);
    putString(body, topic);
    putPacket(out, 0xA2, body);
}

// A PUBACK is always the same size, so its remaining length of 2 is written directly instead of
// going through putPacket.
void putPuback(Bytes& out, int packetId) {
    out.push_back(0x40);
    out.push_back(2);
    putWord(out, packetId);
}

// ---- connections ------------------------------------------------------------------------------

sockaddr_in resolved(const std::string& host, int port) {
    // Asking for AF_INET alone is what makes the cast to sockaddr_in below valid; a host with no
    // IPv4 address ends in the exception.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        throw std::runtime_error("cannot resolve " + host);
    }
    // The address is copied out before the list it lives in is freed. Its port is filled in
    // afterwards because getaddrinfo was given no service.
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// A non-blocking TCP connection on the epoll set, with what is still to be sent and what was
// received and not yet framed.
struct Socket {
    int fd = -1;
    // Handed back by epoll with each event: 0 is the broker, k + 1 is the link at index k of
    // links_.
    std::uint64_t key = 0;
    Bytes out;
    Bytes in;
    // Whether epoll currently watches this socket for room to send. It has to mirror the
    // registration, because flush changes the registration only when this value differs from what
    // it needs.
    bool writing = false;
};

// Owns the epoll set and does the socket calls. The set is level-triggered, and receive relies on
// that: data left in the kernel is reported again by the next wait. The sockets themselves belong
// to the callers, which close them.
class Poller {
  public:
    Poller() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (epoll_ < 0) {
            throw std::runtime_error("cannot make an epoll set");
        }
    }
    ~Poller() { ::close(epoll_); }
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    void open(Socket& socket, const sockaddr_in& address) {
        socket.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket.fd < 0) {
            throw std::runtime_error("cannot make a socket (descriptor limit?)");
        }
        // Requests are small and wait for replies; without this the kernel could hold one back
        // until earlier data is acknowledged.
        const int on = 1;
        ::setsockopt(socket.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // On a non-blocking socket EINPROGRESS is the normal answer. A refusal that comes later
        // shows as an event on the socket, and receive then returns false.
        if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                0 &&
            errno != EINPROGRESS) {
            throw std::runtime_error("cannot connect to port " +
                                     std::to_string(ntohs(address.sin_port)));
        }
        epoll_event event{};
        // EPOLLOUT is watched from the start because a socket becomes writable when its connection
        // is made. Bytes queued before that moment go out then.
        event.events = EPOLLIN | EPOLLOUT;
        event.data.u64 = socket.key;
        socket.writing = true;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket.fd, &event);
    }

    // Sends what is queued; watches for room only while something is left.
    bool flush(Socket& socket) {
        while (!socket.out.empty()) {
            const ssize_t sent = ::send(socket.fd, socket.out.data(), socket.out.size(), 0);
            if (sent < 0) {
                // The kernel buffer is full, or the connection is not made yet. What is left stays
                // in out, and the registration below asks to be told when there is room.
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    break;
                }
                return false;
            }
            // send may take only part of the queue, so just the part taken is removed and the loop
            // tries the rest.
            socket.out.erase(socket.out.begin(), socket.out.begin() + sent);
        }
        const bool wantWrite = !socket.out.empty();
        if (wantWrite != socket.writing) {
            epoll_event event{};
            event.events = EPOLLIN | (wantWrite ? EPOLLOUT : 0u);
            event.data.u64 = socket.key;
            ::epoll_ctl(epoll_, EPOLL_CTL_MOD, socket.fd, &event);
            socket.writing = wantWrite;
        }
        return true;
    }

    // Appends what arrived; false when the peer closed or failed.
    static bool receive(Socket& socket) {
        std::array<std::uint8_t, 65536> buffer;
        for (;;) {
            const ssize_t got = ::recv(socket.fd, buffer.data(), buffer.size(), 0);
            if (got > 0) {
                socket.in.insert(socket.in.end(), buffer.begin(), buffer.begin() + got);
                // A short read means the kernel buffer was drained, which saves a further recv
                // that would only say EAGAIN. Should more arrive in between, the level-triggered
                // set reports it. A read that fills the buffer exactly goes round again.
                if (static_cast<std::size_t>(got) < buffer.size()) {
                    return true;
                }
            } else if (got == 0) {
                return false;
            } else {
                // These three errors mean there is nothing to read just now, not that the
                // connection failed; whatever was read in earlier rounds is already in socket.in.
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            }
        }
    }

    int wait(epoll_event* events, int size, int timeoutMs) {
        return ::epoll_wait(epoll_, events, size, timeoutMs);
    }

  private:
    int epoll_;
};

// ---- the plant --------------------------------------------------------------------------------

struct Variable {
    // Index into Floor's links_. Variables on the same host and port share one connection and may
    // still differ in unit.
    std::size_t connection = 0;
    int unit = 1;
    int address = 0;
    int count = 1;
    int maxRead = 125;
    int maxWrite = 123;
    Clock::duration timeout{};
};

// The requests of one transfer of a block: chunks of at most maxRead or maxWrite registers.
struct Chunk {
    int first;
    int count;
};

// Cuts count registers into consecutive runs in ascending order; 300 registers at 125 each give
// {0, 125}, {125, 125} and {250, 50}. most has to be positive, or first would not advance and the
// loop would not end. Chunk 0 always holds element 0, on which the order of reads and writes
// depends.
std::vector<Chunk> chunksOf(int count, int most) {
    std::vector<Chunk> chunks;
    for (int first = 0; first < count; first += most) {
        chunks.push_back({first, std::min(most, count - first)});
    }
    return chunks;
}

// What a machine is waiting for. A pass runs ReadOfferCounter, then for a new block
// ReadOfferedBlock and AwaitFromPlcAck, then ReadState and back to Idle; a write to the PLC runs
// ReadAcknowledgement, WriteBlock, Idle. A machine has one request or awaited publish outstanding
// at a time, so the step alone tells readDone and writeDone what a reply belongs to.
enum class Step {
    Idle,
    WriteFirstState,
    ReadOfferCounter,
    ReadOfferedBlock,
    AwaitFromPlcAck,
    ReadState,
    ReadAcknowledgement,
    WriteBlock,
};

// The state of one machine between events. There is no thread or call stack per machine, so
// whatever a later reply needs has to be kept here.
struct Machine {
    std::string station;
    std::string toPlcTopic, fromPlcTopic, panelTopic;
    Variable zustand, datazs, datazsauf, datavs, datavsauf;
    Clock::duration offset{};
    Clock::time_point nextTick;
    std::optional<Clock::time_point> lastPass;
    Step step = Step::WriteFirstState;
    // Set by the first tick. Until then takeToPlc holds back, so a block that arrives early waits
    // in toPlc until the first state is written.
    bool started = false;
    // Element 0 of the block last published to Data_FromPlc (from the retained one at start).
    std::optional<int> published;
    // Data_FromPlc is unsubscribed once its retained block came, as the gateway does.
    bool fromPlcLetGo = false;
    // The offered block while it is read chunk by chunk; it has to stay unchanged until the
    // broker's acknowledgement, when its element 0 becomes published.
    std::vector<std::int16_t> block;
    // Chunks done so far in the current transfer, in either direction. During a read, a value
    // equal to the number of chunks means that element 0 is being read a second time.
    std::size_t chunk = 0;
    int rereads = 0;
    int offered = 0;
    // A block from Data_ToPlc waiting to be written, and the counter last written.
    std::optional<std::vector<std::int16_t>> toPlc;
    // 0 until a first block was written; readDone then writes without waiting for the PLC to
    // confirm a predecessor.
    int written = 0;
    // Set when a block from the PLC was acknowledged by the broker in this pass, so that endPass
    // publishes the Panel; cleared there and in abandon.
    bool moved = false;
};

// A request queued or sent and not yet answered. It keeps what the reply has to repeat, and the
// machine to carry on with when the reply comes.
struct InFlight {
    int transaction;
    std::size_t machine;
    std::uint8_t function;
    int unit;
    int address;
    int count;
    Clock::time_point deadline;
};

// One connection to a PLC endpoint, shared by the variables that lie there. Replies are matched to
// inFlight by transaction id, so they may come in any order.
struct ModbusLink {
    Socket socket;
    sockaddr_in address{};
    std::vector<InFlight> inFlight;
    int nextTransaction = 1;
    // True from the moment the connection is begun, not when it is made, so requests may queue in
    // socket.out while it is still being set up.
    bool up = false;
    Clock::time_point reconnectAt;
};

// Counters for the closing JSON line. published counts block and Panel messages alike, while toPlc
// and fromPlc count blocks whose transfer was completed and acknowledged. torn is printed as
// "unsettled".
struct Figures {
    std::uint64_t passes = 0, skipped = 0, requests = 0, modbusErrors = 0, timeouts = 0;
    std::uint64_t foreign = 0, published = 0, received = 0, toPlc = 0, fromPlc = 0, torn = 0;
    // Pass intervals in milliseconds, the last bucket for everything from 10 s.
    std::vector<std::uint64_t> intervals = std::vector<std::uint64_t>(10001, 0);
};

// Reads a payload such as [12,-3,0] without allowing blanks, and returns nothing unless it holds
// exactly `elements` numbers. A block of the wrong length therefore does not reach a PLC write or
// the published counter.
std::optional<std::vector<std::int16_t>> parseBlock(const std::uint8_t* data, std::size_t size,
                                                    std::size_t elements) {
    std::vector<std::int16_t> values;
    values.reserve(elements);
    std::size_t i = 0;
    if (size == 0 || data[0] != '[') {
        return std::nullopt;
    }
    ++i;
    while (i < size) {
        bool negative = false;
        if (data[i] == '-') {
            negative = true;
            ++i;
        }
        long value = 0;
        const std::size_t digits = i;
        while (i < size && data[i] >= '0' && data[i] <= '9') {
            value = value * 10 + (data[i] - '0');
            ++i;
        }
        // The second test rejects an entry without digits, such as a lone minus or an empty list.
        // The limit is 32768 and not 32767 because the sign is applied afterwards and -32768 is a
        // valid int16.
        if (i == digits || value > 32768) {
            return std::nullopt;
        }
        values.push_back(static_cast<std::int16_t>(negative ? -value : value));
        if (i < size && data[i] == ',') {
            ++i;
        } else if (i < size && data[i] == ']') {
            // Parsing stops at the closing bracket; bytes after it are not looked at.
            break;
        } else {
            return std::nullopt;
        }
    }
    if (values.size() != elements) {
        return std::nullopt;
    }
    return values;
}

// The counterpart of parseBlock: no blanks, so {12, -3} becomes [12,-3] and parses back to the
// same values.
std::string blockText(const std::vector<std::int16_t>& block) {
    std::string text = "[";
    for (std::size_t k = 0; k < block.size(); ++k) {
        if (k > 0) {
            text.push_back(',');
        }
        text.append(std::to_string(block[k]));
    }
    text.push_back(']');
    return text;
}

std::string clockText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    // Room for 63 characters; the longer of the two formats in use makes 25.
    char text[64];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

// Drives all machines from one loop. run connects, the CONNACK leads to the subscriptions, and the
// last SUBACK starts the ticks. From then on a tick or a reply moves one machine a step further
// and queues its next request, and flushAll sends what was queued once per round. Nothing here
// blocks except the wait in run, and a handler must not either, since it would delay the other
// machines.
class Floor {
  public:
    // Turns the plant into machines and links before anything is connected. Both plant.server and
    // plant.plc are dereferenced without a test, so main turns away unsuitable plants first. The
    // "-floor" suffix matters because a broker keeps one connection per client id: a second client
    // with the same id would throw out the first.
    explicit Floor(const plant::Plant& plant)
        : prefix_(plant.server->topicPrefix), clientId_(plant.server->clientId + "-floor") {
        std::map<std::pair<std::string, int>, std::size_t> linkOf;
        std::map<std::string, const plant::Tag*, std::less<>> tags;
        for (const plant::Tag& tag : plant.plc->tags) {
            tags.emplace(tag.name, &tag);
        }
        // Finds a machine's tag and the link it lies on, creating the link when its host and port
        // are met for the first time. A missing tag or one that is not int16 throws PlantError,
        // which main turns into exit status 2.
        const auto variable = [&](const plant::Machine& machine, const char* piece) {
            const auto found = tags.find(
                plcVariableName(machine.designation, piece, std::to_string(machine.number)));
            if (found == tags.end() || found->second->type != plant::TagType::Int16) {
                throw plant::PlantError(machine.stationId + ": needs an int16 tag for " + piece);
            }
            const plant::Endpoint& endpoint = plant.plc->endpoints.at(found->second->endpoint);
            // links_.size() is taken before the new link is added, so it is the index that link
            // will get. emplace leaves an existing entry alone and then yields the index of the
            // link already there.
            const auto [link, added] =
                linkOf.emplace(std::pair{endpoint.host, endpoint.port}, links_.size());
            if (added) {
                links_.emplace_back();
                links_.back().address = resolved(endpoint.host, endpoint.port);
                // Taken after the link was added, so this is its index plus one; that keeps 0 for
                // the broker.
                links_.back().socket.key = links_.size();
            }
            return Variable{link->second,
                            endpoint.unit,
                            found->second->address,
                            found->second->count,
                            endpoint.maxRead,
                            endpoint.maxWrite,
                            std::chrono::milliseconds(endpoint.timeoutMs)};
        };
        const std::size_t n = plant.machines.size();
        for (std::size_t k = 0; k < n; ++k) {
            const plant::Machine& source = plant.machines[k];
            Machine machine;
            machine.station = source.stationId;
            machine.toPlcTopic = prefix_ + "/" + source.stationId + "/Data_ToPlc";
            machine.fromPlcTopic = prefix_ + "/" + source.stationId + "/Data_FromPlc";
            machine.panelTopic = prefix_ + "/" + source.stationId + "/Panel";
            machine.zustand = variable(source, "_orvi_zustand");
            machine.datazs = variable(source, "_orvi_datazs");
            machine.datazsauf = variable(source, "_orvi_datazsauf");
            machine.datavs = variable(source, "_orvi_datavs");
            machine.datavsauf = variable(source, "_orvi_datavsauf");
            // Spreads the machines over the second: with four of them the offsets are 0, 0.25, 0.5
            // and 0.75 s. They rise with the index, which runDue relies on when it looks at one
            // machine at a time.
            machine.offset = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(k) / static_cast<double>(n)));
            // Leads from a topic to the machine's index and the direction; true stands for
            // Data_ToPlc.
            topics_.emplace(machine.toPlcTopic, std::pair{k, true});
            topics_.emplace(machine.fromPlcTopic, std::pair{k, false});
            machines_.push_back(std::move(machine));
        }
        broker_ = resolved(plant.server->brokerHost, plant.server->brokerPort);
        // One entry for each 16-bit number, so any id in a PUBACK is a valid index.
        awaitingAck_.assign(65536, NoMachine);
    }

    // Returns 0 when the time is up or a signal came, and 1 when the broker connection or epoll
    // failed. A lost PLC link does not end the run: it is counted and reconnected.
    int run(std::chrono::seconds length) {
        mqtt_.key = 0;
        poller_.open(mqtt_, broker_);
        const Bytes connect = connectPacket(clientId_);
        // CONNECT has to be the first packet on the connection. It is queued here, before runDue
        // adds the first ping to the same buffer.
        mqtt_.out.insert(mqtt_.out.end(), connect.begin(), connect.end());
        for (ModbusLink& link : links_) {
            openLink(link);
        }
        const Clock::time_point end = Clock::now() + length;
        std::array<epoll_event, 512> events;
        while (!stopRequested && Clock::now() < end) {
            const Clock::time_point now = Clock::now();
            // Due work comes before the flush, so what the ticks queue leaves in the same round,
            // together with what the replies of the previous round queued.
            runDue(now);
            flushAll();
            // nextWake does not consider request deadlines or reconnects. The cap of 100 ms sees
            // to it that runDue looks at them even when nothing arrives.
            const auto next = std::min({nextWake(now), end, now + std::chrono::milliseconds(100)});
            // Rounded up, since rounding down would turn a rest of 0.3 ms into a wait of 0 and
            // spin until the tick is due. A tick already past gives a negative value, which
            // becomes 0 in the call.
            const int waitMs =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
            const int ready =
                poller_.wait(events.data(), static_cast<int>(events.size()), std::max(waitMs, 0));
            // A signal interrupts the wait with EINTR; ready is then -1, the loop below does
            // nothing, and the loop condition sees the stop flag.
            if (ready < 0 && errno != EINTR) {
                std::cerr << "protocol-floor: epoll_wait failed\n";
                return 1;
            }
            for (int i = 0; i < ready; ++i) {
                handle(events[static_cast<std::size_t>(i)]);
                if (failed_) {
                    return 1;
                }
            }
        }
        printFigures(length);
        return 0;
    }

  private:
    // Marks a packet id whose acknowledgement moves no machine on, as for Panel publishes.
    static constexpr std::size_t NoMachine = static_cast<std::size_t>(-1);

    // Empties both buffers first: half a request or half a reply from the old connection would
    // shift the framing of the new one.
    void openLink(ModbusLink& link) {
        link.socket.out.clear();
        link.socket.in.clear();
        poller_.open(link.socket, link.address);
        link.up = true;
    }

    // Closes the link and gives up the step of each machine with a request on it. Closing the
    // descriptor also takes it out of the epoll set. A machine waiting for the broker has no entry
    // in inFlight and carries on. A block in toPlc stays there for a later pass.
    void dropLink(ModbusLink& link, Clock::time_point now) {
        ::close(link.socket.fd);
        link.socket.fd = -1;
        link.up = false;
        link.reconnectAt = now + std::chrono::seconds(1);
        for (const InFlight& request : link.inFlight) {
            abandon(machines_[request.machine]);
        }
        link.inFlight.clear();
    }

    void handle(const epoll_event& event) {
        const Clock::time_point now = Clock::now();
        // The broker's socket is read whatever the event was, since receive returns true when
        // there is nothing to read. It is marked dirty for the same reason: an event may mean
        // there is room to send.
        if (event.data.u64 == 0) {
            if (!Poller::receive(mqtt_)) {
                std::cerr << "protocol-floor: the broker closed the connection\n";
                failed_ = true;
                return;
            }
            mqttReceived(now);
            markDirty(mqtt_);
            return;
        }
        ModbusLink& link = links_[event.data.u64 - 1];
        if ((event.events & EPOLLOUT) != 0) {
            markDirty(link.socket);
        }
        if ((event.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
            // An attempt to connect that failed ends here too, as do connections closed by the
            // PLC; expire opens the link again after a second.
            if (!Poller::receive(link.socket)) {
                ++figures_.modbusErrors;
                dropLink(link, now);
                return;
            }
            modbusReceived(link, now);
        }
    }

    // ---- timing

    Clock::time_point nextWake(Clock::time_point now) const {
        Clock::time_point next = now + std::chrono::seconds(1);
        if (ticking_) {
            next = std::min(next, machines_[nextMachine_].nextTick);
        }
        return next;
    }

    // Does what is due by time: the ping, the expiry check and the ticks. nextPing_ and
    // nextExpiry_ start at the clock's epoch, so both are due in the first round.
    void runDue(Clock::time_point now) {
        if (now >= nextPing_) {
            mqtt_.out.push_back(0xc0);
            mqtt_.out.push_back(0);
            markDirty(mqtt_);
            nextPing_ = now + std::chrono::seconds(KeepAliveSeconds - 1);
        }
        if (now >= nextExpiry_) {
            for (ModbusLink& link : links_) {
                expire(link, now);
            }
            nextExpiry_ = now + std::chrono::milliseconds(20);
        }
        if (!ticking_) {
            return;
        }
        // The machines tick in the order of their offsets, so the one due next is found in turn.
        while (machines_[nextMachine_].nextTick <= now) {
            tick(nextMachine_, now);
            Machine& machine = machines_[nextMachine_];
            // Moves the due time by whole seconds until it lies ahead, which keeps the machine's
            // place in the second. After a stall of 2.4 s it ticks once, not three times. It also
            // ends the outer loop, because each machine handled is then no longer due.
            while (machine.nextTick <= now) {
                machine.nextTick += std::chrono::seconds(1);
            }
            nextMachine_ = (nextMachine_ + 1) % machines_.size();
        }
    }

    // Reopens a link whose pause is over, or drops one with an overdue request. One late reply
    // costs the whole connection, along with the other requests in flight on it, and counts as one
    // timeout.
    void expire(ModbusLink& link, Clock::time_point now) {
        if (!link.up) {
            if (now >= link.reconnectAt) {
                openLink(link);
            }
            return;
        }
        const bool late =
            std::any_of(link.inFlight.begin(), link.inFlight.end(),
                        [&](const InFlight& request) { return request.deadline < now; });
        if (late) {
            ++figures_.timeouts;
            dropLink(link, now);
        }
    }

    // Called on the last SUBACK. The first ticks lie a second ahead, which leaves time for the
    // retained Data_FromPlc blocks to arrive.
    void startTicking(Clock::time_point now) {
        ticking_ = true;
        const Clock::time_point second = now + std::chrono::seconds(1);
        for (Machine& machine : machines_) {
            machine.nextTick = second + machine.offset;
        }
        nextMachine_ = 0;
    }

    // Begins a pass if the last one is over. A skipped tick leaves lastPass alone, so the gap
    // shows in the intervals: passes at 0 s and 2 s with a skip between them count as one interval
    // of 2000 ms. The first tick writes zustand instead of reading the offer.
    void tick(std::size_t index, Clock::time_point now) {
        Machine& machine = machines_[index];
        if (machine.step != Step::Idle && machine.started) {
            ++figures_.skipped;
            return;
        }
        if (machine.lastPass) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - *machine.lastPass)
                    .count();
            // One bucket per millisecond; anything from 10000 ms falls into the last one, which
            // also keeps the index in range.
            ++figures_.intervals[static_cast<std::size_t>(std::min<long>(ms, 10000))];
        }
        machine.lastPass = now;
        ++figures_.passes;
        if (!machine.started) {
            machine.started = true;
            machine.step = Step::WriteFirstState;
            const std::int16_t running = 3;
            write(index, machine.zustand, 0, &running, 1, now);
            return;
        }
        machine.step = Step::ReadOfferCounter;
        read(index, machine.datavsauf, 0, 1, now);
    }

    // ---- Modbus requests and replies

    void read(std::size_t index, const Variable& variable, int first, int count,
              Clock::time_point now) {
        request(index, variable, first, nullptr, count, now);
    }

    void write(std::size_t index, const Variable& variable, int first, const std::int16_t* values,
               int count, Clock::time_point now) {
        request(index, variable, first, values, count, now);
    }

    // Queues a read of `count` registers from element `first` of `variable`, or a write of
    // `values` there; a machine whose link is down gives up its step.
    void request(std::size_t index, const Variable& variable, int first, const std::int16_t* values,
                 int count, Clock::time_point now) {
        // Callers set the machine's step before they come here, because abandon may put it back to
        // Idle; setting it afterwards would leave the machine waiting for a reply that cannot
        // come.
        ModbusLink& link = links_[variable.connection];
        if (!link.up) {
            abandon(machines_[index]);
            return;
        }
        const int transaction = link.nextTransaction;
        // Runs from 1 to 65535 and back to 1, leaving out 0.
        link.nextTransaction = link.nextTransaction % 65535 + 1;
        const int address = variable.address + first;
        if (values == nullptr) {
            putReadRequest(link.socket.out, transaction, variable.unit, address, count);
        } else {
            putWriteRequest(link.socket.out, transaction, variable.unit, address, values, count);
        }
        // The deadline runs from the moment of queueing, so time spent waiting for the connection
        // or for room to send counts towards it.
        link.inFlight.push_back({transaction, index,
                                 values == nullptr ? ReadHolding : WriteMultiple, variable.unit,
                                 address, count, now + variable.timeout});
        ++figures_.requests;
        markDirty(link.socket);
    }

    // Frames the replies received; a reply that matches no request in flight field by field
    // closes the connection.
    void modbusReceived(ModbusLink& link, Clock::time_point now) {
        std::size_t taken = 0;
        Bytes& in = link.socket.in;
        // Seven bytes are the header up to the unit id. With fewer, the fields tested below are
        // not all there yet.
        while (in.size() - taken >= 7) {
            const std::uint8_t* frame = in.data() + taken;
            const int length = wordAt(frame + 4);
            // The length counts from the unit id. The shortest reply is an exception of unit,
            // function and code, 3 bytes; the longest is the unit and a PDU of 253. Testing this
            // before the whole frame is in means a nonsensical length is not waited for.
            if (wordAt(frame + 2) != 0 || length < 3 || length > 254) {
                foreignReply(link, now);
                return;
            }
            // The length field leaves out the 6 bytes before the unit id, so a frame with length 5
            // takes 11 bytes. An incomplete one stays in the buffer until more arrives.
            if (in.size() - taken < static_cast<std::size_t>(6 + length)) {
                break;
            }
            const auto request =
                std::find_if(link.inFlight.begin(), link.inFlight.end(),
                             [&](const InFlight& r) { return r.transaction == wordAt(frame); });
            if (request == link.inFlight.end() || frame[6] != request->unit) {
                // dropLink has closed the connection by the time this returns, so the rest of the
                // buffer is left unread; openLink clears it.
                foreignReply(link, now);
                return;
            }
            // Copied and erased before the reply is acted on: readDone and writeDone may queue the
            // next request on this same link, and the push_back would invalidate the iterator.
            const InFlight answered = *request;
            link.inFlight.erase(request);
            const std::uint8_t function = frame[7];
            // An exception reply repeats the function with its high bit set, 3 becoming 0x83. Only
            // this machine's step is given up; the connection and the other requests go on.
            if (function == (answered.function | 0x80) && length == 3) {
                ++figures_.modbusErrors;
                abandon(machines_[answered.machine]);
            } else if (function == ReadHolding && answered.function == ReadHolding &&
                       frame[8] == 2 * answered.count && length == 3 + 2 * answered.count) {
                // 125 is enough: length was held to 254 above and equals 3 + 2 * count here, so
                // count cannot pass 125.
                std::int16_t values[125];
                for (int i = 0; i < answered.count; ++i) {
                    values[i] = static_cast<std::int16_t>(wordAt(frame + 9 + 2 * i));
                }
                readDone(answered.machine, values, now);
            } else if (function == WriteMultiple && answered.function == WriteMultiple &&
                       length == 6 && wordAt(frame + 8) == answered.address &&
                       wordAt(frame + 10) == answered.count) {
                writeDone(answered.machine, now);
            } else {
                foreignReply(link, now);
                return;
            }
            taken += static_cast<std::size_t>(6 + length);
        }
        // Removes the handled frames in one go after the loop, since frame points into this buffer
        // while they are read.
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(taken));
    }

    void foreignReply(ModbusLink& link, Clock::time_point now) {
        ++figures_.foreign;
        dropLink(link, now);
    }

    // Gives up the current step without trying again; the next tick begins a new pass. published,
    // written and toPlc stay as they are, so an unfinished transfer is taken up again from its
    // start.
    void abandon(Machine& machine) {
        machine.step = Step::Idle;
        machine.moved = false;
    }

    void readDone(std::size_t index, const std::int16_t* values, Clock::time_point now) {
        Machine& machine = machines_[index];
        switch (machine.step) {
            case Step::ReadOfferCounter:
                machine.offered = values[0];
                // A block is taken only when its counter is positive and differs from the one
                // published. published is empty until a block came from Data_FromPlc, and up to
                // then offers are left alone.
                if (machine.published && machine.offered != *machine.published &&
                    machine.offered >= 1) {
                    // Sized for the whole block up front, so that offeredChunkRead can copy each
                    // chunk to its place.
                    machine.block.assign(static_cast<std::size_t>(machine.datavs.count), 0);
                    machine.chunk = 0;
                    machine.rereads = 0;
                    machine.step = Step::ReadOfferedBlock;
                    readNextChunk(index, now);
                } else {
                    readState(index, now);
                }
                return;
            case Step::ReadOfferedBlock:
                offeredChunkRead(index, values, now);
                return;
            case Step::ReadState:
                endPass(index, now);
                return;
            case Step::ReadAcknowledgement:
                if (machine.written == 0 || values[0] == machine.written) {
                    machine.step = Step::WriteBlock;
                    machine.chunk = 0;
                    writeNextChunk(index, now);
                } else {
                    // The PLC has not yet confirmed the previous block. The new one stays in
                    // toPlc, and endPass tries again after the next pass.
                    machine.step = Step::Idle;
                }
                return;
            default:
                abandon(machine);
        }
    }

    void readNextChunk(std::size_t index, Clock::time_point now) {
        Machine& machine = machines_[index];
        const auto chunks = chunksOf(machine.datavs.count, machine.datavs.maxRead);
        if (machine.chunk < chunks.size()) {
            read(index, machine.datavs, chunks[machine.chunk].first, chunks[machine.chunk].count,
                 now);
        } else {
            read(index, machine.datavs, 0, 1, now);  // element 0 again
        }
    }

    // Stores a chunk and asks for the next until all are there; the reply after that is the second
    // look at element 0. If it equals the first, the counter did not change during the read and
    // the block is published.
    void offeredChunkRead(std::size_t index, const std::int16_t* values, Clock::time_point now) {
        Machine& machine = machines_[index];
        const auto chunks = chunksOf(machine.datavs.count, machine.datavs.maxRead);
        if (machine.chunk < chunks.size()) {
            std::copy(values, values + chunks[machine.chunk].count,
                      machine.block.begin() + chunks[machine.chunk].first);
            ++machine.chunk;
            readNextChunk(index, now);
            return;
        }
        if (values[0] != machine.block[0]) {
            // Two repeats are allowed, so the block is read three times at most. After the third
            // mismatch the pass goes on without it; published is unchanged, so the next pass meets
            // the same offer again.
            if (++machine.rereads > 2) {
                ++figures_.torn;
                readState(index, now);
                return;
            }
            machine.chunk = 0;
            readNextChunk(index, now);
            return;
        }
        const int packetId = nextPacketId();
        putPublish(mqtt_.out, machine.fromPlcTopic, blockText(machine.block), packetId);
        // Only block publishes are entered here. The machine then rests in AwaitFromPlcAck with no
        // Modbus request open until packet() sees this id again.
        awaitingAck_[static_cast<std::size_t>(packetId)] = index;
        ++figures_.published;
        markDirty(mqtt_);
        machine.step = Step::AwaitFromPlcAck;
    }

    void fromPlcAcknowledged(std::size_t index, Clock::time_point now) {
        Machine& machine = machines_[index];
        if (machine.step != Step::AwaitFromPlcAck) {
            return;
        }
        // Set only once the broker has acknowledged the block. Before that, the block still counts
        // as not published.
        machine.published = machine.block[0];
        machine.moved = true;
        ++figures_.fromPlc;
        readState(index, now);
    }

    void readState(std::size_t index, Clock::time_point now) {
        machines_[index].step = Step::ReadState;
        read(index, machines_[index].zustand, 0, 1, now);
    }

    void endPass(std::size_t index, Clock::time_point now) {
        Machine& machine = machines_[index];
        machine.step = Step::Idle;
        if (machine.moved) {
            machine.moved = false;
            publishPanel(machine);
        }
        // A block that arrived during the pass had to wait for the machine to be idle, and this is
        // where it gets its turn.
        takeToPlc(index, now);
    }

    void publishPanel(const Machine& machine) {
        const std::string time = clockText("%H:%M:%S");
        const std::string payload = "{\"client\":\"" + clientId_ + "\",\"comm\":\"" + time +
                                    " DataPLCtoVaru Data\",\"error\":null,\"lamp\":\"green\","
                                    "\"links\":{\"plc\":true,\"server\":true},\"state\":3,"
                                    "\"time\":\"" +
                                    clockText("%Y-%m-%dT%H:%M:%S+00:00") + "\"}";
        putPublish(mqtt_.out, machine.panelTopic, payload, nextPacketId());
        ++figures_.published;
        markDirty(mqtt_);
    }

    // Starts a write when a block waits and the machine is idle, and otherwise does nothing, so it
    // can be called whenever either may have changed.
    void takeToPlc(std::size_t index, Clock::time_point now) {
        Machine& machine = machines_[index];
        if (machine.step == Step::Idle && machine.started && machine.toPlc) {
            machine.step = Step::ReadAcknowledgement;
            read(index, machine.datazsauf, 0, 1, now);
        }
    }

    // Element 0's request goes last, so the PLC never sees a new head before the rest.
    void writeNextChunk(std::size_t index, Clock::time_point now) {
        Machine& machine = machines_[index];
        const auto chunks = chunksOf(machine.datazs.count, machine.datazs.maxWrite);
        // Shifts the order by one so that chunk 0 comes last: three chunks go out as 1, 2, 0. With
        // a single chunk the remainder is 0 and that chunk is sent. Each request waits for the
        // reply to the one before, as writeDone calls this again.
        const Chunk& chunk = chunks[(machine.chunk + 1) % chunks.size()];
        write(index, machine.datazs, chunk.first, machine.toPlc->data() + chunk.first, chunk.count,
              now);
    }

    void writeDone(std::size_t index, Clock::time_point now) {
        Machine& machine = machines_[index];
        if (machine.step == Step::WriteFirstState) {
            machine.step = Step::Idle;
            // A block may have arrived before the machine was started; it is taken now instead of
            // after the next pass.
            takeToPlc(index, now);
            return;
        }
        if (machine.step != Step::WriteBlock) {
            abandon(machine);
            return;
        }
        const auto chunks = chunksOf(machine.datazs.count, machine.datazs.maxWrite);
        if (++machine.chunk < chunks.size()) {
            writeNextChunk(index, now);
            return;
        }
        machine.written = (*machine.toPlc)[0];
        machine.toPlc.reset();
        machine.step = Step::Idle;
        publishPanel(machine);
        ++figures_.toPlc;
    }

    // ---- MQTT

    int nextPacketId() {
        packetId_ = packetId_ % 65535 + 1;
        return packetId_;
    }

    void mqttReceived(Clock::time_point now) {
        Bytes& in = mqtt_.in;
        std::size_t taken = 0;
        for (;;) {
            std::size_t at = taken + 1;
            std::size_t length = 0;
            std::size_t scale = 1;
            bool complete = false;
            // The length has four digits at most, in the bytes after the header. AC 02 reads as 44
            // + 2 * 128 = 300.
            while (at < in.size() && at < taken + 5) {
                length += (in[at] & 0x7fu) * scale;
                scale *= 128;
                if ((in[at++] & 0x80) == 0) {
                    complete = true;
                    break;
                }
            }
            // The order of the tests matters: once the length is complete, at does not exceed
            // in.size(), so the subtraction cannot wrap.
            if (!complete || in.size() - at < length) {
                break;
            }
            packet(in[taken], in.data() + at, length, now);
            taken = at + length;
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(taken));
    }

    void packet(std::uint8_t header, const std::uint8_t* body, std::size_t length,
                Clock::time_point now) {
        switch (header >> 4) {
            case 2:  // CONNACK
                // The second byte is the broker's return code; anything but 0 is a refusal and
                // ends the run.
                if (length < 2 || body[1] != 0) {
                    std::cerr << "protocol-floor: the broker refused the connection\n";
                    failed_ = true;
                    return;
                }
                subscribeAll();
                return;
            case 9:  // SUBACK
                // Ticks start once all batches are answered. subscribeAll queues and counts all of
                // them in one call, so the count cannot reach 0 after the first of several.
                if (--subscriptionsLeft_ == 0) {
                    startTicking(now);
                }
                return;
            case 3:
                message(header, body, length, now);
                return;
            case 4:  // PUBACK
                if (length >= 2) {
                    const auto id = static_cast<std::size_t>(wordAt(body));
                    const std::size_t machine = awaitingAck_[id];
                    // Cleared at once, so a repeated PUBACK, or a Panel publish that later gets
                    // this id, does not move the machine.
                    awaitingAck_[id] = NoMachine;
                    if (machine != NoMachine) {
                        fromPlcAcknowledged(machine, now);
                    }
                }
                return;
            // Other packets, such as the answers to pings and unsubscriptions, need no action.
            default:
                return;
        }
    }

    // Sends the topics in batches of 100, that is 50 machines: 120 machines make three SUBSCRIBE
    // packets of 100, 100 and 40 topics.
    void subscribeAll() {
        std::vector<std::string> batch;
        const auto send = [&] {
            putSubscribe(mqtt_.out, nextPacketId(), batch);
            ++subscriptionsLeft_;
            batch.clear();
        };
        for (const Machine& machine : machines_) {
            batch.push_back(machine.toPlcTopic);
            batch.push_back(machine.fromPlcTopic);
            if (batch.size() >= 100) {
                send();
            }
        }
        if (!batch.empty()) {
            send();
        }
        markDirty(mqtt_);
    }

    void message(std::uint8_t header, const std::uint8_t* body, std::size_t length,
                 Clock::time_point now) {
        if (length < 2) {
            return;
        }
        const std::size_t topicLength = static_cast<std::size_t>(wordAt(body));
        const int qos = (header >> 1) & 3;
        // Where the payload begins: after the two length bytes, the topic and, above QoS 0, the
        // packet id. A topic of 20 bytes at QoS 1 puts it at 24. The test below also ensures that
        // the id read for the PUBACK lies inside the packet.
        std::size_t at = 2 + topicLength + (qos > 0 ? 2 : 0);
        if (at > length) {
            return;
        }
        if (qos == 1) {
            // Acknowledged before the topic and the payload are looked at, so a message that is
            // then ignored does not stay open at the broker.
            putPuback(mqtt_.out, wordAt(body + 2 + topicLength));
        }
        ++figures_.received;
        const auto found =
            topics_.find(std::string(reinterpret_cast<const char*>(body) + 2, topicLength));
        if (found == topics_.end()) {
            return;
        }
        const auto [index, toPlc] = found->second;
        Machine& machine = machines_[index];
        const auto block = parseBlock(
            body + at, length - at,
            static_cast<std::size_t>(toPlc ? machine.datazs.count : machine.datavs.count));
        if (!block) {
            return;
        }
        if (toPlc) {
            machine.toPlc = *block;
            takeToPlc(index, now);
        } else {
            // While a publish of this machine is pending, fromPlcAcknowledged sets the counter; a
            // message arriving meanwhile must not set it first.
            if (machine.step != Step::AwaitFromPlcAck) {
                machine.published = (*block)[0];
            }
            if (!machine.fromPlcLetGo) {
                machine.fromPlcLetGo = true;
                putUnsubscribe(mqtt_.out, nextPacketId(), machine.fromPlcTopic);
            }
        }
    }

    // ---- sending

    void markDirty(Socket& socket) {
        if (std::find(dirty_.begin(), dirty_.end(), &socket) == dirty_.end()) {
            dirty_.push_back(&socket);
        }
    }

    void flushAll() {
        for (Socket* socket : dirty_) {
            // A link may have been dropped after it was marked; its descriptor is then -1 and
            // there is nothing to send to.
            if (socket->fd >= 0 && !poller_.flush(*socket)) {
                ++figures_.modbusErrors;
            }
        }
        dirty_.clear();
    }

    // Returns, in seconds, the first bucket at which the running count reaches the share q of all
    // intervals. With four intervals, 0.5 stops at the second smallest, and 1.0 at the last bucket
    // in use, which gives the maximum. Without any interval the result is 0.
    double intervalQuantile(double q) const {
        std::uint64_t total = 0;
        for (std::uint64_t count : figures_.intervals) {
            total += count;
        }
        std::uint64_t seen = 0;
        for (std::size_t ms = 0; ms < figures_.intervals.size(); ++ms) {
            seen += figures_.intervals[ms];
            if (total > 0 && static_cast<double>(seen) >= q * static_cast<double>(total)) {
                return static_cast<double>(ms) / 1000.0;
            }
        }
        return 0;
    }

    void printFigures(std::chrono::seconds length) const {
        std::printf(
            "{\"machines\":%zu,\"connections\":%zu,\"seconds\":%lld,\"passes\":%llu,"
            "\"skipped\":%llu,\"passInterval\":{\"p50\":%.3f,\"p99\":%.3f,\"max\":%.3f},"
            "\"modbus\":{\"requests\":%llu,\"errors\":%llu,\"timeouts\":%llu,\"foreign\":%llu},"
            "\"mqtt\":{\"published\":%llu,\"received\":%llu},"
            "\"blocks\":{\"toPlc\":%llu,\"fromPlc\":%llu,\"unsettled\":%llu}}\n",
            machines_.size(), links_.size(), static_cast<long long>(length.count()),
            static_cast<unsigned long long>(figures_.passes),
            static_cast<unsigned long long>(figures_.skipped), intervalQuantile(0.5),
            intervalQuantile(0.99), intervalQuantile(1.0),
            static_cast<unsigned long long>(figures_.requests),
            static_cast<unsigned long long>(figures_.modbusErrors),
            static_cast<unsigned long long>(figures_.timeouts),
            static_cast<unsigned long long>(figures_.foreign),
            static_cast<unsigned long long>(figures_.published),
            static_cast<unsigned long long>(figures_.received),
            static_cast<unsigned long long>(figures_.toPlc),
            static_cast<unsigned long long>(figures_.fromPlc),
            static_cast<unsigned long long>(figures_.torn));
        std::fflush(stdout);
    }

    std::string prefix_;
    std::string clientId_;
    std::vector<Machine> machines_;
    // Filled in the constructor and not resized afterwards: dirty_ holds pointers to the sockets
    // inside, which growth would invalidate.
    std::vector<ModbusLink> links_;
    std::unordered_map<std::string, std::pair<std::size_t, bool>> topics_;
    sockaddr_in broker_{};
    Poller poller_;
    Socket mqtt_;
    std::vector<Socket*> dirty_;
    // Indexed by packet id: the machine whose block publish awaits that acknowledgement, or
    // NoMachine.
    std::vector<std::size_t> awaitingAck_;
    int packetId_ = 0;
    int subscriptionsLeft_ = 0;
    bool ticking_ = false;
    bool failed_ = false;
    // The machine due next; only its nextTick has to be looked at.
    std::size_t nextMachine_ = 0;
    Clock::time_point nextPing_;
    // Requests past their time-out and links to reconnect are looked for every 20 ms.
    Clock::time_point nextExpiry_;
    Figures figures_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string plantFile;
    long seconds = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--plant") {
            plantFile = argv[i + 1];
        } else if (option == "--seconds") {
            // Text that is not a number gives 0, which the test below turns away.
            seconds = std::strtol(argv[i + 1], nullptr, 10);
        }
    }
    // Exactly two options with values are accepted. An unknown or repeated option leaves one of
    // the two values unset, so it ends here as well.
    if (plantFile.empty() || seconds <= 0 || argc != 5) {
        std::cerr << "usage: protocol-floor --plant FILE --seconds N\n";
        return 2;
    }
    // A send on a connection the peer has closed would otherwise kill the process; ignored, it
    // returns an error that flush can report.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    // Done before the run because each PLC endpoint takes a descriptor of its own.
    mervane::process::raiseDescriptorLimit();
    try {
        const plant::Plant plant = plant::loadPlant(plantFile);
        // This client sends neither TLS nor a user name, and Floor dereferences the server and the
        // PLC, so other plants are turned away here.
        if (!plant.usesMqtt() || !plant.usesModbus() || plant.server->tls ||
            plant.server->username) {
            std::cerr << "protocol-floor: needs a plant with a plain MQTT server without a login "
                         "and a Modbus PLC\n";
            return 2;
        }
        Floor floor(plant);
        return floor.run(std::chrono::seconds(seconds));
    } catch (const plant::PlantError& error) {
        std::cerr << "protocol-floor: " << error.what() << '\n';
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "protocol-floor: " << error.what() << '\n';
        return 1;
    }
}
