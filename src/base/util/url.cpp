/*
 * Parses URL text into parts, lets some of them be changed and prints the result. Url::parse
 * cleans the input, reads the scheme, then takes one of three ways: file URLs, URLs without an
 * authority and URLs with one. Only a URL with a non-empty host outside the file scheme gets a
 * libcurl handle, which then holds the current path, query and fragment, while scheme, host,
 * userinfo and port are also kept in members. Other URLs live in members alone, so code that
 * touches path, query or fragment has to check handle_ first.
 */
#include "base/util/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <cstdio>

#include "base/util/utf8.hpp"

namespace zarvi::url {

// Sole owner of one libcurl URL handle. Copying is deleted because two owners would clean up the
// same pointer twice; a Url that is copied duplicates the handle instead.
struct Url::Handle {
    explicit Handle(CURLU* handle) : u(handle) {}
    ~Handle() { curl_url_cleanup(u); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    CURLU* u;
};

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Changes only A to Z, so the bytes of multi-byte characters pass through untouched.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = ascii_lower(c);
    return out;
}

// Schemes without an entry answer nullopt, which makes parse keep whatever port was written.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// The percent-encode sets of the URL rules.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// Control bytes, DEL and all non-ASCII bytes are encoded in every set. "%" is in none of them, so
// existing escapes survive and encoding a text a second time changes nothing: "a b%20" becomes
// "a%20b%20" and stays so.
bool must_encode(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    const bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
    switch (set) {
        case EncodeSet::c0_control:
            return false;
        case EncodeSet::fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::query:
            return query;
        case EncodeSet::special_query:
            return query || c == '\'';
        case EncodeSet::path:
            return path;
        case EncodeSet::userinfo:
            return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
                   c == ']' || c == '^' || c == '|';
    }
    return true;
}

void append_encoded_byte(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 0x0F]);
}

std::string percent_encode(std::string_view s, EncodeSet set) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (must_encode(c, set)) {
            append_encoded_byte(out, c);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Encoding for query names and values, stricter than the sets above: "%", "&", "=" and "+" are
// escaped too, so data cannot be taken for a separator. "a b&c" becomes "a+b%26c".
std::string form_urlencode(std::string_view s) {
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
            out.push_back(ch);
        } else if (ch == ' ') {
            out.push_back('+');
        } else {
            append_encoded_byte(out, c);
        }
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" without two hexadecimal digits after it is copied as it stands: "%41%zz" gives "A%zz". The
// result may hold any byte, so the caller has to check it after decoding.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Gives one part more than there are separators, so the result is never empty and back() is valid
// even for an empty text. The parts are views into `s`, which has to stay alive while they are
// used.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// One part of an IPv4 address in decimal, octal (leading 0) or hexadecimal (0x).
// Values beyond 2^32 saturate, which every caller rejects.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    // An empty part is no number, which makes "1..2" fail as an address.
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        // A bare "0x" leaves no digits and reads as 0.
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : s) {
        const int digit = hex_value(c);
        if (digit < 0 || digit >= radix) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        // Clamping at 2^33 keeps the next multiplication far from 64-bit overflow, however many
        // digits follow, and the value still exceeds the largest address.
        if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
    }
    return value;
}

