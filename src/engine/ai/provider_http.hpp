#pragma once

// What the three provider clients share: building their HTTP client, sending one request
// raced against the token, the error for a status outside 2xx, the body read loop, the
// channel sends and the connection probe.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/net/http_client.hpp"
#include "base/runtime/cancellation.hpp"
#include "engine/ai/provider.hpp"
#include "engine/ai/streaming.hpp"

namespace zarvi::ai::detail {

inline constexpr std::chrono::seconds remote_client_timeout{30};
inline constexpr std::chrono::seconds ollama_client_timeout{60};

http::Client make_http_client(std::chrono::milliseconds default_timeout, const ProviderClientOptions& options);

// How a client turns a transport failure into its error.
using TransportErrorMap = std::function<ProviderError(const http::Error&)>;
ProviderError request_failed_from(const http::Error& error);

// A JSON body as sent: members in ascending key order, invalid UTF-8 replaced.
std::string json_text(const nlohmann::json& body);

// The key check of the OpenAI-compatible and Claude clients: a key, or an endpoint on
// localhost, 127.0.0.1 or ::1.
bool credentials_ok(std::string_view api_key, std::string_view endpoint);

// Sends the request raced against the token: the token first → Cancelled "请求已取消"; a
// transport failure → `map`; a status outside 2xx → RequestFailed "HTTP {status}: {body}"
// (the body read is not raced).
std::expected<http::Response, ProviderError> send_request(const http::Client& client, const http::Request& request,
                                                          const runtime::CancellationToken& token,
                                                          const TransportErrorMap& map);

// Hands each body chunk to `on_chunk` as it arrives, each wait raced against the token,
// until the body ends or something fails.
std::expected<void, ProviderError> read_stream(
    http::Response& response, const runtime::CancellationToken& token, const TransportErrorMap& map,
    const std::function<std::expected<void, ProviderError>(std::string_view)>& on_chunk);

// The whole body as text; a body that cannot be read, or is longer than
// default_max_line_bytes, counts as empty.
std::string read_body_text(http::Response& response);

// Sends one message; a receiving end that is gone → Cancelled "结果接收端已关闭".
std::expected<void, ProviderError> send_message(StreamSender& sender, StreamMessage message);

// A non-empty piece is appended to the full text, then sent as a delta; a piece that
// would make the text too long fails instead.
std::expected<void, ProviderError> emit_piece(std::string piece, TranslationText& full_text, StreamSender& sender);

// What a client does with one server-sent event: its pieces through emit_piece, or the
// error that ends the stream.
using SseEventHandler =
    std::function<std::expected<void, ProviderError>(const SseEvent& event, TranslationText& full_text,
                                                     StreamSender& sender)>;

// The read of a streamed reply of server-sent events, which the OpenAI-compatible and Claude
// clients share: each event of the body to `on_event` as it arrives, the one the server left
// unclosed too. Answers the full text as accumulated once the body has ended; whether the
// reply is complete, and the `done` message, are the client's. The first error from the
// body, the decoder or a handler ends the stream.
std::expected<std::string, ProviderError> read_sse_reply(http::Response& response,
                                                         const runtime::CancellationToken& token,
                                                         const ProviderClientOptions& options, StreamSender& sender,
                                                         const SseEventHandler& on_event);

// The value at a path of object members (a JSON pointer such as "/delta/text" whose
// tokens are all names), or null.
const nlohmann::json* find_member(const nlohmann::json& value, std::initializer_list<std::string_view> path);

// Whole milliseconds since `start`.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

// One unraced probe request and its result. `transport_error_text` gives the error text
// of a transport failure.
ProviderTestResult run_probe(const http::Client& client, const http::Request& request,
                             std::optional<nlohmann::json> payload, std::string provider, std::string model,
                             const std::function<std::string(const http::Error&)>& transport_error_text);

}  // namespace zarvi::ai::detail
