// Snapshot file text: any input is refused with a reason, or read into records that a write and
// a second read give back unchanged (the next launch shows what the last search found).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/discovery/server_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto snapshot = tarnwick::parse_snapshot(text, &error);
    if (!snapshot) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (!error.empty() || snapshot->servers.size() > tarnwick::MAX_SNAPSHOT_RECORDS) std::abort();

    const std::string written = tarnwick::format_snapshot(*snapshot);
    const auto again = tarnwick::parse_snapshot(written, &error);
    if (!again || *again != *snapshot) std::abort();
    // A second write gives the same text, so saving an unchanged snapshot changes no byte.
    if (tarnwick::format_snapshot(*again) != written) std::abort();
    return 0;
}
