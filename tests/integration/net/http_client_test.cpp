// The HTTP client against real servers on 127.0.0.1: an httplib server for well-behaved answers
// and raw sockets for peers that refuse, stall or drip.
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host.h"
#include "loopback_site.h"
#include "stand_ins.h"
#include "tcp_loopback.h"
#include "test_support.h"

namespace tarnwick::net {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempFolder;

// One mebibyte, which the file routes send in sixteen writes of 64 KiB.
constexpr std::size_t kFileSize = 1024 * 1024;
// A multiple of the 1000-byte blocks of the chunked route, so kCap bytes are ten full blocks and
// kCap + 1 adds an eleventh block holding a single byte.
constexpr std::size_t kCap = 10000;

// The alphabet repeats every 26 bytes, and 65536 % 26 is 16, so neighbouring 64 KiB blocks start
// at different letters. A dropped or swapped block therefore changes the content and not just the
// length.
std::string file_bytes() {
    std::string bytes(kFileSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// Handed to LoopbackSite as its setup callback. The handlers capture nothing from the fixture, so
// they hold no reference to a test object.
void add_routes(httplib::Server& server) {
    server.Get("/target", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Seen-Header", req.get_header_value("X-Test"));
        // The target is echoed as it came over the wire, still percent-encoded, so a test can
        // check the client's encoding rather than the server's decoding of it.
        res.set_content(req.target, "text/plain");
    });
    // Replies with three parts on separate lines: the content type, the raw body and the decoded
    // msg field. A test can then compare what was sent with what a form parser makes of it.
    server.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Content-Type") + "\n" + req.body + "\n" +
                            req.get_param_value("msg"),
                        "text/plain");
    });
    server.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("page for " + std::string(req.matches[1]), "text/plain");
    });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/target");
    });
    server.Get("/loop",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://127.0.0.1:1/file");
    });
    server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/hostname");
    });
    server.Get("/to-malformed", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://[zz]:80/file");
    });
    // The whole body is set at once, so its size is known and goes out as Content-Length. The
    // chunked route below sends the same kind of body without announcing its size.
    server.Get("/sized/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'y'), "text/plain");
    });
    server.Get("/chunked/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
        const std::size_t total = std::stoul(req.matches[1]);
        // The provider is called again with a growing offset until it calls done(). For a total of
        // 10001 it writes ten blocks of 1000 bytes, then one byte at offset 10000, and finishes
        // there.
        res.set_chunked_content_provider(
            "text/plain", [total](std::size_t offset, httplib::DataSink& sink) {
                const std::string block(std::min<std::size_t>(1000, total - offset), 'z');
                // A total of 0 gives an empty block, which skips the write and goes straight to
                // done(). A failed write returns false, which ends the response.
                if (!block.empty() && !sink.write(block.data(), block.size())) return false;
                if (offset + block.size() >= total) sink.done();
                return true;
            });
    });
    server.Get("/file", [](const httplib::Request&, httplib::Response& res) {
        // The provider runs after this handler has returned, so the bytes are held by a shared
        // pointer that the lambda copies. A reference to a local string would dangle.
        auto bytes = std::make_shared<std::string>(file_bytes());
        res.set_content_provider(
            bytes->size(), "application/octet-stream",
            [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // At most 64 KiB are written per call, and the server calls again from the new
                // offset until the announced size is reached.
                const auto n = std::min<std::size_t>(length, 64 * 1024);
                return sink.write(bytes->data() + offset, n);
            });
    });
    server.Get("/file-unsized", [](const httplib::Request&, httplib::Response& res) {
        auto bytes = std::make_shared<std::string>(file_bytes());
        res.set_chunked_content_provider(
            "application/octet-stream", [bytes](std::size_t offset, httplib::DataSink& sink) {
                // A chunked provider gets no length argument, so the remainder is worked out from
                // the offset, and done() has to mark the end.
                const auto n = std::min<std::size_t>(bytes->size() - offset, 64 * 1024);
                if (!sink.write(bytes->data() + offset, n)) return false;
                if (offset + n >= bytes->size()) sink.done();
                return true;
            });
    });
}

