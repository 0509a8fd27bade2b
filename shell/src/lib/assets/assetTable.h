#pragma once
// The web interface compiled into the executable: every file of the web
// build, brotli-compressed, keyed by its path ("/index.html",
// "/assets/index-1a2b3c4d.js"). The data is generated at build time; this
// type only reads it, so it costs nothing at start-up.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorin {

struct AssetRecord {
    std::string_view key;
    std::uint64_t offset;          // into the blob
    std::uint64_t compressed_size;
    std::uint64_t size;            // once decompressed
};

/** The generated table, laid out for a constant-time lookup by exact key. */
struct AssetTableData {
    const AssetRecord* slots;        // one record per slot, in slot order
    std::uint32_t slot_count;
    const std::uint32_t* seeds;      // one seed per bucket
    std::uint32_t bucket_count;
    const unsigned char* blob;       // the compressed bytes of every entry
    const std::string_view* script_hashes;  // "'sha256-<base64>'", one per script file
    std::uint32_t script_hash_count;
};

class AssetTable {
public:
    explicit AssetTable(const AssetTableData& data) : data_(&data) {}

    /** The entry stored under exactly this key, or nothing. Never allocates. */
    const AssetRecord* find(std::string_view key) const;

    /** The decompressed bytes of an entry. Decompresses on every call. */
    Result<std::vector<std::uint8_t>> read(const AssetRecord& record) const;

    std::span<const AssetRecord> entries() const { return {data_->slots, data_->slot_count}; }
    std::span<const std::string_view> script_hashes() const {
        return {data_->script_hashes, data_->script_hash_count};
    }
    /** Hashes of the scripts of one page; no page has any of its own. */
    std::span<const std::string_view> page_script_hashes(std::string_view) const { return {}; }

private:
    const AssetTableData* data_;
};

}  // namespace quorin
