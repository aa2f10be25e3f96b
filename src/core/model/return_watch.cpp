/*
 * Keeps the lost boards together with the previous port scan, and picks out the ports that scan
 * did not list. Whatever removes boards ends in endIfIdle(), which forgets the scan once none are
 * left. The next appeared() then only records a baseline and returns nothing.
 */
#include "model/return_watch.h"

#include <algorithm>

namespace pravik {

void ReturnWatch::lost(LostBoard board) {
    // Keeps IDs unique; replacing the sole entry also drops the baseline scan.
    take(board.id);
    _lost.push_back(std::move(board));
}

std::optional<LostBoard> ReturnWatch::take(const QString& id) {
    const auto it =
        std::find_if(_lost.begin(), _lost.end(), [&](const LostBoard& b) { return b.id == id; });
    if (it == _lost.end()) {
        return std::nullopt;
    }
    LostBoard board = std::move(*it);
    _lost.erase(it);
    endIfIdle();
    return board;
}

bool ReturnWatch::contains(const QString& id) const {
    return std::any_of(_lost.begin(), _lost.end(), [&](const LostBoard& b) { return b.id == id; });
}

std::vector<LostBoard> ReturnWatch::expire(SteadyTime now) {
    std::vector<LostBoard> expired;
    std::erase_if(_lost, [&](LostBoard& board) {
        // Exactly at the limit counts as expired: lost at 0, a board stays at 59 999 ms and goes
        // at 60 000.
        if (now - board.lostAt < kWatchFor) {
            return false;
        }
        expired.push_back(std::move(board));
        return true;
    });
    endIfIdle();
    return expired;
}

QStringList ReturnWatch::appeared(const QStringList& scan) {
    QStringList fresh;
    if (_listed) {
        for (const QString& port : scan) {
            if (!_listed->contains(port) && !fresh.contains(port)) {
                fresh << port;
            }
        }
    }
    // Replaced, not merged, so a port missing from one scan is new again: scans A, AB, A, AB give
    // nothing, B, nothing, B.
    _listed = QSet<QString>(scan.begin(), scan.end());
    return fresh;
}

void ReturnWatch::clear() {
    _lost.clear();
    endIfIdle();
}

void ReturnWatch::endIfIdle() {
    // The next loss starts from a scan of its own: what was listed long ago says nothing of
    // what appeared since.
    if (_lost.empty()) {
        _listed.reset();
    }
}

}  // namespace pravik
