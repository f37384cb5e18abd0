// The console's parts without a server: the plant's http section, the request checks, the log
// follower, the JSON text of the stations, the connection pool and the metrics text (checked by
// promtool when it is installed).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "TemporaryFolder.h"
#include "console/ConnectionPool.h"
#include "console/LogFollower.h"
#include "console/Metrics.h"
#include "console/RequestChecks.h"
#include "plant/Plant.h"
#include "plant/PlantError.h"

namespace mervane::console {
namespace {

// Puts one http section after another into a plant file in its own temporary folder, where the
// tests also lay the files that the section names.
class HttpSectionTest : public ::testing::Test {
  protected:
    // Puts the text into the JSON as it stands, unquoted, so that a case can also give a value
    // that is no object, such as "yes" in quotes. Each call writes the same plant.json anew, so a
    // plant must be loaded before the next call.
    std::string plant(const std::string& http) {
        const std::string file = folder.path() + "/plant.json";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(file)
            << R"({"machines":[{"number":1,"designation":"Alpha","title":{"1031":"A"}}],)"
            << R"("http":)" << http << "}";
        return file;
    }
    void write(const std::string& name, const std::string& content) {
        std::ofstream(folder.path() + "/" + name) << content;
    }
    script::TemporaryFolder folder;
};

TEST_F(HttpSectionTest, DefaultsToLoopbackAndReadsTheTokenFromThePlantsFolder) {
    // The carriage return and the second line must not become part of the token: abc123 is
    // expected.
    write("token", "abc123\r\nsecond line\n");
    const plant::Plant loaded = plant::loadPlant(plant(R"({"tokenFile":"token"})"));
    ASSERT_TRUE(loaded.http);
    EXPECT_EQ(loaded.http->host, "127.0.0.1");
    EXPECT_EQ(loaded.http->port, 8480);
    EXPECT_EQ(loaded.http->token, "abc123");
    // The section names the file relatively; it is found beside plant.json, not in the working
    // directory.
    EXPECT_EQ(loaded.http->tokenFile, folder.path() + "/token");
    EXPECT_FALSE(loaded.http->certFile);
    EXPECT_FALSE(plant::loadPlant(plant("{}")).http->token);
}

TEST_F(HttpSectionTest, RefusesWhatCannotWorkNamingTheKey) {
    write("empty", "\n");
    // The certificate file exists, so the case that names it can fail only because no key file
    // goes with it.
    write("cert.pem", "x");
    struct Case {
        const char* http;
        const char* key;
        const char* reason;
    };
    for (const Case& refused :
         {Case{R"({"listen":"8480"})", "http.listen", "host:port"},
          Case{R"({"listen":"127.0.0.1:0"})", "http.listen", "1 to 65535"},
          Case{R"({"listen":"127.0.0.1:99999"})", "http.listen", "1 to 65535"},
          Case{R"({"listen":"[::1]:8480"})", "http.listen", "host:port"},
          Case{R"({"tokenFile":"missing"})", "http.tokenFile", "cannot read"},
          Case{R"({"tokenFile":"empty"})", "http.tokenFile", "is empty"},
          Case{R"({"certFile":"cert.pem"})", "http.keyFile", "go together"},
          Case{R"({"port":8480})", "http.port", ""}, Case{R"("yes")", "http", ""}}) {
        try {
            plant::loadPlant(plant(refused.http));
            // Reached only when loadPlant returned instead of throwing. ADD_FAILURE does not leave
            // the test, so the remaining cases still run.
            ADD_FAILURE() << refused.http << " was taken";
        } catch (const plant::PlantError& error) {
            const std::string message = error.what();
            // The message has to name the key to be mended, which need not be the one given: a
            // certFile alone is refused under http.keyFile.
            EXPECT_NE(message.find(refused.key), std::string::npos) << message;
            EXPECT_NE(message.find(refused.reason), std::string::npos) << message;
        }
    }
}

TEST(RequestChecks, TokenComparisonAndBearerHeader) {
    EXPECT_TRUE(sameToken("s3cret", "s3cret"));
    // The wrong tokens include one cut short, one with a character too many, one in another case
    // and one that differs in its first character, so neither a prefix nor a caseless match may
    // pass.
    for (const char* wrong : {"", "s3cre", "s3cret!", "S3cret", "s3cret s3cret", "x3cret"}) {
        EXPECT_FALSE(sameToken(wrong, "s3cret")) << wrong;
    }
    EXPECT_FALSE(sameToken("", ""));
    EXPECT_EQ(bearerToken("Bearer abc"), "abc");
    // The scheme is taken in either case, and the spaces around the token are dropped.
    EXPECT_EQ(bearerToken("bearer  abc "), "abc");
    EXPECT_FALSE(bearerToken("Basic abc"));
    EXPECT_FALSE(bearerToken("Bearer"));
    EXPECT_FALSE(bearerToken(""));
}

TEST(RequestChecks, OnlyTheConsolesOwnPagesOrToolsWithoutABrowserPass) {
    struct Case {
        const char* origin;
        const char* site;
        bool https;
        bool passes;
    };
    // Scheme, host and port of the origin all have to fit the console's own address. Port 8481
    // fails against 8480, and an http origin fails when the console itself is served by https. A
    // fitting origin does not outweigh the second value: with "none" the request is still refused.
    for (const Case& request :
         {Case{"", "", false, true}, Case{"http://127.0.0.1:8480", "same-origin", false, true},
          Case{"HTTP://127.0.0.1:8480", "", false, true},
          Case{"https://127.0.0.1:8480", "", true, true},
          Case{"http://127.0.0.1:8480", "", true, false},
          Case{"http://evil.example", "", false, false},
          Case{"http://127.0.0.1:8481", "same-origin", false, false},
          Case{"null", "", false, false}, Case{"", "cross-site", false, false},
          Case{"", "same-site", false, false},
          Case{"http://127.0.0.1:8480", "none", false, false}}) {
        EXPECT_EQ(sameSite(request.origin, request.site, "127.0.0.1:8480", request.https),
                  request.passes)
            << request.origin << " / " << request.site;
    }
    EXPECT_TRUE(isJson("application/json"));
    // Case and the parameters after the semicolon do not count, but the type must match as a
    // whole, so application/jsonp below is refused.
    EXPECT_TRUE(isJson("Application/JSON; charset=utf-8"));
    EXPECT_FALSE(isJson("text/plain"));
    EXPECT_FALSE(isJson(""));
    EXPECT_FALSE(isJson("application/jsonp"));
}

TEST(LogFollower, GivesWholeNewLinesAndRestartsWhenTheFileIsReducedOrReplaced) {
    script::TemporaryFolder folder;
    const std::string file = folder.path() + "/log.txt";
    std::ofstream(file) << "old line\n";
    // The follower begins at the end of what the file holds now, so "old line" is not given by the
    // first look.
    LogFollower follower(file);
    EXPECT_TRUE(follower.look().lines.empty());
    // The last piece has no line end yet. It is held back until the next write completes it, and
    // then comes as the one line "K; three".
    std::ofstream(file, std::ios::app) << "S; one\r\nE; two\nK; thr";
    EXPECT_EQ(follower.look().lines, (std::vector<std::string>{"S; one", "E; two"}));
    std::ofstream(file, std::ios::app) << "ee\n";
    EXPECT_EQ(follower.look().lines, std::vector<std::string>{"K; three"});
    // The file falls from 33 bytes to 2, less than was already read, which is how a reduced file
    // shows.
    std::ofstream(file, std::ios::trunc) << "x\n";
    EXPECT_TRUE(follower.look().restart);
    std::ofstream(file, std::ios::app) << "after\n";
    // After the restart the follower stands behind the new content: "x" is not given again, only
    // what was appended since.
    EXPECT_EQ(follower.look().lines, std::vector<std::string>{"after"});
    // The new file has 37 bytes where the old one had 8. Its size alone would look like appended
    // lines, so the follower has to notice that another file now bears the name.
    std::ofstream(file + ".new") << "a much longer file written anew\nline\n";
    std::rename((file + ".new").c_str(), file.c_str());
    EXPECT_TRUE(follower.look().restart);
    // A line longer than one look comes in parts rather than never.
    std::ofstream(file, std::ios::app) << std::string(100, 'x');
    // With a limit of 64, the first 64 of the 100 characters come as a line although no line end
    // was written.
    EXPECT_EQ(follower.look(64).lines, std::vector<std::string>{std::string(64, 'x')});
}

// A station with fixed figures that the metrics test looks for again: state 3, the PLC link down
// and 5 blocks to the PLC. The server link keeps its default, which the test expects to be up.
hosting::StationView view(const std::string& station, Colour lamp) {
    hosting::StationView shown;
    shown.station = station;
    shown.state = 3;
    shown.lamp = lamp;
    shown.links.plc = false;
    shown.blocksToPlc = 5;
    return shown;
}

TEST(StationBoard, TheStationsListHasEveryFieldWithItsType) {
    // The byte FC alone is not valid UTF-8. The board has to put the replacement character U+FFFD,
    // the bytes EF BF BD, in its place, or the JSON text could not be parsed.
    StationBoard board({{"Alpha_Orvi_1", "Press \"A\""}, {"Beta_Orvi_2", "B\xFC"}});
    hosting::StationView alpha;
    alpha.station = "Alpha_Orvi_1";
    alpha.state = 52;
    alpha.lamp = colour::Red;
    alpha.comm = "line \"1\"";
    alpha.error = "Status 2";
    alpha.links.plc = false;
    // More than 32 bits can hold, so a count narrowed on its way into the JSON would show.
    alpha.blocksToPlc = 12345678901;
    alpha.blocksFromPlc = 7;
    board.show(alpha);
    // The level "2" is expected as the number 2, while "level ?" of the other station stays a
    // string.
    board.showButtons("Alpha_Orvi_1", {true, "2", true, "/tmp/a.log"});
    board.showButtons("Beta_Orvi_2", {false, "level ?", false, ""});
    const nlohmann::json all = nlohmann::json::parse(board.stationsJson());
    ASSERT_EQ(all.size(), 2u);
    // The whole object is compared, so a field that is added, left out or given another type fails
    // here.
    EXPECT_EQ(all[0], nlohmann::json::parse(R"({"station": "Alpha_Orvi_1", "title": "Press \"A\"",
        "state": 52, "lamp": "red", "comm": "line \"1\"", "error": "Status 2",
        "links": {"server": true, "plc": false}, "blocks": {"toPlc": 12345678901, "fromPlc": 7},
        "reports": 0, "reset": true, "level": 2, "logRed": true})"));
    EXPECT_EQ(all[1]["title"], "B\xEF\xBF\xBD");
    // This station had its buttons shown but never a view, so there is no error to give.
    EXPECT_TRUE(all[1]["error"].is_null());
    EXPECT_EQ(all[1]["level"], "level ?");
    // The events give the same object for each station changed since a change number.
    const std::uint64_t since = board.changes();
    alpha.state = 3;
    board.show(alpha);
    const std::vector<std::string> changed = board.stationsChanged(since);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(changed[0])["state"], 3);
}

// Connections held open until the test lets them end, each telling whether it came beyond the
// pool's limit.
class HeldConnections {
  public:
    // The function keeps a pointer to this object, which therefore has to outlive every connection
    // it hands out.
    std::function<void()> connection() {
        return [this] {
            std::unique_lock lock(mutex_);
            ++running_;
            // Asked inside the running connection, because overLimit is called on no particular
            // pool and answers for the connection being served.
            beyondLimit_ += ConnectionPool::overLimit() ? 1 : 0;
            changed_.notify_all();
            // Waiting gives up the mutex, so several connections can be counted and held at the
            // same time. Once released_ is set, later ones run straight through.
            changed_.wait(lock, [&] { return released_; });
            --running_;
            ++done_;
            changed_.notify_all();
        };
    }
    // Calls the condition with the mutex held, so it can read the counters directly but must not
    // lock the mutex itself. Gives false if the condition has not come true within five seconds.
    bool await(const std::function<bool()>& wanted) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), wanted);
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // Guards the counters and the flag below, which the pool's threads change while the test reads
    // them.
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    int beyondLimit_ = 0;
    int done_ = 0;
    bool released_ = false;
};

