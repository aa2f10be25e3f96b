/*
 * Checks how a navigation slot and the selected board lead to a page. The registry table is tested
 * first, as plain data, for gaps and duplicates. With boards connected over pseudo-terminals,
 * choosePage() then turns a slot and the model's selection into a PageChoice, and createPage()
 * turns such a choice into a widget. A choice's key tells whether two choices can share one page.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include <map>
#include <memory>
#include <set>

#include "model/device_model.h"
#include "pages/gen2_pumps/gen2_pump_page.h"
#include "pages/gen3_pumps/gen3_pump_page.h"
#include "pages/home_page.h"
#include "pages/page_registry.h"
#include "support/connected_model.h"

namespace pravik::ui {
namespace {

using testing::ConnectedModelFixture;
using testing::PtyBoard;

// Slots whose page depends on the board: each needs a row for gen3, gen2 and other, nine in all.
constexpr PageSlot kBoardSlots[] = {PageSlot::pumps, PageSlot::valves, PageSlot::closedLoop};
// Slots that look the same for every board: one row each, filed under PageBoard::none. The
// separator belongs to neither list.
constexpr PageSlot kOtherSlots[] = {PageSlot::home, PageSlot::sensors, PageSlot::protocols,
                                    PageSlot::settings};

// A slot without a row for some board would leave that board on a stale page; two rows for the
// same slot and board would silently hide one of them.
TEST(PageRegistryTable, EverySlotHasExactlyOneRowPerKindOfBoard) {
    // Looking up a missing pair in the map yields 0, so an absent row shows up as a wrong count.
    std::map<std::pair<PageSlot, PageBoard>, int> rows;
    for (const PageEntry& entry : pageRegistry()) {
        ++rows[{entry.slot, entry.board}];
        // A row carries a text exactly when its kind is message.
        EXPECT_EQ(entry.kind == PageKind::message, entry.message != nullptr);
    }
    for (PageSlot slot : kBoardSlots) {
        for (PageBoard board : {PageBoard::gen3, PageBoard::gen2, PageBoard::other}) {
            EXPECT_EQ((rows[{slot, board}]), 1) << static_cast<int>(slot);
        }
        // Without a selected board these slots find no row; choosePage() answers "No device
        // selected." by itself, as tested below.
        EXPECT_EQ((rows[{slot, PageBoard::none}]), 0);
    }
    for (PageSlot slot : kOtherSlots) {
        EXPECT_EQ((rows[{slot, PageBoard::none}]), 1) << static_cast<int>(slot);
    }
    EXPECT_EQ((rows[{PageSlot::separator, PageBoard::none}]), 0);
}

TEST(PageRegistryTable, OnlyTheGen2FlowPageOutlivesASwitchOfBoards) {
    const auto key = [](PageKind kind, const char* port) {
        return PageChoice{kind, {}, QString::fromLatin1(port)}.key();
    };
    // Equal keys let the flow page stay when the selection moves from one board to another; for
    // the other kinds here the port is part of the key.
    EXPECT_EQ(key(PageKind::flowControl, "/dev/a"), key(PageKind::flowControl, "/dev/b"));
    for (PageKind kind : {PageKind::gen3Pumps, PageKind::digitalTwin, PageKind::gen3ClosedLoop,
                          PageKind::v2Valves, PageKind::message}) {
        EXPECT_NE(key(kind, "/dev/a"), key(kind, "/dev/b")) << static_cast<int>(kind);
    }
    // The kind counts as well: on the same port, two kinds still need two pages.
    EXPECT_NE(key(PageKind::gen3Valves, "/dev/a"), key(PageKind::v2Valves, "/dev/a"));
}

class PageRegistryTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    void plugIn(PtyBoard& board, const QByteArray& lines) {
        ASSERT_TRUE(connect(board));
        receive(board.path(), lines);
    }
    PtyBoard gen3;
    PtyBoard gen2;
};

TEST_F(PageRegistryTest, EachSlotShowsThePageOfTheSelectedBoardsGeneration) {
    // The fixture's boards exist but are not connected yet, so the model has no selection.
    for (PageSlot slot : kBoardSlots) {
        EXPECT_EQ(choosePage(slot, model),
                  (PageChoice{PageKind::message, "No device selected.", {}}));
    }
    // A gen3 board is identified by its version line and an inventory block up to "OK: END", a
    // gen2 board by its version line and a "Driver:" line.
    plugIn(gen3, "Tessaro v3.2\r\nOK: EXTs=0\r\nBase: Drivers=L, Sensors=V\r\nOK: END\r\n");
    plugIn(gen2, "Tessaro v2.7\r\nDriver:HLD\r\n");

    struct Case {
        PageSlot slot;
        PageKind onGen3;
        PageKind onGen2;
    };
    // The separator has no row in the registry and falls back to the home page.
    const Case cases[] = {
        {PageSlot::home, PageKind::home, PageKind::home},
        {PageSlot::pumps, PageKind::gen3Pumps, PageKind::digitalTwin},
        {PageSlot::valves, PageKind::gen3Valves, PageKind::v2Valves},
        {PageSlot::sensors, PageKind::sensors, PageKind::sensors},
        {PageSlot::separator, PageKind::home, PageKind::home},
        {PageSlot::closedLoop, PageKind::gen3ClosedLoop, PageKind::flowControl},
        {PageSlot::protocols, PageKind::protocols, PageKind::protocols},
        {PageSlot::settings, PageKind::settings, PageKind::settings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.slot));
        // Only slots that depend on the board put its port into the choice. For pumps with gen2
        // selected that is digitalTwin with the gen2 path; for home the port stays empty, so
        // switching boards yields an equal choice.
        const bool perBoard =
            std::set(std::begin(kBoardSlots), std::end(kBoardSlots)).count(c.slot);
        for (const auto& [board, kind] : {std::pair{&gen3, c.onGen3}, {&gen2, c.onGen2}}) {
            model.setSelectedPort(board->path());
            const PageChoice choice = choosePage(c.slot, model);
            EXPECT_EQ(choice, (PageChoice{kind, {}, perBoard ? board->path() : QString()}));
        }
    }
}

TEST_F(PageRegistryTest, ChoicesBuildTheirPagesAndPagesStillToComeAnEmptyPanel) {
    plugIn(gen3, "Tessaro v3.2\r\nOK: EXTs=0\r\nBase: Drivers=L, Sensors=V\r\nOK: END\r\n");

    // The page is created without a parent, so the unique_ptr owns it, and each reset() below
    // destroys the page before it.
    std::unique_ptr<QWidget> page(createPage(model, {PageKind::gen3Pumps, {}, gen3.path()}));
    auto* pumps = qobject_cast<Gen3PumpPage*>(page.get());
    ASSERT_NE(pumps, nullptr);
    EXPECT_EQ(pumps->port(), gen3.path());

    page.reset(createPage(model, {PageKind::home, {}, {}}));
    EXPECT_NE(qobject_cast<HomePage*>(page.get()), nullptr);

    page.reset(createPage(model, {PageKind::message, "Reading device configuration…", {}}));
    auto* label = qobject_cast<QLabel*>(page.get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Reading device configuration…");

    // The port belongs to a gen3 board, yet a gen2 page is built: createPage() goes by the kind in
    // the choice and leaves matching it to the board to choosePage().
    page.reset(createPage(model, {PageKind::digitalTwin, {}, gen3.path()}));
    auto* twin = qobject_cast<Gen2PumpPage*>(page.get());
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->port(), gen3.path());
}

}  // namespace
}  // namespace pravik::ui
