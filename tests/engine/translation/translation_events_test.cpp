/*
 * Tests streamed translation end to end: start_translation sends a request to a local SSE server,
 * and the session broadcasts its progress through a fake shell. Starting returns a request id at
 * once while the session goes on in the background, so the tests poll for events with that id and
 * for the session's end line in the log. Most tests choose the server's reply, start, wait, and
 * then check events, end line and history. The end line serves as the sign that a session is over,
 * so history and session state are normally read after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/logger/logger.hpp"
#include "engine/translation/translation_events.hpp"
#include "platform/shell/bridge_messages.hpp"
#include "storage/repositories/history.hpp"
#include "storage/repositories/provider_configs.hpp"
#include "support/fake_shell.hpp"
#include "support/slow_sse_server.hpp"
#include "support/test_app_state.hpp"

namespace zarvi::translation {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zarvi::testing::SlowSseServer;
// Ordered as broadcast: a comparison of two events sees a member out of place.
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

using Started = std::expected<PreparedTranslation::Response, CommandError>;

// Both languages are given, so the expected "detected" source is always "en" and does not depend
// on the text.
StartTranslationRequest start_request(const std::string& text) {
    return {.text = text, .language = SpecifiedLanguage{.source_lang = "en", .target_lang = "zh-CN"}};
}

// Holds the server, app state and shell that a test's sessions share. The members are public
// because the table in RefusedStartsBroadcastNothingAndLeaveNoCurrentRequest reaches them through
// a reference to this class, which protected access would not allow from a derived test.
class TranslationStreamTest : public ::testing::Test {
public:
    // Waits at most ten seconds for each id. A session that never ends delays the teardown but is
    // not reported here.
    void TearDown() override {
        // Let every session of the test write its end line before the database goes.
        for (const auto& id : started_ids_) wait_for_end_line(id);
    }

    // Writes the profile and commits before returning, so a following start sees it. A failed
    // assertion here leaves only this helper, and the test goes on with the failure recorded.
    void enable_provider(const std::string& id, const std::optional<std::string>& base_url, bool active = true) {
        auto transaction = app.services->db.begin();
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(upsert_provider_config(*transaction, id, active, "loop-model", base_url));
        ASSERT_TRUE(transaction->commit());
    }
    // The server's address is local, so the profile can be used without a stored key.
    void enable_loopback() { enable_provider("loopback", server.url()); }

    TranslationService& service() const { return *app.services->translation_service; }
    // On success remembers the id so that TearDown waits for its session.
    Started start(const std::string& text) {
        auto started = start_translation(service(), shell, start_request(text));
        // A refused start has no id and writes no end line to wait for, so nothing is recorded.
        if (started) started_ids_.push_back(started->request_id);
        return started;
    }
    // Without an id this cancels whichever request is current. An empty string counts as an id and
    // matches no request, so cancel("") is not the same as cancel().
    std::expected<bool, CommandError> cancel(std::optional<std::string> id = std::nullopt) const {
        return cancel_translation(service(), shell, id);
    }

    std::vector<json> events_of(const std::string& id) const {
        std::vector<json> out;
        for (const auto& b : shell->broadcasts()) {
            // The event name is tested first, so the payload is indexed only when it has the shape
            // of a translation event. Other broadcasts are skipped unread.
            if (b.event == "translation://event" && b.payload["data"]["request_id"] == id) out.push_back(b.payload);
        }
        return out;
    }
    // Polls until `enough` accepts all events so far. On timeout it returns what has arrived
    // without failing, so the caller must check the result itself.
    std::vector<json> wait_for_events(const std::string& id, const std::function<bool(const std::vector<json>&)>& enough,
                                      std::chrono::milliseconds timeout = 10s) const {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto events = events_of(id);
            // The events are fetched before the clock is read, so even a late pass gets its
            // snapshot tested or returned.
            if (enough(events) || std::chrono::steady_clock::now() > until) return events;
            std::this_thread::sleep_for(5ms);
        }
    }
    static bool has_type(const std::vector<json>& events, const std::string& type) {
        for (const auto& e : events)
            if (e["type"] == type) return true;
        return false;
    }
    // Finds the log line that a session writes when it ends, or returns an empty string if there
    // is none yet.
    static std::string end_line(const std::string& id) {
        for (const auto& entry : copy_log_buffer(logger())) {
            // The blank after the id keeps an id from matching a longer one that begins with it,
            // as 12 would otherwise match 123.
            if (entry.message.starts_with("翻译会话结束 request_id=" + id + " ")) return entry.message;
        }
        return {};
    }
    // Returns an empty string after ten seconds, which then fails the caller's HasSubstr check.
    static std::string wait_for_end_line(const std::string& id) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            if (auto line = end_line(id); !line.empty()) return line;
            std::this_thread::sleep_for(5ms);
        }
        return {};
    }
    // Reads the first 50 rows. A failed query is recorded as a test failure, so the empty list
    // returned in its place cannot pass for an empty history.
    std::vector<HistoryEntry> history() const {
        auto page = query_history_page(app.services->db, 50, 0);
        EXPECT_TRUE(page);
        return page.value_or(std::vector<HistoryEntry>{});
    }
    // Counts events of every request. Refused starts have no id to filter by, so their test
    // compares this total before and after.
    std::size_t translation_broadcasts() const {
        std::size_t n = 0;
        for (const auto& b : shell->broadcasts()) n += b.event == "translation://event";
        return n;
    }

    // Declared before the app state and therefore destroyed after it, so the server is still there
    // while the services shut down.
    SlowSseServer server;
    testing::TestAppState app;
    std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
    std::vector<std::string> started_ids_;
};

// Follows one translation from start to storage. The numbering covers all event types: started is
// 0, the three chunks are 1 to 3 and completed is 4.
TEST_F(TranslationStreamTest, StreamsNumberedEventsAndStoresTheTranslation) {
    enable_loopback();
    server.set_reply(SlowSseServer::streaming({"Hel", "lo", " world"}));

    // The blanks and the newline must be trimmed: "Hello world" has 11 characters, which is the
    // input_chars in the end line and the source text in history.
    auto reply = start("  Hello world \n");
    ASSERT_TRUE(reply) << reply.error().message;
    const std::string id = reply->request_id;
    // Compares the serialized text, so the order of the members counts as well as their values.
    EXPECT_EQ(to_json(*reply).dump(), (nlohmann::ordered_json{{"request_id", id},
                                                          {"detected_source_lang", "en"},
                                                          {"target_lang", "zh-CN"},
                                                          {"provider", "loopback"},
                                                          {"model", "loop-model"}})
                                      .dump());

    // Accepting failed as well ends the wait at once when the stream breaks, instead of after the
    // full ten seconds.
    auto events = wait_for_events(id, [](const auto& e) { return has_type(e, "completed") || has_type(e, "failed"); });
    ASSERT_EQ(events.size(), 5u);
    // The bytes the page receives, member order and all.
    EXPECT_EQ(platform::payload_text(events[0]), R"({"type":"started","data":{"request_id":")" + id +
                                                     R"(","sequence":0,"provider":"loopback","model":"loop-model",)"
                                                     R"("detected_source_lang":"en","target_lang":"zh-CN"}})");
    const std::vector<std::string> pieces = {"Hel", "lo", " world"};
    // Chunk i is event i + 1 because started takes the first place: "Hel" is events[1] with
    // sequence 1, " world" is events[3] with sequence 3.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(events[i + 1]["type"], "chunk");
        EXPECT_EQ(events[i + 1]["data"]["sequence"], i + 1);
        EXPECT_EQ(events[i + 1]["data"]["content"], pieces[i]);
    }
    EXPECT_EQ(events[4]["type"], "completed");
    EXPECT_EQ(events[4]["data"]["sequence"], 4);
    EXPECT_EQ(events[4]["data"]["full_translation"], "Hello world");

    // This wait must come before the session and history checks below, since the session runs on
    // its own after start() has returned.
    EXPECT_THAT(wait_for_end_line(id), HasSubstr("input_chars=11 provider=loopback elapsed_ms="));
    EXPECT_THAT(end_line(id), HasSubstr("outcome=completed code=-"));
    EXPECT_FALSE(service().sessions.has_active_session());

    auto rows = history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].source_text, "Hello world");
    EXPECT_EQ(rows[0].translated_text, "Hello world");
    EXPECT_EQ(rows[0].target_lang, "zh-CN");
    EXPECT_EQ(rows[0].provider, "loopback");
    EXPECT_EQ(rows[0].model, "loop-model");
    // Exactly one request reached the server, so the text was not sent twice.
    ASSERT_EQ(server.bodies().size(), 1u);
    EXPECT_THAT(server.bodies()[0], HasSubstr("Hello world"));
}

// Fifty pieces 100 ms apart take about five seconds, so the cancel lands in the middle of the
// stream.
TEST_F(TranslationStreamTest, CancelBroadcastsCancelledWithTheLargestSequenceAndStoresNothing) {
    enable_loopback();
    server.set_reply(SlowSseServer::streaming(std::vector<std::string>(50, "x"), 100ms));

    auto reply = start("Hello");
    ASSERT_TRUE(reply) << reply.error().message;
    const std::string id = reply->request_id;
    // Makes sure that the session is already streaming, so the cancel does not hit a request that
    // has yet to produce text.
    wait_for_events(id, [](const auto& e) { return has_type(e, "chunk"); });

    auto cancelled = cancel();
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(*cancelled);
    // The result equals false only when it holds a value, so an error from the second cancel would
    // fail this line too.
    EXPECT_EQ(cancel(), false) << "nothing left to cancel";

    EXPECT_THAT(wait_for_end_line(id), HasSubstr("outcome=cancelled code=-"));
    auto events = events_of(id);
    EXPECT_FALSE(has_type(events, "completed"));
    EXPECT_FALSE(has_type(events, "failed"));
    // Without this flag the loop would pass even if no cancelled event had been broadcast.
    bool found = false;
    for (const auto& b : shell->broadcasts()) {
        if (b.event == "translation://event" && b.payload["type"] == "cancelled") {
            found = true;
            EXPECT_EQ(b.payload["data"]["request_id"], id);
            // This is 2^64 - 1, the largest 64-bit unsigned value, so cancelled ranks after any
            // chunk, whatever number the stream had reached.
            EXPECT_EQ(b.payload["data"]["sequence"].get<std::uint64_t>(), 18446744073709551615ull);
            // Checks the text form too: the number must be written out in full, not as a negative
            // or a floating-point value.
            EXPECT_THAT(b.payload.dump(), HasSubstr("\"sequence\":18446744073709551615"));
        }
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(history().empty());
}

// A cancel that names the wrong request must answer false and leave the running one current.
TEST_F(TranslationStreamTest, CancelWithAnotherIdOrAnEmptyIdAnswersFalse) {
    enable_loopback();
    server.set_reply(SlowSseServer::streaming(std::vector<std::string>(20, "x"), 100ms));
    auto reply = start("Hello");
    ASSERT_TRUE(reply);
    const std::string id = reply->request_id;
    EXPECT_EQ(cancel(""), false);
    std::string other = id;
    // Flips between '0' and '1' so that the result always differs: a final '0' becomes '1',
    // anything else becomes '0'.
    other.back() = other.back() == '0' ? '1' : '0';  // differs in its last character only
    EXPECT_EQ(cancel(other), false);
    EXPECT_TRUE(service().sessions.is_current_session(id));
    // Proves that the request was still there to cancel, and spares the teardown the rest of the
    // two-second stream.
    EXPECT_EQ(cancel(id), true);
}

// A second start takes over from the first. Unlike an explicit cancel, this broadcasts no
// cancelled event for the old request; only its end line tells how it ended.
TEST_F(TranslationStreamTest, AReplacedRequestGetsNoTerminalEvent) {
    enable_loopback();
    server.set_reply(SlowSseServer::streaming(std::vector<std::string>(30, "a"), 60ms));
    auto first = start("first");
    ASSERT_TRUE(first);
    const std::string first_id = first->request_id;
    // The first request must have reached the server before the reply is swapped below, or it
    // might be answered with the second reply.
    wait_for_events(first_id, [](const auto& e) { return has_type(e, "chunk"); });

    server.set_reply(SlowSseServer::streaming({"b"}));
    auto second = start("second");
    ASSERT_TRUE(second);
    const std::string second_id = second->request_id;
    auto events = wait_for_events(second_id, [](const auto& e) { return has_type(e, "completed"); });
    EXPECT_TRUE(has_type(events, "completed"));

    // Once this line is written the first session is over, so the missing terminal event below is
    // not merely late.
    EXPECT_THAT(wait_for_end_line(first_id), HasSubstr("outcome=cancelled code=-"));
    auto old = events_of(first_id);
    for (const char* type : {"completed", "failed", "cancelled"}) EXPECT_FALSE(has_type(old, type)) << type;
    // Only the second text may be stored; the pieces that the first request had received are
    // dropped.
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].source_text, "second");
}

TEST_F(TranslationStreamTest, ProviderFailureArrivesAsFailedWithTheKeyRedacted) {
    enable_loopback();
    // Stored with blanks around it; the client sends it trimmed and the service echoes that.
    app.secrets->put("translation-provider:loopback", "  sk-loop-secret  ");
    // The body repeats the trimmed key, while the store holds it with two blanks on either side.
    // Hiding only the stored form would let the echo through.
    server.set_reply(SlowSseServer::failing(500, R"({"error":"bad key sk-loop-secret"})"));

    auto reply = start("Hello");
    ASSERT_TRUE(reply) << reply.error().message;
    const std::string id = reply->request_id;
    auto events = wait_for_events(id, [](const auto& e) { return has_type(e, "failed"); });
    // Only started (0) and failed (1): an error status yields no chunks.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["type"], "failed");
    EXPECT_EQ(events[1]["data"]["sequence"], 1);
    const json& error = events[1]["data"]["error"];
    EXPECT_EQ(error["code"], "TRANSLATION_FAILED");
    EXPECT_EQ(error["message_key"], "errors.translationFailed");
    EXPECT_EQ(error["retryable"], true);
    const std::string message = error["message"];
    // The status and the rest of the service's text stay readable; only the key is replaced.
    EXPECT_THAT(message, HasSubstr("500"));
    EXPECT_THAT(message, HasSubstr("bad key [REDACTED]"));
    EXPECT_THAT(message, Not(HasSubstr("sk-loop-secret")));
    EXPECT_THAT(wait_for_end_line(id), HasSubstr("outcome=failed code=TRANSLATION_FAILED"));
    EXPECT_TRUE(history().empty());
}

TEST_F(TranslationStreamTest, AnEchoedKeyIsRedactedInBothItsForms) {
    // Stored with blanks, as an older version did: sent trimmed, and a service may echo
    // either form.
    enable_loopback();
    app.secrets->put("translation-provider:loopback", " sk-test ");
    // Holds the key twice: "sk-test," is the trimmed form and " sk-test " before the full stop is
    // the stored one.
    server.set_reply(SlowSseServer::failing(401, R"({"error":"bad key sk-test, stored as: sk-test ."})"));

    auto reply = start("Hello");
    ASSERT_TRUE(reply) << reply.error().message;
    const std::string id = reply->request_id;
    auto events = wait_for_events(id, [](const auto& e) { return has_type(e, "failed"); });
    ASSERT_EQ(events.size(), 2u);
    // The second [REDACTED] has no blanks around it because the stored form is replaced together
    // with its own. Replacing the trimmed form first would leave "stored as: [REDACTED] ."
    // instead.
    EXPECT_EQ(events[1]["data"]["error"]["message"],
              R"(请求失败: HTTP 401 Unauthorized: {"error":"bad key [REDACTED], stored as:[REDACTED]."})");
    EXPECT_THAT(wait_for_end_line(id), Not(HasSubstr("sk-test")));
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    // What goes over the wire is the trimmed key, without the blanks it was stored with.
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-test");
}

TEST_F(TranslationStreamTest, TheTimeLimitEndsTheRequestWithTranslationTimeout) {
    enable_loopback();
    // Set before start() so that the session runs under the short limit.
    service().timeout = 400ms;
    // Both pieces are sent within a few dozen milliseconds, but the five-second delay keeps the
    // reply from finishing inside the 400 ms limit.
    server.set_reply(SlowSseServer::streaming({"one", "two"}, 20ms, 5s));

    auto reply = start("Hello");
    ASSERT_TRUE(reply);
    const std::string id = reply->request_id;
    auto events = wait_for_events(id, [](const auto& e) { return has_type(e, "failed") || has_type(e, "completed"); });
    // Started, two chunks and failed, numbered 0 to 3. Text that arrived before the limit has been
    // broadcast but is not stored.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1]["data"]["sequence"], 1);
    EXPECT_EQ(events[2]["data"]["sequence"], 2);
    EXPECT_EQ(events[3]["type"], "failed");
    EXPECT_EQ(events[3]["data"]["sequence"], 3);
    EXPECT_EQ(events[3]["data"]["error"],
              json::parse(R"({"code":"TRANSLATION_TIMEOUT","message_key":"errors.translationFailed",)"
                          R"("message":"翻译请求超时，请重试","retryable":true})"));
    EXPECT_THAT(wait_for_end_line(id), HasSubstr("outcome=failed code=TRANSLATION_TIMEOUT"));
    EXPECT_TRUE(history().empty());
}

// Sixty pieces 50 ms apart need about three seconds against a limit of 400 ms. The limit must
// therefore count from the start of the session and not begin anew with each piece.
TEST_F(TranslationStreamTest, AStreamStillArrivingAtTheSessionLimitEndsWithTranslationTimeout) {
    enable_loopback();
    service().timeout = 400ms;
    // Never silent for long, but still going when the session's time is up.
    server.set_reply(SlowSseServer::streaming(std::vector<std::string>(60, "x"), 50ms));

    auto reply = start("Hello");
    ASSERT_TRUE(reply);
    const std::string id = reply->request_id;
    auto events = wait_for_events(id, [](const auto& e) { return has_type(e, "failed") || has_type(e, "completed"); });
    // How many chunks fit in depends on timing, so only the started and failed events are certain.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back()["type"], "failed");
    EXPECT_EQ(events.back()["data"]["error"]["code"], "TRANSLATION_TIMEOUT");
    // A complete stream would give 62 events: started, sixty chunks and completed. Fewer than 60
    // shows that it was cut short.
    EXPECT_LT(events.size(), 60u);
    EXPECT_THAT(wait_for_end_line(id), HasSubstr("outcome=failed code=TRANSLATION_TIMEOUT"));
    EXPECT_TRUE(history().empty());
}

// Covers two separate limits, one on the characters of the whole translation and one on the bytes
// of a single line of the reply.
TEST_F(TranslationStreamTest, AnOversizedReplyFailsAndStoresNothing) {
    enable_loopback();
    struct Case {
        std::vector<std::string> pieces;
        const char* message;
    };
    // 64 pieces of 16,384 characters come exactly to the limit, which is still allowed; the added
    // "b" is the one character too many. Each piece is far below the line limit, so that one
    // cannot trigger first.
    std::vector<std::string> long_translation(64, std::string(16384, 'a'));  // 1,048,576 characters
    long_translation.emplace_back("b");
    // The second case sends 1,048,576 characters in one piece. The text alone would just fit, but
    // with the data around it the line exceeds 1,048,576 bytes, so the line limit answers.
    const Case cases[] = {
        {long_translation, "请求失败: 译文超过 1048576 个字符，已停止接收"},
        {{std::string(1024 * 1024, 'a')}, "请求失败: 服务商响应中的单行数据超过 1048576 字节，已停止接收"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        server.set_reply(SlowSseServer::streaming(c.pieces, 0ms));
        auto reply = start("Hello");
        ASSERT_TRUE(reply);
        const std::string id = reply->request_id;
        auto events =
            wait_for_events(id, [](const auto& e) { return has_type(e, "failed") || has_type(e, "completed"); });
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["type"], "failed");
        EXPECT_EQ(events.back()["data"]["error"]["code"], "TRANSLATION_FAILED");
        EXPECT_EQ(events.back()["data"]["error"]["message"], c.message);
        EXPECT_THAT(wait_for_end_line(id), HasSubstr("outcome=failed code=TRANSLATION_FAILED"));
        EXPECT_TRUE(history().empty());
    }
}

// A stream that ends properly but carries no text counts as a failure, not as an empty
// translation.
TEST_F(TranslationStreamTest, AReplyWithoutAnyTextFailsAndStoresNothing) {
    enable_loopback();
    server.set_reply(SlowSseServer::streaming({}));

    auto reply = start("Hello");
    ASSERT_TRUE(reply);
    const std::string id = reply->request_id;
    auto events = wait_for_events(id, [](const auto& e) { return has_type(e, "failed") || has_type(e, "completed"); });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["type"], "failed");
    EXPECT_EQ(events[1]["data"]["sequence"], 1);
    EXPECT_EQ(events[1]["data"]["error"]["code"], "TRANSLATION_FAILED");
    EXPECT_EQ(events[1]["data"]["error"]["retryable"], true);
    EXPECT_EQ(events[1]["data"]["error"]["message"], "服务商未返回任何译文，请检查 API 地址与模型");
    // The failed event can be seen before the session has ended, so history is read only after the
    // end line.
    wait_for_end_line(id);
    EXPECT_TRUE(history().empty());
}

// A refused start reports its error through the return value alone, with no event and no session.
TEST_F(TranslationStreamTest, RefusedStartsBroadcastNothingAndLeaveNoCurrentRequest) {
    struct Case {
        const char* name;
        // Changes the profiles just before the start. The cases run on the same database, so each
        // one builds on what the earlier ones left.
        std::function<void(TranslationStreamTest&)> arrange;
        std::string text;
        CommandError expected;
    };
    // The order matters: the second case disables zhipu and the third enables it again. The blank
    // text includes U+3000, the ideographic space, which must be trimmed like ASCII blanks.
    const std::vector<Case> cases = {
        {"blank text", [](TranslationStreamTest&) {}, " \n\t\u3000",
         {"EMPTY_TEXT", "errors.emptyText", "输入文本不能为空", false}},
        {"no enabled profile", [](TranslationStreamTest& t) { t.enable_provider("zhipu", std::nullopt, false); },
         "Hello", {"NO_ACTIVE_PROVIDER", "errors.noActiveProvider", "没有已启用的翻译服务商", false}},
        // The seeded zhipu profile is enabled and has no key.
        {"remote profile without a key", [](TranslationStreamTest& t) { t.enable_provider("zhipu", std::nullopt); },
         "Hello",
         {"INVALID_PROVIDER_CONFIG", "errors.invalidProviderConfig", "当前服务商尚未配置 API Key", false}},
        {"remote http address",
         [](TranslationStreamTest& t) {
             // With a key stored, the check for a missing key passes and the plain http address is
             // left as the reason for the refusal.
             t.app.secrets->put("translation-provider:custom", "k");
             t.enable_provider("custom", "http://example.com/v1/chat/completions");
         },
         "Hello", {"INVALID_PROVIDER_CONFIG", "errors.invalidProviderConfig", "远程 API 地址必须使用 HTTPS", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        // Taken anew for each case, so the comparison covers only this start.
        const std::size_t before = translation_broadcasts();
        auto reply = start(c.text);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), c.expected);
        EXPECT_EQ(translation_broadcasts(), before);
        EXPECT_FALSE(service().sessions.has_active_session());
    }
}

// Blank text must be refused before the new request takes the place of the running one.
TEST_F(TranslationStreamTest, BlankTextLeavesARunningTranslationAlone) {
    enable_loopback();
    server.set_reply(SlowSseServer::streaming(std::vector<std::string>(20, "x"), 100ms));
    auto reply = start("Hello");
    ASSERT_TRUE(reply);
    const std::string id = reply->request_id;
    EXPECT_FALSE(start("   "));
    // The refused start has no id of its own; the earlier request must still be the current one.
    EXPECT_TRUE(service().sessions.is_current_session(id));
    EXPECT_EQ(cancel(), true);
}

TEST_F(TranslationStreamTest, AFailedStartedBroadcastCancelsTheRequest) {
    enable_loopback();
    // Set before start(), so the very first broadcast, started, fails and the start itself returns
    // the error.
    shell->fail("emit translation://event", "webview gone");
    auto reply = start("Hello");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), (CommandError{"EVENT_EMIT_FAILED", "errors.event", "webview gone", true}));
    // The request was already registered when the broadcast failed, so it has to be removed again.
    EXPECT_FALSE(service().sessions.has_active_session());
    EXPECT_TRUE(server.bodies().empty()) << "no session may start";
}

// Here start() succeeds and broadcasting breaks later. The session then ends as cancelled, not
// failed, since an error event could not be delivered either.
TEST_F(TranslationStreamTest, AFailedChunkBroadcastStopsTheSession) {
    enable_loopback();
    server.set_reply(SlowSseServer::streaming(std::vector<std::string>(30, "x"), 50ms));
    auto reply = start("Hello");
    ASSERT_TRUE(reply);
    const std::string id = reply->request_id;
    // Set after start() has returned, so started has gone out and a later chunk is the first
    // broadcast to fail. The stream lasts about 1.5 seconds, which leaves chunks to come.
    shell->fail("emit translation://event", "webview gone");
    EXPECT_THAT(wait_for_end_line(id), HasSubstr("outcome=cancelled code=-"));
    EXPECT_FALSE(service().sessions.has_active_session());
    EXPECT_TRUE(history().empty());
}

}  // namespace
}  // namespace zarvi::translation