TEST(ConnectionPool, MakesThreadsAsConnectionsComeUpToTheLimitAndEndsThemWhenIdle) {
    // At most 3 connections are served at once, and a thread may stay idle for 100 ms before it
    // ends.
    ConnectionPool pool(3, std::chrono::milliseconds(100));
    EXPECT_EQ(pool.threads(), 0u);
    HeldConnections held;
    for (int i = 0; i < 6; ++i) {
        pool.enqueue(held.connection());
    }
    // The three within the limit run, and one of the three turned away; the other two wait for
    // the thread that turns connections away.
    EXPECT_TRUE(held.await([&] { return held.running_ == 4; }));
    // The wait above ends as soon as the fourth connection runs. The pause gives a fifth, which
    // must not start, time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        const std::lock_guard lock(held.mutex_);
        EXPECT_EQ(held.running_, 4);
        EXPECT_EQ(held.beyondLimit_, 1);
    }
    // Three threads that serve and one that turns away, 3 + 1 = 4.
    EXPECT_EQ(pool.threads(), 4u);
    held.release();
    EXPECT_TRUE(held.await([&] { return held.done_ == 6; }));
    // The end of an idle thread is not signalled to the test, so it asks again every 20 ms, for
    // five seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pool.threads() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(pool.threads(), 0u);
    // Idle threads gone, the pool still serves.
    pool.enqueue(held.connection());
    // The connections were released for good, so the seventh ends without being held.
    EXPECT_TRUE(held.await([&] { return held.done_ == 7; }));
    pool.shutdown();
}