// Answers with headers promising a large body, then sends one byte every 100 ms until stopped.
class DrippingServer {
  public:
    // The thread starts in the constructor body, when listener_ and stop_ are already constructed,
    // because run() uses both at once.
    DrippingServer() {
        thread_ = std::thread([this] { run(); });
    }
    // The flag must be set before the join, or run() could go on for as long as its peer stays
    // connected. The join must finish before the members that run() uses are destroyed.
    ~DrippingServer() {
        stop_ = true;
        thread_.join();
    }
    int port() const { return listener_.port(); }

  private:
    // Serves a single connection. Waiting for it in short slices lets the loop notice stop_ even
    // when no client ever connects.
    void run() {
        while (!stop_ && !listener_.accept(50ms)) {
        }
        // The loop above ends on a connection or on a stop request. After a stop there may be no
        // peer to send to.
        if (stop_) return;
        // At one byte per 100 ms this body would need about 100000 seconds, more than 27 hours, so
        // a test can only end through one of the client's own limits.
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nContent-Type: text/plain\r\n\r\n";
        bool alive = listener_.send(head);
        while (alive && !stop_) {
            std::this_thread::sleep_for(100ms);
            // A failed send, as when the client has hung up, ends the loop without waiting for the
            // destructor.
            alive = listener_.send("x");
        }
    }

    test::LoopbackTcpPort listener_{test::LoopbackTcpPort::Mode::listening};
    // Written by the thread that destroys the server and read by the serving thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Lists everything directly in the folder, so a leftover temporary file shows up under whatever
// name it has. The order is unspecified, which does not matter while tests expect no entry or one.
std::vector<fs::path> folder_entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    return entries;
}

// Sets the timeout alone and leaves the other options at their defaults, so tests built on it also
// check those defaults, such as following redirects on a GET.
RequestOptions quick(std::chrono::milliseconds timeout = 3000ms) {
    RequestOptions options;
    options.timeout = timeout;
    return options;
}

class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Runs before each test of the fixture, so the call has to tolerate being repeated.
        HttpClient::global_init();
        server_ = std::make_unique<test::LoopbackSite>(test::Scheme::http, add_routes);
        // A fatal failure in SetUp keeps the test body from running against a server that did not
        // start.
        ASSERT_TRUE(server_->running());
    }
    void TearDown() override { server_.reset(); }

    std::string url(const std::string& path) const { return server_->url(path); }

    HttpClient client_;
    std::unique_ptr<test::LoopbackSite> server_;
};

TEST_F(HttpClientTest, GetEncodesQueryAndSendsHeaders) {
    RequestOptions options = quick();
    options.headers = {{"X-Test", "yes"}};
    const auto response = client_.get(
        url("/target"),
        {{"name", "a b&c=d"}, {"skip", std::nullopt}, {"city", "K\xC3\xB6ln"}, {"empty", ""}},
        options);
    ASSERT_TRUE(response.ok()) << response.reason();
    EXPECT_EQ(response.status, 200);
    // A missing value drops its field, while a present but empty one stays as "empty=". The space
    // becomes %20 rather than a plus sign, "&" and "=" inside a value are escaped, and the umlaut
    // is sent as its two UTF-8 bytes.
    EXPECT_EQ(response.body, "/target?name=a%20b%26c%3Dd&city=K%C3%B6ln&empty=");
    // The server sets X-Seen-Header, but the client stores header names in lower case, so lookups
    // must use lower case too.
    EXPECT_EQ(response.headers.at("x-seen-header"), "yes");
    EXPECT_EQ(response.headers.at("content-type"), "text/plain");
    EXPECT_EQ(response.content_length, static_cast<std::int64_t>(response.body.size()));
    EXPECT_EQ(response.reason(), "HTTP 200");
}

TEST_F(HttpClientTest, PostFormKeepsFieldOrderAndLeavesOutMissingValues) {
    const auto response = client_.post_form(
        url("/form"),
        {{"b", "2"}, {"a", "x y"}, {"none", std::nullopt}, {"msg", "\xC3\xA4&=+"}, {"empty", ""}},
        quick());
    ASSERT_TRUE(response.ok()) << response.reason();
    // The plus sign must travel as %2B, because form decoding turns a bare plus into a space. The
    // last line, decoded by the server, shows that the value survives the round trip.
    EXPECT_EQ(response.body,
              "application/x-www-form-urlencoded\n"
              "b=2&a=x%20y&msg=%C3%A4%26%3D%2B&empty=\n"
              "\xC3\xA4&=+");
}

