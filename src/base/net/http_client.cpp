/*
 * Runs one HTTP request per libcurl multi handle on the calling thread and hands the reply out as
 * a head followed by body pieces. Client::send fills a detail::Transfer, drives it until the final
 * head is in and moves it into a Response, whose reads drive the same transfer further. All
 * waiting happens in Transfer::drive, which also applies the cancellation token and the silence
 * limit; libcurl's callbacks store what arrives in the transfer. The functions at the end turn a
 * body into UTF-8 text by the charset of its Content-Type and need no transfer.
 */
#include "base/net/http_client.hpp"

#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <utility>

#include "base/runtime/race.hpp"
#include "base/util/utf8.hpp"

namespace zarvi::http {
namespace {

// call_once makes clients constructed at the same time on several threads wait until the one
// initialisation has finished.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds ASCII letters only, so comparing header names does not depend on the process locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The back also loses CR and LF because libcurl passes header lines with their line ending;
// on_header relies on this to see the blank line that ends a head as empty.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

namespace detail {

// The state of one request. libcurl keeps raw pointers to this object, its error buffer and its
// request body, so it must not move in memory: it cannot be copied, and a Response owns it by
// pointer. The callbacks run inside curl_multi_perform on the thread that called drive, so the
// fields need no lock; the one call made from another thread is curl_multi_wakeup.
struct Transfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    bool added = false;
    std::string request_body;
    char error_buffer[CURL_ERROR_SIZE] = {};

    // The response head being assembled (1xx heads are dropped), then the final one.
    std::uint16_t block_status = 0;
    std::vector<Header> block;
    bool head_done = false;
    std::uint16_t status = 0;
    std::vector<Header> headers;

    // Body bytes received and not yet handed out.
    std::string pending;
    // Counts every body byte that came in, including pieces already handed out, and limit is
    // compared with this total rather than with the size of pending.
    std::uint64_t received = 0;
    std::optional<std::uint64_t> limit;
    bool over_limit = false;

    // Set once libcurl reports the end of the transfer or the multi handle fails. A time-out for
    // silence or a cancellation leaves it false.
    bool done = false;
    CURLcode result = CURLE_OK;
    std::string multi_error;

    // The longest silence allowed (a streamed request, or a silence limit), and when bytes
    // last came in.
    std::optional<std::chrono::milliseconds> idle_limit;
    std::chrono::steady_clock::time_point last_arrival = std::chrono::steady_clock::now();
    bool idle_timed_out = false;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
    // the header list is freed only after the easy handle that refers to it. A transfer given up
    // half-way in send takes the same path, so each handle is checked first.
    ~Transfer() {
        if (added) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (header_list) curl_slist_free_all(header_list);
        if (multi) curl_multi_cleanup(multi);
    }

