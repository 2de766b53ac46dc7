/*
 * Checks how addresses are turned into country entries, how those entries are kept in a JSON file
 * between runs, and how flag images and other resources are found. The geolocation tests run the
 * real lookup code against an HTTP server on loopback, which gives scripted replies and counts
 * requests, so a test can tell a cached answer from a fetched one. The lookup code keeps its
 * cache, base URL and limits in process-wide state, which the fixture resets around each test. The
 * resource tests need no server; they move the process's working folder instead and put it back
 * afterwards.
 */
#include "services/discovery/geolocator.h"
#include "services/core/resource_paths.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "services/core/file_util.h"
#include "services/core/web_hosts.h"
#include "tcp_loopback.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The code is in upper case as the service sends it, while the tests expect "de" back, so each
// lookup that uses this body also checks the lowering.
constexpr const char* GERMANY = R"({"status":"success","countryCode":"DE","country":"Germany"})";

// A loopback geolocation service: answers GET /json/<ip> from a per-address table and counts
// the requests per address.
class FakeGeoService {
  public:
    // The defaults make an empty Reply{} an immediate success for Germany, which is also what an
    // address without a table entry gets.
    struct Reply {
        int status = 200;
        std::string body = GERMANY;
        std::chrono::milliseconds delay{0};
    };

    FakeGeoService() {
        server_.Get(R"(/json/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::string ip = req.matches[1];
            Reply reply;
            {
                // The wait below releases this lock while it sleeps, so a delayed answer does not
                // block other handlers or the counters.
                std::unique_lock lock(mutex_);
                // Counted on arrival, before any delay: a request whose client gives up still
                // counts, and a test can see that a lookup is in progress while its answer is held
                // back.
                ++requests_[ip];
                if (auto it = replies_.find(ip); it != replies_.end()) reply = it->second;
                if (reply.delay.count() > 0)
                    stopped_cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
            }
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        });
        // Binding happens before the thread starts, so port_ is fixed by the time base_url() can
        // be called, and the thread has only to accept connections.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Holds the constructor back while the thread starts, so that neither the first request
        // nor an early stop() races with the listening loop.
        test::wait_for([this] { return server_.is_running(); });
    }
    // The flag is set and the waiters are woken before the server is stopped. Otherwise a handler
    // in the middle of a 3000 ms delay would hold up the join until the delay ran out.
    ~FakeGeoService() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_cv_.notify_all();
        server_.stop();
        thread_.join();
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void reply(const std::string& ip, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[ip] = std::move(reply);
    }
    int requests(const std::string& ip) {
        std::lock_guard lock(mutex_);
        // Looks before indexing, because operator[] would add an entry for an address that was not
        // asked for.
        return requests_.count(ip) ? requests_[ip] : 0;
    }
    int total_requests() {
        std::lock_guard lock(mutex_);
        int total = 0;
        for (const auto& [ip, n] : requests_) total += n;
        return total;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Guards stopping_, replies_ and requests_, which the server's handlers and the test's threads
    // both use.
    std::mutex mutex_;
    std::condition_variable stopped_cv_;
    bool stopping_ = false;
    std::map<std::string, Reply> replies_;
    std::map<std::string, int> requests_;
};

// A loopback port that refuses connections: bound, never listening.
class RefusingPort {
  public:
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_.port()); }

  private:
    // Held as a member so that the port belongs to this object for as long as its URL is in use.
    test::LoopbackTcpPort port_{test::LoopbackTcpPort::Mode::refusing};
};