TEST_F(HttpClientTest, HeadDoesNotFollowRedirects) {
    // The options are the same as in the GET test below, which does follow this redirect, so the
    // difference comes from the method and not from a flag.
    const auto response = client_.head(url("/moved"), quick());
    ASSERT_TRUE(response.answered()) << response.reason();
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.headers.at("location"), "/target");
    EXPECT_TRUE(response.body.empty());
}

TEST_F(HttpClientTest, GetFollowsRedirectsWhenAllowed) {
    auto followed = client_.get(url("/moved"), {}, quick());
    ASSERT_TRUE(followed.ok()) << followed.reason();
    EXPECT_EQ(followed.body, "/target");
    // After a redirect the effective address is that of the final page, not the one that was asked
    // for.
    EXPECT_EQ(followed.effective_url, url("/target"));

    RequestOptions no_follow = quick();
    no_follow.follow_redirects = false;
    auto kept = client_.get(url("/moved"), {}, no_follow);
    EXPECT_EQ(kept.status, 302);
}

TEST_F(HttpClientTest, ErrorStatusesArePassedThroughWithTheirBodies) {
    for (int status : {404, 500}) {
        const auto response = client_.get(url("/status/" + std::to_string(status)), {}, quick());
        // An HTTP reply with an error status counts as answered but not as ok. The two checks
        // separate a server that said no from a request that got no usable reply.
        EXPECT_TRUE(response.answered());
        EXPECT_FALSE(response.ok());
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, "page for " + std::to_string(status));
        EXPECT_EQ(response.reason(), "HTTP " + std::to_string(status));
    }
}

TEST_F(HttpClientTest, BodiesOverTheCapAreRefused) {
    struct Case {
        std::string path;
        bool accepted;
    };
    // Both ways of sending are tried at the cap, one byte over it and far beyond. Sized bodies can
    // be refused from their Content-Length, whereas chunked ones reveal their size only as the
    // bytes are counted. The cap itself is still accepted.
    const Case cases[] = {
        {"/sized/" + std::to_string(kCap), true},
        {"/sized/" + std::to_string(kCap + 1), false},
        {"/sized/500000", false},
        {"/chunked/" + std::to_string(kCap), true},
        {"/chunked/" + std::to_string(kCap + 1), false},
        {"/chunked/500000", false},
    };
    RequestOptions options = quick();
    options.max_body_bytes = kCap;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto response = client_.get(url(c.path), {}, options);
        if (c.accepted) {
            EXPECT_TRUE(response.ok()) << response.reason();
            EXPECT_EQ(response.body.size(), kCap);
        } else {
            EXPECT_EQ(response.error, HttpError::too_large) << response.reason();
            EXPECT_FALSE(response.answered());
            // Bytes that arrived before the limit was crossed are not handed out, so a caller
            // cannot mistake a truncated body for a complete one.
            EXPECT_TRUE(response.body.empty());
            EXPECT_NE(response.reason().find("larger than"), std::string::npos);
        }
    }
}

TEST_F(HttpClientTest, RedirectLoopsOtherSchemesAndBadAddressesAreRefused) {
    // The first request of each case reaches a working server, and only the address it redirects
    // to is bad. That is why a foreign scheme or a malformed host is reported as a redirect error
    // here.
    for (const char* path : {"/loop", "/to-ftp", "/to-file", "/to-malformed"}) {
        SCOPED_TRACE(path);
        const auto response = client_.get(url(path), {}, quick());
        EXPECT_EQ(response.error, HttpError::redirects) << response.reason();
        EXPECT_FALSE(response.reason().empty());
        EXPECT_TRUE(response.body.empty());
    }
}

TEST_F(HttpClientTest, DownloadWritesTheFileAndReportsProgress) {
    TempFolder folder;
    const fs::path target = folder.path() / "archive.zip";
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    const auto response = client_.download(
        url("/file"), target,
        [&](std::int64_t done, std::int64_t total) {
            calls.emplace_back(done, total);
            return true;
        },
        quick());
    ASSERT_TRUE(response.ok()) << response.reason();
    EXPECT_EQ(response.content_length, static_cast<std::int64_t>(kFileSize));
    EXPECT_EQ(test::read_text(target), file_bytes());
    // The target is the only entry, so no temporary file stays behind after success.
    EXPECT_EQ(folder_entries(folder.path()), std::vector<fs::path>{target});
    ASSERT_FALSE(calls.empty());
    // The last progress call must report the full size, 1048576 of 1048576, so a progress display
    // can reach its end.
    EXPECT_EQ(calls.back(), std::make_pair(std::int64_t{kFileSize}, std::int64_t{kFileSize}));
}