    // Called by libcurl once for each complete header line, status lines and the closing blank
    // line included. Returning anything but the full length would abort the transfer.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        const std::size_t length = size * count;
        t.last_arrival = std::chrono::steady_clock::now();
        if (t.head_done) return length;  // trailers
        std::string_view line(data, length);
        // Each status line starts a new block. With "HTTP/1.1 100 Continue", a blank line, then
        // "HTTP/1.1 200 OK", the first block is dropped at its blank line and the second becomes
        // the head.
        if (line.starts_with("HTTP/")) {
            t.block.clear();
            t.block_status = 0;
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                unsigned code = 0;
                std::size_t i = space + 1;
                // The bound on code stops the loop after four significant digits at the latest, so
                // the value is at most 9999 and fits the 16-bit status.
                for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && code < 1000; ++i) {
                    code = code * 10 + static_cast<unsigned>(line[i] - '0');
                }
                t.block_status = static_cast<std::uint16_t>(code);
            }
            return length;
        }
        const auto content = trim_ows(line);
        if (content.empty()) {
            // A status line without a readable number leaves block_status at 0, and such a head is
            // accepted as final so that the wait for it ends.
            if (t.block_status >= 200 || t.block_status == 0) {
                t.status = t.block_status;
                t.headers = std::move(t.block);
                t.head_done = true;
            }
            t.block.clear();
            return length;
        }
        // Splits at the first colon only, so "a: b:c" gives the value "b:c". Lines without a colon
        // are skipped, and repeated names are kept as separate entries.
        const auto colon = content.find(':');
        if (colon != std::string_view::npos) {
            t.block.push_back({std::string(trim_ows(content.substr(0, colon))),
                               std::string(trim_ows(content.substr(colon + 1)))});
        }
        return length;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        const std::size_t length = size * count;
        t.last_arrival = std::chrono::steady_clock::now();
        t.received += length;
        // The piece that crosses the limit is dropped whole and not cut to fit, so pending never
        // holds more than the limit allows.
        if (t.limit && t.received > *t.limit) {
            t.over_limit = true;
            return 0;  // ends the transfer with CURLE_WRITE_ERROR
        }
        t.pending.append(data, length);
        return length;
    }

    // One non-blocking step of the transfer; the callbacks above fire from inside it.
    void perform() {
        int running = 0;
        const CURLMcode code = curl_multi_perform(multi, &running);
        if (code != CURLM_OK) {
            // The multi handle itself failed, so no completion message will come. Setting done
            // here ends the loop in drive, and multi_error keeps the real reason because result is
            // only a placeholder.
            done = true;
            result = CURLE_FAILED_INIT;
            multi_error = curl_multi_strerror(code);
            return;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                done = true;
                result = message->data.result;
            }
        }
        // A transfer can succeed without on_header having seen a blank line. The status then comes
        // from libcurl and the header lines gathered so far become the head, so send does not take
        // a success for a failure.
        if (done && !head_done && result == CURLE_OK) {
            long code_info = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code_info);
            status = static_cast<std::uint16_t>(code_info);
            headers = std::move(block);
            head_done = true;
        }
    }

    // Drives the transfer until `ready` holds or it ends, raced against the token: when
    // both are ready at one look, the race chooser decides.
    //
    // With a silence limit, a silence longer than it ends the transfer with a time-out.
    // The silence is counted from the last bytes or from the start of this
    // wait, whichever is later: while the caller is busy elsewhere nothing is read, and
    // that is no silence of the server's.
    std::expected<void, Error> drive(const std::function<bool()>& ready, const runtime::CancellationToken* token,
                                     std::string_view phase) {
        // Being local, the registration is dropped before drive returns, and dropping it waits for
        // a callback running on another thread. So the wakeup never touches a multi handle that
        // has already been cleaned up.
        runtime::CancelRegistration wake;
        if (token) wake = token->on_cancel([m = multi] { curl_multi_wakeup(m); });
        const auto wait_start = std::chrono::steady_clock::now();
        for (;;) {
            // The state is looked at before any network work, so bytes already pending or a
            // finished transfer return without a new read. A return without error means only that
            // the wait is over; the caller must still check result and multi_error.
            const bool is_ready = done || ready();
            const bool cancelled = token && token->is_cancelled();
            if (cancelled && (!is_ready || runtime::token_wins_tie())) {
                return std::unexpected(Error{ErrorKind::cancelled, "request cancelled"});
            }
            if (is_ready) return {};
            perform();
            // Goes back to the top instead of returning, so that a token cancelled during perform
            // still takes part in the race.
            if (done || ready()) continue;
            int poll_ms = 1000;
            if (idle_limit) {
                const auto quiet_since = std::max(last_arrival, wait_start);
                // Rounded up: the silence never ends before its full length has passed.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    quiet_since + *idle_limit - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    idle_timed_out = true;
                    return std::unexpected(Error{ErrorKind::timeout, std::string(phase) +
                                                                         ": Timeout was reached (no data for " +
                                                                         std::to_string(idle_limit->count()) +
                                                                         " ms)"});
                }
                // Sleeps for a second at most, or just past the end of the silence limit: with 250
                // ms left it polls for 251 ms, with 5000 ms left for 1000 ms.
                poll_ms = static_cast<int>(std::min<std::int64_t>(poll_ms, left.count() + 1));
            }
            // A wakeup sent between the check of the token and this call is not lost: libcurl then
            // makes the next poll return at once.
            curl_multi_poll(multi, nullptr, 0, poll_ms, nullptr);
        }
    }

    Error failure(std::string_view phase) const {
        if (!multi_error.empty()) return {ErrorKind::other, std::string(phase) + ": " + multi_error};
        if (over_limit) return {ErrorKind::body_too_large, std::string(phase) + ": body exceeds the size limit"};
        ErrorKind kind = ErrorKind::other;
        switch (result) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
            case CURLE_COULDNT_CONNECT:
                kind = ErrorKind::connect;
                break;
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_PEER_FAILED_VERIFICATION:
                kind = ErrorKind::tls;
                break;
            case CURLE_OPERATION_TIMEDOUT:
                kind = ErrorKind::timeout;
                break;
            default:
                break;
        }
        std::string message = std::string(phase) + ": " + curl_easy_strerror(result);
        // The error buffer often carries more detail than the generic text for the code, and stays
        // empty when libcurl wrote nothing to it.
        if (error_buffer[0] != '\0') message += std::string(" (") + error_buffer + ")";
        return {kind, std::move(message)};
    }
};

}  // namespace detail

