// Any bytes parse without a crash; what was parsed is written and read back unchanged, with
// either line ending; and any byte string stored as a value reads back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/settings/ini_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    std::string_view input(reinterpret_cast<const char*>(data), size);

    IniDocument document = parse_ini(input).document;
    for (std::string_view eol : {std::string_view("\n"), std::string_view("\r\n")}) {
        IniDocument again = parse_ini(document.serialize(eol)).document;
        if (!(again == document)) std::abort();
    }

    if (decode_ini_value(encode_ini_value(input)) != input) std::abort();
    IniDocument single;
    if (!single.set("Section", "key", std::string(input))) std::abort();
    if (parse_ini(single.serialize()).document.get("Section", "key") != input) std::abort();
    return 0;
}
