#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "message_bar.h"
#include "platform/clock.h"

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

// Notices stay however many messages follow; the column keeps to its height, and a failure told
// twice is one notice.
TEST(MessageBarTest, NoticesStayAndMakeMessagesGiveWay) {
    ScopedVirtualClock time;
    QWidget window;
    window.resize(800, 600);
    MessageBarHost host(&window);
    window.show();

    host.showMessage(QStringLiteral("opened"));
    host.showNotice(QStringLiteral("update failed"));
    host.showNotice(QStringLiteral("chip unknown"));
    host.showNotice(QStringLiteral("update failed"));
    EXPECT_EQ(host.visibleNotices(), (QStringList{"chip unknown", "update failed"}));
    for (int i = 0; i < MessageBarHost::kMaxBars; ++i) {
        host.showMessage(QStringLiteral("m%1").arg(i));
    }
    EXPECT_EQ(host.visibleMessages(), (QStringList{"m2", "m3", "m4"}));

    for (int i = 0; i < MessageBarHost::kMaxNotices; ++i) {
        host.showNotice(QStringLiteral("n%1").arg(i));
    }
    EXPECT_EQ(host.visibleNotices(), (QStringList{"n0", "n1", "n2"}));
    EXPECT_EQ(host.visibleMessages(), (QStringList{"m3", "m4"}));

    time.clock.advance(Millis{MessageBarHost::kShowMs});
    EXPECT_TRUE(host.visibleMessages().isEmpty());
    EXPECT_EQ(host.visibleNotices().size(), 3);
    // The notices sit at the bottom, within the window.
    EXPECT_EQ(host.noticeArea()->geometry().bottom(), window.rect().bottom() - 16);
}

}  // namespace
}  // namespace pravik::ui
