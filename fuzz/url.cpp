// The URL layer: parse, read every part, print, and parse the printed form again. The
// printed form of a URL, parsed or edited, must itself be a URL, one that prints the same.
// The first byte drives the setters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/util/url.hpp"

using zarvi::url::Url;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t ops = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    auto url = Url::parse(text);
    if (!url) return 0;
    (void)url->is_special();
    (void)url->host();
    (void)url->port();
    (void)url->path();
    (void)url->query();
    (void)url->fragment();
    (void)url->path_segments();
    Url copy = *url;

    // What we print parses again, to the same text and host: printing is idempotent.
    const auto reprinted = [](const Url& parsed) {
        const std::string printed = parsed.str();
        const auto again = Url::parse(printed);
        if (!again || again->str() != printed || again->host() != parsed.host()) std::abort();
    };
    reprinted(*url);

    // The setters, with the input itself as the new part.
    if (ops & 1) (void)copy.set_path(text);
    if (ops & 2) copy.set_query(text);
    if (ops & 4) copy.set_fragment(text);
    if (ops & 8) copy.append_query_pair(text, text);
    if (ops & 16) copy.set_query(std::nullopt);
    // An edited URL prints as it reads back, like a parsed one.
    if (ops & 31) reprinted(copy);
    return 0;
}
