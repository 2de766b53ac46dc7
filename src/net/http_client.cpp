/*
 * Turns each GET, HEAD, form POST or download into one blocking libcurl transfer and reports the
 * outcome, good or bad, in an HttpResponse. The public methods fill a Request and a Transfer and
 * hand them to perform, which sets up a fresh handle and runs it. While it runs, libcurl calls
 * on_header, on_body and on_progress, which write to the response or file and set flags in
 * Transfer when they stop the transfer. Afterwards classify and describe turn those flags and
 * libcurl's code into an error and its text. Requests share only the one-time library start and
 * the mutex-guarded default CA path.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "version.h"

namespace tarnwick::net {

namespace fs = std::filesystem;

namespace {

// Used when a caller passes no usable total time-out: a request without one could hang forever.
constexpr std::chrono::milliseconds kFallbackTimeout{10000};
// Error pages that come instead of a download are kept up to this size for the caller.
constexpr std::size_t kDownloadErrorBodyBytes = 64u * 1024;
constexpr const char* kAllowedProtocols = "http,https";
constexpr const char* kHttpsOnly = "https";

// Starts as a failure code, so it reads as success only after curl_global_init has really
// succeeded.
CURLcode g_init_result = CURLE_FAILED_INIT;
std::once_flag g_init_once;

// Guards g_default_ca_file, which one thread may replace while another is preparing a request.
std::mutex g_default_ca_mutex;
fs::path g_default_ca_file;

// call_once lets concurrent first requests wait for a single curl_global_init and then see its
// result. The result is kept, so a failed start is not tried again: each later call returns false
// as well.
bool ensure_global_init() {
    std::call_once(g_init_once, [] { g_init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return g_init_result == CURLE_OK;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Where the body goes while a transfer runs. Callbacks never let an exception reach libcurl.
struct Transfer {
    // Set by perform before the transfer starts; the callbacks use it to ask libcurl for the
    // current status and address.
    CURL* handle = nullptr;
    // Not owned. It must point to a live response before perform is called, since perform and the
    // callbacks write through it unchecked.
    HttpResponse* response = nullptr;
    std::size_t max_body_bytes = 0;
    bool truncate_instead_of_fail = false;  // error pages during a download
    std::FILE* file = nullptr;              // download target, only for 2xx answers
    std::int64_t max_file_bytes = 0;        // 0: no limit
    std::int64_t file_bytes = 0;            // written to file so far
    const ProgressCallback* progress = nullptr;
    std::string origin;   // same_origin_only: the request's own origin
    long hop_status = 0;  // status of the answer whose headers are arriving
    // A callback can only tell libcurl to stop, which comes back as a general write or abort code.
    // This flag and the four below keep the actual reason for classify and describe.
    bool off_origin = false;
    bool too_large = false;
    bool file_failed = false;
    bool cancelled = false;
    bool callback_failed = false;
    // Text of errno taken right after the failed write, before other calls can change it.
    std::string file_error;
};

// Goes through unsigned char because tolower is undefined for negative values, which a plain char
// gives for bytes above 127 where char is signed.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    // Header lines arrive with their CR LF still attached, so the end is also trimmed of those,
    // not only of blanks.
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' ||
                           text[end - 1] == '\n'))
        --end;
    return std::string(text.substr(begin, end - begin));
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// "scheme://host:port" (default port filled in, lower case) of url, or of location resolved
// against url when given; empty when either cannot be read.
std::string origin_of(const std::string& url, const std::string* location = nullptr) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return {};
    // Setting a URL on a handle that already holds one resolves a relative reference against it,
    // so "/login" keeps the scheme, host and port of url while an absolute location replaces them.
    if (location && curl_url_set(handle.get(), CURLUPART_URL, location->c_str(), 0) != CURLUE_OK)
        return {};
    std::string origin;
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* text = nullptr;
        // CURLU_DEFAULT_PORT makes an address without a port yield its scheme's own, so https with
        // no port and https with port 443 compare equal.
        if (curl_url_get(handle.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || !text)
            return {};
        origin += part == CURLUPART_SCHEME ? "" : part == CURLUPART_HOST ? "://" : ":";
        origin += lower(text);
        // curl_url_get allocates each part, and it has to be released with curl_free, not free or
        // delete.
        curl_free(text);
    }
    return origin;
}

// A redirect answer of a same-origin request: its Location must keep the request's origin.
// Checked as the header arrives, so libcurl never follows one that does not.
bool location_allowed(const Transfer& transfer, std::string_view value) {
    // An empty origin means the request is not limited to its own origin. Outside 300 to 399 a
    // Location header does not lead to a redirect, so it is let through and just stored.
    if (transfer.origin.empty() || transfer.hop_status < 300 || transfer.hop_status >= 400)
        return true;
    // The effective address is that of the hop now answering, not the first one, so a relative
    // Location on a later hop is resolved against the right base. If it cannot be read, the
    // redirect is refused.
    char* current = nullptr;
    if (curl_easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK ||
        !current)
        return false;
    const std::string location = trim(value);
    // With a request on https, "/next" passes, while the same host on http gives port 80 instead
    // of 443 and another scheme, so it is refused. An unreadable target gives an empty string and
    // is refused too.
    const std::string target = origin_of(current, &location);
    return !target.empty() && target == transfer.origin;
}

// "HTTP/1.1 307 Temporary Redirect" -> 307; 0 when unreadable.
long status_of(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    long status = 0;
    // Reads at most three characters after the first space: for "HTTP/2 307" status goes 3, 30,
    // 307. A character in that span that is not a digit makes the whole line unreadable.
    for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

// libcurl calls this once for each complete header line, status lines and the closing blank line
// included. Returning anything but the byte count makes it abort the transfer, which is how a
// refused redirect is stopped before the next hop is requested.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    try {
        std::string_view line(data, bytes);
        if (line.starts_with("HTTP/")) {
            // A new answer (after a redirect or a 100 Continue): keep only the last one's headers
            // and body.
            transfer->response->headers.clear();
            transfer->response->body.clear();
            // Must be set before the Location line of the same answer arrives, because
            // location_allowed decides by it.
            transfer->hop_status = status_of(line);
            return bytes;
        }
        const auto colon = line.find(':');
        // Skips lines without a name, such as the blank line that ends the headers. Returning
        // bytes keeps the transfer going.
        if (colon == std::string_view::npos || colon == 0) return bytes;
        const std::string name = lower(trim(line.substr(0, colon)));
        if (name == "location" && !location_allowed(*transfer, line.substr(colon + 1))) {
            transfer->off_origin = true;
            return 0;
        }
        transfer->response->headers[name] = trim(line.substr(colon + 1));
        return bytes;
    } catch (...) {
        transfer->callback_failed = true;
        return 0;
    }
}

// If the code cannot be read, status stays 0 and the answer counts as not successful.
bool status_is_success(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
}

// Sends each piece of the body to the file when a download got a 2xx answer, and otherwise to
// response->body, so an error page never reaches the file. As in on_header, a return other than
// bytes aborts the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    try {
        if (transfer->file && status_is_success(transfer->handle)) {
            // Checked before the bytes are kept: chunked answers announce no size.
            if (transfer->max_file_bytes > 0 &&
                static_cast<std::int64_t>(bytes) >
                    transfer->max_file_bytes - transfer->file_bytes) {
                transfer->too_large = true;
                return 0;
            }
            // Counted only after the limit check, so file_bytes never passes a limit that is set
            // and the subtraction above stays at zero or more. With a limit of 100 and 90 written,
            // a piece of 10 fits and one of 11 is refused.
            transfer->file_bytes += static_cast<std::int64_t>(bytes);
            if (std::fwrite(data, 1, bytes, transfer->file) != bytes) {
                transfer->file_failed = true;
                transfer->file_error = std::strerror(errno);
                return 0;
            }
            return bytes;
        }
        // The cap check compares with the room left instead of adding sizes, so nothing overflows.
        // With a cap of 4096 and 4000 bytes held, 96 more fit and 97 do not. The min keeps the
        // unsigned subtraction from wrapping below zero.
        std::string& body = transfer->response->body;
        // libcurl 7.88 does not apply CURLOPT_MAXFILESIZE to chunked bodies; the cap is enforced
        // here, before the bytes are kept.
        if (bytes > transfer->max_body_bytes - std::min(body.size(), transfer->max_body_bytes)) {
            // For an error page, fill up to the cap and still report all bytes as taken: the
            // transfer then ends normally, and the caller gets the status with the start of the
            // page.
            if (transfer->truncate_instead_of_fail) {
                body.append(data, transfer->max_body_bytes - body.size());
                return bytes;
            }
            transfer->too_large = true;
            return 0;
        }
        body.append(data, bytes);
        return bytes;
    } catch (...) {
        transfer->callback_failed = true;
        return 0;
    }
}

// libcurl calls this regularly, also while no data moves, so a stalled transfer can be cancelled
// as well. The two unnamed arguments are the upload figures. A non-zero return aborts the
// transfer.
int on_progress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (!transfer->progress || !*transfer->progress) return 0;
    // Until the answer to be saved arrives (connecting, redirects, error pages) report nothing
    // done, but still ask so the caller can cancel a slow start.
    if (!status_is_success(transfer->handle)) total = done = 0;
    try {
        if (!(*transfer->progress)(static_cast<std::int64_t>(done),
                                   static_cast<std::int64_t>(total))) {
            transfer->cancelled = true;
            return 1;
        }
        return 0;
    } catch (...) {
        transfer->callback_failed = true;
        return 1;
    }
}

bool scheme_is_http(const std::string& url) {
    const std::string start = lower(url.substr(0, 8));
    return start.starts_with("http://") || start.starts_with("https://");
}

bool scheme_is_https(const std::string& url) {
    return lower(url.substr(0, 8)).starts_with("https://");
}

// "150 MB" for whole mebibytes, else the bytes.
std::string size_text(std::int64_t bytes) {
    // 157286400 bytes divide evenly by 1048576 and give "150 MB"; 1500000 bytes are shown as
    // "1500000 bytes", so a rounded figure never misstates the limit.
    constexpr std::int64_t kMiB = 1024 * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MB";
    return std::to_string(bytes) + " bytes";
}

// What the TLS layer reports when a secure connection cannot be made or trusted.
constexpr std::array TLS_FAILURES = {
    CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_CONNECT_ERROR,
    CURLE_SSL_CERTPROBLEM,          CURLE_SSL_CIPHER,
    CURLE_SSL_CACERT_BADFILE,       CURLE_SSL_ENGINE_NOTFOUND,
    CURLE_SSL_ENGINE_SETFAILED,     CURLE_SSL_ENGINE_INITFAILED,
    CURLE_SSL_CRL_BADFILE,          CURLE_SSL_ISSUER_ERROR,
    CURLE_SSL_PINNEDPUBKEYNOTMATCH, CURLE_SSL_INVALIDCERTSTATUS,
    CURLE_SSL_SHUTDOWN_FAILED,      CURLE_USE_SSL_FAILED,
};

// The flags are tested before the code, because a transfer stopped by a callback carries only a
// general code that would end up as other. A callback that threw has no branch here: it falls
// through to other, and describe supplies its text.
HttpError classify(CURLcode code, const Transfer& transfer, const std::string& url, long status) {
    if (transfer.cancelled) return HttpError::cancelled;
    if (transfer.off_origin) return HttpError::redirects;
    if (transfer.too_large) return HttpError::too_large;
    if (transfer.file_failed) return HttpError::file;
    if (std::ranges::find(TLS_FAILURES, code) != TLS_FAILURES.end()) return HttpError::tls;
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpError::connect;
        // Covers the connect time-out, the total time-out and the low-speed limit, which libcurl
        // reports with the same code.
        case CURLE_OPERATION_TIMEDOUT:
            return HttpError::timeout;
        // libcurl's own refusal of an announced size over the limit; too_large above is set when
        // the bytes themselves went over it.
        case CURLE_FILESIZE_EXCEEDED:
            return HttpError::too_large;
        case CURLE_TOO_MANY_REDIRECTS:
            return HttpError::redirects;
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The first URL was HTTP(S), so a later hop asked for another scheme.
            return scheme_is_http(url) ? HttpError::redirects : HttpError::other;
        case CURLE_URL_MALFORMAT:
            // After a redirect answer the address that could not be followed was its Location
            // (libcurl on Windows finds "file:///etc/hostname" malformed: it has no drive).
            return status >= 300 && status < 400 ? HttpError::redirects : HttpError::other;
        default:
            return HttpError::other;
    }
}

// Expects the error that classify chose for the same code and transfer. Cases with a fixed text
// return at once; the others drop to the end, where libcurl's message is used, with a prefix when
// a redirect was refused for its form or scheme.
std::string describe(HttpError error, CURLcode code, const Transfer& transfer,
                     const char* error_buffer, bool https_only) {
    switch (error) {
        case HttpError::cancelled:
            return "cancelled";
        case HttpError::too_large:
            if (transfer.file && transfer.max_file_bytes > 0)
                return "the file is larger than " + size_text(transfer.max_file_bytes);
            return "answer larger than " + std::to_string(transfer.max_body_bytes) + " bytes";
        case HttpError::file:
            return "cannot write the file: " + transfer.file_error;
        case HttpError::redirects:
            if (transfer.off_origin)
                return "redirect to another address refused (only this address's own scheme, "
                       "host and port are followed)";
            break;
        default:
            break;
    }
    // Comes before libcurl's message, which would only say that writing or receiving was stopped.
    if (transfer.callback_failed) return "internal error while receiving";
    // The buffer holds the detailed message when libcurl wrote one; it starts zeroed, so an empty
    // buffer falls back to the general text for the code.
    std::string text = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    if (error == HttpError::redirects && code == CURLE_URL_MALFORMAT)
        text = "redirect to a malformed address refused: " + text;
    if (error == HttpError::redirects && code == CURLE_UNSUPPORTED_PROTOCOL)
        text = (https_only ? "redirect to an address that is not HTTPS refused: "
                           : "redirect to a scheme other than HTTP(S) refused: ") +
               text;
    return text;
}

HttpResponse failure(HttpError error, std::string text) {
    HttpResponse response;
    response.error = error;
    response.error_text = std::move(text);
    return response;
}

// Used for requests that fail before anything is sent, so status stays 0 unless the caller had
// already set it.
void set_failure(HttpResponse& response, HttpError error, std::string text) {
    response.error = error;
    response.error_text = std::move(text);
    response.body.clear();
}

enum class Method { get, head, post };

// What perform needs for one call. options and transfer are not owned and have no usable default:
// both must be set, and must outlive the call.
struct Request {
    Method method = Method::get;
    std::string url;
    std::string post_body;
    const RequestOptions* options = nullptr;
    Transfer* transfer = nullptr;
    bool capped = true;   // body kept in memory, so an announced oversize fails at once
    std::string ca_file;  // certificate authorities to trust instead of the system's; may be empty
};

// Runs the request; the outcome lands in request.transfer->response.
void perform(const Request& request) {
    const RequestOptions& options = *request.options;
    Transfer& transfer = *request.transfer;
    HttpResponse& response = *transfer.response;

    // Checked here so that a wrong first address gets its own message. The protocol options set
    // further down cover the redirects.
    if (options.https_only && !scheme_is_https(request.url))
        return set_failure(response, HttpError::other,
                           "only HTTPS addresses are allowed for this request");
    if (!ensure_global_init())
        return set_failure(response, HttpError::other, "the network library could not be started");
    EasyHandle easy(curl_easy_init());
    if (!easy)
        return set_failure(response, HttpError::other,
                           "the network library could not make a request");
    CURL* h = easy.get();
    transfer.handle = h;

    char error_buffer[CURL_ERROR_SIZE] = {};
    // In libcurl a total time-out of 0 means none at all, so zero and negative values are
    // replaced. The connect time-out is held within the total: 15000 ms with a total of 10000
    // becomes 10000, and 0 takes the whole total.
    auto timeout = options.timeout.count() > 0 ? options.timeout : kFallbackTimeout;
    auto connect_timeout =
        options.connect_timeout.count() > 0 ? std::min(options.connect_timeout, timeout) : timeout;

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // Needs both a speed and a time; with either at 0 the low-speed limit stays off.
    if (options.low_speed_bytes > 0 && options.low_speed_time.count() > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(options.low_speed_time.count()));
    }
    const char* protocols = options.https_only ? kHttpsOnly : kAllowedProtocols;
    // Two settings are needed: this one governs the first address, the next one the addresses
    // reached through redirects.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name; the line above only has its
    // chain checked.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
    const std::string user_agent = std::string("Tarnwick/") + VERSION;
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());

    const bool follow = request.method != Method::head && options.follow_redirects;
    // A filled transfer.origin is what switches on the check in location_allowed. An address whose
    // origin cannot be read has to fail here, or its redirects would be followed unchecked.
    if (follow && options.same_origin_only) {
        transfer.origin = origin_of(request.url);
        if (transfer.origin.empty())
            return set_failure(response, HttpError::other, "the address cannot be read");
    }
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    // Negative values become 0, which refuses the first redirect; libcurl would take -1 as no
    // limit.
    if (follow)
        curl_easy_setopt(h, CURLOPT_MAXREDIRS,
                         static_cast<long>(std::max(0, options.max_redirects)));

    if (request.method == Method::head) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method == Method::post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The size is given explicitly so that the body is not measured up to a zero byte. libcurl
        // does not copy the data set below, so request.post_body must stay unchanged until the
        // transfer is over.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.post_body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.post_body.c_str());
    }
    // HEAD is left out because its answer announces a length without sending a body: asking about
    // a 5 GB file must not fail on a 4 MiB memory cap.
    if (request.capped && request.method != Method::head) {
        // Refuses a declared Content-Length over the cap before any of the body arrives.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::min<std::size_t>(
                             transfer.max_body_bytes, std::numeric_limits<curl_off_t>::max())));
    } else if (transfer.max_file_bytes > 0) {
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(transfer.max_file_bytes));
    }

    Slist header_list;
    for (const auto& [name, value] : options.headers) {
        // A line break would let a value start another header or end the request head.
        if ((name + value).find_first_of("\r\n") != std::string::npos)
            return set_failure(response, HttpError::other, "line break in request header " + name);
        const std::string line = name + ": " + value;
        // The append returns the head of the list, or null with the old list intact and still
        // owned by header_list.
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (!grown) return set_failure(response, HttpError::other, "out of memory");
        // The returned head is normally the pointer already owned, so ownership is given up first;
        // a plain reset would free the list and then keep it.
        header_list.release();
        header_list.reset(grown);
    }
    if (header_list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    if (transfer.progress) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        // Progress calls are off by default in libcurl; without this line on_progress would never
        // run and a download could not be cancelled.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    // Blocks until the whole exchange is over, redirects included; all callbacks run on this
    // thread inside this call.
    const CURLcode code = curl_easy_perform(h);

    // Read even after a failure, since classify needs the status to tell a malformed redirect
    // target from a malformed first address. A failed response can therefore carry a status of 200
    // and still not be ok().
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (char* effective = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.effective_url = effective;
    // libcurl gives -1 when the answer announced no length; content_length then stays empty, which
    // differs from an announced 0.
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0)
        response.content_length = static_cast<std::int64_t>(length);

    if (code != CURLE_OK || transfer.cancelled || transfer.off_origin || transfer.too_large ||
        transfer.file_failed || transfer.callback_failed) {
        response.error = classify(code, transfer, request.url, response.status);
        response.error_text =
            describe(response.error, code, transfer, error_buffer, options.https_only);
        // Drops a partly received body, so a caller cannot mistake it for a complete one.
        response.body.clear();
    }
}

// A field with no value is skipped, while an empty one is kept as "name=". The fields q = "a b", x
// = none and p = "1" give "q=a%20b&p=1"; testing out for emptiness keeps a skipped first field
// from leaving a leading "&".
std::string fields_to_string(const Fields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!value) continue;
        if (!out.empty()) out += '&';
        out += HttpClient::url_encode(name);
        out += '=';
        out += HttpClient::url_encode(*value);
    }
    return out;
}

// The CA file for a request as libcurl takes it; empty for the system's store.
std::string ca_file_text(const HttpClientOptions& options) {
    // The client's own file goes first, then the process-wide one. It is looked up for each
    // request, so a changed default also reaches clients that already exist.
    const fs::path file = options.ca_file.empty() ? HttpClient::default_ca_file() : options.ca_file;
    return platform::path_to_utf8(file);
}

// A path in a message, as UTF-8 whatever the system's code page.
std::string shown(const fs::path& path) {
    return platform::path_to_utf8(path);
}

// The name is built in the target's own directory, so the final rename stays within one file
// system and needs no copy. A target "report.pdf" gives ".report.pdf.part-" and a random number,
// which keeps parallel downloads of the same target apart.
fs::path temporary_beside(const fs::path& target) {
    std::random_device random;
    // Kept in the path's own form: a name the system's code page cannot hold stays intact.
    fs::path name = ".";
    name += target.filename();
    name += ".part-" + std::to_string(random());
    return target.parent_path() / name;
}

}  // namespace

std::string HttpResponse::reason() const {
    if (error != HttpError::none) return error_text.empty() ? "network error" : error_text;
    // No error and no status: a response that no request has filled in yet.
    if (status == 0) return "no answer";
    return "HTTP " + std::to_string(status);
}

void HttpClient::global_init() {
    ensure_global_init();
}

void HttpClient::set_default_ca_file(const fs::path& file) {
    std::lock_guard lock(g_default_ca_mutex);
    g_default_ca_file = file;
}

// Returns a copy made under the lock, so the caller can go on using it while another thread sets a
// new default.
fs::path HttpClient::default_ca_file() {
    std::lock_guard lock(g_default_ca_mutex);
    return g_default_ca_file;
}

std::string HttpClient::url_encode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    try {
        out.reserve(text.size());
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else {
                // Each byte is written as its two hex digits: 0xC3 has 12 above and 3 below,
                // giving "%C3". A UTF-8 letter of two bytes thus becomes two such groups.
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
            }
        }
    } catch (...) {
        out.clear();
    }
    return out;
}

std::string HttpClient::with_query(const std::string& url, const Fields& query) {
    try {
        const std::string encoded = fields_to_string(query);
        if (encoded.empty()) return url;
        // The query goes before any fragment.
        const auto hash = url.find('#');
        // Without a fragment hash is npos, and substr then takes the whole url. For "/p?a=1#top"
        // and b = "2" the base is "/p?a=1", the joint is "&" and the result "/p?a=1&b=2#top"; a
        // base already ending in "?" or "&" gets no second separator.
        std::string base = url.substr(0, hash);
        const std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
        if (base.find('?') == std::string::npos)
            base += '?';
        else if (base.back() != '?' && base.back() != '&')
            base += '&';
        return base + encoded + fragment;
    } catch (...) {
        return url;
    }
}

namespace {

// A request whose answer is kept in memory; the url and body are made inside, where a failure to
// make them is an answer too.
template <typename MakeRequest>
HttpResponse in_memory(const HttpClientOptions& client, const RequestOptions& options,
                       MakeRequest make) {
    // Building the address, the body or an error text can run out of memory; any such exception
    // becomes an other failure here, and what the response held until then is lost.
    try {
        HttpResponse response;
        Transfer transfer;
        transfer.response = &response;
        transfer.max_body_bytes = options.max_body_bytes;
        Request request;
        make(request);
        request.options = &options;
        request.transfer = &transfer;
        request.ca_file = ca_file_text(client);
        perform(request);
        return response;
    } catch (...) {
        return failure(HttpError::other, "internal error");
    }
}

}  // namespace

HttpResponse HttpClient::get(const std::string& url, const Fields& query,
                             const RequestOptions& options) const {
    return in_memory(options_, options, [&](Request& request) {
        request.method = Method::get;
        request.url = with_query(url, query);
    });
}

HttpResponse HttpClient::head(const std::string& url, const RequestOptions& options) const {
    return in_memory(options_, options, [&](Request& request) {
        request.method = Method::head;
        request.url = url;
    });
}

HttpResponse HttpClient::post_form(const std::string& url, const Fields& fields,
                                   const RequestOptions& options) const {
    return in_memory(options_, options, [&](Request& request) {
        request.method = Method::post;
        request.url = url;
        request.post_body = fields_to_string(fields);
    });
}

HttpResponse HttpClient::download(const std::string& url, const fs::path& target,
                                  const ProgressCallback& progress,
                                  const RequestOptions& options) const {
    fs::path temporary;
    std::FILE* file = nullptr;
    // Shared clean-up of the failure paths. It closes before it removes, because Windows does not
    // normally delete an open file, and it resets file so that a second call cannot close it
    // twice.
    auto discard = [&] {
        if (file) std::fclose(file);
        file = nullptr;
        std::error_code ignored;
        if (!temporary.empty()) fs::remove(temporary, ignored);
    };
    try {
        // A target such as "dir/" has no file name to build the temporary name from or to rename
        // to.
        if (target.filename().empty())
            return failure(HttpError::file, "cannot write the file: no file name given");
        temporary = temporary_beside(target);
        file = platform::open_file_for_write(temporary);
        if (!file) {
            // errno is saved before anything else can overwrite it. Clearing temporary then tells
            // discard that this call created no file to remove.
            const std::string why = std::strerror(errno);
            temporary.clear();
            return failure(HttpError::file, "cannot write " + shown(target) + ": " + why);
        }

        HttpResponse response;
        Transfer transfer;
        transfer.response = &response;
        transfer.max_body_bytes = kDownloadErrorBodyBytes;
        transfer.truncate_instead_of_fail = true;
        transfer.file = file;
        // A negative limit is treated as 0, which means no limit.
        transfer.max_file_bytes = std::max<std::int64_t>(0, options.max_download_bytes);
        // Points at the caller's own callback, which outlives the blocking perform; null for an
        // empty one, so perform leaves progress reporting off.
        transfer.progress = progress ? &progress : nullptr;
        Request request;
        request.method = Method::get;
        request.url = url;
        request.options = &options;
        request.transfer = &transfer;
        request.ca_file = ca_file_text(options_);
        // The memory cap is only for an error page here, and that is cut short. An announced size
        // is measured against max_file_bytes instead.
        request.capped = false;
        perform(request);

        // Also taken for a 404 or similar without a transport error: the temporary file goes, and
        // the response keeps its status and the start of the page.
        if (!response.ok()) {
            discard();
            return response;
        }
        // Closing writes out what is still buffered, so a full disk may show only here; the result
        // must be checked before the file replaces the target. file is cleared even on failure, as
        // the stream may not be closed again.
        const int closed = std::fclose(file);
        file = nullptr;
        if (closed != 0) {
            const std::string why = std::strerror(errno);
            discard();
            return failure(HttpError::file, "cannot write " + shown(target) + ": " + why);
        }
        std::error_code ec;
        // The target is touched only at this point, after the data was received in full and the
        // file closed, so a failure before it leaves an existing target as it was.
        fs::rename(temporary, target, ec);
        if (ec) {
            discard();
            // Keeps the status and headers of the good answer; the error alone makes ok() false.
            response.error = HttpError::file;
            response.error_text = "cannot write " + shown(target) + ": " + ec.message();
            return response;
        }
        return response;
    } catch (...) {
        discard();
        return failure(HttpError::other, "internal error");
    }
}

}  // namespace tarnwick::net
