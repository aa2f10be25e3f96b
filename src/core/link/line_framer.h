#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "util/text.h"

namespace pravik {

// Cuts received bytes into lines at LF. A line may span chunks and a chunk may hold many lines;
// bytes after the last LF wait for the next chunk. Lines are handed out untrimmed and without
// copying; the view is valid only during the callback.
//
// A device decides how long its lines are, so a line is bounded: one longer than kMaxLineBytes
// (LF not counted) is never handed out. It is reported once through onDiscard as soon as it is
// known to be too long, and the bytes up to its LF are dropped as they arrive, so the pending
// buffer never holds more than kMaxLineBytes however long the line runs.
class LineFramer {
  public:
    static constexpr qsizetype kMaxLineBytes = 4096;

    template <typename OnLine>
    void feed(const char* data, qsizetype size, OnLine&& onLine) {
        feed(data, size, std::forward<OnLine>(onLine), [] {});
    }

    template <typename OnLine, typename OnDiscard>
    void feed(const char* data, qsizetype size, OnLine&& onLine, OnDiscard&& onDiscard) {
        const char* at = data;
        const char* const end = data + size;
        while (at < end) {
            const auto* lf =
                static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
            if (lf == nullptr) {
                break;
            }
            const qsizetype length = lf - at;
            if (_discarding) {
                _discarding = false;
            } else if (_pending.size() + length > kMaxLineBytes) {
                _pending.clear();
                report(onDiscard);
            } else if (_pending.isEmpty()) {
                onLine(std::string_view(at, static_cast<std::size_t>(length)));
            } else {
                _pending.append(at, length);
                // Handed out from a moved-out buffer: the callback may feed this framer again.
                const QByteArray line = std::move(_pending);
                _pending = QByteArray();
                onLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
            }
            at = lf + 1;
        }
        const qsizetype rest = end - at;
        if (rest == 0 || _discarding) {
            return;
        }
        if (_pending.size() + rest > kMaxLineBytes) {
            _pending.clear();
            _discarding = true;
            report(onDiscard);
            return;
        }
        _pending.append(at, rest);
    }

    [[nodiscard]] qsizetype pendingSize() const { return _pending.size(); }
    // Lines dropped for their length since construction.
    [[nodiscard]] std::uint64_t discardedLines() const { return _discarded; }
    void clear() {
        _pending.clear();
        _discarding = false;
    }

  private:
    template <typename OnDiscard>
    void report(OnDiscard& onDiscard) {
        ++_discarded;
        onDiscard();
    }

    QByteArray _pending;
    // Inside a line already reported as too long: everything up to its LF is dropped.
    bool _discarding = false;
    std::uint64_t _discarded = 0;
};


}  // namespace pravik
