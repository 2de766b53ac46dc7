#pragma once
// The one HTTP client (libcurl). Every request has its own easy handle, a connect and a total
// time-out, and verifies certificates. Bodies read into memory are capped. Nothing throws.
// Only http and https are spoken, also after redirects; a request for something that carries code
// asks for https on every hop. Certificates are checked against the system's store, or against
// the certificate authorities of one PEM file that the client is given (tests and the program's
// --ca-file option use this for a loopback server); verification itself is never turned off.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::net {

// Ordered name/value pairs (query parameters, form fields). A field whose value is none is left
// out of the request.
using Fields = std::vector<std::pair<std::string, std::optional<std::string>>>;

enum class HttpError {
    none,
    connect,    // refused, unreachable, name not resolved
    timeout,    // connect or total time-out, or too slow
    too_large,  // body over the cap
    tls,        // certificate or handshake failure
    redirects,  // too many redirects or a redirect to another scheme
    cancelled,  // the progress callback said stop
    file,       // download target could not be written
    other,
};

struct HttpResponse {
    HttpError error = HttpError::none;
    std::string error_text;  // readable reason when error != none
    long status = 0;         // HTTP status of the last answer, 0 when no answer came
    std::string body;        // empty when error != none
    std::map<std::string, std::string> headers;  // names lower-cased; last one wins
    std::optional<std::int64_t> content_length;  // from the answer, when it gave one
    std::string effective_url;

    // An answer came (any status).
    bool answered() const { return error == HttpError::none && status != 0; }
    // An answer came with a 2xx status.
    bool ok() const { return answered() && status >= 200 && status < 300; }
    // "HTTP 404", or the transport error text: fit for "...: reason" log lines.
    std::string reason() const;
};

struct RequestOptions {
    std::chrono::milliseconds timeout{10000};       // whole request (<= 0: the default)
    std::chrono::milliseconds connect_timeout{0};   // 0: same as timeout (capped at it)
    std::size_t max_body_bytes = 4u * 1024 * 1024;  // memory cap
    bool follow_redirects = true;                   // GET/POST; HEAD never follows
    int max_redirects = 5;
    // Follow a redirect only to the address's own scheme, host and port (requests that carry a
    // secret): any other Location fails with redirects before anything is sent there.
    bool same_origin_only = false;
    std::vector<std::pair<std::string, std::string>> headers;
    // Abort when slower than low_speed_bytes per second for low_speed_time (0: off).
    long low_speed_bytes = 0;
    std::chrono::seconds low_speed_time{0};
    // Only https, for the address and every redirect: a hop to plain http fails with redirects.
    bool https_only = false;
    // download(): a file larger than this fails with too_large, also when the server announces
    // it (0: no limit).
    std::int64_t max_download_bytes = 0;
};

struct HttpClientOptions {
    // PEM file of the certificate authorities to trust instead of the system's store. Empty: the
    // one set by set_default_ca_file, else the system's store.
    std::filesystem::path ca_file;
};

// Progress of a download: bytes so far and the total when known (0 when unknown). Return false
// to stop the transfer.
using ProgressCallback = std::function<bool(std::int64_t done, std::int64_t total)>;

class HttpClient {
  public:
    HttpClient() = default;
    explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

    // Starts libcurl once for the process (thread-safe); requests also do it on first use.
    static void global_init();
    // The CA file of every client that names none itself (the program's --ca-file option, for
    // its own simulator); empty returns to the system's store. Thread-safe.
    static void set_default_ca_file(const std::filesystem::path& file);
    static std::filesystem::path default_ca_file();

    // GET url with the query appended (see with_query). Follows redirects as options allow.
    // A body over options.max_body_bytes fails with too_large; any status is returned as is.
    HttpResponse get(const std::string& url, const Fields& query = {},
                     const RequestOptions& options = {}) const;
    // HEAD: status, headers and the announced content length; never follows a redirect (a 302
    // comes back as status 302 with its location header).
    HttpResponse head(const std::string& url, const RequestOptions& options = {}) const;
    // POST of application/x-www-form-urlencoded fields: UTF-8 bytes percent-encoded, fields in
    // the given order, fields with none left out. The answer body is capped as for get.
    HttpResponse post_form(const std::string& url, const Fields& fields,
                           const RequestOptions& options = {}) const;
    // Streams a 2xx body into a temporary file beside target, renamed over target only when the
    // whole body arrived. On any failure, cancel or non-2xx answer no file is left behind and an
    // existing target is untouched; a non-2xx answer keeps (the start of) its page in body.
    // progress gets bytes of the saved answer and its total (0 when unknown), may be empty, and
    // stops the transfer (cancelled) by returning false. The memory cap does not apply; slow
    // peers are caught by options.timeout and the low-speed limit.
    HttpResponse download(const std::string& url, const std::filesystem::path& target,
                          const ProgressCallback& progress = {},
                          const RequestOptions& options = {}) const;

    // url + "?" or "&" + encoded query (fields with none left out), placed before any fragment.
    static std::string with_query(const std::string& url, const Fields& query);
    // Percent-encodes every byte except ASCII letters, digits and "-._~" (space is %20).
    static std::string url_encode(const std::string& text);

  private:
    HttpClientOptions options_;
};

}  // namespace tarnwick::net
