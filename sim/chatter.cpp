/*
 * Invents the lines a simulated board prints outside its protocol, from fixed texts and random
 * numbers. Both generators draw through one helper from the caller's random engine and keep no
 * changing state of their own, so whoever seeds the engine controls the sequence, and every call
 * moves it on.
 */
#include "sim/chatter.h"

#include <array>

namespace pravik::sim {

namespace {

int uniform(std::mt19937_64& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

}  // namespace

std::vector<std::string> bootChatter(std::mt19937_64& rng) {
    static const std::array<const char*, 4> kLines = {
        "rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)",
        "load:0x3fff0030,len:1184",
        "entry 0x400805e4",
        "I (29) boot: chip revision: v3.0",
    };
    std::vector<std::string> lines;
    // Zero is a valid count and leaves the list empty. The draws are independent, so the same line
    // can come out twice.
    const int count = uniform(rng, 0, 2);
    for (int i = 0; i < count; ++i) {
        lines.emplace_back(
            kLines[static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(kLines.size()) - 1))]);
    }
    return lines;
}

std::string noiseLine(std::mt19937_64& rng) {
    const auto number = [&rng](int low, int high) {
        return std::to_string(uniform(rng, low, high));
    };
    switch (uniform(rng, 0, 4)) {
        case 0:
            return "I (" + number(1000, 999999) + ") heap free=" + number(100000, 200000);
        case 1:
            return "DBG tick " + number(0, 99999);
        case 2:
            return "W (" + number(1000, 999999) + ") wifi: sta is connecting, retry " +
                   number(0, 9);
        case 3:
            return "dbg: adc raw " + number(0, 4095) + "/4095";
        default:
            return "I (" + number(1000, 999999) + ") task_wdt: idle " + number(0, 1) + " ok";
    }
}

}  // namespace pravik::sim
