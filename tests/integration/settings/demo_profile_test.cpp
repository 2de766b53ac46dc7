// The settings scripts/demo writes: every page the program opens from them is reachable on the
// simulator, the message of the day included (the settings store turns its http:// into
// https://, so it has to name the simulator's HTTPS site).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "build_paths.h"
#include "loopback_site.h"
#include "net/http_client.h"
#include "platform/platform.h"
#include "services/settings/config_manager.h"
#include "sim_http.h"
#include "test_support.h"
#include "update_service.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DemoProfile, MessageOfTheDayLoadsFromTheSimulator) {
    if (!sim::SimHttp::TLS_AVAILABLE) GTEST_SKIP() << sim::SimHttp::NO_TLS;
    ASSERT_TRUE(test::TestCertificate::get().ok()) << "openssl could not make a certificate";
    sim::UpdateService service;
    sim::SimHttp https(test::TestCertificate::get().cert(), test::TestCertificate::get().key());
    ASSERT_TRUE(https.valid()) << https.error();
    service.attach(https.server());
    ASSERT_TRUE(https.start());

    test::TempPublicFolder public_folder;
    platform::StartOptions script;
    script.program = "/bin/bash";
    // The plain site is not listening: only the HTTPS one may serve the page.
    script.args = {(fs::path(test::source_dir()) / "scripts/demo-profile").string(),
                   public_folder.data_folder().string(),
                   "http://127.0.0.1:9",
                   "",
                   "",
                   "",
                   https.base_url()};
    const platform::ProcessResult run = platform::run_and_capture(script, 20s);
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_EQ(run.exit_code, 0) << run.error_output;

    ConfigManager config;
    const std::string motd = config.get("Advanced", "motd_url").value_or("");
    EXPECT_EQ(motd, https.base_url() + sim::UpdateService::MOTD_PATH);
    net::HttpClientOptions options;
    options.ca_file = test::TestCertificate::get().cert();
    const net::HttpResponse page = net::HttpClient(options).get(motd);
    EXPECT_TRUE(page.ok()) << motd << ": " << page.reason();
    EXPECT_EQ(service.motd_requests(), 1u);
    https.stop();
}

}  // namespace
}  // namespace tarnwick