TEST_F(HttpClientTest, DownloadWithoutLengthReportsUnknownTotal) {
    TempFolder folder;
    const fs::path target = folder.path() / "archive.zip";
    std::int64_t last_done = 0;
    bool total_always_zero = true;
    const auto response = client_.download(
        url("/file-unsized"), target,
        [&](std::int64_t done, std::int64_t total) {
            last_done = done;
            // An unknown total is reported as 0. The flag is combined with its old value, so a
            // single call with another total keeps it false for the rest of the download.
            total_always_zero = total_always_zero && total == 0;
            return true;
        },
        quick());
    ASSERT_TRUE(response.ok()) << response.reason();
    EXPECT_FALSE(response.content_length.has_value());
    EXPECT_TRUE(total_always_zero);
    EXPECT_EQ(last_done, static_cast<std::int64_t>(kFileSize));
    EXPECT_EQ(test::read_text(target), file_bytes());
}

TEST_F(HttpClientTest, CancelledDownloadLeavesNoPartialFileAndKeepsTheOldOne) {
    TempFolder folder;
    const fs::path target = folder.path() / "archive.zip";
    test::write_text(target, "previous");
    std::int64_t stopped_at = 0;
    const auto response = client_.download(
        url("/file"), target,
        [&](std::int64_t done, std::int64_t total) {
            // Stops at 40 percent using whole numbers: with a total of 1048576 the first matching
            // count is 419431. Without the check on total, a call with 0 of 0 would satisfy 0 >= 0
            // and cancel before any data came.
            if (total > 0 && done * 10 >= total * 4) {
                stopped_at = done;
                return false;
            }
            return true;
        },
        quick());
    EXPECT_EQ(response.error, HttpError::cancelled);
    // Shows that the callback itself stopped the transfer after some data had arrived, and not an
    // earlier failure.
    EXPECT_GT(stopped_at, 0);
    // The old content must survive, so the client may not replace the target before the download
    // is complete.
    EXPECT_EQ(test::read_text(target), "previous");
    EXPECT_EQ(folder_entries(folder.path()), std::vector<fs::path>{target});
}

TEST_F(HttpClientTest, DownloadOfAnErrorPageWritesNoFile) {
    TempFolder folder;
    const fs::path target = folder.path() / "archive.zip";
    const auto response = client_.download(url("/status/404"), target, {}, quick());
    EXPECT_TRUE(response.answered());
    EXPECT_EQ(response.status, 404);
    // The error page is returned in the response body, where a caller can read it, instead of
    // being saved under the name of the archive.
    EXPECT_EQ(response.body, "page for 404");
    EXPECT_TRUE(folder_entries(folder.path()).empty());
}

TEST_F(HttpClientTest, DownloadIntoAMissingFolderIsAFileError) {
    TempFolder folder;
    const auto response =
        client_.download(url("/file"), folder.path() / "missing" / "archive.zip", {}, quick());
    EXPECT_EQ(response.error, HttpError::file);
    // The message names the file, so the user can tell which path could not be written.
    EXPECT_NE(response.reason().find("archive.zip"), std::string::npos);
}

TEST_F(HttpClientTest, DownloadOverItsSizeCapIsRefusedAndLeavesNoFile) {
    TempFolder folder;
    const fs::path target = folder.path() / "archive.zip";
    RequestOptions capped = quick();
    capped.max_download_bytes = 4096;
    // Announced by its length, sent chunked without one, and just at the cap.
    for (const char* path : {"/sized/4097", "/chunked/5000"}) {
        // 4097 is one byte over the cap and known from the header. 5000 arrives in blocks of 1000,
        // so the count passes 4096 only with the fifth block, when data has already been received.
        SCOPED_TRACE(path);
        const auto response = client_.download(url(path), target, {}, capped);
        EXPECT_EQ(response.error, HttpError::too_large);
        EXPECT_EQ(response.reason(), "the file is larger than 4096 bytes");
        EXPECT_TRUE(folder_entries(folder.path()).empty());
    }
    // The cap is inclusive: exactly 4096 bytes still download. The same target is used again,
    // which works because the refused attempts left nothing there.
    const auto fits = client_.download(url("/sized/4096"), target, {}, capped);
    ASSERT_TRUE(fits.ok()) << fits.reason();
    EXPECT_EQ(fs::file_size(target), 4096u);
}

