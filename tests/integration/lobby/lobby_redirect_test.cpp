// Requests that carry the CD key against lobbies on loopback that redirect them: the key reaches
// the lobby's own address and nothing else.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_site.h"
#include "net/http_client.h"
#include "services/lobby/lobby_protocol.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Starts two plain HTTP servers for each test, a lobby and a second site, and posts the key to
// paths that answer 307 or 308. Both codes ask a client to repeat the POST with its body, so a key
// that was passed on would show up in a recorded body. The accepting handlers append to one vector
// per server under a shared mutex, and the tests judge by those counts together with the error in
// the response. The last test adds an HTTPS server of its own for the change of scheme.
constexpr const char* KEY = "SECRET-KEY-7Q4Z-9X2M";
constexpr auto TIMEOUT = 5s;

// Answers every POST as a lobby that accepts, and keeps each body it was sent.
void accepting_lobby(httplib::Server& server, std::mutex& mutex, std::vector<std::string>& bodies,
                     const std::string& path) {
    // The handler holds references to the mutex and the vector, so both must outlive the server it
    // is registered on.
    server.Post(path, [&mutex, &bodies](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            bodies.push_back(req.body);
        }
        res.set_content(R"({"status":"success"})", "application/json");
    });
}

void redirect(httplib::Response& res, int status, const std::string& location) {
    res.status = status;
    res.set_header("Location", location);
}

class LobbyRedirectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Started first, because the lobby's handlers ask it for its URL when a request comes in.
        elsewhere_ = std::make_unique<test::LoopbackSite>(
            test::Scheme::http, [this](httplib::Server& server) {
                accepting_lobby(server, mutex_, elsewhere_bodies_, "/api/lobby.php");
            });
        lobby_ = std::make_unique<test::LoopbackSite>(test::Scheme::http, [this](httplib::Server&
                                                                                     server) {
            // lobby_ and its port are read inside the handlers, not here: while this setup
            // function runs, the pointer has not been assigned yet.
            server.Post("/to-other-port", [this](const httplib::Request&, httplib::Response& res) {
                redirect(res, 307, elsewhere_->url("/api/lobby.php"));
            });
            // The same server under another host name is still another address.
            server.Post("/to-other-host", [this](const httplib::Request&, httplib::Response& res) {
                redirect(res, 307,
                         "http://localhost:" + std::to_string(lobby_->port()) + "/api/lobby.php");
            });
            // A bare path has no host or port, so the client must resolve it against the address
            // it asked.
            server.Post("/to-own-path", [](const httplib::Request&, httplib::Response& res) {
                redirect(res, 307, "/api/lobby.php");
            });
            server.Post("/to-own-address", [this](const httplib::Request&, httplib::Response& res) {
                redirect(res, 308, lobby_->url("/api/lobby.php"));
            });
            accepting_lobby(server, mutex_, lobby_bodies_, "/api/lobby.php");
        });
        ASSERT_TRUE(elsewhere_->running() && lobby_->running());
    }

    std::size_t elsewhere_requests() {
        std::lock_guard lock(mutex_);
        return elsewhere_bodies_.size();
    }
    std::size_t lobby_requests() {
        std::lock_guard lock(mutex_);
        return lobby_bodies_.size();
    }

    std::mutex mutex_;
    std::vector<std::string> elsewhere_bodies_;
    std::vector<std::string> lobby_bodies_;
    // Both sites are declared after the mutex and the vectors, so they are destroyed before the
    // data their handlers write to.
    std::unique_ptr<test::LoopbackSite> elsewhere_;
    std::unique_ptr<test::LoopbackSite> lobby_;
};

// Both requests that carry the key, sent to one lobby address.
std::vector<net::HttpResponse> send_keyed(const std::string& url) {
    // A braced list is evaluated from left to right, so the login goes out before the message.
    return {send_lobby_login(url, "Halcyon", KEY, TIMEOUT),
            send_post_message(url, "Halcyon", KEY, "hello", TIMEOUT)};
}

TEST_F(LobbyRedirectTest, KeyFollowsNoRedirectToAnotherPortOrHost) {
    for (const char* path : {"/to-other-port", "/to-other-host"}) {
        SCOPED_TRACE(path);
        for (const auto& response : send_keyed(lobby_->url(path))) {
            EXPECT_EQ(response.error, net::HttpError::redirects) << response.reason();
            EXPECT_FALSE(read_login_answer(response).result() == LoginResult::success);
        }
    }
    EXPECT_EQ(elsewhere_requests(), 0u);
    // The localhost redirect leads back to this same server, so this count, not the one above,
    // would reveal a key sent to the other host name.
    EXPECT_EQ(lobby_requests(), 0u);
}

TEST_F(LobbyRedirectTest, RedirectsWithinTheLobbysOwnAddressAreFollowed) {
    for (const char* path : {"/to-own-path", "/to-own-address"}) {
        SCOPED_TRACE(path);
        const net::HttpResponse login =
            send_lobby_login(lobby_->url(path), "Halcyon", KEY, TIMEOUT);
        EXPECT_EQ(read_login_answer(login).result(), LoginResult::success) << login.reason();
    }
    // One login per path reaches the accepting handler. The redirecting handlers record nothing,
    // so two logins give 2.
    EXPECT_EQ(lobby_requests(), 2u);
    EXPECT_EQ(elsewhere_requests(), 0u);
}

// An HTTPS lobby that sends the login on to plain HTTP (another scheme and port).
TEST_F(LobbyRedirectTest, KeyNeverGoesFromHttpsToHttp) {
    if (!test::https_servers()) GTEST_SKIP() << test::NO_HTTPS_SERVERS;
    ASSERT_TRUE(test::TestCertificate::get().ok()) << "openssl could not make a certificate";
    test::LoopbackSite secure(test::Scheme::https, [this](httplib::Server& server) {
        server.Post("/api/lobby.php", [this](const httplib::Request&, httplib::Response& res) {
            redirect(res, 308, elsewhere_->url("/api/lobby.php"));
        });
    });
    ASSERT_TRUE(secure.running());
    // Without this the handshake with the test certificate would fail, and the error would no
    // longer be about redirects.
    net::HttpClient::set_default_ca_file(test::TestCertificate::get().cert());
    const std::vector<net::HttpResponse> responses = send_keyed(secure.url("/api/lobby.php"));
    // Reset before the checks, since the setting is static and would carry over into later tests.
    net::HttpClient::set_default_ca_file({});
    for (const auto& response : responses)
        EXPECT_EQ(response.error, net::HttpError::redirects) << response.reason();
    EXPECT_EQ(elsewhere_requests(), 0u);
}

}  // namespace
}  // namespace tarnwick
