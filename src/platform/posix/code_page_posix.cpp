// Code pages through glibc's iconv, by the names it gives the Windows code pages.
#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/code_page.h"

namespace tarnwick::platform {

namespace {

// The ANSI and OEM code pages Windows uses, by their iconv names; others are not known here.
std::optional<std::string> iconv_name(unsigned code_page) {
    switch (code_page) {
        case CODE_PAGE_UTF8:
            return "UTF-8";
        case 20127:
            return "ASCII";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 28591:
        case 28592:
        case 28593:
        case 28594:
        case 28595:
        case 28596:
        case 28597:
        case 28598:
        case 28599:
            return "ISO-8859-" + std::to_string(code_page - 28590);
        case 28603:
            return "ISO-8859-13";
        case 28605:
            return "ISO-8859-15";
        case 54936:
            return "GB18030";
        case 437:
        case 737:
        case 775:
        case 850:
        case 852:
        case 855:
        case 857:
        case 858:
        case 860:
        case 861:
        case 862:
        case 863:
        case 864:
        case 865:
        case 866:
        case 869:
        case 874:
        case 932:
        case 936:
        case 949:
        case 950:
        case 1250:
        case 1251:
        case 1252:
        case 1253:
        case 1254:
        case 1255:
        case 1256:
        case 1257:
        case 1258:
            return "CP" + std::to_string(code_page);
        default:
            return std::nullopt;
    }
}

class Converter {
  public:
    Converter(const std::string& to, const std::string& from)
        : handle_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (ok()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // The whole input converted, or none at the first byte or character that does not convert.
    std::optional<std::string> convert(std::string_view input) {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        std::string out(input.size() * 2 + 16, '\0');
        char* in = const_cast<char*>(input.data());
        std::size_t in_left = input.size();
        std::size_t used = 0;
        for (;;) {
            char* out_at = out.data() + used;
            std::size_t out_left = out.size() - used;
            // A null input flushes any shift state at the end.
            std::size_t rc = iconv(handle_, in_left ? &in : nullptr, &in_left, &out_at, &out_left);
            used = out.size() - out_left;
            if (rc != static_cast<std::size_t>(-1)) {
                // Characters converted "in an implementation-defined way" are not exact.
                if (rc != 0) return std::nullopt;
                if (in_left == 0) break;
                continue;
            }
            if (errno != E2BIG) return std::nullopt;  // EILSEQ, EINVAL: not convertible
            out.resize(out.size() * 2);
        }
        out.resize(used);
        return out;
    }

  private:
    iconv_t handle_;
};

std::optional<std::string> convert(std::string_view input, unsigned from, unsigned to) {
    auto from_name = iconv_name(from);
    auto to_name = iconv_name(to);
    if (!from_name || !to_name) return std::nullopt;
    // Opening a converter loads its tables; each thread keeps the ones it has used.
    thread_local std::map<std::pair<unsigned, unsigned>, std::unique_ptr<Converter>> converters;
    auto& converter = converters[{from, to}];
    if (!converter) converter = std::make_unique<Converter>(*to_name, *from_name);
    if (!converter->ok()) return std::nullopt;
    return converter->convert(input);
}

}  // namespace

unsigned ansi_code_page() {
    return CODE_PAGE_UTF8;
}

unsigned oem_code_page() {
    return CODE_PAGE_UTF8;
}

std::optional<std::string> code_page_to_utf8(std::string_view bytes, unsigned code_page) {
    return convert(bytes, code_page, CODE_PAGE_UTF8);
}

std::optional<std::string> utf8_to_code_page(std::string_view utf8, unsigned code_page) {
    return convert(utf8, CODE_PAGE_UTF8, code_page);
}

std::optional<std::string> utf8_to_oem(std::string_view utf8) {
    return utf8_to_code_page(utf8, oem_code_page());
}

}  // namespace tarnwick::platform