// Decides whether a host has to be an IPv4 address, judging by its last label; one trailing dot is
// ignored. "a.0x4" counts as one and is then refused by parse_ipv4, while "example.com" stays a
// name.
bool ends_in_a_number(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    // All-digit labels count even when they are not valid numbers: "09" fails as octal, but the
    // host must be refused and not pass as a name.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // With n parts the last one has 5 - n bytes: below 2^32 for a single part, below 256 for four.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    // Earlier parts take the bytes from the top: part 0 is shifted by 24 bits, part 1 by 16, part
    // 2 by 8.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// "[...]" in the canonical form: lower-case hexadecimal, the first longest run of two or
// more zero pieces compressed, no embedded IPv4 notation.
std::optional<std::string> parse_ipv6(std::string_view inner) {
    const std::string text(inner);
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
    std::array<unsigned, 8> pieces{};
    // inet_pton writes network byte order, so the first byte of each pair is the high one.
    for (std::size_t i = 0; i < 8; ++i) pieces[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
    int compress = -1;
    // Starting at 1 means a single zero piece is never compressed, and the strict comparison below
    // keeps the first of two equally long runs.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = static_cast<int>(i);
        }
        i = j;
    }
    std::string out = "[";
    bool ignore_zero = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore_zero && pieces[static_cast<std::size_t>(i)] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // A piece before the run has already written its own ":", so one more completes the
            // "::"; only a run at the very start has to write both. 2001:db8:0:0:0:0:0:1 prints as
            // "2001:db8:" plus ":" plus "1".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        // A piece has at most four hexadecimal digits, so the text and its terminator fit.
        char buf[8];
        std::snprintf(buf, sizeof buf, "%x", pieces[static_cast<std::size_t>(i)]);
        out += buf;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

bool is_forbidden_host_code_point(char c) {
    switch (c) {
        case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// Applied after percent-decoding, so a "%" found here is one that was itself escaped, as in
// "a%2541", and the host is refused.
bool is_forbidden_domain_code_point(char c) {
    const auto u = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || u < 0x20 || c == '%' || u == 0x7F;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    // Hosts of other schemes are opaque: they are neither decoded nor lower-cased, and a number in
    // them is not read as an IPv4 address.
    if (!special) {
        for (char c : input) {
            if (is_forbidden_host_code_point(c)) return std::nullopt;
        }
        return percent_encode(input, EncodeSet::c0_control);
    }
    // Decoding comes before lower-casing and the checks, so that an escaped character is treated
    // like a plain one: "ex%41mple.com" becomes "example.com", and "a%2Fb" is refused for its
    // slash.
    const std::string domain = percent_decode(input);
    if (domain.empty() || utf8::validate(domain)) return std::nullopt;
    // ASCII letters are lower-cased; other characters are left to the resolver's IDN step.
    std::string ascii = lower(domain);
    for (char c : ascii) {
        if (is_forbidden_domain_code_point(c)) return std::nullopt;
    }
    if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
    return ascii;
}

// RFC 3986 dot-segment removal for the paths libcurl does not hold.
std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> out;
    const auto segments = split(path.substr(path.starts_with('/') ? 1 : 0), '/');
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto seg = segments[i];
        const bool last = i + 1 == segments.size();
        if (seg == ".") {
            // A dot segment at the end leaves an empty segment, which keeps the closing slash:
            // "/a/b/." gives "/a/b/" and "/a/b/.." gives "/a/".
            if (last) out.emplace_back();
        } else if (seg == "..") {
            // ".." at the root has nothing to remove and is dropped, so "/../a" gives "/a".
            if (!out.empty()) out.pop_back();
            if (last) out.emplace_back();
        } else {
            out.push_back(seg);
        }
    }
    std::string result;
    for (auto seg : out) {
        result += '/';
        result.append(seg);
    }
    return result.empty() ? std::string("/") : result;
}

// Copies the part out and releases libcurl's string with curl_free. A part that is absent and a
// call that fails both answer nullopt.
std::optional<std::string> curl_part(CURLU* u, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(u, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

// Splits "path?query#fragment".
struct Tail {
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

// The views point into `rest`. A missing query or fragment is nullopt, while a bare "?" or "#"
// gives an empty one, and printing keeps that difference for parts held in members.
Tail split_tail(std::string_view rest) {
    Tail tail;
    // The fragment has to be cut off first, because a "?" behind "#" belongs to it: "a#b?c" has no
    // query.
    const auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        tail.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    const auto question = rest.find('?');
    if (question != std::string_view::npos) {
        tail.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    tail.path = rest;
    return tail;
}

std::string backslashes_to_slashes(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

Url::Url(const Url& other)
    : scheme_(other.scheme_),
      opaque_path_(other.opaque_path_),
      host_(other.host_),
      userinfo_(other.userinfo_),
      port_(other.port_),
      path_(other.path_),
      query_(other.query_),
      fragment_(other.fragment_) {
    // The copy gets a handle of its own; with a shared one, a setter on either Url would change
    // both.
    if (other.handle_) handle_ = std::make_unique<Handle>(curl_url_dup(other.handle_->u));
}

Url& Url::operator=(const Url& other) {
    if (this != &other) {
        // The copy is built in full before anything is replaced, so an exception while copying
        // leaves this object as it was.
        Url copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Move operations and destructor are defaulted here, where Handle is a complete type, because the
// unique_ptr has to be able to delete it.
Url::Url(Url&&) noexcept = default;
Url& Url::operator=(Url&&) noexcept = default;
Url::~Url() = default;

std::optional<Url> Url::parse(std::string_view raw) {
    // Leading and trailing C0 controls and spaces go, and so does every tab and line break.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string input;
    input.reserve(raw.size());
    for (char c : raw) {
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
    }

    // Scheme: an ASCII letter, then letters, digits, "+", "-" or ".", then ":".
    if (input.empty() || !is_ascii_alpha(input.front())) return std::nullopt;
    std::size_t colon = 1;
    while (colon < input.size() && (is_ascii_alpha(input[colon]) || is_ascii_digit(input[colon]) ||
                                    input[colon] == '+' || input[colon] == '-' || input[colon] == '.')) {
        ++colon;
    }
    // Without a scheme there is nothing to resolve the text against, so relative references are
    // refused.
    if (colon >= input.size() || input[colon] != ':') return std::nullopt;

    Url url;
    url.scheme_ = lower(std::string_view(input).substr(0, colon));
    const bool special = is_special_scheme(url.scheme_);
    std::string_view rest = std::string_view(input).substr(colon + 1);

    // A file URL may lack a host, takes no userinfo or port, and never gets a handle.
    if (url.scheme_ == "file") {
        std::string host;
        if (rest.size() >= 2 && (rest[0] == '/' || rest[0] == '\\') && (rest[1] == '/' || rest[1] == '\\')) {
            rest.remove_prefix(2);
            const auto end = rest.find_first_of("/\\?#");
            const auto authority = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
            rest.remove_prefix(authority.size());
            if (!authority.empty()) {
                auto parsed = parse_host(authority, true);
                if (!parsed) return std::nullopt;
                if (*parsed != "localhost") host = *parsed;
            }
        }
        const auto tail = split_tail(rest);
        url.host_ = host;
        url.path_ = remove_dot_segments(percent_encode(backslashes_to_slashes(tail.path), EncodeSet::path));
        if (tail.query) url.query_ = percent_encode(*tail.query, EncodeSet::special_query);
        if (tail.fragment) url.fragment_ = percent_encode(*tail.fragment, EncodeSet::fragment);
        return url;
    }

    std::string_view authority;
    bool has_authority = false;
    if (special) {
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
        has_authority = true;
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        has_authority = true;
    }

    if (!has_authority) {
        const auto tail = split_tail(rest);
        if (tail.path.starts_with('/')) {
            url.path_ = remove_dot_segments(percent_encode(tail.path, EncodeSet::path));
        } else {
            // With neither "//" nor a leading slash, as in "mailto:a", the path is one opaque
            // text: it has no segments, set_path refuses to change it, and its spaces stay
            // unencoded.
            url.opaque_path_ = true;
            url.path_ = percent_encode(tail.path, EncodeSet::c0_control);
        }
        if (tail.query) url.query_ = percent_encode(*tail.query, EncodeSet::query);
        if (tail.fragment) url.fragment_ = percent_encode(*tail.fragment, EncodeSet::fragment);
        return url;
    }

    // A backslash ends the authority only for special schemes; elsewhere it stays inside and makes
    // the host check fail.
    const auto end = special ? rest.find_first_of("/\\?#") : rest.find_first_of("/?#");
    authority = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
    rest.remove_prefix(authority.size());

    std::string userinfo;
    // The last "@" separates the host, so earlier ones belong to the userinfo and are escaped:
    // "a@b@host" gives the userinfo "a%40b".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto info = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        // The first ":" ends the user name; later ones are part of the password and get encoded.
        const auto sep = info.find(':');
        userinfo = percent_encode(info.substr(0, sep), EncodeSet::userinfo);
        if (sep != std::string_view::npos) {
            userinfo += ':';
            userinfo += percent_encode(info.substr(sep + 1), EncodeSet::userinfo);
        }
    }

    std::string_view host_text = authority;
    std::optional<std::string_view> port_text;
    {
        // Colons between brackets belong to an IPv6 address: in "[::1]:8080" only the last one
        // starts the port.
        bool in_brackets = false;
        for (std::size_t i = 0; i < authority.size(); ++i) {
            if (authority[i] == '[') in_brackets = true;
            if (authority[i] == ']') in_brackets = false;
            if (authority[i] == ':' && !in_brackets) {
                host_text = authority.substr(0, i);
                port_text = authority.substr(i + 1);
                break;
            }
        }
    }

    if (host_text.empty()) {
        // Special URLs need a host; others may have an empty one, but then nothing else.
        if (special || !userinfo.empty() || port_text) return std::nullopt;
        const auto tail = split_tail(rest);
        url.host_ = std::string();
        // An empty path stays empty here, since remove_dot_segments would turn it into "/".
        url.path_ = tail.path.empty() ? std::string() : remove_dot_segments(percent_encode(tail.path, EncodeSet::path));
        if (tail.query) url.query_ = percent_encode(*tail.query, EncodeSet::query);
        if (tail.fragment) url.fragment_ = percent_encode(*tail.fragment, EncodeSet::fragment);
        return url;
    }

    auto host = parse_host(host_text, special);
    if (!host) return std::nullopt;

    std::optional<std::uint16_t> port;
    // A colon with no digits behind it counts as no port.
    if (port_text && !port_text->empty()) {
        std::uint32_t value = 0;
        for (char c : *port_text) {
            if (!is_ascii_digit(c)) return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            // Checked after each digit, so the value stays small enough never to overflow, while
            // leading zeros remain allowed: "0080" is 80.
            if (value > 65535) return std::nullopt;
        }
        if (default_port(url.scheme_) != static_cast<std::uint16_t>(value)) port = static_cast<std::uint16_t>(value);
    }

    const auto tail = split_tail(rest);
    std::string path = special ? backslashes_to_slashes(tail.path) : std::string(tail.path);
    path = percent_encode(path, EncodeSet::path);
    if (path.empty() && special) path = "/";

    // The URL is put together again from checked and encoded parts, so libcurl sees the cleaned
    // form and not the raw input. Control bytes are refused or escaped by now, so c_str() holds
    // the whole text.
    std::string text = url.scheme_ + "://";
    if (!userinfo.empty()) text += userinfo + "@";
    text += *host;
    if (port) text += ":" + std::to_string(*port);
    text += path;
    if (tail.query) text += "?" + percent_encode(*tail.query, special ? EncodeSet::special_query : EncodeSet::query);
    if (tail.fragment) text += "#" + percent_encode(*tail.fragment, EncodeSet::fragment);

    CURLU* handle = curl_url();
    if (handle == nullptr) return std::nullopt;
    // Ownership passes to the Url before the text is set, so the handle is freed when libcurl
    // refuses the text and parse returns early.
    url.handle_ = std::make_unique<Handle>(handle);
    // The flag admits schemes that libcurl itself cannot transfer.
    if (curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    url.host_ = std::move(*host);
    url.userinfo_ = std::move(userinfo);
    url.port_ = port;
    return url;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::optional<std::string> Url::host() const { return host_; }

// Answers nullopt for a default port too, even when the input spelled it out.
std::optional<std::uint16_t> Url::port() const { return port_; }

// The handle has to be asked first: path_ is not filled for a URL that has one.
std::string Url::path() const {
    if (handle_) return curl_part(handle_->u, CURLUPART_PATH).value_or("/");
    return path_;
}

std::optional<std::string> Url::query() const {
    if (handle_) return curl_part(handle_->u, CURLUPART_QUERY);
    return query_;
}

std::optional<std::string> Url::fragment() const {
    if (handle_) return curl_part(handle_->u, CURLUPART_FRAGMENT);
    return fragment_;
}

// Empty segments are left out, so "/a//b/" gives "a" and "b". The segments are still
// percent-encoded.
std::vector<std::string> Url::path_segments() const {
    std::vector<std::string> segments;
    if (opaque_path_) return segments;
    // The views from split point into this string, so it has to be a local that outlives the loop.
    const auto full = path();
    for (auto seg : split(full, '/')) {
        if (!seg.empty()) segments.emplace_back(seg);
    }
    return segments;
}

// Answers false for an opaque path or when libcurl refuses the new one. Existing escapes in `path`
// are kept, but "?" and "#" are encoded and so cannot start a query or fragment.
bool Url::set_path(std::string_view path) {
    if (opaque_path_) return false;
    // As a parse reads a path: backslashes of a special URL are slashes, and dot segments
    // are resolved, so that the URL prints as it will read back.
    std::string encoded =
        percent_encode(is_special() ? backslashes_to_slashes(path) : std::string(path), EncodeSet::path);
    // A special URL has at least "/" as its path; any other may have an empty one, but a non-empty
    // path needs the slash to stay apart from the host.
    if (!encoded.starts_with('/') && (is_special() || !encoded.empty())) encoded.insert(encoded.begin(), '/');
    if (!encoded.empty()) encoded = remove_dot_segments(encoded);
    if (handle_) return curl_url_set(handle_->u, CURLUPART_PATH, encoded.c_str(), 0) == CURLUE_OK;
    path_ = std::move(encoded);
    return true;
}

// Replaces the whole query; nullopt removes it. The text is taken as a query that is already
// joined, so "&", "=" and "+" keep their meaning; append_query_pair is the one that escapes them.
void Url::set_query(std::optional<std::string_view> query) {
    std::optional<std::string> encoded;
    if (query) encoded = percent_encode(*query, is_special() ? EncodeSet::special_query : EncodeSet::query);
    if (handle_) {
        // A null pointer makes libcurl drop the part.
        curl_url_set(handle_->u, CURLUPART_QUERY, encoded ? encoded->c_str() : nullptr, 0);
        return;
    }
    query_ = std::move(encoded);
    strip_trailing_spaces_of_opaque_path();
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
    std::optional<std::string> encoded;
    if (fragment) encoded = percent_encode(*fragment, EncodeSet::fragment);
    if (handle_) {
        curl_url_set(handle_->u, CURLUPART_FRAGMENT, encoded ? encoded->c_str() : nullptr, 0);
        return;
    }
    fragment_ = std::move(encoded);
    strip_trailing_spaces_of_opaque_path();
}

// An opaque path keeps its spaces, and one at its end reads back only while a query or a
// fragment follows it: a parse trims the spaces that end the whole text. Once neither is
// left the path drops them, as a browser's URL does.
void Url::strip_trailing_spaces_of_opaque_path() {
    if (!opaque_path_ || query_ || fragment_) return;
    while (path_.ends_with(' ')) path_.pop_back();
}

// Adds one pair behind the existing query, without replacing a pair of the same name: "a=1" with
// "b" and "x y" becomes "a=1&b=x+y".
void Url::append_query_pair(std::string_view name, std::string_view value) {
    const std::string pair = form_urlencode(name) + "=" + form_urlencode(value);
    if (handle_) {
        // libcurl puts in the "&" itself, and without its encoding flag it does not escape the
        // finished pair again.
        curl_url_set(handle_->u, CURLUPART_QUERY, pair.c_str(), CURLU_APPENDQUERY);
        return;
    }
    if (query_ && !query_->empty()) {
        *query_ += "&" + pair;
    } else {
        query_ = pair;
    }
}

std::string Url::str() const {
    // A file URL is special but has no handle, so it goes on to the member-based form below.
    if (handle_ && is_special()) return curl_part(handle_->u, CURLUPART_URL).value_or(std::string());
    std::string out = scheme_ + ":";
    if (handle_) {
        // Put together from the parts: libcurl's whole-URL form percent-encodes a "%" of a
        // non-special host once more on every round.
        out += "//";
        if (!userinfo_.empty()) out += userinfo_ + "@";
        out += host_.value_or(std::string());
        if (port_) out += ":" + std::to_string(*port_);
        out += path();
        if (auto query = this->query()) out += "?" + *query;
        if (auto fragment = this->fragment()) out += "#" + *fragment;
        return out;
    }
    if (host_) {
        out += "//" + *host_;
    } else if (!opaque_path_ && path_.starts_with("//")) {
        // Without it the path's first segment would read back as a host.
        out += "/.";
    }
    out += path_;
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

}  // namespace zarvi::url
