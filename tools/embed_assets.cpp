// Build-time tool: turns the front end's build output (or one file) into C++ source.
//
//   embed_assets frontend <dist-dir> <out.cpp>
//       every file under dist-dir, brotli-compressed, with its MIME type, plain size, the
//       lookup slots and the SHA-256 source expressions of the scripts; a missing
//       dist-dir/index.html gives a built-in page that says the front end is not built.
//   embed_assets file <function> <file> <out.cpp>
//       `std::span<const std::uint8_t> zarvi::platform::<function>()` with the file's bytes.
//
// The output file is rewritten only when its text changes.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include "platform/shell/embedded_assets.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view missing_frontend_page =
    "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Zarvi Translator</title>\n"
    "</head>\n<body>\n<p>The front end was not built into this program (frontend/dist is missing).</p>\n"
    "</body>\n</html>\n";

struct Asset {
    std::string key;
    std::string mime_type;
    std::string plain;
    std::string compressed;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_if_changed(const fs::path& path, const std::string& text) {
    std::error_code ignored;
    if (fs::exists(path, ignored)) {
        if (read_file(path) == text) return;
    }
    fs::create_directories(path.parent_path(), ignored);
    const fs::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, path);
}

std::string mime_type_of(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::vector<std::pair<std::string_view, std::string_view>> types = {
        {".html", "text/html"},   {".htm", "text/html"},        {".js", "text/javascript"},
        {".mjs", "text/javascript"}, {".css", "text/css"},       {".json", "application/json"},
        {".map", "application/json"}, {".png", "image/png"},     {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},  {".gif", "image/gif"},         {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"}, {".webp", "image/webp"},       {".avif", "image/avif"},
        {".woff", "font/woff"},   {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
        {".otf", "font/otf"},     {".wasm", "application/wasm"}, {".txt", "text/plain"},
        {".mp3", "audio/mpeg"},   {".wav", "audio/wav"},         {".ogg", "audio/ogg"},
    };
    for (const auto& [known, type] : types) {
        if (ext == known) return std::string(type);
    }
    return "application/octet-stream";
}

std::string brotli(const std::string& plain) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 64, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string sha256_source(const std::string& plain) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (EVP_Digest(plain.data(), plain.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    std::string base64(4 * ((digest_size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(digest_size));
    base64.resize(static_cast<std::size_t>(written));
    return "'sha256-" + base64 + "'";
}

// A C++ string literal of exactly these bytes; octal escapes keep the source compact.
std::string literal(std::string_view bytes) {
    std::string out = "\"";
    out.reserve(bytes.size() * 2 + 2);
    std::size_t line = 0;
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        }
        if (++line == 120) {
            out += "\"\n    \"";
            line = 0;
        }
    }
    out += "\"";
    return out;
}

std::string cpp_string(std::string_view text) { return literal(text); }

std::vector<Asset> collect(const fs::path& dist) {
    std::vector<Asset> assets;
    if (!fs::is_regular_file(dist / "index.html")) {
        const std::string page(missing_frontend_page);
        assets.push_back({"/index.html", "text/html", page, brotli(page)});
        return assets;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::string key = "/" + fs::relative(file, dist).generic_string();
        std::string plain = read_file(file);
        std::string compressed = brotli(plain);
        assets.push_back({std::move(key), mime_type_of(file), std::move(plain), std::move(compressed)});
    }
    return assets;
}

std::string generate_frontend(const fs::path& dist) {
    const std::vector<Asset> assets = collect(dist);
    if (assets.size() >= 0xffff) throw std::runtime_error("too many front-end files");

    std::vector<std::string_view> keys;
    for (const Asset& asset : assets) keys.push_back(asset.key);
    const std::vector<std::uint16_t> slots = zarvi::platform::lay_out_asset_slots(keys);

    std::vector<std::string> hashes;
    for (const Asset& asset : assets) {
        if (asset.mime_type == "text/javascript") hashes.push_back(sha256_source(asset.plain));
    }

    std::ostringstream out;
    out << "// Generated by tools/embed_assets from the front end's build output. Do not edit.\n"
           "#include \"platform/shell/embedded_assets.hpp\"\n\n"
           "namespace zarvi::platform {\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "// " << assets[i].key << " (" << assets[i].plain.size() << " bytes plain)\n"
            << "constexpr char stream_" << i << "[] =\n    " << literal(assets[i].compressed) << ";\n\n";
    }
    out << "const EmbeddedAsset entries[] = {\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "    {" << cpp_string(assets[i].key) << ", " << cpp_string(assets[i].mime_type)
            << ", {reinterpret_cast<const std::uint8_t*>(stream_" << i << "), " << assets[i].compressed.size()
            << "}, " << assets[i].plain.size() << "},\n";
    }
    out << "};\n\nconstexpr std::uint16_t slots[] = {";
    for (std::size_t i = 0; i < slots.size(); ++i) out << (i % 16 == 0 ? "\n    " : " ") << slots[i] << ",";
    out << "\n};\n\n";
    if (hashes.empty()) {
        out << "constexpr std::span<const std::string_view> script_hashes{};\n";
    } else {
        out << "constexpr std::string_view script_hashes[] = {\n";
        for (const std::string& hash : hashes) out << "    " << cpp_string(hash) << ",\n";
        out << "};\n";
    }
    out << "\n}  // namespace\n\n"
           "const EmbeddedAssetTable& frontend_assets() {\n"
           "    static const EmbeddedAssetTable table{entries, slots, script_hashes};\n"
           "    return table;\n}\n\n}  // namespace zarvi::platform\n";
    return out.str();
}

std::string generate_file(const std::string& function, const fs::path& file) {
    const std::string bytes = read_file(file);
    std::ostringstream out;
    out << "// Generated by tools/embed_assets from " << file.filename().string() << ". Do not edit.\n"
        << "#include <cstdint>\n#include <span>\n\n"
        << "namespace zarvi::platform {\n\nnamespace {\nconstexpr char bytes[] =\n    " << literal(bytes)
        << ";\n}  // namespace\n\n"
        << "std::span<const std::uint8_t> " << function << "() {\n"
        << "    return {reinterpret_cast<const std::uint8_t*>(bytes), " << bytes.size() << "};\n}\n\n"
        << "}  // namespace zarvi::platform\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 3 && args[0] == "frontend") {
            write_if_changed(args[2], generate_frontend(args[1]));
            return 0;
        }
        if (args.size() == 4 && args[0] == "file") {
            write_if_changed(args[3], generate_file(args[1], args[2]));
            return 0;
        }
        std::cerr << "usage: embed_assets frontend <dist-dir> <out.cpp>\n"
                     "       embed_assets file <function> <file> <out.cpp>\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "embed_assets: " << e.what() << "\n";
        return 1;
    }
}