TEST(HttpClientFailures, ClosedPortIsAConnectError) {
    int port = 0;
    {
        // The listener lives only inside this block. It supplies a port number that was free a
        // moment ago, and it is gone before the request is made.
        test::LoopbackTcpPort closed(test::LoopbackTcpPort::Mode::listening);
        port = closed.port();
    }
    const auto response =
        HttpClient().get("http://127.0.0.1:" + std::to_string(port) + "/", {}, quick());
    EXPECT_EQ(response.error, HttpError::connect);
    // Without any HTTP reply the status stays 0.
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.reason().empty());
}

TEST(HttpClientFailures, SilentPeerTimesOutOnTime) {
    // Nobody accepts here, but the system completes the TCP handshake for a listening socket. The
    // connection therefore succeeds, and the time runs out while waiting for the answer.
    test::LoopbackTcpPort silent(test::LoopbackTcpPort::Mode::listening);
    const auto start = std::chrono::steady_clock::now();
    const auto response = HttpClient().get(
        "http://127.0.0.1:" + std::to_string(silent.port()) + "/", {}, quick(300ms));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(response.error, HttpError::timeout) << response.reason();
    // The bound is well above the 300 ms limit to allow for a slow machine, yet still below the 3
    // second default of quick().
    EXPECT_LT(took, 2s);
}

TEST(HttpClientFailures, DrippingPeerHitsTheTotalTimeout) {
    DrippingServer dripping;
    const auto start = std::chrono::steady_clock::now();
    // A byte arrives about every 100 ms, so a timeout that restarted with each byte would not
    // fire. Only a limit on the whole request ends this after 500 ms.
    const auto response = HttpClient().get(
        "http://127.0.0.1:" + std::to_string(dripping.port()) + "/", {}, quick(500ms));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(response.error, HttpError::timeout) << response.reason();
    EXPECT_TRUE(response.body.empty());
    EXPECT_LT(took, 2s);
}

TEST(HttpClientFailures, SlowDownloadIsStoppedByTheLowSpeedLimit) {
    DrippingServer dripping;
    TempFolder folder;
    RequestOptions options;
    // Kept far above the low speed window, so that the speed rule is the one that fires. The peer
    // sends about 10 bytes per second against a required 1000.
    options.timeout = 30s;
    options.low_speed_bytes = 1000;
    options.low_speed_time = 1s;
    const auto start = std::chrono::steady_clock::now();
    const auto response =
        HttpClient().download("http://127.0.0.1:" + std::to_string(dripping.port()) + "/",
                              folder.path() / "slow.bin", {}, options);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(response.error, HttpError::timeout) << response.reason();
    // Both limits give the same error, so the elapsed time tells them apart: less than 5 seconds
    // cannot be the 30 second timeout.
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(folder_entries(folder.path()).empty());
}

class HttpsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skip comes before the certificate and the server are made. TearDown still runs after
        // a skip, and resetting the null pointer does nothing.
        if (!test::https_servers()) GTEST_SKIP() << test::NO_HTTPS_SERVERS;
        ASSERT_TRUE(test::TestCertificate::get().ok()) << "openssl could not make a certificate";
        server_ =
            std::make_unique<test::LoopbackSite>(test::Scheme::https, [](httplib::Server& server) {
                server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
                    res.set_content("secure hello", "text/plain");
                });
            });
        ASSERT_TRUE(server_->running());
        url_ = server_->url("/hello");
    }
    void TearDown() override { server_.reset(); }

    std::unique_ptr<test::LoopbackSite> server_;
    std::string url_;
};

