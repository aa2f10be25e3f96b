/*
 * Fills in the telemetry card as a user would and follows each entry to where it ends up: the
 * connection settings in the model's preferences, the password in a file of its own and in the
 * running service. No stored preference may contain the password, nor may the status text. The
 * fixture gives the page its own TelemetryService, and TearDown() resets what outlives a test.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTest>

#include <memory>

#include "pages/settings/settings_page.h"
#include "pages/settings/telemetry_card.h"
#include "platform/preferences.h"
#include "support/connected_model.h"
#include "support/ui_input.h"
#include "telemetry/secret_file.h"
#include "telemetry/telemetry_service.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {
namespace telemetry_card_test {
namespace {

using testing::waitUntil;

class TelemetryCardTest : public ::testing::Test, public testing::ConnectedModelFixture {
  protected:
    // Preferences and password file lie outside the test object, so a leftover setting or password
    // would reach the next test.
    void TearDown() override {
        model.preferences().setTelemetry({});
        QString why;
        (void)telemetry::writeSecret(telemetry::passwordPath(), QString(), &why);
    }
    std::unique_ptr<SettingsPage> openPage() {
        auto page = std::make_unique<SettingsPage>(model, PageServices{.telemetry = &service});
        page->resize(1000, 1000);
        page->show();
        return page;
    }
    // Constructed after the model in the fixture base and destroyed before it. A page keeps to the
    // same rule by being local to the test, so it goes before the service.
    telemetry::TelemetryService service{model, nullptr};
};

TEST_F(TelemetryCardTest, FieldsSetThePreferencesAndThePasswordGoesToItsFileOnly) {
    auto page = openPage();
    TelemetryCard* card = page->telemetryCard();
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->enableSwitch()->isChecked());
    EXPECT_EQ(card->status()->text(), QStringLiteral("Off."));

    // Port 0 lets the system pick a free port; closing the server leaves a number nobody listens
    // on, so the connection is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 nobody = probe.serverPort();
    probe.close();
    // Set without being submitted, and with blanks around it: the address must still reach the
    // preferences, trimmed.
    card->hostField()->setText(QStringLiteral(" 127.0.0.1 "));
    testing::submit(card->portField(), QString::number(nobody));
    testing::submit(card->userField(), QStringLiteral("rig"));
    testing::submit(card->prefixField(), QStringLiteral("lab/rig1"));
    testing::submit(card->intervalField(), QStringLiteral("1000"));
    QTest::mouseClick(card->enableSwitch(), Qt::LeftButton);
    const TelemetryPreferences& stored = model.preferences().telemetry();
    EXPECT_TRUE(stored.enabled);
    EXPECT_EQ(stored.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(stored.port, nobody);
    EXPECT_EQ(stored.user, QStringLiteral("rig"));
    EXPECT_EQ(stored.prefix, QStringLiteral("lab/rig1"));
    EXPECT_EQ(stored.intervalMs, 1000);

    testing::submit(card->passwordField(), QStringLiteral("Xq9-secret"));
    // The field never keeps the password on show; the placeholder alone tells whether one is kept.
    EXPECT_TRUE(card->passwordField()->text().isEmpty());
    EXPECT_EQ(card->passwordField()->placeholderText(), QStringLiteral("kept"));
    QString why;
    EXPECT_EQ(telemetry::readSecret(telemetry::passwordPath(), &why), QStringLiteral("Xq9-secret"));
    EXPECT_EQ(service.settings().password, QStringLiteral("Xq9-secret"));
    const auto store = prefs::open();
    // Goes through the whole store, so the password is found under whatever key it might be saved.
    for (const QString& key : store->allKeys()) {
        EXPECT_FALSE(store->value(key).toString().contains(QStringLiteral("Xq9-secret")));
    }

    // Nobody listens there: the card says so, with the address, until that changes.
    EXPECT_TRUE(waitUntil([&] {
        // The refusal arrives some time after the switch is clicked, hence the wait; the text
        // after the address is left open.
        return card->status()->text().startsWith(
            QStringLiteral("Not connected: 127.0.0.1:%1").arg(nobody));
    }));
    EXPECT_FALSE(card->status()->text().contains(QStringLiteral("Xq9-secret")));

    // Submitting an empty password removes the file instead of leaving an empty one.
    testing::submit(card->passwordField(), QString());
    EXPECT_EQ(card->passwordField()->placeholderText(), QStringLiteral("none"));
    EXPECT_FALSE(QFile::exists(telemetry::passwordPath()));
}

}  // namespace
}  // namespace telemetry_card_test
}  // namespace pravik::ui
