// Wine registry files come from outside the program: any text must be read without harm.
#include <cstdint>
#include <string_view>

#include "platform/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view key : {"Software\\A", "Software\\Wow6432Node\\A\\B", ""})
        for (std::string_view value : {"CDKey", "", "x"})
            (void)tarnwick::platform::find_reg_file_string(text, key, value);
    return 0;
}