TEST_F(HttpsTest, SelfSignedCertificateIsRefused) {
    // The check is meaningful only where untrusted certificates are refused at all, so the test is
    // skipped elsewhere.
    if (!test::untrusted_certificates_refused()) GTEST_SKIP() << test::NO_CERTIFICATE_REFUSAL;
    const auto response = HttpClient().get(url_, {}, quick());
    EXPECT_EQ(response.error, HttpError::tls) << response.reason();
    EXPECT_TRUE(response.body.empty());
}

TEST_F(HttpsTest, CertificateFromTheGivenCaFileIsTrusted) {
    // The server's own certificate doubles as the CA file. This is the counterpart of the refusal
    // above: the same page loads once that file is named.
    const auto response = HttpClient({test::TestCertificate::get().cert()}).get(url_, {}, quick());
    ASSERT_TRUE(response.ok()) << response.reason();
    EXPECT_EQ(response.body, "secure hello");
}

// The program's --ca-file option: clients that name no file of their own take the default.
TEST_F(HttpsTest, DefaultCaFileIsUsedUntilItIsCleared) {
    if (!test::untrusted_certificates_refused()) GTEST_SKIP() << test::NO_CERTIFICATE_REFUSAL;
    HttpClient::set_default_ca_file(test::TestCertificate::get().cert());
    const auto trusted = HttpClient().get(url_, {}, quick());
    // The default is shared by the whole process, so it is cleared right after the request and
    // before any check. Left in place, it would make later tests trust the certificate.
    HttpClient::set_default_ca_file({});
    EXPECT_TRUE(trusted.ok()) << trusted.reason();
    EXPECT_EQ(HttpClient().get(url_, {}, quick()).error, HttpError::tls);
}

// No variable of ours in the environment changes what is trusted.
TEST_F(HttpsTest, EnvironmentDoesNotAddTrust) {
    if (!test::untrusted_certificates_refused()) GTEST_SKIP() << test::NO_CERTIFICATE_REFUSAL;
    // The variable is set only for this scope, so the request has to be made while the object is
    // alive.
    test::ScopedEnv ca("TARNWICK_CA_FILE", test::TestCertificate::get().cert().string());
    EXPECT_EQ(HttpClient().get(url_, {}, quick()).error, HttpError::tls);
}

// An HTTPS site whose download goes through a plain HTTP site and back: /start -> http /hop ->
// https /file. /direct stays on HTTPS.
class HttpsRedirectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::https_servers()) GTEST_SKIP() << test::NO_HTTPS_SERVERS;
        ASSERT_TRUE(test::TestCertificate::get().ok()) << "openssl could not make a certificate";
        // The handlers capture this and not the sites, because plain_ is still null at this point.
        // They read the pointers when a request arrives, after SetUp has filled both.
        secure_ = std::make_unique<test::LoopbackSite>(
            test::Scheme::https, [this](httplib::Server& server) {
                server.Get("/start", [this](const httplib::Request&, httplib::Response& res) {
                    res.set_redirect(plain_->url("/hop"));
                });
                server.Get("/direct", [this](const httplib::Request&, httplib::Response& res) {
                    res.set_redirect(secure_->url("/file"));
                });
                server.Get("/file", [](const httplib::Request&, httplib::Response& res) {
                    res.set_content("the real file", "application/octet-stream");
                });
            });
        plain_ = std::make_unique<test::LoopbackSite>(
            test::Scheme::http, [this](httplib::Server& server) {
                server.Get("/hop", [this](const httplib::Request&, httplib::Response& res) {
                    // Counted before the redirect is written, so any request that reaches the
                    // plain site is recorded even if the client ignores the answer.
                    ++plain_requests_;
                    res.set_redirect(secure_->url("/file"));
                });
            });
        ASSERT_TRUE(secure_->running() && plain_->running());
    }

    RequestOptions https_only() const {
        RequestOptions options = quick();
        options.https_only = true;
        return options;
    }

    HttpClient client_{{test::TestCertificate::get().cert()}};
    TempFolder folder_;
    // Initialised from folder_, so it must stay declared after it.
    fs::path target_ = folder_.path() / "archive.zip";
    // Incremented on a server thread and read by the test. Being declared before the two sites, it
    // is destroyed after them and outlives their handlers.
    std::atomic<int> plain_requests_{0};
    std::unique_ptr<test::LoopbackSite> secure_;
    std::unique_ptr<test::LoopbackSite> plain_;
};

