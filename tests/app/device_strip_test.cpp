#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QToolButton>

#include "device_strip.h"
#include "main_window.h"
#include "model/device_model.h"
#include "pages/home_page.h"
#include "pages/sensors/sensors_page.h"
#include "support/connected_model.h"
#include "theme.h"
#include "widgets/device_card.h"
#include "widgets/elided_label.h"

namespace pravik::ui {
namespace {

using testing::boardOf;
using testing::ConnectedModelFixture;
using testing::PtyBoard;
using testing::waitUntil;

// Counts the paint events a widget and everything inside it receive.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }
    int count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

void drainEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// The strip on its own, dressed in the application's style sheet, with boards on bare
// pseudo-terminals.
class DeviceStripTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    void SetUp() override {
        qApp->setStyleSheet(applicationStyleSheet());
        for (PtyBoard* board : {&first, &second}) {
            ASSERT_TRUE(connect(*board));
            receive(board->path(), "Tessaro v3.2\r\n");
        }
        strip.resize(2 * kDeviceCardWidth + 40, strip.height());
        strip.show();
    }
    void TearDown() override { qApp->setStyleSheet(QString()); }

    // The colour of the card's outline, halfway down its left edge.
    static QColor outline(QWidget* card) {
        return card->grab().toImage().pixelColor(1, card->height() / 2);
    }

    PtyBoard first;
    PtyBoard second;
    DeviceStrip strip{model};
};

TEST_F(DeviceStripTest, TheWindowLightsTheChosenBoardsLedAndPutsOutThePreviousOne) {
    MainWindow window(model);
    const auto ledsOf = [](PtyBoard& board) {
        int n = 0;
        for (const auto& command : board.commands()) {
            n += command.rfind("LED", 0) == 0 ? 1 : 0;
        }
        return n;
    };
    model.setSelectedPort(first.path());
    EXPECT_TRUE(second.waitForCommand("LEDOFF")) << "the later board had the selection";
    EXPECT_TRUE(first.waitForCommand("LEDON"));

    model.setSelectedPort(first.path());
    time.clock.advance(Board::kCommandPause);
    first.pump();
    EXPECT_EQ(first.commands().back(), "LEDON");
    EXPECT_EQ(ledsOf(first), 2);
    EXPECT_EQ(ledsOf(second), 1) << "no LEDOFF when the selection stays";
}

TEST_F(DeviceStripTest, ACardIsRestyledOnlyWhenItsSelectionOrTextsChange) {
    const QColor accent = QColor::fromRgba(tokens::kAccent);
    const QColor plain = QColor::fromRgba(tokens::kSurface);
    model.setSelectedPort(first.path());
    strip.refresh();
    const auto cards = strip.cards();  // the first board stands on the right
    ASSERT_EQ(cards.size(), 2U);
    ASSERT_EQ(cards[1]->port(), first.path());
    EXPECT_EQ(outline(cards[1]), accent);
    EXPECT_EQ(outline(cards[0]), plain);

    drainEvents();
    PaintCounter paints(&strip);
    for (int i = 0; i < 5; ++i) {
        strip.refresh();
        drainEvents();
    }
    EXPECT_EQ(paints.count, 0) << "an unchanged refresh touched a card";

    model.setSelectedPort(second.path());
    strip.refresh();
    EXPECT_TRUE(cards[0]->isSelected());
    EXPECT_FALSE(cards[1]->isSelected());
    EXPECT_EQ(outline(cards[0]), accent);
    EXPECT_EQ(outline(cards[1]), plain);

    model.renameDevice(first.path(), QStringLiteral("Bench left"));
    strip.refresh();
    EXPECT_EQ(cards[1]->nameText(), "Bench left");
    EXPECT_EQ(cards[0]->nameText(), "Cirrex");
}

// A board whose port has a stable by-id name and one that has none: every card names the port
// the same way, and a name too long for the strip gives up its middle, not its ends.
class PortNameTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    static constexpr char kById[] = "usb-Corvane_Ostrel_Tessaro_Base_5A0F3C21D9E84B76-if00";

    void SetUp() override {
        qApp->setStyleSheet(applicationStyleSheet());
        ASSERT_TRUE(byId.isValid());
        ASSERT_TRUE(QFile::link(linked.path(), byId.filePath(QLatin1String(kById))));
        model.setSerialByIdFolder(byId.path());
        for (PtyBoard* board : {&linked, &plain}) {
            ASSERT_TRUE(connect(*board));
            receive(board->path(), "Tessaro v3.2\r\n");
        }
    }
    void TearDown() override { qApp->setStyleSheet(QString()); }

    // The full texts of the sensors page's board headers' port labels, in board order.
    static QStringList sensorHeaderPorts(const SensorsPage& page) {
        QStringList texts;
        for (const auto* label :
             page.findChildren<ElidedLabel*>(QStringLiteral("sensorBoardPort"))) {
            texts << label->fullText();
        }
        return texts;
    }

    QTemporaryDir byId;
    PtyBoard linked;
    PtyBoard plain;
};

TEST_F(PortNameTest, StripAndPagesNameThePortAlikeCutInTheMiddle) {
    const QString stable = QLatin1String(kById);
    ASSERT_EQ(boardOf(model, linked.path()).portDisplayName(), stable);
    ASSERT_EQ(boardOf(model, plain.path()).portDisplayName(), plain.path());

    DeviceStrip strip(model);
    strip.resize(2 * kDeviceCardWidth + 40, strip.height());
    strip.show();
    strip.refresh();
    drainEvents();
    const auto cards = strip.cards();  // the first board stands on the right
    ASSERT_EQ(cards.size(), 2U);
    const ElidedLabel* stripLinked = cards[1]->portLabel();
    EXPECT_EQ(stripLinked->fullText(), stable);
    EXPECT_EQ(cards[0]->portLabel()->fullText(), plain.path());

    // Too long for the card: the shown text keeps both ends, and the tooltip has all of it.
    const QString shown = stripLinked->text();
    ASSERT_NE(shown, stable);
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    ASSERT_GT(cut, 3) << shown.toStdString();
    ASSERT_LT(cut, shown.size() - 4) << shown.toStdString();
    EXPECT_TRUE(stable.startsWith(shown.left(cut))) << shown.toStdString();
    EXPECT_TRUE(stable.endsWith(shown.mid(cut + 1))) << shown.toStdString();
    EXPECT_EQ(stripLinked->toolTip(), stable);
    EXPECT_LE(stripLinked->geometry().right(), cards[1]->moreButton()->geometry().left());

    // The home page's cards carry the port beside the board's name.
    HomePage home(model);
    home.resize(1100, 700);
    home.show();
    ASSERT_TRUE(waitUntil([&] { return home.cards().size() == 2; }));
    EXPECT_EQ(home.cardFor(linked.path())->nameText(), "Cirrex");
    EXPECT_EQ(home.cardFor(linked.path())->portText(), stable);
    EXPECT_EQ(home.cardFor(plain.path())->portText(), plain.path());

    SensorsPage sensors(model);
    sensors.resize(1100, 700);
    sensors.show();
    sensors.refreshNow();
    EXPECT_EQ(sensorHeaderPorts(sensors), (QStringList{stable, plain.path()}));
}

}  // namespace
}  // namespace pravik::ui
