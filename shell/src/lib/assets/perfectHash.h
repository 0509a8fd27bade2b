#pragma once
// The hash behind the asset table's perfect-hash map. The build-time
// generator picks one seed per bucket so that every key lands in a slot of
// its own; the run-time lookup repeats the same two hashes. Both sides
// include this header so they can never disagree.

#include <cstdint>
#include <string_view>

namespace quorin {

constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    // FNV alone mixes the last bytes poorly, and hashed file names differ
    // mostly there: finish with a full avalanche.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

/** Bucket of a key: the first level of the map, always with seed 0. */
constexpr std::uint32_t asset_bucket(std::string_view key, std::uint32_t bucket_count) {
    return static_cast<std::uint32_t>(asset_key_hash(key, 0) % bucket_count);
}

/** Slot of a key once its bucket's seed is known. */
constexpr std::uint32_t asset_slot(std::string_view key, std::uint32_t seed, std::uint32_t slot_count) {
    return static_cast<std::uint32_t>(asset_key_hash(key, seed) % slot_count);
}

}  // namespace quorin
