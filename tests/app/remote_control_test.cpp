#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QToolButton>
#include <QWebSocket>

#include <optional>

#include "application_shell.h"
#include "main_window.h"
#include "model/device_model.h"
#include "pages/page_registry.h"
#include "pages/settings/remote_control_card.h"
#include "pages/settings/settings_page.h"
#include "platform/preferences.h"
#include "remote_control.h"
#include "support/pty_board.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {
namespace {

using testing::waitUntil;

// A port nobody listens on now: the one the system hands out for port 0, released again.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Another program on this machine, connected and nothing more.
class Client {
  public:
    // origin: what a browser would send for its page; none for a program.
    explicit Client(const QString& origin = {}) : _socket(origin) {
        QObject::connect(&_socket, &QWebSocket::connected, [this] { _open = true; });
        QObject::connect(&_socket, &QWebSocket::disconnected, [this] {
            _open = false;
            _ended = true;
        });
    }
    // True when the handshake went through.
    bool open(quint16 port) {
        _socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        waitUntil([&] { return _open || _ended; }, 10000);
        return _open;
    }
    bool waitClosed() {
        return waitUntil([&] { return !_open; }, 10000);
    }

  private:
    QWebSocket _socket;
    bool _open = false;
    bool _ended = false;
};

class RemoteControlWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shell.start(std::nullopt);
        window().selectSlot(static_cast<int>(PageSlot::settings));
        window().refreshNow();
        ASSERT_NE(settings(), nullptr);
        ASSERT_NE(card(), nullptr);
    }
    void TearDown() override {
        RemotePreferences remote = model.preferences().remote();
        remote.enabled = false;
        model.preferences().setRemote(remote);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    MainWindow& window() { return *shell.window(); }
    SettingsPage* settings() { return qobject_cast<SettingsPage*>(window().currentPage()); }
    RemoteControlCard* card() { return settings()->remoteControlCard(); }
    RemoteControl& remote() { return shell.remote(); }
    QToolButton& chip() { return *window().remoteChip(); }

    DeviceModel model;
    ApplicationShell shell{model};
};

// The switch in Settings starts the interface on the chosen port and stops it; the header's chip
// counts the clients and its menu puts them out.
TEST_F(RemoteControlWindowTest, SwitchStartsTheServerAndTheChipCountsAndDisconnectsClients) {
    const quint16 port = freePort();
    RemotePreferences preferred = model.preferences().remote();
    preferred.port = port;
    model.preferences().setRemote(preferred);
    EXPECT_FALSE(remote().isListening());
    EXPECT_TRUE(chip().isHidden());

    card()->enableSwitch()->click();
    ASSERT_TRUE(remote().isListening()) << remote().error().toStdString();
    EXPECT_TRUE(model.preferences().remote().enabled);
    EXPECT_EQ(remote().port(), port);
    EXPECT_EQ(card()->status()->text(),
              QStringLiteral("Listening on ws://127.0.0.1:%1 · 0 clients connected").arg(port));
    EXPECT_FALSE(chip().isHidden());
    EXPECT_EQ(chip().text(), QStringLiteral("Remote · 0"));

    Client first;
    Client second;
    ASSERT_TRUE(first.open(port));
    ASSERT_TRUE(second.open(port));
    ASSERT_TRUE(waitUntil([&] { return remote().clientCount() == 2; }));
    EXPECT_EQ(chip().text(), QStringLiteral("Remote · 2"));
    EXPECT_TRUE(card()->status()->text().contains(QStringLiteral("2 clients connected")));

    QAction* disconnectAll = chip().menu()->actions().front();
    ASSERT_TRUE(disconnectAll->isEnabled());
    disconnectAll->trigger();
    EXPECT_TRUE(first.waitClosed());
    EXPECT_TRUE(second.waitClosed());
    EXPECT_EQ(chip().text(), QStringLiteral("Remote · 0"));

    card()->enableSwitch()->click();
    EXPECT_FALSE(remote().isListening());
    EXPECT_TRUE(chip().isHidden());
    EXPECT_EQ(card()->status()->text(), QStringLiteral("Off."));
}

// An address other computers can reach is stored, and warned about; one that is not an address
// is refused and the stored one kept.
TEST_F(RemoteControlWindowTest, AnAddressOtherComputersReachIsWarnedAbout) {
    const struct {
        const char* typed;
        const char* stored;
        bool warned;
    } cases[] = {
        {"0.0.0.0", "0.0.0.0", true},
        {"::1", "::1", false},
        {"192.168.10.20", "192.168.10.20", true},
        {"lab-pc", "192.168.10.20", true},
        {" 127.0.0.1 ", "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        QLineEdit* field = card()->addressField();
        field->setText(QString::fromLatin1(c.typed));
        emit field->returnPressed();
        EXPECT_EQ(model.preferences().remote().address, QLatin1String(c.stored)) << c.typed;
        EXPECT_EQ(card()->exposureWarning()->isVisibleTo(settings()), c.warned) << c.typed;
    }
}

// Web pages get in only from the origins listed in Settings; what is listed must be an origin.
TEST_F(RemoteControlWindowTest, OnlyListedWebOriginsGetIn) {
    const QStringList lab{"https://lab.example", "http://localhost:8888"};
    const struct {
        const char* typed;
        QStringList stored;
    } cases[] = {
        {"https://lab.example/ ,http://localhost:8888", lab},
        {"ftp://lab.example", lab},
        {"http://localhost:8888/page", lab},
        {"http://user@localhost:8888", lab},
        {"", {}},
        {"http://localhost:8888 http://localhost:8888", {"http://localhost:8888"}},
    };
    for (const auto& c : cases) {
        card()->originsField()->setText(QString::fromLatin1(c.typed));
        emit card()->originsField()->returnPressed();
        EXPECT_EQ(model.preferences().remote().origins, c.stored) << c.typed;
    }

    ASSERT_TRUE(remote().startForThisRun(0));
    Client allowed(QStringLiteral("http://localhost:8888"));
    Client page(QStringLiteral("http://evil.example"));
    Client program;
    EXPECT_TRUE(allowed.open(remote().port()));
    EXPECT_FALSE(page.open(remote().port()));
    EXPECT_TRUE(program.open(remote().port()));
}

// --api starts it; a renewed token replaces the one in the file, shows in Settings and locks out
// the clients that came in with the old one; the switch stops it.
TEST_F(RemoteControlWindowTest, ApiStartsItTheTokenRenewsAndTheSwitchStopsIt) {
    ASSERT_TRUE(remote().startForThisRun(0));
    EXPECT_TRUE(remote().startedByCommandLine());
    EXPECT_TRUE(card()->enableSwitch()->isChecked());
    const QString before = remote().token();
    ASSERT_EQ(before.size(), 64);
    EXPECT_EQ(card()->tokenField()->echoMode(), QLineEdit::Password);

    Client client;
    ASSERT_TRUE(client.open(remote().port()));
    ASSERT_TRUE(waitUntil([&] { return remote().clientCount() == 1; }));
    card()->renewButton()->click();
    EXPECT_TRUE(client.waitClosed());

    const QString after = remote().token();
    EXPECT_NE(after, before);
    EXPECT_EQ(card()->tokenField()->text(), after);
    QFile file(remote().tokenPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(file.readAll()).trimmed(), after);
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // Switching off stops what --api started, though its preference was off all along.
    ASSERT_FALSE(model.preferences().remote().enabled);
    card()->enableSwitch()->click();
    EXPECT_FALSE(remote().isListening());
    EXPECT_FALSE(remote().startedByCommandLine());
}

}  // namespace
}  // namespace pravik::ui