Response::Response(std::unique_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
// The move operations and the destructor are defined here because Transfer is an incomplete type
// in the header. A moved-from Response holds no transfer, and its other methods must not be
// called.
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

std::uint16_t Response::status() const { return transfer_->status; }

const std::vector<Header>& Response::headers() const { return transfer_->headers; }

// The view points into the transfer's stored headers, so it is valid only while this response, or
// the one it was moved into, still owns that transfer.
std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const auto& h : transfer_->headers) {
        if (iequals(h.name, name)) return h.value;
    }
    return std::nullopt;
}

// Accepts digits only, so a value such as "12, 12" or "+5" counts as not declared.
std::optional<std::uint64_t> Response::content_length() const {
    const auto value = header("content-length");
    if (!value || value->empty()) return std::nullopt;
    std::uint64_t length = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return std::nullopt;
        // Below this bound, length * 10 + 9 still fits 64 bits, so the next step cannot wrap round
        // to a small number.
        if (length > (UINT64_MAX - 9) / 10) return std::nullopt;
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return length;
}

std::expected<std::optional<std::string>, Error> Response::next_chunk(const runtime::CancellationToken* token) {
    auto& t = *transfer_;
    // A silence time-out does not set done, so without this flag a later call would start a fresh
    // wait on a transfer that has already been given up.
    if (t.idle_timed_out) {
        return std::unexpected(Error{ErrorKind::timeout, "error reading response body: Timeout was reached"});
    }
    if (auto driven = t.drive([&t] { return !t.pending.empty(); }, token, "error reading response body"); !driven) {
        return std::unexpected(driven.error());
    }
    // Pending bytes go out before result is looked at: if the connection breaks after some data,
    // the caller first gets that data and the error on the following call.
    if (!t.pending.empty()) {
        std::string chunk;
        chunk.swap(t.pending);
        return chunk;
    }
    if (t.result != CURLE_OK || !t.multi_error.empty()) return std::unexpected(t.failure("error reading response body"));
    // The outer expected holds a value and the inner optional is empty: the body ended normally.
    return std::optional<std::string>();
}

std::expected<std::string, Error> Response::read_all(std::optional<std::size_t> limit,
                                                     const runtime::CancellationToken* token) {
    auto& t = *transfer_;
    if (t.idle_timed_out) {
        return std::unexpected(Error{ErrorKind::timeout, "error reading response body: Timeout was reached"});
    }
    const auto too_large = [&t] {
        std::string().swap(t.pending);  // what came is let go at once, not with the response
        return std::unexpected(Error{ErrorKind::body_too_large, "error reading response body: body exceeds the size limit"});
    };
    const std::uint64_t unread = t.pending.size();
    if (limit) {
        if (unread > *limit) return too_large();
        // Translates the limit into the running total that on_body checks. With 5000 bytes
        // received, 1000 of them unread, and a limit of 4000, the total may reach 8000: 3000 more
        // bytes, which makes 4000 in the buffer.
        t.limit = t.received - unread + *limit;  // counted from what is still unread
    }
    // Within a limit, a declared length sizes the buffer once, and one over the limit is
    // refused unread.
    if (const auto length = content_length(); limit && length && t.received == unread) {
        if (*length > *limit) return too_large();
        t.pending.reserve(static_cast<std::size_t>(*length));
    }
    // The body comes straight into the transfer's buffer, piece after piece, and is handed
    // out whole: no piece is copied twice.
    if (auto driven = t.drive([] { return false; }, token, "error reading response body"); !driven) {
        // A body over the limit also ends the transfer, and a token cancelled at that moment may
        // win the race in drive; the size error is reported all the same.
        if (t.over_limit) return too_large();
        return std::unexpected(driven.error());
    }
    if (t.result != CURLE_OK || !t.multi_error.empty()) {
        if (t.over_limit) return too_large();
        return std::unexpected(t.failure("error reading response body"));
    }
    return std::exchange(t.pending, std::string());
}

Client::Client(ClientOptions options) : options_(options) { global_init(); }

