/*
 * Asks a provider's server which models it offers and returns their ids. discover_provider_models
 * checks the base URL, derives the list address with model_list_url, sends one GET with the
 * headers the provider kind needs, and bounds the size of the reply before parse_model_list reads
 * it. While the JSON is parsed, DuplicateGuard watches for repeated members, which the finished
 * value could no longer show. Failures come back as a CommandError that says whether another try
 * may help.
 */
#include "engine/ai/model_discovery.hpp"

#include <optional>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/net/http_client.hpp"
#include "base/util/text.hpp"
#include "engine/ai/claude_provider.hpp"
#include "engine/provider_rules/provider_registry.hpp"

namespace zarvi::ai {
namespace {

// Callers pass true for `retryable` when the cause may pass, such as a lost connection, and false
// when the same request would meet the same reply.
CommandError discovery_failed(std::string message, bool retryable) {
    return CommandError{"MODEL_DISCOVERY_FAILED", "errors.modelDiscovery", std::move(message), retryable};
}

CommandError invalid_body() { return discovery_failed("模型列表响应格式无效", false); }

// Refuses a member given twice where the reply's records are read: in the envelope
// ("data", "models") and in the items of those two arrays ("id", "model", "name").
class DuplicateGuard {
public:
    // The parser calls this for its events as it goes. One frame per open object or array tells
    // where the current key stands. Returning true keeps the value, and the exception for a repeat
    // leaves the parser and is caught in parse_model_list.
    bool operator()(int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
            case Event::object_start:
                frames_.push_back({Role::other, {}, {}});
                // Only an outermost object is the envelope. If the reply starts with an array,
                // that array takes the first frame and the objects in it stay `other`.
                if (frames_.size() == 1) {
                    frames_.back().role = Role::envelope;
                } else if (frames_[frames_.size() - 2].role == Role::items) {
                    frames_.back().role = Role::item;
                }
                break;
            case Event::array_start: {
                Role role = Role::other;
                // `last_key` of the enclosing frame names the member whose value begins here. For
                // {"data": [{"x": {"id": 1, "id": 2}}]} the frames are envelope, items, item,
                // other, so the repeated inner "id" is not refused.
                if (!frames_.empty() && frames_.back().role == Role::envelope &&
                    (frames_.back().last_key == "data" || frames_.back().last_key == "models")) {
                    role = Role::items;
                }
                frames_.push_back({role, {}, {}});
                break;
            }
            case Event::object_end:
            case Event::array_end:
                if (!frames_.empty()) frames_.pop_back();
                break;
            case Event::key: {
                // A key occurs only inside an object, whose start has already pushed a frame.
                auto& frame = frames_.back();
                frame.last_key = parsed.get<std::string>();
                const bool watched =
                    (frame.role == Role::envelope && (frame.last_key == "data" || frame.last_key == "models")) ||
                    (frame.role == Role::item &&
                     (frame.last_key == "id" || frame.last_key == "model" || frame.last_key == "name"));
                // insert reports false in `second` when the name was already seen in this same
                // object. Equal names in two different items do not clash, as each item has its
                // own set.
                if (watched && !frame.seen.insert(frame.last_key).second) throw std::invalid_argument("duplicate field");
                break;
            }
            case Event::value:
                break;
        }
        return true;
    }

private:
    enum class Role { envelope, items, item, other };
    struct Frame {
        Role role;
        std::string last_key;
        std::set<std::string> seen;
    };
    // The innermost open object or array is last.
    std::vector<Frame> frames_;
};

// The text of an optional-text member: none when missing or null; an error for any other type.
std::expected<std::optional<std::string>, CommandError> optional_text(const nlohmann::json& item, const char* name) {
    const auto it = item.find(name);
    if (it == item.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return std::unexpected(invalid_body());
    return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

std::expected<url::Url, CommandError> model_list_url(std::string_view base_url, ProviderKind kind) {
    auto url = url::Url::parse(base_url);
    // An address like "mailto:x" parses but has no path that segments could be added to.
    if (!url || url->cannot_be_a_base()) return std::unexpected(invalid_provider_config("API 地址格式无效"));
    url->set_query(std::nullopt);
    url->set_fragment(std::nullopt);
    auto segments = url->path_segments();
    // Captures by reference, so it sees the segments as they are at the time of each call.
    const auto last_is = [&](std::string_view name) { return !segments.empty() && segments.back() == name; };

    // Ollama's list is at /api/tags: "/api" gains "tags", "/api/chat" has its last segment
    // replaced, and an empty path gains both segments.
    if (kind == ProviderKind::ollama) {
        if (last_is("api")) {
            segments.emplace_back("tags");
        } else if (last_is("tags")) {
            // already the model list
        } else if (last_is("chat") || last_is("embed") || last_is("generate") || last_is("embeddings")) {
            segments.back() = "tags";
        } else {
            segments.emplace_back("api");
            segments.emplace_back("tags");
        }
    } else if (!last_is("models")) {
        // The pair is tested before the single names. "/v1/chat/completions" loses both segments
        // and becomes "/v1/models"; the single rule alone would give "/v1/chat/models". A plain
        // "/v1" loses nothing and also becomes "/v1/models".
        if (segments.size() >= 2 && segments.back() == "completions" && segments[segments.size() - 2] == "chat") {
            segments.resize(segments.size() - 2);
        } else if (last_is("completions") || last_is("messages") || last_is("responses") || last_is("speech")) {
            segments.pop_back();
        }
        segments.emplace_back("models");
    }

    std::string path;
    for (const auto& segment : segments) path += "/" + segment;
    if (!url->set_path(path.empty() ? "/" : path)) {
        return std::unexpected(invalid_provider_config("API 地址格式无效"));
    }
    return *url;
}

std::expected<std::vector<std::string>, CommandError> parse_model_list(ProviderKind kind, std::string_view body) {
    nlohmann::json envelope;
    // Broken JSON and a repeated member both arrive here as exceptions and give the same error.
    try {
        DuplicateGuard guard;
        envelope = nlohmann::json::parse(body, std::ref(guard));
    } catch (const std::exception&) {
        return std::unexpected(invalid_body());
    }
    if (!envelope.is_object()) return std::unexpected(invalid_body());

    std::set<std::string> ids;
    // Both arrays are checked whatever the kind, so a malformed item in the array that is not used
    // still fails the reply. An absent array is skipped, and with neither present the result is an
    // empty list.
    for (const char* array_name : {"data", "models"}) {
        const auto array = envelope.find(array_name);
        if (array == envelope.end()) continue;
        if (!array->is_array()) return std::unexpected(invalid_body());
        // Compares two answers: Ollama takes "models" (true == true), other kinds take "data"
        // (false == false), and the remaining pairs differ and are not chosen.
        const bool chosen = (kind == ProviderKind::ollama) == (std::string_view(array_name) == "models");
        for (const auto& item : *array) {
            if (!item.is_object()) return std::unexpected(invalid_body());
            auto id = optional_text(item, "id");
            auto model = optional_text(item, "model");
            auto name = optional_text(item, "name");
            if (!id) return std::unexpected(id.error());
            if (!model) return std::unexpected(model.error());
            if (!name) return std::unexpected(name.error());
            if (!chosen) continue;  // read and discarded
            // For Ollama, `name` is used only when `model` is missing or null. An empty `model`
            // still wins and is then dropped below, so such an item adds no id.
            const std::optional<std::string>& value =
                kind == ProviderKind::ollama ? (*model ? *model : *name) : *id;
            if (!value) continue;
            const auto trimmed = text::trim(*value);
            // The set sorts the ids and merges repeats: " a " and "a" give one entry.
            if (!trimmed.empty()) ids.emplace(trimmed);
        }
    }
    return std::vector<std::string>(ids.begin(), ids.end());
}

std::expected<std::vector<std::string>, CommandError> discover_provider_models(const ProviderConfig& config,
                                                                               ModelDiscoveryOptions options) {
    const auto kind = provider_kind(config.provider_name);
    if (!config.base_url) return std::unexpected(invalid_provider_config("获取模型列表前请先配置 API 地址"));
    if (auto valid = validate_base_url(*config.base_url); !valid) return std::unexpected(valid.error());
    auto url = model_list_url(*config.base_url, kind);
    if (!url) return std::unexpected(url.error());
    // Added after model_list_url, which clears the query. Claude's list comes in pages and only
    // one request is made, so a large page is asked for.
    if (kind == ProviderKind::claude) url->append_query_pair("limit", "1000");

    const std::string& key = config.api_key.sent();
    http::Request request;
    request.method = "GET";
    request.url = url->str();
    request.headers.push_back({"Accept", "application/json"});
    if (kind == ProviderKind::claude) {
        request.headers.push_back({"x-api-key", key});  // sent even when empty
        request.headers.push_back({"anthropic-version", std::string(anthropic_version)});
    } else if (!key.empty()) {
        // Other kinds get a bearer token, and no header at all when the key is empty.
        request.headers.push_back({"Authorization", "Bearer " + key});
    }

    const http::Client client(http::ClientOptions{options.timeout});
    auto response = client.send(request);
    if (!response) return std::unexpected(discovery_failed("无法连接模型列表接口", true));
    const auto status = response->status();
    if (status < 200 || status > 299) {
        // Too many requests and server errors may pass, so 429 and 503 are retryable while 401 or
        // 404 is not.
        const bool retryable = status == 429 || (status >= 500 && status <= 599);
        return std::unexpected(discovery_failed("模型列表接口返回 HTTP " + std::to_string(status), retryable));
    }
    // A declared length above the limit is refused before the body is read; one exactly at the
    // limit is accepted.
    if (const auto length = response->content_length(); length && *length > options.max_body_bytes) {
        return std::unexpected(discovery_failed("模型列表响应过大", false));
    }
    // Stops reading as soon as the body passes the limit, whether or not it declared a length.
    auto body = response->read_all(options.max_body_bytes);
    if (!body) {
        // A body over the limit would be too large again, so it is not retryable, unlike a read
        // that broke off.
        if (body.error().kind == http::ErrorKind::body_too_large) {
            return std::unexpected(discovery_failed("模型列表响应过大", false));
        }
        return std::unexpected(discovery_failed("读取模型列表响应失败", true));
    }
    return parse_model_list(kind, *body);
}

}  // namespace zarvi::ai
