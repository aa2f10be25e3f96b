/*
 * Takes one panel with a single button through the life of its overlay: none, laid with the
 * default text, laid again with another text, lifted. The steps share the panel and one click spy,
 * so their order matters: the final count of 1 holds because the clicks and key presses under the
 * veil added nothing.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "widgets/veil.h"

namespace pravik::ui {
namespace {

TEST(VeilTest, CoversThePanelSwallowsClicksAndLiftsAgain) {
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    auto* button = new QPushButton(QStringLiteral("Run"), &panel);
    layout->addWidget(button);
    panel.resize(240, 160);
    panel.show();
    QSignalSpy clicks(button, &QPushButton::clicked);

    EXPECT_EQ(buildControlPanelWithOverlay(&panel, false), &panel);
    EXPECT_EQ(veilOf(&panel), nullptr) << "an enabled panel stays as it is";

    EXPECT_EQ(buildControlPanelWithOverlay(&panel, true), &panel);
    Veil* veil = veilOf(&panel);
    ASSERT_NE(veil, nullptr);
    EXPECT_EQ(veil->message(), "Unavailable");
    EXPECT_EQ(veil->geometry(), panel.rect());
    // QTest sends the event straight to the button without asking what lies on top, so a covering
    // layer alone would not keep the count at 0.
    QTest::mouseClick(button, Qt::LeftButton);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 0) << "neither pointer nor keyboard reaches a veiled panel";

    buildControlPanelWithOverlay(&panel, true, QStringLiteral("zx-Driver in use"));
    EXPECT_EQ(veilOf(&panel), veil) << "the same layer, with the new message";
    EXPECT_EQ(veil->message(), "zx-Driver in use");
    panel.resize(300, 200);
    EXPECT_EQ(veil->geometry(), panel.rect()) << "follows the panel's size";

    buildControlPanelWithOverlay(&panel, false);
    EXPECT_EQ(veilOf(&panel), nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
}  // namespace pravik::ui
