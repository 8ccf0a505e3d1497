/*
 * Tests a page's message in stages, size and depth first, then the envelope, the argument text and
 * the argument object; the first failure answers and ends the call. Names with the "plugin:"
 * prefix then pass a list of known commands and the window's grant before the shell or the update
 * bridge acts, while other names go to the dispatcher with the argument text unparsed. All paths
 * share one reply that works only once, so a late second answer does nothing.
 */
#include "platform/shell/bridge_router.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

namespace zarvi::platform {
namespace {

// Makes a reply callable once only, whatever the dispatcher does with its copies.
std::function<void(CommandReply)> once(std::function<void(CommandReply)> reply) {
    // Copies of the returned function share this flag and the target through the pointers.
    // exchange hands back the old value, so of two threads answering together just one sees false
    // and calls the target.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto target = std::make_shared<std::function<void(CommandReply)>>(std::move(reply));
    return [done, target](CommandReply answer) {
        if (!done->exchange(true)) (*target)(std::move(answer));
    };
}

CommandReply fail(std::string text) { return CommandReply::failure(nlohmann::json(std::move(text))); }

// substr clamps the length, so a text shorter than the prefix compares unequal instead of
// throwing.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The message carries the argument text as a JSON string, where each quote and backslash
// takes two bytes: room for the largest argument text and a command name.
constexpr json_reader::TextBounds message_bounds{.max_bytes = 2 * argument_bounds.max_bytes + 64 * 1024,
                                                 .max_depth = argument_bounds.max_depth};

}  // namespace

// The context and the shell are held by reference and must outlive the router. updates_ takes the
// member app_, since the parameter has been moved from by then; this relies on app_ being declared
// before updates_.
BridgeRouter::BridgeRouter(const AppContext& context, std::function<bool(CommandMessage)> dispatch, AppHandle app,
                           BridgeShellOperations& shell, std::shared_ptr<const update::Updater> updater)
    : context_(context),
      dispatch_(std::move(dispatch)),
      app_(std::move(app)),
      shell_(shell),
      updates_(updater ? std::move(updater) : make_program_updater(context), app_) {}

void BridgeRouter::handle(const std::shared_ptr<Window>& window, std::string_view message,
                          std::function<void(CommandReply)> reply) {
    // Wrapped before anything else, so the copy given to the dispatcher and the fallback answer
    // below share one flag.
    reply = once(std::move(reply));
    if (auto problem = json_reader::bounds_problem(message, message_bounds)) {
        reply(fail("invalid bridge message: the message " + *problem));
        return;
    }
    // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
    // meets the refusal below. contains comes before each [] because reading a missing key of a
    // const object is undefined.
    const nlohmann::json envelope = nlohmann::json::parse(message, nullptr, false);
    if (!envelope.is_object() || !envelope.contains("command") || !envelope["command"].is_string() ||
        !envelope.contains("args") || !envelope["args"].is_string()) {
        reply(fail("invalid bridge message"));
        return;
    }
    const std::string command = envelope["command"].get<std::string>();
    const std::string args_text = envelope["args"].get<std::string>();
    // The outer check saw the arguments as one string, so nesting inside them was not counted, and
    // it allows twice their size plus 64 KiB. They are therefore measured again, now unescaped.
    if (auto refusal = argument_bounds_refusal(command, args_text)) {
        reply(fail(std::move(*refusal)));
        return;
    }
    const nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
    if (!args.is_object()) {
        reply(fail("invalid args for command " + command + ": expected a JSON object"));
        return;
    }

    if (starts_with(command, "plugin:")) {
        handle_shell_command(window, command, args, reply);
        return;
    }

    CommandMessage call{command, args_text, window, app_, reply};
    // An empty dispatcher counts as an unknown command rather than throwing. If a dispatcher has
    // answered and still returns false, this second reply is dropped.
    if (!dispatch_ || !dispatch_(std::move(call))) reply(fail("command " + command + " not found"));
}

void BridgeRouter::handle_shell_command(const std::shared_ptr<Window>& window, const std::string& command,
                                        const nlohmann::json& args, const std::function<void(CommandReply)>& reply) {
    static constexpr std::string_view known[] = {
        "plugin:window|start_dragging", "plugin:opener|open_url",  "plugin:process|exit",
        "plugin:process|restart",       "plugin:updater|check",    "plugin:updater|download",
        "plugin:updater|install",       "plugin:updater|download_and_install",
    };
    // Comes before the grant test, so an unknown name gets "not found" in every window. The last
    // else below also depends on it: only the separate download and install commands can get that
    // far.
    if (std::find(std::begin(known), std::end(known), command) == std::end(known)) {
        reply(fail("command " + command + " not found"));
        return;
    }
    if (!context_.is_granted(command, window->label())) {
        reply(fail(command + " not allowed on window \"" + window->label() + "\""));
        return;
    }

    auto answer = [&](const ShellResult<void>& result) {
        reply(result ? CommandReply::success(nullptr) : fail(result.error()));
    };
    if (command == "plugin:window|start_dragging") {
        answer(shell_.start_dragging(*window));
    } else if (command == "plugin:opener|open_url") {
        if (!args.contains("url") || !args["url"].is_string()) {
            reply(fail("invalid args `url` for command open_url: expected a string"));
            return;
        }
        // The scope is tested on the very string that is then handed to the shell.
        const std::string url = args["url"].get<std::string>();
        if (!context_.url_in_scope(url)) {
            reply(fail("opening " + url + " is not allowed"));
            return;
        }
        answer(shell_.open_url(url));
    } else if (command == "plugin:process|exit") {
        int code = 0;
        // A missing or null code means 0. A number written as 1.0 is a float to the parser and is
        // refused.
        if (args.contains("code") && !args["code"].is_null()) {
            if (!args["code"].is_number_integer()) {
                reply(fail("invalid args `code` for command exit: expected an integer"));
                return;
            }
            // An exit status is one byte: anything else would reach the parent as another
            // number (a large unsigned value would even read as -1 here).
            const auto& value = args["code"];
            // The parser stores non-negative integers as unsigned, so 256 fails in the first
            // branch and -1 in the second. Past this test the narrowing to int loses nothing.
            const bool in_range = value.is_number_unsigned() ? value.get<std::uint64_t>() <= 255
                                                             : value.get<std::int64_t>() >= 0 &&
                                                                   value.get<std::int64_t>() <= 255;
            if (!in_range) {
                reply(fail("invalid args `code` for command exit: " + value.dump() +
                           " is out of range, expected an exit code from 0 to 255"));
                return;
            }
            code = static_cast<int>(value.get<std::int64_t>());
        }
        shell_.exit(code);
        reply(CommandReply::success(nullptr));  // reached only when exit returns (test doubles)
    } else if (command == "plugin:process|restart") {
        shell_.restart();
        reply(CommandReply::success(nullptr));
    } else if (command == "plugin:updater|check") {
        // The update bridge receives the reply itself, so nothing is answered here.
        updates_.check(reply);
    } else if (command == "plugin:updater|download_and_install") {
        updates_.download_and_install(args, reply);
    } else {
        reply(fail(std::string(separate_update_steps_text)));
    }
}

}  // namespace zarvi::platform
