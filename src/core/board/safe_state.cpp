/*
 * Lists the pumps and control loops a board has and switches them off. The list comes from the
 * reported hardware rather than from stored state, so an output believed to be off still gets its
 * off command. switchToSafeState clears the queue, builds the list and passes each entry to
 * switchOff, which picks the facet of the board's generation. The running check at the end works
 * the other way round and reads only stored state.
 */
#include "board/safe_state.h"

#include <map>

#include "board/board.h"
#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "board/limits.h"

namespace pravik {

std::vector<SafeSwitch> safeState(const Board& board) {
    std::vector<SafeSwitch> switches;
    const DeviceInfo* info = board.info();
    if (info == nullptr) {
        return switches;
    }
    if (!info->isGen3()) {
        const QStringList drivers = info->components.value_or(QStringList{});
        for (int channel = 0; channel < Gen2Board::kChannels; ++channel) {
            if (gen2GroupPresent(gen2GroupOfChannel(channel), drivers)) {
                switches.push_back({SafeSwitch::Kind::pump, {}, channel});
            }
        }
        // Added whatever drivers are listed. With only the group 0 driver present, channels 0 to 3
        // and this entry make five switches.
        switches.push_back({SafeSwitch::Kind::flowControl, {}, 0});
        return switches;
    }
    if (!info->componentsOverview) {
        return switches;
    }
    // Sorted by place, as the protocol check lists a board's hardware.
    std::map<Location, bool> pumps;
    // Both maps serve as sorted sets, and their values are not read. Several drivers on the base
    // board all write the one key Location(), so its loop is listed once.
    std::map<Location, bool> controls;
    const ComponentsOverview& overview = *info->componentsOverview;
    for (DriverType driver : overview.mainboard.drivers) {
        if (driver != DriverType::none) {
            pumps[location::basePump(driver)] = true;
            controls[Location()] = true;
        }
    }
    for (const auto& [key, scale] : overview.scaleBoards) {
        for (std::size_t i = 0; i < scale.channels.size(); ++i) {
            if (scale.channels[i].driver != DriverType::none) {
                // Places count from 1 and the vector from 0. An empty slot is skipped but still
                // counted, so a driver at index 2 is channel 3 even when index 1 is empty.
                const int number = static_cast<int>(i) + 1;
                pumps[location::scalePump(key, number)] = true;
                controls[location::scaleChannel(key, number)] = true;
            }
        }
    }
    for (const auto& [location, present] : pumps) {
        switches.push_back({SafeSwitch::Kind::pump, location, 0});
    }
    for (const auto& [location, present] : controls) {
        switches.push_back({SafeSwitch::Kind::control, location, 0});
    }
    return switches;
}

// A switch that does not fit the board's generation is ignored: a control entry needs the
// generation-3 facet, flowControl the generation-2 one. A pump uses location or channel depending
// on the facet.
void switchOff(Board& board, const SafeSwitch& which) {
    Gen2Board* g2 = board.gen2();
    Gen3Board* g3 = board.gen3();
    switch (which.kind) {
        case SafeSwitch::Kind::pump:
            if (g3 != nullptr) {
                g3->switchPump(which.location, false);
            } else if (g2 != nullptr) {
                g2->switchPump(which.channel, false);
            }
            break;
        case SafeSwitch::Kind::control:
            if (g3 != nullptr) {
                g3->switchControl(which.location, false);
            }
            break;
        case SafeSwitch::Kind::flowControl:
            if (g2 != nullptr) {
                g2->switchFlowControl(false);
            }
            break;
    }
}

void switchToSafeState(Board& board) {
    // Has to come before the loop, or it would drop the off commands too. It runs even when the
    // list turns out empty.
    board.dropWaitingCommands(QStringLiteral("the safe state goes first"));
    // Needs a name: an unnamed temporary would end on this line, while this one lasts until the
    // loop has finished.
    const SafeStateScope safeStateCommands;
    for (const SafeSwitch& which : safeState(board)) {
        switchOff(board, which);
    }
}

// A single running channel or enabled loop is enough. With neither facet the answer is false.
bool pumpsOrControlsRunning(const Board& board) {
    if (board.gen3() != nullptr) {
        const Gen3State& state = board.gen3State();
        for (const auto& [location, channel] : state.channels) {
            if (channel.on) {
                return true;
            }
        }
        for (const auto& [location, control] : state.controls) {
            if (control.enabled) {
                return true;
            }
        }
        return false;
    }
    if (const Gen2Board* g2 = board.gen2()) {
        for (int channel = 0; channel < Gen2Board::kChannels; ++channel) {
            if (g2->pumpOn(channel)) {
                return true;
            }
        }
        return g2->flowControl().running;
    }
    return false;
}

}  // namespace pravik
