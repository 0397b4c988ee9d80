// asset_packer: build-time tool that turns the built page and the shell
// configuration into C++ sources of the program.
//
//   asset_packer --config shell.conf.json --icon icons/32x32.png --dist DIR --public DIR --out DIR
//
// Writes DIR/shell_config.cpp (the configuration text and the 32 x 32 window
// icon) and DIR/asset_table.cpp (every file of the page, brotli-compressed into
// DIR/blobs/, embedded with .incbin, plus the script hashes). When DIR/index.html
// of the page is missing, a small placeholder page and the public folder are
// embedded instead, so the program always builds. Files are rewritten only when
// their content changes, and compressed blobs are reused by content hash.
#include "context/asset_pack.h"
#include "util/sha256.h"
#include "util/untrusted_json.h"

#include <brotli/decode.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "asset_packer: " << message << "\n";
    std::exit(1);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_if_changed(const fs::path& path, const std::string& content) {
    std::error_code ec;
    if (fs::exists(path, ec) && read_file(path) == content) return;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) fail("cannot write " + path.string());
}

// A blob left by an earlier run is reused only when it still decompresses to the
// file: a run cut off while writing must not leave a broken entry for good.
bool cached_blob_holds(const fs::path& blob, const std::string& bytes) {
    std::error_code ec;
    if (!fs::exists(blob, ec)) return false;
    const std::string stored = read_file(blob);
    std::string plain(bytes.size(), '\0');
    std::size_t size = plain.size();
    return BrotliDecoderDecompress(stored.size(), reinterpret_cast<const std::uint8_t*>(stored.data()), &size,
                                   reinterpret_cast<std::uint8_t*>(plain.data())) == BROTLI_DECODER_RESULT_SUCCESS &&
           size == bytes.size() && plain == bytes;
}

// --- a small PNG reader: 8-bit RGB or RGBA, not interlaced -------------------------
std::vector<std::uint8_t> read_png_rgba(const std::string& png, unsigned& width, unsigned& height) {
    auto be32 = [&](std::size_t at) {
        return (unsigned(std::uint8_t(png[at])) << 24) | (unsigned(std::uint8_t(png[at + 1])) << 16) |
               (unsigned(std::uint8_t(png[at + 2])) << 8) | unsigned(std::uint8_t(png[at + 3]));
    };
    if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) fail("icon is not a PNG file");
    std::string idat;
    unsigned depth = 0, color = 0, interlace = 0;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        unsigned length = be32(at);
        std::string type = png.substr(at + 4, 4);
        if (at + 12 + length > png.size()) fail("icon PNG is truncated");
        if (type == "IHDR") {
            width = be32(at + 8);
            height = be32(at + 12);
            depth = std::uint8_t(png[at + 16]);
            color = std::uint8_t(png[at + 17]);
            interlace = std::uint8_t(png[at + 20]);
        } else if (type == "IDAT") {
            idat += png.substr(at + 8, length);
        }
        at += 12 + length;
    }
    if (depth != 8 || (color != 2 && color != 6) || interlace != 0)
        fail("icon PNG must be 8-bit RGB(A), not interlaced");
    const unsigned channels = color == 6 ? 4 : 3;
    const std::size_t stride = std::size_t(width) * channels;
    std::vector<std::uint8_t> raw((stride + 1) * height);
    uLongf raw_size = raw.size();
    if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
        raw_size != raw.size())
        fail("icon PNG data is broken");
    std::vector<std::uint8_t> pixels(stride * height);
    for (unsigned y = 0; y < height; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* out = &pixels[y * stride];
        const std::uint8_t* up = y ? &pixels[(y - 1) * stride] : nullptr;
        for (std::size_t x = 0; x < stride; ++x) {
            int a = x >= channels ? out[x - channels] : 0, b = up ? up[x] : 0,
                c = (up && x >= channels) ? up[x - channels] : 0;
            int predicted = 0;
            switch (filter) {
                case 0: predicted = 0; break;
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                case 3: predicted = (a + b) / 2; break;
                case 4: {
                    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default: fail("icon PNG uses an unknown filter");
            }
            out[x] = std::uint8_t(in[x] + predicted);
        }
    }
    if (channels == 4) return pixels;
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 0; i < pixels.size(); i += 3)
        rgba.insert(rgba.end(), {pixels[i], pixels[i + 1], pixels[i + 2], 255});
    return rgba;
}

