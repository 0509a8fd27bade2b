#include "assets/assetTable.h"

#include <brotli/decode.h>

#include "assets/perfectHash.h"

namespace quorin {

const AssetRecord* AssetTable::find(std::string_view key) const {
    if (data_->slot_count == 0 || data_->bucket_count == 0) return nullptr;
    std::uint32_t seed = data_->seeds[asset_bucket(key, data_->bucket_count)];
    const AssetRecord& record = data_->slots[asset_slot(key, seed, data_->slot_count)];
    return record.key == key ? &record : nullptr;
}

Result<std::vector<std::uint8_t>> AssetTable::read(const AssetRecord& record) const {
    // One spare byte: an entry that decodes to more than its recorded size
    // is as broken as one that does not decode at all.
    std::vector<std::uint8_t> out(record.size + 1);
    std::size_t out_size = out.size();
    BrotliDecoderResult status = BrotliDecoderDecompress(
        record.compressed_size, data_->blob + record.offset, &out_size, out.data());
    if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != record.size) {
        return fail("asset \"" + std::string(record.key) + "\" does not decompress");
    }
    out.resize(record.size);
    return out;
}

}  // namespace quorin
