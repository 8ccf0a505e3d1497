#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zarvi::update {

// The update server's answer to a check, a format of our own:
//   204 No Content                 no update for this target, architecture and version;
//   200 with a JSON object         {"version": "1.5.0",           the offered version (semver)
//                                   "notes": "...",              release notes, may be empty
//                                   "pub_date": "2026-12-01T...", publication time (RFC 3339)
//                                   "url": "https://...",        the package: the new executable
//                                   "signature": "..."}          the text of the package's minisign
//                                                                signature file, whose trusted
//                                                                comment carries the token
//                                                                "version:<the same version>"
// Members not listed are ignored. Every other answer is a failure.
struct UpdateManifest {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view body);

// The places the updater talks to: HTTPS anywhere, plain HTTP only on this machine
// (127.0.0.0/8, ::1 or localhost).
bool is_allowed_update_url(std::string_view url);

}  // namespace zarvi::update