TEST(Metrics, TheTextHoldsEveryFamilyAndPassesPromtool) {
    // The backslash in the second name has to be doubled in the metrics text, and the quotation
    // marks in a label would need the same care.
    StationBoard board({{"Alpha_Orvi_1", "Press \"A\""}, {"Be\\ta_Orvi_2", "B"}});
    board.show(view("Alpha_Orvi_1", colour::Green));
    board.show(view("Be\\ta_Orvi_2", colour::Red));
    hosting::ErrorRecord record;
    record.station = "Alpha_Orvi_1";
    record.number = 4;
    board.report(record);
    // The first report counts 1 and this one 6, so Alpha comes to 7 for number 4. The third,
    // without a station, is counted apart as 6 and leaves Alpha at 7.
    record.repeated = 6;
    board.report(record);
    record.station.reset();
    board.report(record);
    PassHistogram passes;
    // The buckets add up: 1.00 s falls in the bucket up to 1, whose bound is included, 1.02 s
    // joins it up to 1.05, and 20 s appears only in +Inf. That gives 1, 2, 2 and 3.
    passes.count(std::chrono::milliseconds(1000));
    passes.count(std::chrono::milliseconds(1020));
    passes.count(std::chrono::seconds(20));
    const std::string text = metricsText(board.figures(), passes.snapshot());
    // The two process figures at the end are sought by name only, since their values differ from
    // run to run.
    for (const char* line :
         {"mervane_station_state{station=\"Alpha_Orvi_1\"} 3",
          "mervane_station_lamp{station=\"Alpha_Orvi_1\",lamp=\"green\"} 1",
          "mervane_station_lamp{station=\"Alpha_Orvi_1\",lamp=\"red\"} 0",
          "mervane_station_lamp{station=\"Be\\\\ta_Orvi_2\",lamp=\"red\"} 1",
          "mervane_station_link_up{station=\"Alpha_Orvi_1\",link=\"plc\"} 0",
          "mervane_station_link_up{station=\"Alpha_Orvi_1\",link=\"server\"} 1",
          "mervane_station_blocks_total{station=\"Alpha_Orvi_1\",direction=\"to_plc\"} 5",
          "mervane_reports_total{station=\"Alpha_Orvi_1\",number=\"4\"} 7",
          "mervane_reports_total{station=\"\",number=\"4\"} 6",
          "mervane_pass_interval_seconds_bucket{le=\"1\"} 1",
          "mervane_pass_interval_seconds_bucket{le=\"1.05\"} 2",
          "mervane_pass_interval_seconds_bucket{le=\"10\"} 2",
          "mervane_pass_interval_seconds_bucket{le=\"+Inf\"} 3",
          "mervane_pass_interval_seconds_count 3", "process_resident_memory_bytes ",
          "process_cpu_seconds_total "}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(board.station("Alpha_Orvi_1")->reports, 7u);
    // The skip leaves the test here, after the checks on the text itself, so these count on
    // machines without promtool too.
    if (std::system("command -v promtool > /dev/null") != 0) {
        GTEST_SKIP() << "promtool is not installed (scripts/bootstrap.sh installs it)";
    }
    script::TemporaryFolder folder;
    std::ofstream(folder.path() + "/metrics.txt") << text;
    const std::string check = "promtool check metrics < " + folder.path() + "/metrics.txt";
    EXPECT_EQ(std::system(check.c_str()), 0) << text;
}

}  // namespace
}  // namespace mervane::console