// On each early return the unique_ptr cleans up whatever has been set up so far. Errors come back
// as values, with the phase at the start of the message.
std::expected<Response, Error> Client::send(const Request& request, const runtime::CancellationToken* token) const {
    auto t = std::make_unique<detail::Transfer>();
    t->multi = curl_multi_init();
    t->easy = curl_easy_init();
    if (!t->multi || !t->easy) return std::unexpected(Error{ErrorKind::other, "error building request: out of memory"});
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);  // never wait for a stuck name lookup on cleanup
    // Without this, a proxy's "200" reply to CONNECT would reach on_header and be taken for the
    // server's final head.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &detail::Transfer::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &detail::Transfer::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    // A streamed request gets no CURLOPT_TIMEOUT_MS, since that would cut off a long reply that is
    // still sending. The same duration bounds the connection phase and, through idle_limit, every
    // wait in drive.
    if (options_.total_timeout && request.streamed) {
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.total_timeout->count()));
        t->idle_limit = options_.total_timeout;
    } else {
        if (options_.total_timeout) {
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout->count()));
        }
        t->idle_limit = options_.silence_timeout;
    }

    // libcurl does not copy the data given to CURLOPT_POSTFIELDS, so the body is kept in the
    // transfer, which outlives the caller's request.
    t->request_body = request.body;
    if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // Setting POSTFIELDS alone would make the request a POST; the custom method set above replaces
    // the word that is sent. The explicit size lets a body contain zero bytes, and an empty body
    // is still set. For a GET the body is ignored.
    if (request.method != "GET") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request_body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    }

    // "Expect:" keeps libcurl from waiting for a 100 Continue before larger bodies.
    t->header_list = curl_slist_append(nullptr, "Expect:");
    for (const auto& h : request.headers) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        t->header_list = curl_slist_append(t->header_list, line.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);

    if (curl_multi_add_handle(t->multi, e) != CURLM_OK) {
        return std::unexpected(Error{ErrorKind::other, "error building request: cannot start the transfer"});
    }
    // Tells the destructor that the easy handle must be removed from the multi handle, so it is
    // set only after adding has succeeded.
    t->added = true;

    auto& transfer = *t;
    transfer.last_arrival = std::chrono::steady_clock::now();
    if (auto driven = transfer.drive([&transfer] { return transfer.head_done; }, token, "error sending request");
        !driven) {
        return std::unexpected(driven.error());
    }
    // The wait can also end because the transfer did. If the head did arrive and the transfer
    // failed after it, the response is still returned and the failure shows when the body is read.
    if (!transfer.head_done) return std::unexpected(transfer.failure("error sending request"));
    return Response(std::move(t));
}

namespace {

// Walks the parts between semicolons. For text/html; charset="gbk" the first part has no equals
// sign and is passed over, and the second gives gbk without its quotes. The first charset
// parameter wins.
std::optional<std::string> charset_of(std::optional<std::string_view> content_type) {
    if (!content_type) return std::nullopt;
    std::string_view rest = *content_type;
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        auto param = trim_ows(rest.substr(0, semicolon));
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        const auto eq = param.find('=');
        if (eq == std::string_view::npos || !iequals(trim_ows(param.substr(0, eq)), "charset")) continue;
        auto value = trim_ows(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

// Gives nothing only when iconv does not know the charset; bad bytes never make it fail.
std::optional<std::string> convert_to_utf8(std::string_view body, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(body.data());
    std::size_t in_left = body.size();
    while (in_left > 0) {
        char* dst = buffer;
        std::size_t dst_left = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
        out.append(buffer, sizeof buffer - dst_left);
        // iconv moves in and in_left past what it has converted, even when it reports an error.
        // E2BIG only means the 4096-byte buffer is full, so the loop goes on with the rest. A byte
        // that is invalid in the charset becomes one U+FFFD and is stepped over, which guarantees
        // progress.
        if (rc == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            out.append("\xEF\xBF\xBD");
            if (errno == EINVAL) break;  // an incomplete character at the end
            ++in;
            --in_left;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string decode_body(std::string body, std::optional<std::string_view> content_type) {
    const auto charset = charset_of(content_type);
    const bool utf8_text = !charset || iequals(*charset, "utf-8") || iequals(*charset, "utf8");
    // The shortcut needs both checks: bytes that happen to be valid UTF-8 may mean something else
    // under another declared charset.
    if (utf8_text && utf8::is_valid(body)) return body;
    return decode_text(std::string_view(body), content_type);
}

std::string decode_text(std::string_view body, std::optional<std::string_view> content_type) {
    const auto charset = charset_of(content_type);
    if (charset && !iequals(*charset, "utf-8") && !iequals(*charset, "utf8")) {
        // An unknown charset falls through to the lossy UTF-8 reading below.
        if (auto converted = convert_to_utf8(body, *charset)) return *converted;
    }
    return utf8::to_valid_lossy(body);
}

}  // namespace zarvi::http
