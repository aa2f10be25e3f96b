/*
 * Packs a block of readings into bytes and reads them back. encodeBlock() looks over the values to
 * choose one form for the whole block, then writes differences as zigzag varints, so a slowly
 * changing series takes few bytes. decodeBlock() rebuilds the same running sums and must mirror
 * the encoder's order and starting values. Input it rejects leaves the output vector at its former
 * length.
 */
#include "record/block_codec.h"

#include <array>
#include <cmath>
#include <cstring>

namespace pravik::record {

namespace {

constexpr std::array<double, kMaxDecimals + 1> kPowers{1e0, 1e1, 1e2, 1e3, 1e4,
                                                       1e5, 1e6, 1e7, 1e8, 1e9};

// Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
// become 0, 1, 2, 3.
std::uint64_t zigzag(std::int64_t n) {
    return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}

std::int64_t unzigzag(std::uint64_t n) {
    return static_cast<std::int64_t>(n >> 1) ^ -static_cast<std::int64_t>(n & 1);
}

void putVarint(std::vector<std::uint8_t>& out, std::uint64_t n) {
    while (n >= 0x80) {
        // The cast keeps seven bits of the number and the flag that more follow: 300 becomes 0xAC,
        // 0x02.
        out.push_back(static_cast<std::uint8_t>(n | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(n));
}

// False when the data runs out or a tenth byte still asks for another; at has moved on even then.
bool getVarint(std::span<const std::uint8_t> data, std::size_t& at, std::uint64_t& n) {
    n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= data.size()) {
            return false;
        }
        const std::uint8_t byte = data[at++];
        n |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

// The whole number n with n / 10^decimals == value bit for bit, if there is one.
std::optional<std::int64_t> wholeOf(double value, int decimals) {
    const double scaled = value * kPowers[static_cast<std::size_t>(decimals)];
    // Below 9e15 a double holds each whole number exactly. The test is negated so that NaN, which
    // fails every comparison, is refused too.
    if (!(std::fabs(scaled) < 9e15)) {
        return std::nullopt;
    }
    // Rounding absorbs the multiplication's error. The division below is the one decodeBlock()
    // does, so equality means the value comes back.
    const auto n = static_cast<std::int64_t>(std::llround(scaled));
    // A negative zero compares equal and comes back as zero: the sign of nothing means nothing
    // to a reading, and keeping it would cost a near-zero series its compact form.
    if (static_cast<double>(n) / kPowers[static_cast<std::size_t>(decimals)] != value) {
        return std::nullopt;
    }
    return n;
}

// The fewest decimals that hold every value exactly; none when some value needs more.
std::optional<int> decimalsFor(std::span<const Sample> samples) {
    int decimals = 0;
    for (const Sample& sample : samples) {
        while (!wholeOf(sample.value, decimals)) {
            if (++decimals > kMaxDecimals) {
                return std::nullopt;
            }
        }
    }
    return decimals;
}

}  // namespace

std::vector<std::uint8_t> encodeBlock(std::span<const Sample> samples) {
    std::vector<std::uint8_t> out;
    out.reserve(1 + samples.size() * 5);
    const std::optional<int> decimals = decimalsFor(samples);
    out.push_back(decimals ? static_cast<std::uint8_t>(*decimals) : kRawDoubles);
    std::int64_t previousTime = samples.empty() ? 0 : samples.front().time;
    std::int64_t previousWhole = 0;
    for (const Sample& sample : samples) {
        putVarint(out, zigzag(sample.time - previousTime));
        previousTime = sample.time;
        if (decimals) {
            // 20.5 and 20.25 need two decimals and are stored as 2050 and then -25, which takes a
            // single byte.
            const std::int64_t whole = *wholeOf(sample.value, *decimals);
            putVarint(out, zigzag(whole - previousWhole));
            previousWhole = whole;
        } else {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &sample.value, sizeof bits);
            for (int i = 0; i < 8; ++i) {
                out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
            }
        }
    }
    return out;
}

bool decodeBlock(std::span<const std::uint8_t> data, std::int64_t start, std::size_t count,
                 std::vector<Sample>& out) {
    if (data.empty()) {
        return count == 0;
    }
    const std::uint8_t form = data[0];
    // Checked before the form indexes kPowers, where 10 to 254 would run past the table.
    if (form > kMaxDecimals && form != kRawDoubles) {
        return false;
    }
    // out may already hold earlier blocks, so a failure cuts back to this length instead of
    // clearing it.
    const std::size_t before = out.size();
    std::size_t at = 1;
    std::int64_t time = start;
    std::int64_t whole = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t delta = 0;
        if (!getVarint(data, at, delta)) {
            out.resize(before);
            return false;
        }
        time += unzigzag(delta);
        double value = 0;
        if (form == kRawDoubles) {
            if (data.size() - at < 8) {
                out.resize(before);
                return false;
            }
            std::uint64_t bits = 0;
            for (int b = 0; b < 8; ++b) {
                bits |= static_cast<std::uint64_t>(data[at + static_cast<std::size_t>(b)])
                        << (8 * b);
            }
            at += 8;
            std::memcpy(&value, &bits, sizeof value);
        } else {
            std::uint64_t step = 0;
            if (!getVarint(data, at, step)) {
                out.resize(before);
                return false;
            }
            whole += unzigzag(step);
            value = static_cast<double>(whole) / kPowers[form];
        }
        out.push_back({time, value});
    }
    // Bytes left over mean that the data and count disagree, so the block is refused.
    if (at != data.size()) {
        out.resize(before);
        return false;
    }
    return true;
}

}  // namespace pravik::record
