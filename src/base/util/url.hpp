#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvi::url {

// An absolute URL parsed the way browsers do (the WHATWG URL rules, for the parts this
// application meets): scheme and special-scheme hosts lower-cased, IPv4 number forms
// such as 127.1 and IPv6 addresses written canonically, default ports dropped, an empty
// path of a special URL written as "/", dot segments resolved. URLs with a host are kept
// in a libcurl URL handle.
class Url {
public:
    // None when the text is not an absolute URL.
    static std::optional<Url> parse(std::string_view input);

    Url(const Url& other);
    Url& operator=(const Url& other);
    Url(Url&&) noexcept;
    Url& operator=(Url&&) noexcept;
    ~Url();

    [[nodiscard]] const std::string& scheme() const { return scheme_; }
    [[nodiscard]] bool is_special() const;
    // The serialised host (an IPv6 address in brackets); none for a URL without one.
    [[nodiscard]] std::optional<std::string> host() const;
    // None when absent or the scheme's default.
    [[nodiscard]] std::optional<std::uint16_t> port() const;
    // True for URLs such as "mailto:x" whose path is not a list of segments.
    [[nodiscard]] bool cannot_be_a_base() const { return opaque_path_; }
    [[nodiscard]] std::string path() const;
    [[nodiscard]] std::optional<std::string> query() const;
    [[nodiscard]] std::optional<std::string> fragment() const;
    // The non-empty segments of a hierarchical path, still percent-encoded.
    [[nodiscard]] std::vector<std::string> path_segments() const;

    // Replaces the path of a hierarchical URL, read as a parse reads one: characters
    // outside the path set percent-encoded, a special URL's backslashes as slashes, dot
    // segments resolved. False for a URL that cannot be a base.
    bool set_path(std::string_view path);
    void set_query(std::optional<std::string_view> query);
    void set_fragment(std::optional<std::string_view> fragment);
    // Appends name=value, form-encoded, to the query.
    void append_query_pair(std::string_view name, std::string_view value);

    // The whole URL as text.
    [[nodiscard]] std::string str() const;

private:
    struct Handle;
    Url() = default;
    void strip_trailing_spaces_of_opaque_path();

    std::string scheme_;
    bool opaque_path_ = false;
    // URLs with a non-empty authority live in the libcurl handle; the rest (file URLs,
    // host-less and opaque URLs) in the fields below.
    std::unique_ptr<Handle> handle_;
    std::optional<std::string> host_;
    std::string userinfo_;  // percent-encoded, as given to the handle
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// http, https, ws, wss, ftp, file
bool is_special_scheme(std::string_view scheme);

}  // namespace zarvi::url