std::string bytes_literal(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += std::to_string(bytes[i]) + ",";
        if (i % 24 == 23) out += "\n";
    }
    return out;
}

std::string cpp_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += '\\', out += char(c);
        else if (c < 0x20 || c >= 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        } else out += char(c);
    }
    return out + "\"";
}

void write_config(const fs::path& config_path, const fs::path& icon_path, const fs::path& out_dir) {
    const std::string text = read_file(config_path);
    auto parsed = util::parse_untrusted_json(std::string(text));
    if (const auto* refused = std::get_if<util::JsonRefusal>(&parsed))
        fail(refused->kind == util::JsonRefusal::Kind::too_deep
                 ? config_path.string() + ": " + refused->reason
                 : config_path.string() + " is not JSON: " + refused->reason);
    const auto& config = std::get<nlohmann::json>(parsed);
    for (const char* key : {"product_name", "version", "identifier", "description", "authors", "window",
                            "local_origins", "remote_hosts", "updater", "dev_url", "dist_dir", "bundle_icons"})
        if (!config.contains(key)) fail(config_path.string() + " lacks \"" + key + "\"");
    unsigned width = 0, height = 0;
    auto rgba = read_png_rgba(read_file(icon_path), width, height);
    if (width != 32 || height != 32) fail("the window icon must be 32 x 32");

    std::string delimiter = "shellconf";
    while (text.find(")" + delimiter + "\"") != std::string::npos) delimiter += "x";
    std::string out = "// Generated by asset_packer from " + config_path.filename().string() + "; do not edit.\n";
    out += "#include \"context/generated.h\"\n\nnamespace context::generated {\n\n";
    out +=
        "extern const std::string_view shell_config_json = R\"" + delimiter + "(" + text + ")" + delimiter + "\";\n\n";
    out += "extern const std::uint8_t window_icon_rgba[32 * 32 * 4] = {\n" + bytes_literal(rgba) + "};\n\n";
    out += "}  // namespace context::generated\n";
    write_if_changed(out_dir / "shell_config.cpp", out);
}

// --- the page -----------------------------------------------------------------------
const char* kPlaceholderPage =
    "<!doctype html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<title>Catálogo de Peças - Tamvik</title>\n</head>\n"
    "<body><p>Carregando...</p><p>A interface ainda não foi construída (npx vite build).</p></body>\n</html>\n";

void collect(const fs::path& root, std::map<std::string, std::string>& files) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string key = "/" + fs::relative(entry.path(), root).generic_string();
        files[key] = read_file(entry.path());
    }
}

std::vector<std::string> inline_script_hashes(const std::string& html) {
    static const std::regex inline_script(R"(<script(?![^>]*\bsrc\s*=)[^>]*>([\s\S]*?)</script>)", std::regex::icase);
    std::vector<std::string> hashes;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), inline_script); it != std::sregex_iterator(); ++it)
        if (!(*it)[1].str().empty()) hashes.push_back(context::sha256_source((*it)[1].str()));
    return hashes;
}

