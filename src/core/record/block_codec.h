#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pravik::record {

// One reading as the recording keeps it: microseconds since 1970 (UTC) and the value.
struct Sample {
    std::int64_t time = 0;
    double value = 0;
    friend bool operator==(const Sample&, const Sample&) = default;
};

// The packed form of one block of a series' readings, as stored in a block's "data" column:
//
//   byte 0      the value form: 0..9, values are whole numbers of 10^-k (k = that byte); 255,
//               values are IEEE 754 doubles, 8 bytes little-endian
//   then, per reading in time order:
//     time      varint of the zigzag of the microseconds since the previous reading (the first:
//               since the block's start time, so 0)
//     value     form 0..9: varint of the zigzag of the difference from the previous whole number
//               (the first: from 0); form 255: the 8 bytes
//
// A varint is 7 bits a byte, least significant first, the high bit set on every byte but the
// last; the zigzag of n is (n << 1) ^ (n >> 63). Values come back exactly: a decimal form is only
// chosen when every value of the block reads back as n / 10^k (bit for bit, but for a negative
// zero, which comes back as zero).
inline constexpr std::uint8_t kRawDoubles = 255;
inline constexpr int kMaxDecimals = 9;

// The encoded block; start is the first sample's time.
[[nodiscard]] std::vector<std::uint8_t> encodeBlock(std::span<const Sample> samples);

// Appends the block's samples to out; none when the bytes are not a block of count samples.
[[nodiscard]] bool decodeBlock(std::span<const std::uint8_t> data, std::int64_t start,
                               std::size_t count, std::vector<Sample>& out);

}  // namespace pravik::record
