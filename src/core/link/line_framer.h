#pragma once

#include <QByteArray>

#include <string_view>

namespace pravik {

// Cuts received bytes into lines at LF. A line may span chunks and a chunk may hold many lines;
// bytes after the last LF wait for the next chunk. Lines are handed out untrimmed and without
// copying; the view is valid only during the callback.
class LineFramer {
  public:
    template <typename OnLine>
    void feed(const char* data, qsizetype size, OnLine&& onLine) {
        qsizetype start = 0;
        for (qsizetype i = 0; i < size; ++i) {
            if (data[i] != '\n') {
                continue;
            }
            if (_pending.isEmpty()) {
                onLine(std::string_view(data + start, static_cast<std::size_t>(i - start)));
            } else {
                _pending.append(data + start, i - start);
                const QByteArray line = std::move(_pending);
                _pending = QByteArray();
                onLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
            }
            start = i + 1;
        }
        if (start < size) {
            _pending.append(data + start, size - start);
        }
    }
    [[nodiscard]] qsizetype pendingSize() const { return _pending.size(); }
    void clear() { _pending.clear(); }

  private:
    QByteArray _pending;
};

// Trims white space from both ends. Bytes are Latin-1 characters here, so NEL (0x85) and the
// no-break space (0xA0) count as white space too.
[[nodiscard]] inline std::string_view trimLine(std::string_view line) {
    auto isSpace = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == ' ' || (u >= '\t' && u <= '\r') || u == 0x85 || u == 0xA0;
    };
    while (!line.empty() && isSpace(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && isSpace(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace pravik