void write_assets(const fs::path& dist, const fs::path& public_dir, const fs::path& out_dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (fs::exists(dist / "index.html", ec)) {
        collect(dist, files);
    } else {
        std::cerr << "asset_packer: " << (dist / "index.html").string()
                  << " is missing; embedding a placeholder page\n";
        if (fs::is_directory(public_dir, ec)) collect(public_dir, files);
        files["/index.html"] = kPlaceholderPage;
    }

    const fs::path blob_dir = out_dir / "blobs";
    fs::create_directories(blob_dir);
    std::set<std::string> used;
    std::string asm_text, externs, entries, hashes, pages, page_lists;
    std::size_t index = 0, html_index = 0;
    for (const auto& [path, bytes] : files) {
        const std::string digest = util::sha256_hex(bytes);
        const fs::path blob = blob_dir / (digest + ".br");
        used.insert(blob.filename().string());
        if (!cached_blob_holds(blob, bytes)) {
            auto compressed = context::brotli_compress(bytes, bytes.size() < (512u << 10) ? 11 : 6);
            write_if_changed(blob, std::string(compressed.begin(), compressed.end()));
        }
        const auto compressed_size = fs::file_size(blob);
        const std::string symbol = "catalogo_asset_" + std::to_string(index);
        asm_text += ".globl " + symbol + "\n.hidden " + symbol + "\n.balign 16\n" + symbol + ":\n.incbin " +
                    cpp_string(fs::absolute(blob).string()) + "\n";
        externs += "extern const std::uint8_t " + symbol + "[];\n";
        entries += "    {" + cpp_string(path) + ", " + symbol + ", " + std::to_string(compressed_size) + "u, " +
                   std::to_string(bytes.size()) + "u},  // sha256 " + digest + "\n";
        if (path.ends_with(".js")) hashes += "    " + cpp_string(context::sha256_source(bytes)) + ",\n";
        if (path.ends_with(".html")) {
            const std::string list = "page_hashes_" + std::to_string(html_index++);
            auto own = inline_script_hashes(bytes);
            page_lists += "const HashSource " + list + "[] = {";
            for (const auto& hash : own) page_lists += "{HashKind::script, " + cpp_string(hash) + "}, ";
            page_lists += own.empty() ? "{HashKind::script, \"\"}};\n" : "};\n";
            pages += "    {" + cpp_string(path) + ", std::span<const HashSource>(" + list + ", " +
                     std::to_string(own.size()) + ")},\n";
        }
        ++index;
    }
    for (const auto& entry : fs::directory_iterator(blob_dir))
        if (!used.count(entry.path().filename().string())) fs::remove(entry.path(), ec);

    std::string out = "// Generated by asset_packer from the built page; do not edit.\n";
    out += "#include <cstdint>\n\n#include \"context/asset_table.h\"\n\n";
    out += "asm(R\"packed(\n.pushsection .rodata.catalogo_assets,\"a\"\n" + asm_text + ".popsection\n)packed\");\n\n";
    out += "extern \"C\" {\n" + externs + "}\n\nnamespace context {\nnamespace {\n\n";
    out += "const AssetFile files[] = {\n" + entries + "};\n\n";
    out += "const std::string_view script_hashes[] = {\n" + (hashes.empty() ? std::string("    \"\",\n") : hashes) +
           "};\n\n";
    out += page_lists + "\nconst PageHashes pages[] = {\n" + pages + "};\n\n}  // namespace\n\n";
    out +=
        "const AssetTable& embedded_assets() {\n    static const AssetTable table{files, std::span<const "
        "std::string_view>(script_hashes, " +
        std::to_string(hashes.empty() ? 0 : std::count(hashes.begin(), hashes.end(), '\n')) +
        "), pages};\n    return table;\n}\n\n";
    out += "}  // namespace context\n";
    write_if_changed(out_dir / "asset_table.cpp", out);
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    for (const char* key : {"--config", "--icon", "--dist", "--public", "--out"})
        if (!args.count(key)) fail("usage: asset_packer --config FILE --icon PNG --dist DIR --public DIR --out DIR");
    const fs::path out_dir = args["--out"];
    fs::create_directories(out_dir);
    write_config(args["--config"], args["--icon"], out_dir);
    write_assets(args["--dist"], args["--public"], out_dir);
    return 0;
}
