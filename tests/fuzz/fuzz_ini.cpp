// Any bytes parse without a crash in any of the code pages tried; what was parsed is written and
// read back unchanged, with either line ending; a document written, read and written again gives
// the same bytes; and any byte string stored as a value reads back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "services/settings/ini_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    std::string_view input(reinterpret_cast<const char*>(data), size);

    if (decode_ini_value(encode_ini_value(input)) != input) std::abort();

    for (unsigned code_page : {platform::CODE_PAGE_UTF8, 1251u, 1252u, 932u}) {
        IniDocument document = parse_ini(input, code_page).document;
        for (std::string_view eol : {std::string_view("\n"), std::string_view("\r\n")}) {
            IniDocument again = parse_ini(document.serialize(eol), code_page).document;
            if (!(again == document)) std::abort();
        }
        const std::string written = document.serialize("\n");
        if (parse_ini(written, code_page).document.serialize("\n") != written) std::abort();

        IniDocument single(code_page);
        if (!single.set("Section", "key", std::string(input))) std::abort();
        if (parse_ini(single.serialize(), code_page).document.get("Section", "key") != input)
            std::abort();
    }
    return 0;
}
