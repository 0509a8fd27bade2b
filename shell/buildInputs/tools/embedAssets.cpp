// Build-time generator of the embedded asset table.
//
//   embed_assets --input DIR --output-dir OUT --name NAME [--quality Q]
//
// Reads every file below DIR, compresses each with brotli and writes:
//   OUT/NAME_assets.bin  the compressed bytes of all files, one after another
//   OUT/NAME_assets.S    links that blob in with .incbin (no C array to compile)
//   OUT/NAME_assets.cpp  the perfect-hash map from "/path" to the blob and the
//                        SHA-256 hashes of the script files
// Files are only rewritten when their content changes, so an unchanged web
// build rebuilds nothing.

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/perfectHash.h"

namespace fs = std::filesystem;

namespace {

struct Asset {
    std::string key;
    std::string raw;
    std::string compressed;
    std::uint64_t offset = 0;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_if_changed(const fs::path& path, const std::string& content) {
    if (fs::exists(path)) {
        if (read_file(path) == content) return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string compress(const std::string& raw, int quality) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli failed");
    }
    out.resize(size);
    return out;
}

std::string script_hash(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// A C++ string literal of any bytes; octal escapes never run into the next
// character the way hex escapes do.
std::string literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

struct PerfectHash {
    std::uint32_t bucket_count = 1;
    std::vector<std::uint32_t> seeds;
    std::vector<int> slot_of_asset;  // per asset
};

// Hash and displace: keys are spread over buckets with seed 0, then the
// largest buckets first get a seed that sends each of their keys to a free
// slot. There are as many slots as keys.
PerfectHash build_perfect_hash(const std::vector<Asset>& assets) {
    const auto n = static_cast<std::uint32_t>(assets.size());
    PerfectHash ph;
    ph.bucket_count = std::max<std::uint32_t>(1, n / 2);
    ph.seeds.assign(ph.bucket_count, 0);
    ph.slot_of_asset.assign(n, -1);
    if (n == 0) return ph;

    std::vector<std::vector<std::uint32_t>> buckets(ph.bucket_count);
    for (std::uint32_t i = 0; i < n; ++i) buckets[quorin::asset_bucket(assets[i].key, ph.bucket_count)].push_back(i);
    std::vector<std::uint32_t> order(ph.bucket_count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

    std::vector<bool> taken(n, false);
    for (std::uint32_t b : order) {
        if (buckets[b].empty()) continue;
        for (std::uint32_t seed = 1;; ++seed) {
            if (seed == 0) throw std::runtime_error("no perfect hash found (duplicate keys?)");
            std::vector<std::uint32_t> slots;
            bool fits = true;
            for (std::uint32_t i : buckets[b]) {
                std::uint32_t slot = quorin::asset_slot(assets[i].key, seed, n);
                if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
                    fits = false;
                    break;
                }
                slots.push_back(slot);
            }
            if (!fits) continue;
            ph.seeds[b] = seed;
            for (std::size_t k = 0; k < slots.size(); ++k) {
                taken[slots[k]] = true;
                ph.slot_of_asset[buckets[b][k]] = static_cast<int>(slots[k]);
            }
            break;
        }
    }
    return ph;
}

std::string generate_source(const std::string& name, const std::vector<Asset>& assets, const PerfectHash& ph,
                            const std::vector<std::string>& hashes) {
    std::vector<const Asset*> by_slot(assets.size());
    for (std::size_t i = 0; i < assets.size(); ++i) by_slot[ph.slot_of_asset[i]] = &assets[i];

    std::ostringstream o;
    o << "// Generated by embed_assets from the web build. Do not edit.\n"
      << "#include \"assets/assetTable.h\"\n\n"
      << "using namespace std::string_view_literals;\n\n"
      << "extern \"C\" const unsigned char quorin_" << name << "_assets_blob[];\n\n"
      << "namespace {\n\n"
      << "constexpr quorin::AssetRecord slots[] = {\n";
    for (const Asset* a : by_slot) {
        o << "    {" << literal(a->key) << "sv, " << a->offset << "u, " << a->compressed.size() << "u, "
          << a->raw.size() << "u},\n";
    }
    if (by_slot.empty()) o << "    {\"\"sv, 0u, 0u, 0u},\n";
    o << "};\n\nconstexpr std::uint32_t seeds[] = {";
    for (std::size_t i = 0; i < ph.seeds.size(); ++i) o << (i % 12 ? " " : "\n    ") << ph.seeds[i] << "u,";
    o << "\n};\n\nconstexpr std::string_view script_hashes[] = {\n";
    for (const auto& h : hashes) o << "    " << literal(h) << "sv,\n";
    if (hashes.empty()) o << "    \"\"sv,\n";
    o << "};\n\n}  // namespace\n\n"
      << "namespace quorin::generated {\n\n"
      << "extern const AssetTableData " << name << "_assets;\n"
      << "constinit const AssetTableData " << name << "_assets{\n"
      << "    slots, " << assets.size() << "u, seeds, " << ph.bucket_count << "u,\n"
      << "    quorin_" << name << "_assets_blob, script_hashes, " << hashes.size() << "u,\n"
      << "};\n\n}  // namespace quorin::generated\n";
    return o.str();
}

std::string generate_assembly(const std::string& name, const fs::path& blob) {
    std::string path = blob.string();
    std::string escaped;
    for (char c : path) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    std::ostringstream o;
    o << "/* Generated by embed_assets. Do not edit. */\n"
      << "    .section .rodata.quorin_" << name << "_assets,\"a\",@progbits\n"
      << "    .globl quorin_" << name << "_assets_blob\n"
      << "    .balign 16\n"
      << "quorin_" << name << "_assets_blob:\n"
      << "    .incbin \"" << escaped << "\"\n"
      << "    .byte 0\n"  // a blob of no files still has an address
      << "    .section .note.GNU-stack,\"\",@progbits\n";
    return o.str();
}

int run(int argc, char** argv) {
    fs::path input, output_dir;
    std::string name = "app";
    int quality = BROTLI_MAX_QUALITY;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--input") input = argv[i + 1];
        else if (flag == "--output-dir") output_dir = argv[i + 1];
        else if (flag == "--name") name = argv[i + 1];
        else if (flag == "--quality") quality = std::stoi(argv[i + 1]);
        else throw std::runtime_error("unknown option " + flag);
    }
    if (input.empty() || output_dir.empty()) throw std::runtime_error("usage: embed_assets --input DIR --output-dir OUT [--name NAME] [--quality Q]");
    if (!fs::is_directory(input)) throw std::runtime_error(input.string() + " is not a folder: build the web interface first");

    std::vector<Asset> assets;
    for (const auto& entry : fs::recursive_directory_iterator(input)) {
        if (!entry.is_regular_file()) continue;
        Asset a;
        a.key = "/" + fs::relative(entry.path(), input).generic_string();
        a.raw = read_file(entry.path());
        assets.push_back(std::move(a));
    }
    std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });

    // Compressing at the highest quality is the slow part: spread it.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    unsigned thread_count = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
    for (unsigned t = 0; t < thread_count; ++t) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < assets.size();) assets[i].compressed = compress(assets[i].raw, quality);
        });
    }
    for (auto& w : workers) w.join();

    std::string blob;
    std::vector<std::string> hashes;
    for (Asset& a : assets) {
        a.offset = blob.size();
        blob += a.compressed;
        if (a.key.ends_with(".js")) hashes.push_back(script_hash(a.raw));
    }

    PerfectHash ph = build_perfect_hash(assets);
    fs::create_directories(output_dir);
    fs::path blob_path = fs::absolute(output_dir / (name + "_assets.bin"));
    write_if_changed(blob_path, blob);
    write_if_changed(output_dir / (name + "_assets.S"), generate_assembly(name, blob_path));
    write_if_changed(output_dir / (name + "_assets.cpp"), generate_source(name, assets, ph, hashes));

    std::uint64_t raw_total = 0;
    for (const Asset& a : assets) raw_total += a.raw.size();
    std::cout << "embedded " << assets.size() << " files: " << raw_total << " bytes, " << blob.size()
              << " compressed\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "embed_assets: " << e.what() << '\n';
        return 1;
    }
}
