#pragma once
// Tests that link the simulator only. A simulator on a scene, with the settings file pointing
// the server list and the country look-ups at it (every other web address on a closed port).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "simulator.h"
#include "test_support.h"

namespace tarnwick::test {

class SimulatorScene : public sim::Simulator {
  public:
    explicit SimulatorScene(sim::Scene scene = {}) : sim::Simulator(std::move(scene)) {}

    // Starts serving (add parts before this) and writes launcher_config.ini in data_folder;
    // extra adds or replaces keys of section Advanced.
    ::testing::AssertionResult start_for(const std::filesystem::path& data_folder,
                                         std::map<std::string, std::string> extra = {}) {
        if (!start()) return ::testing::AssertionFailure() << "simulator: " << error();
        write_settings(data_folder, std::move(extra));
        return ::testing::AssertionSuccess();
    }

    // Writes the settings for a simulator already started.
    void write_settings(const std::filesystem::path& data_folder,
                        std::map<std::string, std::string> extra = {}) {
        extra.try_emplace("server_list_url", master_list_urls().at(0));
        extra.try_emplace("geolocation_url", http().base_url());
        write_loopback_config(data_folder, extra);
    }
};

}  // namespace tarnwick::test
