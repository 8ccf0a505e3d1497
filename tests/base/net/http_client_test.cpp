/*
 * Checks the HTTP client over real loopback connections, plus the decoding of body text by
 * charset. In most tests a LoopbackServer runs a handler that writes the reply by hand, while the
 * test sends a request and reads the body through next_chunk or read_all. Failures come back as an
 * Error with a kind, from send when they happen before the head and from the read afterwards.
 * Timing tests hold the server back with waits much longer than the client's limit, so the side
 * that ended the exchange is clear.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/net/http_client.hpp"
#include "base/runtime/task_pool.hpp"
#include "support/heap_bytes.hpp"
#include "support/loopback_server.hpp"
#include "support/raw_listener.hpp"

namespace zarvi::http {
namespace {

using namespace std::chrono_literals;
using testing::Exchange;
using testing::LoopbackServer;

TEST(HttpClientTest, SendsTheRequestAndReadsTheResponse) {
    LoopbackServer server([](Exchange& ex) {
        // The blanks around "spaced" are there to be trimmed, and the mixed-case name is later
        // looked up in lower case.
        ex.write("HTTP/1.1 201 Created\r\nX-Thing:  spaced  \r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
    });
    Client client;
    Request request{"POST", server.url("/v1/x?y=1"), {{"Content-Type", "application/json"}, {"x-api-key", ""}}, "{\"a\":1}"};
    auto response = client.send(request);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status(), 201);
    EXPECT_EQ(response->header("x-thing"), "spaced");
    EXPECT_EQ(response->content_length(), 5u);
    EXPECT_EQ(response->read_all().value(), "hello");
    // The end of the body is a success holding nullopt, not an error, and asking again after
    // read_all gives the same.
    EXPECT_EQ(response->next_chunk().value(), std::nullopt);

    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/v1/x?y=1");
    EXPECT_EQ(seen.body, "{\"a\":1}");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.header("x-api-key"), "");  // an empty header is sent, not dropped
    EXPECT_FALSE(seen.header("expect").has_value());
    EXPECT_FALSE(seen.header("accept-encoding").has_value());
}

TEST(HttpClientTest, InterimResponsesAreSkipped) {
    LoopbackServer server([](Exchange& ex) {
        // Both heads go out in one write, so the client must find the second one in bytes it has
        // already received.
        ex.write("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    auto response = Client().send({"GET", server.url("/"), {}, {}});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->read_all().value(), "ok");
}

TEST(HttpClientTest, ChunksArriveWhileTheServerIsStillWriting) {
    std::promise<void> first_seen;
    // A shared future can be copied, which lets the handler capture it by value.
    auto first_seen_future = first_seen.get_future().share();
    LoopbackServer server([first_seen_future](Exchange& ex) {
        ex.begin_chunked(200, "text/plain");
        ex.chunk("abc");
        first_seen_future.wait_for(5s);  // the client must hand "abc" out before "def" exists
        ex.chunk("def");
        ex.end_chunks();
    });
    auto response = Client().send({"GET", server.url("/"), {}, {}});
    ASSERT_TRUE(response.has_value());
    // A client that held "abc" back until more came would wait out the handler's 5 s, so the 4 s
    // bound tells the two apart.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(response->next_chunk().value(), std::optional<std::string>("abc"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    first_seen.set_value();
    EXPECT_EQ(response->next_chunk().value(), std::optional<std::string>("def"));
    EXPECT_EQ(response->next_chunk().value(), std::nullopt);
}

TEST(HttpClientTest, TotalTimeoutCoversAStalledStream) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        ex.write("data: 1\n\n");
        ex.wait_for_peer_close(10s);
    });
    // The head and the first chunk arrive well within 300 ms, so the time-out must surface in the
    // second read, not in send.
    Client client(ClientOptions{300ms});
    auto response = client.send({"GET", server.url("/"), {}, {}});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->next_chunk().value(), std::optional<std::string>("data: 1\n\n"));
    auto stalled = response->next_chunk();
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error().kind, ErrorKind::timeout);
    EXPECT_NE(stalled.error().message.find("Timeout"), std::string::npos) << stalled.error().message;
}

TEST(HttpClientTest, TotalTimeoutCoversTheWaitForTheHead) {
    LoopbackServer server([](Exchange& ex) { ex.wait_for_peer_close(10s); });
    auto response = Client(ClientOptions{200ms}).send({"GET", server.url("/"), {}, {}});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, ErrorKind::timeout);
}

// The silence limit: the longest wait without a byte from the server, of every wait of a
// streamed request (its total_timeout) and of a request that is not streamed (its
// silence_timeout, beside a total far away). A server that says nothing for longer is cut
// off; a server that trickles, or one whose caller paused between two reads while it sent
// nothing, is not silent.
TEST(HttpClientTest, TheSilenceLimitEndsOnlyASilentServer) {
    // The first two cases must end in a time-out and the last two must deliver their whole body.
    enum class Server {
        silent_before_head,   // takes the request and says nothing
        silent_after_a_chunk, // "one", then nothing
        answers_the_next_read, // "one"; "two" once the caller, after its pause, reads again
        trickles,              // a byte every fifth of the limit, eight of them, read in one go
    };
    struct Case {
        const char* name;
        // The first value is the total time and the second the silence limit. Streamed cases give
        // only the first, which then acts as the silence limit.
        ClientOptions options;
        bool streamed;
        Server server;
        // The same limit as in the options, repeated so that the handler and the reader can derive
        // their pauses from it.
        std::chrono::milliseconds limit;
        std::optional<std::string> body;  // what the reads give after the head; none: a time-out
    };
    // The trickle lasts 8 × 200 ms = 1.6 s against a limit of 1 s, yet no gap comes near the
    // limit. A limit on the whole transfer would fail these cases.
    const Case cases[] = {
        {"not streamed, silent before the head", {20s, 300ms}, false, Server::silent_before_head, 300ms, std::nullopt},
        {"not streamed, silent after a chunk", {20s, 300ms}, false, Server::silent_after_a_chunk, 300ms, std::nullopt},
        {"streamed, silent after a chunk", {300ms}, true, Server::silent_after_a_chunk, 300ms, std::nullopt},
        {"not streamed, the caller pauses", {20s, 1s}, false, Server::answers_the_next_read, 1s, "onetwo"},
        {"streamed, the caller pauses", {1s}, true, Server::answers_the_next_read, 1s, "onetwo"},
        {"not streamed, a trickle longer than the limit", {20s, 1s}, false, Server::trickles, 1s, "12345678"},
        {"streamed, a trickle longer than the limit", {1s}, true, Server::trickles, 1s, "12345678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Raced against the second read only: the server sees that read waiting.
        runtime::CancellationToken second_read;
        // The handler's copy of the token sees the waits made on the original, which is how the
        // server learns that the client is reading again.
        LoopbackServer server([&c, second_read](Exchange& ex) {
            if (c.server == Server::silent_before_head) {
                ex.wait_for_peer_close(10s);
                return;
            }
            c.streamed ? ex.begin_stream() : ex.begin_chunked(200, "text/plain");
            // Gives false once the bytes can't be delivered, which ends the trickle early.
            const auto send = [&](std::string_view bytes) { return c.streamed ? ex.write(bytes) : ex.chunk(bytes); };
            if (c.server == Server::trickles) {
                for (const char* byte : {"1", "2", "3", "4", "5", "6", "7", "8"}) {
                    if (!send(byte) || !ex.pause(c.limit / 5)) return;
                }
            } else {
                send("one");
                if (c.server == Server::silent_after_a_chunk) {
                    ex.wait_for_peer_close(10s);
                    return;
                }
                // "two" must not be sent during the caller's pause, or it would already lie ready
                // and the read would prove nothing. The loop gives up after about 10 s so that a
                // failed client can't hang the server.
                for (int i = 0; i < 10000 && second_read.waits() == 0; ++i) std::this_thread::sleep_for(1ms);
                send("two");
            }
            // A chunked body needs its closing chunk, or the client would report a broken transfer
            // instead of the end.
            if (!c.streamed) ex.end_chunks();
        });
        Request request{"GET", server.url("/"), {}, {}};
        request.streamed = c.streamed;
        auto response = Client(c.options).send(request);
        if (c.server == Server::silent_before_head) {
            ASSERT_FALSE(response.has_value());
            EXPECT_EQ(response.error().kind, ErrorKind::timeout) << response.error().message;
            // The text is fixed because the cases that time out all use a limit of 300 ms.
            EXPECT_NE(response.error().message.find("no data for 300 ms"), std::string::npos) << response.error().message;
            continue;
        }
        ASSERT_TRUE(response.has_value()) << response.error().message;
        std::string body;
        std::optional<Error> failure;
        if (c.server == Server::trickles) {
            // One wait for the whole body: the silence is counted from the last byte.
            auto all = response->read_all();
            all ? void(body = *all) : void(failure = all.error());
        } else {
            for (;;) {
                // True just for the read after "one" has arrived; the reads before and after it go
                // without a token.
                const bool second = body == "one";
                if (second && c.server == Server::answers_the_next_read) {
                    // 1.5 s for a limit of 1 s, so a client that counted the pause as silence
                    // would time out at once on the next read.
                    std::this_thread::sleep_for(c.limit * 3 / 2);  // the caller busy elsewhere
                }
                auto chunk = response->next_chunk(second ? &second_read : nullptr);
                if (!chunk) {
                    failure = chunk.error();
                    break;
                }
                // An empty optional marks the end of the body.
                if (!*chunk) break;
                body += **chunk;
            }
        }
        if (c.body) {
            // The message after << is evaluated only when the check fails, and then failure holds
            // a value.
            EXPECT_FALSE(failure) << failure->message;
            EXPECT_EQ(body, *c.body);
        } else {
            ASSERT_TRUE(failure) << "the body ended: " << body;
            EXPECT_EQ(failure->kind, ErrorKind::timeout) << failure->message;
            EXPECT_NE(failure->message.find("no data for 300 ms"), std::string::npos) << failure->message;
        }
    }
}

TEST(HttpClientTest, CancellingWakesTheTransferAndClosesTheConnection) {
    LoopbackServer server([](Exchange& ex) { ex.wait_for_peer_close(20s); });
    runtime::CancellationToken token;
    // Sends on a pool task, because the call blocks until the token is cancelled from this thread.
    auto waiting = runtime::spawn_with_handle([&] { return Client().send({"GET", server.url("/"), {}, {}}, &token); });
    // Cancelling before the request has arrived would test the connecting phase instead of the
    // wait for a reply. The short sleep then lets the client settle into that wait.
    ASSERT_TRUE(server.wait_for_request().has_value());
    std::this_thread::sleep_for(50ms);
    const auto cancelled_at = std::chrono::steady_clock::now();
    token.cancel();
    auto response = waiting.join();
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, ErrorKind::cancelled);
    // The time is taken on the server's side, so it shows that the connection really closed and
    // not just that the call returned.
    const auto closed_at = server.wait_for_close();
    ASSERT_TRUE(closed_at.has_value());
    // Woken by the token, not by a periodic check.
    EXPECT_LT(*closed_at - cancelled_at, 500ms);
}

TEST(HttpClientTest, CancellingAStreamedReadClosesTheConnection) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        ex.write("first");
        ex.wait_for_peer_close(20s);
    });
    runtime::CancellationToken token;
    auto response = Client().send({"GET", server.url("/"), {}, {}}, &token);
    ASSERT_TRUE(response.has_value());
    // The token is handed to each call separately; the first read succeeds because nothing is
    // cancelled yet.
    EXPECT_EQ(response->next_chunk(&token).value(), std::optional<std::string>("first"));
    std::thread canceller([&] {
        std::this_thread::sleep_for(50ms);
        token.cancel();
    });
    auto next = response->next_chunk(&token);
    // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the process.
    canceller.join();
    ASSERT_FALSE(next.has_value());
    EXPECT_EQ(next.error().kind, ErrorKind::cancelled);
    { auto dropped = std::move(*response); }
    // The cancelled response has just been destroyed by moving it into a scope that ended. The
    // close must show within 2 s, while the handler would wait 20 s.
    EXPECT_TRUE(server.wait_for_close(2s).has_value());
}

TEST(HttpClientTest, AnAlreadyCancelledTokenSendsNothing) {
    LoopbackServer server([](Exchange& ex) { ex.respond(200, "text/plain", "x"); });
    runtime::CancellationToken token;
    token.cancel();
    auto response = Client().send({"GET", server.url("/"), {}, {}}, &token);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, ErrorKind::cancelled);
    // The server would have answered, so no request within 200 ms means that the client stopped
    // before sending one.
    EXPECT_FALSE(server.wait_for_request(200ms).has_value());
}

TEST(HttpClientTest, BodyLimitStopsReadingWithoutTakingTheWholeBody) {
    // 64 MiB offered in chunks, or declared by its length and then written.
    for (const bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "declared length" : "chunked");
        // Shared between the handler and the test, hence atomic; both are declared before the
        // server because the handler refers to them.
        std::atomic<std::size_t> written{0};
        std::atomic<bool> refused{false};
        LoopbackServer server([&](Exchange& ex) {
            const std::string block(64 * 1024, 'x');
            if (declared) {
                ex.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 67108864\r\n\r\n");
            } else {
                ex.begin_chunked(200, "application/json");
            }
            // 1024 blocks of 64 KiB are 67108864 bytes, the length declared above.
            for (int i = 0; i < 1024; ++i) {
                // A failed write is how the server notices that the client has closed the
                // connection.
                if (!(declared ? ex.write(block) : ex.chunk(block))) {
                    refused = true;
                    return;
                }
                written += block.size();
            }
            if (!declared) ex.end_chunks();
        });
        // Measured before the request. The growth allowed later is 512 KiB, half the read limit,
        // so a response that kept the part it had read would be noticed.
        const std::size_t held_before = testing::heap_bytes_in_use();
        auto response = Client().send({"GET", server.url("/"), {}, {}});
        ASSERT_TRUE(response.has_value());
        auto body = response->read_all(1024 * 1024);
        ASSERT_FALSE(body.has_value());
        EXPECT_EQ(body.error().kind, ErrorKind::body_too_large);
        // The refused response holds none of what came.
        EXPECT_LT(testing::heap_bytes_in_use(), held_before + 512 * 1024);
        { auto dropped = std::move(*response); }
        // The server finds the connection gone long before it could write everything.
        for (int i = 0; i < 200 && !refused; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(refused.load());
        // Socket buffers take in more than the client reads, so the bound is a generous half of
        // the 64 MiB rather than the 1 MiB limit.
        EXPECT_LT(written.load(), std::size_t{32} * 1024 * 1024);
    }
}

// The limit is inclusive: 500 + 500 bytes pass a limit of 1000. The two chunks make the client add
// up sizes, as no length is declared.
TEST(HttpClientTest, BodyOfExactlyTheLimitIsRead) {
    const std::string body(1000, 'b');
    LoopbackServer server([&](Exchange& ex) {
        ex.begin_chunked();
        ex.chunk(body.substr(0, 500));
        ex.chunk(body.substr(500));
        ex.end_chunks();
    });
    auto response = Client().send({"GET", server.url("/"), {}, {}});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->read_all(1000).value(), body);
}

TEST(HttpClientTest, RefusedConnectionIsAConnectFailure) {
    // Kept outside the block so that the port number outlives the server that held it.
    std::uint16_t port = 0;
    { LoopbackServer probe([](Exchange&) {}); port = probe.port(); }  // closed again: nothing listens
    auto response = Client().send({"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, {}});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, ErrorKind::connect);
    EXPECT_FALSE(response.error().message.empty());
}

TEST(HttpClientTest, AServerThatSpeaksNoTlsOnAnHttpsAddressIsATlsFailure) {
    // Reached, so no failure to connect: the callers name it by its SSL error.
    zarvi::testing::RawListener plain("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    // The client opens a TLS handshake and gets plain HTTP text back, which is no valid TLS
    // record.
    auto response = Client().send({"GET", "https://127.0.0.1:" + std::to_string(plain.port()) + "/", {}, {}});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, ErrorKind::tls) << response.error().message;
    EXPECT_NE(response.error().message.find("SSL"), std::string::npos) << response.error().message;
}

TEST(HttpClientTest, OnlyHttpAndHttpsAreSpoken) {
    // The path may well exist, so a client that accepted file addresses would succeed here.
    auto response = Client().send({"GET", "file:///etc/passwd", {}, {}});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, ErrorKind::other);
}

TEST(HttpClientTest, RedirectsAreNotFollowed) {
    LoopbackServer server([](Exchange& ex) {
        ex.write("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n\r\n");
    });
    // Nothing is expected to listen on port 1, so following the redirect would give an error
    // instead of the 302. The key header stands for what a redirect could carry to another host.
    auto response = Client().send({"GET", server.url("/"), {{"x-api-key", "secret"}}, {}});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status(), 302);
}

// Without a charset the bytes are read as UTF-8, and invalid ones become U+FFFD, written here as
// EF BF BD. The charset name is matched whatever its case and with or without quotes. An unknown
// name is no error.
TEST(DecodeTextTest, CharsetOfTheContentType) {
    EXPECT_EQ(decode_text("caf\xC3\xA9", std::nullopt), "café");
    // The literal is split because a hex escape takes in as many hex digits as follow, and "b" is
    // one.
    EXPECT_EQ(decode_text("a\xFF" "b", "text/plain"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(decode_text("caf\xE9", "text/html; charset=ISO-8859-1"), "café");
    EXPECT_EQ(decode_text("caf\xE9", "text/html; Charset=\"latin1\""), "café");
    EXPECT_EQ(decode_text("\xC4\xE3\xBA\xC3", "text/plain;charset=gbk"), "你好");
    // C3 opens a two-byte sequence that never ends, so the cut-off character becomes a single
    // replacement.
    EXPECT_EQ(decode_text("ok\xC3", "application/json; charset=utf-8"), "ok\xEF\xBF\xBD");
    EXPECT_EQ(decode_text("plain", "text/plain; charset=no-such-charset"), "plain");
}

}  // namespace
}  // namespace zarvi::http
