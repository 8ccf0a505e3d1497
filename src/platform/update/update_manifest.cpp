/*
 * Turns the body of an update server's answer into a manifest and decides which URLs the updater
 * may contact. Both functions work on their arguments alone, and a manifest's URL is not judged
 * while parsing, so the caller has to pass it to the URL check itself.
 */
#include "platform/update/update_manifest.hpp"

#include <nlohmann/json.hpp>

#include "base/util/url.hpp"

namespace zarvi::update {

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view body) {
    // With exceptions turned off, malformed text yields a discarded value, which the next line
    // turns into an ordinary error.
    const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::unexpected("更新服务器的回答不是有效的 JSON 对象");
    UpdateManifest manifest;
    const std::pair<const char*, std::string*> members[] = {
        {"version", &manifest.version}, {"notes", &manifest.notes},         {"pub_date", &manifest.pub_date},
        {"url", &manifest.url},         {"signature", &manifest.signature},
    };
    // Fields are checked in table order, so the message names the first bad one; empty text
    // passes.
    for (const auto& [name, target] : members) {
        const auto it = value.find(name);
        if (it == value.end()) return std::unexpected(std::string("更新服务器的回答缺少字段 \"") + name + "\"");
        if (!it->is_string()) return std::unexpected(std::string("更新服务器的回答中字段 \"") + name + "\" 不是文本");
        *target = it->get<std::string>();
    }
    return manifest;
}

bool is_allowed_update_url(std::string_view text) {
    const auto parsed = url::Url::parse(text);
    if (!parsed || !parsed->host()) return false;
    if (parsed->scheme() == "https") return true;
    if (parsed->scheme() != "http") return false;
    const std::string host = *parsed->host();
    // The parser writes IPv4 hosts in dotted decimal, so a name such as "127.example.com" stays apart.
    const bool ipv4 = host.find_first_not_of("0123456789.") == std::string::npos;
    // The IPv6 loopback is compared in its bracketed form.
    return host == "localhost" || host == "[::1]" || (ipv4 && host.starts_with("127."));
}

}  // namespace zarvi::update