TEST_F(HttpsRedirectTest, HttpsOnlyRefusesAPlainHopAndSendsNothingThere) {
    const auto response = client_.download(secure_->url("/start"), target_, {}, https_only());
    // The first answer comes over HTTPS and is accepted. The refusal concerns the address it
    // points to, and the zero count below shows that the plain site was not contacted.
    EXPECT_EQ(response.error, HttpError::redirects);
    EXPECT_NE(response.reason().find("not HTTPS"), std::string::npos) << response.reason();
    EXPECT_EQ(plain_requests_, 0);
    EXPECT_TRUE(folder_entries(folder_.path()).empty());

    // A plain address to start with is refused before anything is sent.
    const auto plain = client_.download(plain_->url("/hop"), target_, {}, https_only());
    // Here the starting address itself breaks the rule, so the error is other and not redirects.
    EXPECT_EQ(plain.error, HttpError::other);
    EXPECT_NE(plain.reason().find("only HTTPS"), std::string::npos) << plain.reason();
    EXPECT_EQ(plain_requests_, 0);
    EXPECT_EQ(client_.get(plain_->url("/hop"), {}, https_only()).error, HttpError::other);
}

TEST_F(HttpsRedirectTest, HttpsOnlyFollowsHttpsRedirects) {
    const auto response = client_.download(secure_->url("/direct"), target_, {}, https_only());
    ASSERT_TRUE(response.ok()) << response.reason();
    EXPECT_EQ(test::read_text(target_), "the real file");
}

TEST_F(HttpsRedirectTest, OrdinaryRequestsStillFollowPlainHops) {
    const auto response = client_.get(secure_->url("/start"), {}, quick());
    ASSERT_TRUE(response.ok()) << response.reason();
    EXPECT_EQ(response.body, "the real file");
    // Exactly one request went over plain HTTP, which proves the detour was taken and the file was
    // not reached some other way.
    EXPECT_EQ(plain_requests_, 1);
}

TEST(HttpClientUrls, QueryIsAppendedBeforeTheFragment) {
    struct Case {
        std::string url;
        Fields query;
        std::string expected;
    };
    // The cases cover the joining rules: "?" starts a query, "&" extends one, and a bare trailing
    // "?" is not doubled. A fragment stays last, and a query whose fields are all missing leaves
    // the address unchanged. Unreserved characters such as "~" stay as they are, while "/" and "?"
    // in a value are escaped.
    const Case cases[] = {
        {"http://h/p", {{"a", "1"}}, "http://h/p?a=1"},
        {"http://h/p?x=y", {{"a", "1"}, {"b", "~._-"}}, "http://h/p?x=y&a=1&b=~._-"},
        {"http://h/p?", {{"a", "1"}}, "http://h/p?a=1"},
        {"http://h/p#top", {{"a", "/?"}}, "http://h/p?a=%2F%3F#top"},
        {"http://h/p", {{"a", std::nullopt}}, "http://h/p"},
        {"http://h/p", {}, "http://h/p"},
    };
    for (const auto& c : cases) EXPECT_EQ(HttpClient::with_query(c.url, c.query), c.expected);
}

TEST(HttpClientUrls, HeaderWithALineBreakIsRefusedUnsent) {
    RequestOptions options = quick(500ms);
    options.headers = {{"X-Name", "a\r\nX-Injected: 1"}};
    const auto response = HttpClient().get("http://127.0.0.1:1/", {}, options);
    // An attempt to connect that was turned away would give the connect error, as in the closed
    // port test. Getting other instead shows that the header was rejected first.
    EXPECT_EQ(response.error, HttpError::other);
    EXPECT_NE(response.reason().find("line break"), std::string::npos);
}

TEST(HttpClientUrls, MalformedUrlIsAnErrorNotACrash) {
    for (const char* url : {"", "not a url", "ftp://127.0.0.1/x", "http://"}) {
        SCOPED_TRACE(url);
        const auto response = HttpClient().get(url, {}, quick(500ms));
        // The addresses fail for different reasons, such as an unsupported scheme or a missing
        // host, so the test asks only for some error with a readable reason and not for a
        // particular one.
        EXPECT_NE(response.error, HttpError::none);
        EXPECT_FALSE(response.reason().empty());
    }
}

}  // namespace
}  // namespace tarnwick::net
