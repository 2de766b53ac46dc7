// The country cache in memory: the file it writes, and what a large file costs once loaded.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "services/discovery/geolocator.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator answers this (g++ ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define TARNWICK_HEAP_SANITIZER 1
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarnwick {
namespace {

// Bytes the program holds on the heap right now; none where this cannot be asked.
std::optional<std::size_t> heap_in_use() {
#if defined(TARNWICK_HEAP_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return std::nullopt;
#endif
}

std::string dotted(unsigned n) {
    return std::to_string(n >> 24) + "." + std::to_string(n >> 16 & 255) + "." +
           std::to_string(n >> 8 & 255) + "." + std::to_string(n & 255);
}

// Whatever the cache keeps, it writes exactly as the JSON library writes the same entries.
TEST(IpCountryCache, WritesWhatTheJsonLibraryWrites) {
    const char* const files[] = {
        "{}",
        R"({"1.2.3.4": ["de", "Germany"], "10.0.0.1": ["CH", "Schweiz / Suisse \u00e9"]})",
        // A repeated key keeps its first place and its last value.
        R"({"5.5.5.5": ["fr", "France"], "6.6.6.6": ["it", "Italy"], "5.5.5.5": ["es", "Spain"]})",
        // Keys that are not plain dotted addresses, values that are not country pairs.
        R"({"01.2.3.4": ["de", "Germany"], "host\nname": ["nl", "Nederland"], "": [],)"
        R"( "1.1.1.1": "fr", "2.2.2.2": [1, [2, {"b": null, "a": [true, 1.5]}]],)"
        R"( "3.3.3.3": {"z": 1, "y": {}}, "4.4.4.4": ["toolong", "x"], "9.9.9.9": ["de"]})",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        IpCountryCache cache;
        ASSERT_TRUE(cache.load_text(file));
        const std::string written = cache.to_text();
        EXPECT_EQ(written, cache.snapshot().dump(4, ' ', true,
                                                 nlohmann::ordered_json::error_handler_t::replace));
        EXPECT_EQ(written, nlohmann::ordered_json::parse(written).dump(4, ' ', true));
        IpCountryCache again;
        ASSERT_TRUE(again.load_text(written));
        EXPECT_EQ(again.to_text(), written);
    }
}

// Half a million entries of a real file's shape cost several times the file's size as a tree of
// JSON values; kept compact they cost well under its size.
TEST(IpCountryCache, LoadedFileCostsAtMostTwiceItsSize) {
    const std::optional<std::size_t> before = heap_in_use();
    if (!before) GTEST_SKIP() << "the heap in use cannot be measured on this system";
    const char* const countries[][2] = {
        {"de", "Germany"}, {"us", "United States"}, {"fr", "France"}, {"gb", "United Kingdom"},
        {"ru", "Russia"},  {"br", "Brazil"},        {"pl", "Poland"}, {"un", "Unknown"}};
    std::string text = "{";
    constexpr int ENTRIES = 60000;
    for (int i = 0; i < ENTRIES; ++i) {
        const auto& country = countries[i % 8];
        text += i ? ",\n" : "\n";
        text += "    \"" + dotted(0x05000000u + static_cast<unsigned>(i) * 977u) +
                "\": [\n        \"" + country[0] + "\",\n        \"" + country[1] + "\"\n    ]";
    }
    text += "\n}";

    IpCountryCache cache;
    const std::size_t with_text = *heap_in_use();
    ASSERT_TRUE(cache.load_text(text));
    ASSERT_EQ(cache.size(), static_cast<std::size_t>(ENTRIES));
    const std::size_t cost = *heap_in_use() - with_text;
    EXPECT_LE(cost, 2 * text.size()) << "file " << text.size() << " bytes";
    EXPECT_EQ(cache.known("5.0.3.209"), CountryInfo("us", "United States"));
}

}  // namespace
}  // namespace tarnwick
