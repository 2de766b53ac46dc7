#pragma once
// A simulated IP-geolocation service: GET /json/{ip} answers the country of the address from a
// table, or a failure the test chooses.
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "sim_http.h"

namespace tarnwick::sim {

struct GeoCountry {
    std::string code;  // as the service sends it, e.g. "DE"
    std::string name;  // e.g. "Germany"
};

enum class GeoFailure {
    none,
    http_500,
    http_503,
    http_429,
    not_json,  // status 200, a body that is not JSON
};

class GeoService {
  public:
    explicit GeoService(SimHttp& http);

    // Addresses in the table answer success; others {"status":"fail","message":"private range"}.
    void set_country(const std::string& ip, GeoCountry country);
    void clear();
    void set_failure(GeoFailure failure);
    void set_delay(std::chrono::milliseconds delay);

    std::size_t requests() const;
    std::size_t requests_for(const std::string& ip) const;
    // The base the program puts in front of "/json/" + ip.
    std::string base_url() const { return http_.base_url(); }

  private:
    SimHttp& http_;
    mutable std::mutex mutex_;
    std::map<std::string, GeoCountry> table_;
    std::map<std::string, std::size_t> per_ip_;
    GeoFailure failure_ = GeoFailure::none;
    std::chrono::milliseconds delay_{0};
    std::size_t requests_ = 0;
};

}  // namespace tarnwick::sim
