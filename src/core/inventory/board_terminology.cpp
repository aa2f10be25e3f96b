/*
 * Turns inventory keys into the texts shown for extension boards. Both functions match a key
 * against one shared pattern and differ in their fallback: the long name returns an unknown key
 * unchanged, the short label returns it in upper case.
 */
#include "inventory/board_terminology.h"

#include <QRegularExpression>

namespace pravik {

namespace {

const QRegularExpression& keyPattern() {
    // Anchored at both ends and lower case only: "sc12" gives "sc" and "12", while "SC12" and
    // "sc1a" do not match.
    static const QRegularExpression kPattern(QStringLiteral("^([a-z]+)(\\d+)$"));
    return kPattern;
}

}  // namespace

QString BoardTerminology::displayName(const QString& boardKey) {
    const auto m = keyPattern().match(boardKey);
    if (!m.hasMatch()) {
        return boardKey;
    }
    const QString kind = m.captured(1);
    const QString digits = m.captured(2);
    if (kind == QLatin1String("sc")) {
        return QStringLiteral("Scale Extension  ") + digits;
    }
    if (kind == QLatin1String("sw")) {
        return QStringLiteral("Switch Extension  ") + digits;
    }
    if (kind == QLatin1String("se")) {
        return QStringLiteral("Sense Extension  ") + digits;
    }
    return boardKey;
}

QString BoardTerminology::displayLabel(const QString& boardKey) {
    const auto m = keyPattern().match(boardKey);
    if (m.hasMatch()) {
        const QString kind = m.captured(1);
        if (kind == QLatin1String("sc") || kind == QLatin1String("sw") ||
            kind == QLatin1String("se")) {
            return kind.toUpper() + m.captured(2);
        }
    }
    return boardKey.toUpper();
}

}  // namespace pravik
