/*
 * Answers country lookups by IP address over HTTP from a table that tests fill. The constructor
 * registers the one route, whose handler looks up the address, waits for the set delay and then
 * sends either the result or the chosen failure. Tests change the table, failure and delay while
 * the server runs, so these and the request counts share one mutex.
 */
#include "geo_service.h"

#include <nlohmann/json.hpp>
#include <thread>

namespace tarnwick::sim {

// The handler keeps this pointer, so the service must outlive the server's use of the route.
GeoService::GeoService(SimHttp& http) : http_(http) {
    http_.server().Get(
        R"(/json/([^/?]*))", [this](const httplib::Request& request, httplib::Response& response) {
            std::string ip = request.matches.size() > 1 ? std::string(request.matches[1]) : "";
            GeoFailure failure;
            std::chrono::milliseconds delay;
            nlohmann::json answer;
            {
                // Everything needed is copied under the lock and the wait comes after it, so a
                // slow answer holds up neither other requests nor the setters.
                std::lock_guard lock(mutex_);
                // Counted before the failure is applied, so failed requests are included.
                ++requests_;
                ++per_ip_[ip];
                failure = failure_;
                delay = delay_;
                auto found = table_.find(ip);
                if (found != table_.end())
                    answer = {{"status", "success"},
                              {"countryCode", found->second.code},
                              {"country", found->second.name},
                              {"query", ip}};
                else
                    answer = {{"status", "fail"}, {"message", "private range"}, {"query", ip}};
            }
            if (delay.count() > 0) std::this_thread::sleep_for(delay);
            switch (failure) {
                case GeoFailure::http_500:
                case GeoFailure::http_503:
                case GeoFailure::http_429:
                    response.status = failure == GeoFailure::http_500   ? 500
                                      : failure == GeoFailure::http_503 ? 503
                                                                        : 429;
                    response.set_content("{\"message\":\"unavailable\"}", "application/json");
                    return;
                // No status is set, so the client gets a 200 whose body does not parse.
                case GeoFailure::not_json:
                    response.set_content("<html>busy</html>", "text/html");
                    return;
                case GeoFailure::none:
                    break;
            }
            response.set_content(answer.dump(), "application/json");
        });
}

void GeoService::set_country(const std::string& ip, GeoCountry country) {
    std::lock_guard lock(mutex_);
    table_[ip] = std::move(country);
}

void GeoService::clear() {
    std::lock_guard lock(mutex_);
    // Only the countries go; the counts, failure and delay stay.
    table_.clear();
}

void GeoService::set_failure(GeoFailure failure) {
    std::lock_guard lock(mutex_);
    failure_ = failure;
}

void GeoService::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

std::size_t GeoService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t GeoService::requests_for(const std::string& ip) const {
    std::lock_guard lock(mutex_);
    // Uses find because [] would add an entry, which a const method cannot do.
    auto found = per_ip_.find(ip);
    return found == per_ip_.end() ? 0 : found->second;
}

}  // namespace tarnwick::sim