class GeolocatorTest : public ::testing::Test {
  protected:
    // The members are constructed before SetUp runs, so service_ already has its port when its URL
    // is installed here.
    void SetUp() override {
        IP_COUNTRY_CACHE.clear();
        set_geolocation_base_url(service_.base_url());
        set_geolocation_timeout(GEOLOCATION_TIMEOUT);
        set_geolocation_pass_limit(GEOLOCATION_PASS_LIMIT);
    }
    // Runs before the members are destroyed, so the process-wide URL no longer points at service_
    // when that server goes away.
    void TearDown() override {
        IP_COUNTRY_CACHE.clear();
        set_geolocation_base_url(std::string(web_hosts::GEOLOCATION_BASE_URL));
        set_geolocation_timeout(GEOLOCATION_TIMEOUT);
        set_geolocation_pass_limit(GEOLOCATION_PASS_LIMIT);
    }
    // What a later run of the program would see.
    void restart() {
        // Memory is emptied first, so answers and remembered failures from before do not hide what
        // the file really holds.
        IP_COUNTRY_CACHE.clear();
        load_ip_cache();
    }
    fs::path cache_file() const { return public_.data_folder() / "launcher_ip_cache.json"; }
    // ordered_json keeps the keys as they stand in the file, so comparing dump() with a string
    // checks the order of entries as well as their content.
    ordered_json file_json() const { return ordered_json::parse(test::read_text(cache_file())); }

    test::TempPublicFolder public_;
    FakeGeoService service_;
};

TEST_F(GeolocatorTest, CachedAddressIsAnsweredWithoutRequest) {
    test::write_text(cache_file(), R"({"1.2.3.4": ["fr", "France"]})");
    load_ip_cache();
    EXPECT_EQ(get_country_info_from_ip("1.2.3.4"), CountryInfo("fr", "France"));
    EXPECT_EQ(service_.total_requests(), 0);
}

TEST_F(GeolocatorTest, MalformedEntryIsDroppedAndAskedAgain) {
    // One entry is a string instead of a pair, one is well formed, and one has a pair whose code
    // is not two letters. Just the middle one may survive the load.
    test::write_text(cache_file(), R"({"1.2.3.4": "fr", "5.6.7.8": ["it", "Italy"],)"
                                   R"( "9.9.9.9": ["../../etc/passwd", "Nowhere"]})");
    load_ip_cache();
    EXPECT_EQ(get_country_info_from_ip("1.2.3.4"), CountryInfo("de", "Germany"));
    EXPECT_EQ(get_country_info_from_ip("9.9.9.9"), CountryInfo("de", "Germany"));
    EXPECT_EQ(service_.requests("1.2.3.4"), 1);
    EXPECT_EQ(service_.requests("9.9.9.9"), 1);
    // Re-added at the end, after the entry that stayed.
    EXPECT_EQ(
        file_json().dump(),
        R"({"5.6.7.8":["it","Italy"],"1.2.3.4":["de","Germany"],"9.9.9.9":["de","Germany"]})");
}

