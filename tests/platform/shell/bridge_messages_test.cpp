/*
 * Checks the JSON text sent back for a command and for a payload. A reply becomes an object with
 * ok and value, where value holds the result, a plain message or a structured error. Key order,
 * bytes that are not UTF-8 and the handling of large values are covered as well.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error/command_error.hpp"
#include "platform/shell/bridge_messages.hpp"

namespace zarvi {
namespace {

using platform::CommandReply;

TEST(BridgeMessages, AnswerEnvelopeAndPayloadText) {
    // Keeps keys in the order of insertion, so zeta stays ahead of alpha; the plain json type
    // would sort them.
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["zeta"] = 1;
    // By default dump() throws on such a byte. The expected text has the replacement character in
    // its place.
    record["alpha"] = "\xff";  // not UTF-8
    const std::vector<std::pair<CommandReply, std::string>> cases = {
        {CommandReply::success(record), R"({"ok":true,"value":{"zeta":1,"alpha":"�"}})"},
        {CommandReply::success(nullptr), R"({"ok":true,"value":null})"},
        {CommandReply::failure("command nope not found"), R"({"ok":false,"value":"command nope not found"})"},
        {CommandReply::failure(to_error_value({"EVENT_EMIT_FAILED", "errors.event", "gone", true})),
         R"({"ok":false,"value":{"code":"EVENT_EMIT_FAILED","message":"gone","message_key":"errors.event",)"
         R"("retryable":true}})"},
    };
    // The cases are const and reply_text takes its reply over, so each gets a copy.
    for (const auto& [reply, text] : cases) EXPECT_EQ(platform::reply_text(CommandReply(reply)), text);
    EXPECT_EQ(platform::payload_text(record), R"({"zeta":1,"alpha":"�"})");
}

TEST(BridgeMessages, TheAnswerTakesTheValueOverInsteadOfCopyingIt) {
    CommandReply audio = CommandReply::success(std::string(1024 * 1024, 'A'));
    const std::string text = platform::reply_text(std::move(audio));
    // The envelope is 22 bytes, and the letter A needs no escaping, so the total is exactly
    // 1048598.
    EXPECT_EQ(text.size(), std::string(R"({"ok":true,"value":""})").size() + 1024 * 1024);
    EXPECT_TRUE(audio.value.is_null()) << "copied";  // a moved-from value is null
}

}  // namespace
}  // namespace zarvi
