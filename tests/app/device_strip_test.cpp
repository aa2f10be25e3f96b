#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QImage>

#include "device_strip.h"
#include "model/device_model.h"
#include "support/connected_model.h"
#include "theme.h"

namespace pravik::ui {
namespace {

using testing::ConnectedModelFixture;
using testing::PtyBoard;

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

}  // namespace
}  // namespace pravik::ui