TEST_F(GeolocatorTest, LocatedAnswerIsWrittenInFileFormat) {
    service_.reply("1.1.1.1",
                   {200, R"({"status":"success","countryCode":"DE","country":"Germany"})"});
    service_.reply("2.2.2.2",
                   {200, R"({"status":"success","countryCode":"CI","country":"Côte d'Ivoire"})"});
    // A success without a country code is still an answer: it becomes "un" and is written to the
    // file, unlike the malformed codes in the transient failures test.
    service_.reply("3.3.3.3", {200, R"({"status":"success"})"});
    EXPECT_EQ(get_country_info_from_ip("1.1.1.1"), CountryInfo("de", "Germany"));
    EXPECT_EQ(get_country_info_from_ip("2.2.2.2"), CountryInfo("ci", "Côte d'Ivoire"));
    EXPECT_EQ(get_country_info_from_ip("3.3.3.3"), CountryInfo("un", "Unknown"));
    EXPECT_EQ(test::read_text(cache_file()),
              "{\n"
              "    \"1.1.1.1\": [\n        \"de\",\n        \"Germany\"\n    ],\n"
              "    \"2.2.2.2\": [\n        \"ci\",\n        \"C\\u00f4te d'Ivoire\"\n    ],\n"
              "    \"3.3.3.3\": [\n        \"un\",\n        \"Unknown\"\n    ]\n"
              "}");
    restart();
    // The escaped name must come back as the same UTF-8 text, and the total of 3 below shows that
    // it came from the file.
    EXPECT_EQ(get_country_info_from_ip("2.2.2.2"), CountryInfo("ci", "Côte d'Ivoire"));
    EXPECT_EQ(service_.total_requests(), 3);
}

TEST_F(GeolocatorTest, ServiceRefusalIsCachedForGood) {
    service_.reply("10.0.0.1", {200, R"({"status":"fail","message":"private range"})"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_country_info_from_ip("10.0.0.1"), CountryInfo("un", "Unknown"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("private range"), std::string::npos);
    EXPECT_EQ(file_json().dump(), R"({"10.0.0.1":["un","Unknown"]})");
    // This repeat is answered from memory and the one after restart() from the file, so the count
    // stays at 1.
    get_country_info_from_ip("10.0.0.1");
    restart();
    get_country_info_from_ip("10.0.0.1");
    EXPECT_EQ(service_.requests("10.0.0.1"), 1);
}

TEST_F(GeolocatorTest, TransientFailuresAreNotWrittenAndNotAskedAgainThisRun) {
    struct Case {
        const char* ip;
        FakeGeoService::Reply reply;
    };
    // Covers an error status with a usable body, a rate limit, text that is not JSON, a missing
    // status, a code of the wrong type, an answer after the time-out, and codes that are not
    // acceptable. Each must give "un" without being saved.
    const Case cases[] = {
        {"20.0.0.1", {500, R"({"status":"success","countryCode":"DE"})"}},
        {"20.0.0.2", {429, "Too many requests"}},
        {"20.0.0.3", {200, "<html>not json</html>"}},
        {"20.0.0.4", {200, R"({"countryCode":"DE"})"}},
        {"20.0.0.5", {200, R"({"status":"success","countryCode":5})"}},
        {"20.0.0.6", {200, GERMANY, std::chrono::milliseconds(2000)}},
        // The code names a flag file: anything but two ASCII letters is refused.
        {"20.0.1.1", {200, R"({"status":"success","countryCode":"../../etc/passwd"})"}},
        {"20.0.1.2", {200, R"({"status":"success","countryCode":"DEU","country":"Germany"})"}},
        {"20.0.1.3", {200, R"({"status":"success","countryCode":"d\u00e9"})"}},
        {"20.0.1.4", {200, R"({"status":"success","countryCode":""})"}},
    };
    set_geolocation_timeout(std::chrono::milliseconds(200));
    // Something definitive first, so the file exists and must stay free of the failures.
    EXPECT_EQ(get_country_info_from_ip("1.1.1.1"), CountryInfo("de", "Germany"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        service_.reply(c.ip, c.reply);
        EXPECT_EQ(get_country_info_from_ip(c.ip), CountryInfo("un", "Unknown"));
        EXPECT_EQ(get_country_info_from_ip(c.ip), CountryInfo("un", "Unknown"));
        EXPECT_EQ(service_.requests(c.ip), 1);
    }
    RefusingPort refusing;
    set_geolocation_base_url(refusing.base_url());
    EXPECT_EQ(get_country_info_from_ip("20.0.0.7"), CountryInfo("un", "Unknown"));
    set_geolocation_base_url(service_.base_url());
    EXPECT_EQ(get_country_info_from_ip("20.0.0.7"), CountryInfo("un", "Unknown"));
    EXPECT_EQ(service_.requests("20.0.0.7"), 0);

    EXPECT_EQ(file_json().dump(), R"({"1.1.1.1":["de","Germany"]})");

    // A later run asks again.
    restart();
    service_.reply("20.0.0.1", {});
    EXPECT_EQ(get_country_info_from_ip("20.0.0.1"), CountryInfo("de", "Germany"));
    EXPECT_EQ(get_country_info_from_ip("20.0.0.7"), CountryInfo("de", "Germany"));
}

TEST_F(GeolocatorTest, UnreachableServiceIsSkippedForTheRestOfOneSearch) {
    RefusingPort refusing;
    set_geolocation_base_url(refusing.base_url());
    // The session carries the knowledge that the service cannot be reached, and that knowledge
    // ends with it.
    GeoLookupSession search;
    EXPECT_EQ(search.get_country_info_from_ip("30.0.0.1"), CountryInfo("un", "Unknown"));
    EXPECT_TRUE(search.service_unreachable());
    // Were the session still asking, these would now reach the live service.
    set_geolocation_base_url(service_.base_url());
    EXPECT_EQ(search.get_country_info_from_ip("30.0.0.2"), CountryInfo("un", "Unknown"));
    EXPECT_EQ(search.get_country_info_from_ip("30.0.0.3"), CountryInfo("un", "Unknown"));
    EXPECT_EQ(service_.total_requests(), 0);

    // The next search asks for the skipped addresses, not for the one that failed.
    auto next = locate_all({"30.0.0.1", "30.0.0.2", "30.0.0.3"});
    EXPECT_EQ(next,
              (std::vector<CountryInfo>{{"un", "Unknown"}, {"de", "Germany"}, {"de", "Germany"}}));
    EXPECT_EQ(service_.requests("30.0.0.1"), 0);
    EXPECT_EQ(service_.total_requests(), 2);
}

TEST_F(GeolocatorTest, TimedOutServiceIsAskedOncePerSearch) {
    set_geolocation_timeout(std::chrono::milliseconds(200));
    for (const char* ip : {"40.0.0.1", "40.0.0.2", "40.0.0.3", "40.0.0.4"})
        service_.reply(ip, {200, GERMANY, std::chrono::milliseconds(3000)});
    auto results = locate_all({"40.0.0.1", "40.0.0.2", "40.0.0.3", "40.0.0.4"});
    EXPECT_EQ(results, std::vector<CountryInfo>(4, CountryInfo("un", "Unknown")));
    // Requests are counted on arrival, so 1 means that the three later addresses were not sent at
    // all after the first timed out.
    EXPECT_EQ(service_.total_requests(), 1);
}

TEST_F(GeolocatorTest, SlowServiceHoldsAPassNoLongerThanItsLimit) {
    // Every answer comes just under the time-out: asked one after another, twelve new addresses
    // would hold the search for 3.6 s.
    using namespace std::chrono_literals;
    // At 300 ms each answer beats the 400 ms time-out, so the service never counts as unreachable
    // and the 1000 ms pass limit is what ends the pass.
    set_geolocation_timeout(400ms);
    set_geolocation_pass_limit(1000ms);
    std::vector<std::string> ips;
    for (int i = 1; i <= 12; ++i) {
        ips.push_back("45.0.0." + std::to_string(i));
        service_.reply(ips.back(), {200, GERMANY, 300ms});
    }
    const auto started = std::chrono::steady_clock::now();
    const std::vector<CountryInfo> first = locate_all(ips);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    // Asked in turn, requests start at about 0, 300, 600 and 900 ms; a fifth would start at 1200
    // ms, past the limit.
    EXPECT_LE(service_.total_requests(), 4);
    const auto located = std::count(first.begin(), first.end(), CountryInfo("de", "Germany"));
    EXPECT_GE(located, 1);
    // How many are located depends on the machine's speed, so the check is that every address is
    // either located or unknown.
    EXPECT_EQ(std::count(first.begin(), first.end(), CountryInfo("un", "Unknown")), 12 - located);

    // The addresses left out are asked for by the next pass, not kept as unknown.
    for (const auto& ip : ips) service_.reply(ip, {});
    EXPECT_EQ(locate_all(ips), std::vector<CountryInfo>(12, CountryInfo("de", "Germany")));
}

TEST_F(GeolocatorTest, CorruptCacheFileIsLoggedAndReplacedAtNextSave) {
    // A truncated object, valid JSON whose top level is an array, and bytes that are not JSON:
    // each must be rejected as a whole.
    for (const char* text : {"{\"1.2.3.4\": [\"fr\", ", "[[\"fr\", \"France\"]]", "\x01\xff"}) {
        SCOPED_TRACE(text);
        test::write_text(cache_file(), text);
        testing::internal::CaptureStdout();
        // Also drops the answer cached by the previous round, without which the lookup below would
        // send no request and save nothing.
        restart();
        std::string log = testing::internal::GetCapturedStdout();
        // rfind with position 0 matches just at the start, so the log must begin with this text.
        EXPECT_EQ(log.rfind("Error loading IP cache file: ", 0), 0u) << log;
        EXPECT_EQ(IP_COUNTRY_CACHE.size(), 0u);
        EXPECT_EQ(test::read_text(cache_file()), text) << "left alone until the next save";
        IP_COUNTRY_CACHE.clear();
        EXPECT_EQ(get_country_info_from_ip("1.2.3.4"), CountryInfo("de", "Germany"));
        EXPECT_EQ(file_json().dump(), R"({"1.2.3.4":["de","Germany"]})");
    }
}

TEST_F(GeolocatorTest, MissingCacheFileLoadsSilently) {
    testing::internal::CaptureStdout();
    load_ip_cache();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Loading must not create the folder; the save below does, and writes an empty object for an
    // empty cache.
    EXPECT_FALSE(fs::exists(public_.data_folder()));
    save_ip_cache();
    EXPECT_EQ(test::read_text(cache_file()), "{}");
}

TEST_F(GeolocatorTest, ConcurrentSearchesNeverCorruptTheFile) {
    constexpr int PER_SEARCH = 25;
    auto addresses = [](int search) {
        std::vector<std::string> ips;
        for (int i = 0; i < PER_SEARCH; ++i)
            ips.push_back("50." + std::to_string(search) + ".0." + std::to_string(i));
        return ips;
    };
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    std::thread reader([&] {
        while (!done) {
            // Windows may refuse the opening while the file is being replaced: nothing read.
            const auto text = read_file(cache_file());
            // A pause between reads, as any other reader would: reopening without one keeps
            // the file held almost always, and on Windows a replace waits for it to be let go.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!text) continue;
            // With exceptions turned off, a half-written file gives a discarded value, which is
            // counted, instead of an exception that would end the process from this thread.
            auto parsed = ordered_json::parse(*text, nullptr, false);
            if (parsed.is_discarded() || !parsed.is_object()) ++bad_reads;
        }
    });
    std::thread first([&] { locate_all(addresses(1)); });
    std::thread second([&] { locate_all(addresses(2)); });
    first.join();
    second.join();
    // Set after both searches have joined, so the reader covers all of their saves.
    done = true;
    reader.join();

    EXPECT_EQ(bad_reads, 0);
    ordered_json file = file_json();
    // All 50 entries must be there: a save by one search may not lose what the other has added.
    EXPECT_EQ(file.size(), 2u * PER_SEARCH);
    for (int search : {1, 2})
        for (const auto& ip : addresses(search))
            EXPECT_EQ(file.value(ip, ordered_json()), ordered_json::array({"de", "Germany"})) << ip;
    // Only the finished file in the folder: no temporaries left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(public_.data_folder()), {}), 1);
}

// Resources: the working folder stands in for the executable's folder, which has no assets.
class ResourceFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(folder_.path() / "assets/images/flags");
        for (const char* name : {"de.png", "un.png"})
            test::write_text(folder_.path() / "assets/images/flags" / name, "png");
        // Remembered before the change, because TearDown must leave the temporary folder before
        // folder_ is destroyed; some systems refuse to remove a folder that is in use as the
        // working folder.
        old_cwd_ = fs::current_path();
        fs::current_path(folder_.path());
    }
    void TearDown() override { fs::current_path(old_cwd_); }

    // Canonical, because the temporary folder may be reached through a symbolic link while the
    // working folder is reported with links resolved.
    fs::path flags() const { return fs::canonical(folder_.path()) / "assets/images/flags"; }

    test::TempFolder folder_;
    fs::path old_cwd_;
};

TEST_F(ResourceFolder, PathsAreUnderTheWorkingFolder) {
    // Backslashes count as separators on every platform. The next path names a file that does not
    // exist, so resolving a path does not require one.
    EXPECT_EQ(ruta_relativa("assets\\images\\flags"), flags());
    EXPECT_EQ(ruta_relativa("assets/icons/x.png"),
              fs::canonical(folder_.path()) / "assets/icons/x.png");
    EXPECT_EQ(flags_directory(), flags());
}

TEST_F(ResourceFolder, FlagPathFallsBackToUnknownFlag) {
    // "DE" finds de.png whatever the case, and "zz" has no file. "de/../de" would lead back to an
    // existing flag if joined as a path, so the code itself has to be refused.
    const std::pair<const char*, const char*> cases[] = {
        {"de", "de.png"}, {"DE", "de.png"},    {"zz", "un.png"},
        {"", "un.png"},   {"../de", "un.png"}, {"de/../de", "un.png"},
    };
    for (const auto& [code, file] : cases) EXPECT_EQ(get_flag_path(code), flags() / file) << code;
}

TEST_F(ResourceFolder, ShippedFlagSetHasTheCodesTheServiceSends) {
    // Leaves the fixture's folder for the source tree, so the real assets are checked. TearDown
    // still returns to the folder saved in SetUp.
    fs::current_path(tarnwick::test::source_dir());
    const fs::path shipped = fs::path(tarnwick::test::source_dir()) / "assets/images/flags";
    for (const char* code : {"de", "us", "gb", "ru", "br", "eu"})
        EXPECT_EQ(get_flag_path(code), shipped / (std::string(code) + ".png")) << code;
    // The fallback is of use only if un.png is itself among the shipped files.
    EXPECT_TRUE(fs::is_regular_file(get_flag_path("xx")));
    EXPECT_EQ(get_flag_path("xx").filename(), "un.png");
}

TEST_F(GeolocatorTest, ASearchSavesTheFileOnceAtItsEnd) {
    // Rewriting the whole file after each new address made a search over a large cache take
    // seconds per address.
    service_.reply("60.0.0.2", {200, GERMANY, std::chrono::milliseconds(300)});
    std::atomic<bool> file_before_end{false};
    std::thread watcher([&] {
        // When the second request is counted, the first address has been answered and the second
        // is held for 300 ms, which gives the watcher time to look for the file in mid-search.
        test::wait_for([&] { return service_.requests("60.0.0.2") == 1; });
        file_before_end = fs::exists(cache_file());
    });
    auto results = locate_all({"60.0.0.1", "60.0.0.2", "60.0.0.3"});
    watcher.join();
    EXPECT_FALSE(file_before_end) << "the first answer was saved before the search ended";
    EXPECT_EQ(results, std::vector<CountryInfo>(3, CountryInfo("de", "Germany")));
    EXPECT_EQ(file_json().dump(), R"({"60.0.0.1":["de","Germany"],"60.0.0.2":["de","Germany"],)"
                                  R"("60.0.0.3":["de","Germany"]})");
}

TEST_F(GeolocatorTest, LargeCacheKeepsItsOrderAndLoadsInTheBackground) {
    // Entries in an order no sorted or hashed map would give back, and a repeated key.
    std::string text = "{";
    std::vector<std::string> ips;
    for (int i = 0; i < 20000; ++i) {
        const int n = (i * 7919) % 20000;
        ips.push_back("70." + std::to_string(n / 256) + ".0." + std::to_string(n % 256));
        text += (i ? ", \"" : "\"") + ips.back() + "\": [\"fr\", \"France\"]";
    }
    // Repeats the sixth key with another value. The later value must win while the key keeps its
    // first place, so the cache holds 20000 entries, not 20001.
    text += ", \"" + ips[5] + "\": [\"it\", \"Italy\"]}";
    test::write_text(cache_file(), text);

    start_loading_ip_cache();
    // A lookup waits for the file rather than asking the service.
    EXPECT_EQ(get_country_info_from_ip(ips[19999]), CountryInfo("fr", "France"));
    EXPECT_EQ(get_country_info_from_ip(ips[5]), CountryInfo("it", "Italy"));
    EXPECT_EQ(service_.total_requests(), 0);
    ASSERT_EQ(IP_COUNTRY_CACHE.size(), ips.size());

    save_ip_cache();
    // The file's keys in their order, read in one pass (an ordered_json object would look up
    // every key among those before it).
    std::vector<std::string> keys;
    const nlohmann::json whole = nlohmann::json::parse(
        test::read_text(cache_file()),
        [&keys](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            // Depth 1 selects the keys of the outermost object. Returning true keeps each parsed
            // value, so the result is still a whole object.
            if (event == nlohmann::json::parse_event_t::key && depth == 1)
                keys.push_back(parsed.get<std::string>());
            return true;
        });
    EXPECT_TRUE(whole.is_object());
    EXPECT_EQ(keys, ips);
    // Written the way it always was: indent 4.
    const std::string start = "{\n    \"" + ips[0] + "\": [\n        \"fr\",";
    EXPECT_EQ(test::read_text(cache_file()).substr(0, start.size()), start);
}

}  // namespace
}  // namespace tarnwick
