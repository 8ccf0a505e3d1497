#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime/cancellation.hpp"

namespace zarvi::http {

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method = "GET";
    std::string url;
    // Sent in this order; a header with an empty value is sent empty, not dropped.
    std::vector<Header> headers;
    std::string body;
    // A reply that streams for as long as it has something to say: the client's time-out
    // then bounds connecting, the wait for the reply's head and each silence between two
    // pieces of the body, never the whole transfer.
    bool streamed = false;
};

enum class ErrorKind {
    connect,         // the server could not be reached (name lookup, connection)
    tls,             // reached, but its TLS handshake or certificate check failed
    timeout,         // the client's time-out passed (the total, or a silence)
    body_too_large,  // the body passed the limit given to read_all
    cancelled,       // the token won
    other,
};

struct Error {
    ErrorKind kind = ErrorKind::other;
    std::string message;  // the client's description of the failure
};

struct ClientOptions {
    // One limit for connecting, sending and reading the whole body; for a streamed
    // request, the limit of each wait instead (see Request::streamed). None: no limit.
    std::optional<std::chrono::milliseconds> total_timeout;
    // For a request that is not streamed: the longest wait without a byte from the server
    // (connecting included), besides the total. None: only the total.
    std::optional<std::chrono::milliseconds> silence_timeout = std::nullopt;
};

namespace detail {
struct Transfer;
}

// A response whose head has arrived. The body is read from the connection only while the
// caller asks for it, so a caller that stops asking holds the server back. Dropping the
// response abandons the transfer and closes its connection.
class Response {
public:
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    [[nodiscard]] std::uint16_t status() const;
    [[nodiscard]] const std::vector<Header>& headers() const;
    // The first header of that name (case-insensitive).
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
    [[nodiscard]] std::optional<std::uint64_t> content_length() const;

    // The next piece of the body as it came off the connection; none at its end. With a
    // token the wait is raced against it (`cancelled`).
    std::expected<std::optional<std::string>, Error> next_chunk(const runtime::CancellationToken* token = nullptr);

    // The rest of the body, read into one buffer (sized by the declared length when there
    // is a limit). With a limit, fails with `body_too_large` as soon as more than `limit`
    // bytes have come (or are declared to come), without reading further; what had come is
    // let go then.
    std::expected<std::string, Error> read_all(std::optional<std::size_t> limit = std::nullopt,
                                               const runtime::CancellationToken* token = nullptr);

private:
    friend class Client;
    explicit Response(std::unique_ptr<detail::Transfer> transfer);
    std::unique_ptr<detail::Transfer> transfer_;
};

// An HTTP/1.1 and HTTP/2 client over libcurl: TLS with the system's certificate store,
// the proxy named by the usual environment variables (http_proxy, https_proxy, no_proxy),
// no redirects followed, nothing decompressed. One request runs on the calling thread;
// a cancelled token wakes it at once.
class Client {
public:
    explicit Client(ClientOptions options = {});

    // Sends the request and waits for the response head, raced against the token.
    [[nodiscard]] std::expected<Response, Error> send(const Request& request,
                                                      const runtime::CancellationToken* token = nullptr) const;

    [[nodiscard]] const ClientOptions& options() const { return options_; }

private:
    ClientOptions options_;
};

// A body as text, decoded by the charset that the Content-Type names (UTF-8 when it names
// none or one unknown here); undecodable bytes become U+FFFD.
std::string decode_text(std::string_view body, std::optional<std::string_view> content_type);
// decode_text of a body the caller gives up: well-formed UTF-8 comes back as it is, not copied.
std::string decode_body(std::string body, std::optional<std::string_view> content_type);

}  // namespace zarvi::http
