#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "message_bar.h"

namespace pravik::ui {
namespace {

QLabel* newestBar(const MessageBarHost& host) {
    const auto bars = host.findChildren<QLabel*>(QStringLiteral("messageBar"));
    return bars.isEmpty() ? nullptr : bars.last();
}

// Messages carry what a board sent or a file held: shown literally, never as markup, and cut
// short when long.
TEST(MessageBarTest, ShowsOutsideTextLiterallyAndCutsItShort) {
    QWidget window;
    window.resize(800, 600);
    MessageBarHost host(&window);
    window.show();

    host.showMessage(QStringLiteral("ERROR: <b>x</b>"));
    QLabel* bar = newestBar(host);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("ERROR: <b>x</b>"));
    EXPECT_EQ(bar->textFormat(), Qt::PlainText);

    const QString shortEnough(500, QLatin1Char('a'));
    host.showMessage(shortEnough);
    EXPECT_EQ(newestBar(host)->text(), shortEnough);

    host.showMessage(QStringLiteral("Error loading session: ") +
                     QString(100'000, QLatin1Char('{')));
    const QString cut = newestBar(host)->text();
    EXPECT_EQ(cut.size(), 500);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("Error loading session: {")));
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
}

}  // namespace
}  // namespace pravik::ui
