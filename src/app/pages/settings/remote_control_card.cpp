/*
 * Builds the remote control card and links its fields to the stored preferences and to the running
 * RemoteControl. The user's changes are checked, written to the preferences and, for the switch
 * and the address, applied by followPreferences(). What the card shows comes back through
 * refresh(), which runs after the constructor, after changes made here and whenever RemoteControl
 * reports one. The switch, address, port and token show what RemoteControl reports, while the
 * allowed origins come from the preferences.
 */
#include "pages/settings/remote_control_card.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include "model/device_model.h"
#include "pages/settings/settings_rows.h"
#include "platform/preferences.h"
#include "remote_control.h"
#include "theme.h"
#include "widgets/named_label.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {

namespace {

QPushButton* smallButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("settingsButton"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

RemoteControlCard::RemoteControlCard(DeviceModel& model, RemoteControl& remote, QFrame* card,
                                     const AddSettingsRow& addRow)
    : QObject(card), _model(model), _remote(remote) {
    _enable = new ToggleSwitch(card);
    _enable->setAccessibleName(tr("Remote control"));
    // followPreferences() is given no values, so the new setting has to be stored before it is
    // called. The remote settings are read, changed in one member and written back whole, which
    // keeps the address, port and origins.
    connect(_enable, &ToggleSwitch::clicked, this, [this](bool on) {
        RemotePreferences remote = _model.preferences().remote();
        remote.enabled = on;
        _model.preferences().setRemote(remote);
        _remote.followPreferences();
    });
    QWidget* enableRow =
        addRow(_enable, tr("Remote control"),
               tr("Lets Python scripts and lab automation on this computer drive the boards "
                  "through a WebSocket interface, as you do here."));
    _status = namedLabel(QString(), QStringLiteral("settingsRowHint"), enableRow);
    _status->setObjectName(QStringLiteral("remoteStatus"));
    _status->setWordWrap(true);
    enableRow->layout()->addWidget(_status);

    QHBoxLayout* where = nullptr;
    QWidget* whereControl = controlRow(card, &where);
    _address = new QLineEdit(whereControl);
    _address->setObjectName(QStringLiteral("remoteAddressField"));
    _address->setAccessibleName(tr("Remote control address"));
    _address->setFixedWidth(150);
    _address->setFont(monospaceFont());
    _port = new QLineEdit(whereControl);
    _port->setObjectName(QStringLiteral("remotePortField"));
    _port->setAccessibleName(tr("Remote control port"));
    _port->setFixedWidth(70);
    _port->setAlignment(Qt::AlignRight);
    _port->setFont(monospaceFont());
    // With a validator set, QLineEdit does not emit returnPressed for unacceptable text, so Enter
    // in an empty port field, or on 0, does nothing.
    _port->setValidator(new QIntValidator(1, 65535, _port));
    where->addWidget(_address);
    where->addWidget(
        namedLabel(QStringLiteral(":"), QStringLiteral("settingsRowLabel"), whereControl));
    where->addWidget(_port);
    QWidget* whereRow = addRow(whereControl, tr("Address and port"),
                               tr("127.0.0.1 keeps it to programs on this computer. Press Enter "
                                  "to apply."));
    _warning = namedLabel(tr("Other computers can reach this address: anyone on the network who "
                             "has the token can drive the boards."),
                          QStringLiteral("settingsWarning"), whereRow);
    // The label is always part of the row; refresh() decides whether it shows.
    _warning->setWordWrap(true);
    whereRow->layout()->addWidget(_warning);
    // Enter in either field submits both, so a new address and a new port can be typed first and
    // applied together.
    connect(_address, &QLineEdit::returnPressed, this, &RemoteControlCard::submitAddress);
    connect(_port, &QLineEdit::returnPressed, this, &RemoteControlCard::submitAddress);

    _origins = new QLineEdit(card);
    _origins->setObjectName(QStringLiteral("remoteOriginsField"));
    _origins->setAccessibleName(tr("Allowed web pages"));
    _origins->setPlaceholderText(tr("none"));
    _origins->setFixedWidth(300);
    _origins->setFont(monospaceFont());
    addRow(_origins, tr("Allowed web pages"),
           tr("Origins (such as http://localhost:8888) whose web pages may connect; they still "
              "need the token. Empty refuses every web page. Press Enter to apply."));
    connect(_origins, &QLineEdit::returnPressed, this, &RemoteControlCard::submitOrigins);

    QHBoxLayout* tokenLayout = nullptr;
    QWidget* tokenControl = controlRow(card, &tokenLayout);
    _token = new QLineEdit(tokenControl);
    _token->setObjectName(QStringLiteral("remoteTokenField"));
    _token->setAccessibleName(tr("Remote control token"));
    _token->setReadOnly(true);
    // The token starts masked. A masked QLineEdit does not let its text be copied, which is why
    // the Copy button below takes the token from RemoteControl instead.
    _token->setEchoMode(QLineEdit::Password);
    _token->setFont(monospaceFont());
    _token->setFixedWidth(230);
    _show = smallButton(tr("Show"), tokenControl);
    auto* copy = smallButton(tr("Copy"), tokenControl);
    _renew = smallButton(tr("Renew"), tokenControl);
    tokenLayout->addWidget(_token);
    tokenLayout->addWidget(_show);
    tokenLayout->addWidget(copy);
    tokenLayout->addWidget(_renew);
    addRow(tokenControl, tr("Token"),
           tr("A client sends it before anything else. Kept in %1, readable by you alone. "
              "Renewing it puts every client out.")
               .arg(_remote.tokenPath()));
    connect(_show, &QPushButton::clicked, this, [this] {
        // The echo mode itself is the state; no separate flag is kept. The button names what the
        // next press will do.
        const bool hidden = _token->echoMode() == QLineEdit::Password;
        _token->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        _show->setText(hidden ? tr("Hide") : tr("Show"));
    });
    connect(copy, &QPushButton::clicked, this, [this] {
        // Without a token the clipboard keeps what it held, and no message claims a copy.
        if (const QString token = _remote.token(); !token.isEmpty()) {
            QGuiApplication::clipboard()->setText(token);
            _model.showSnackBar(tr("Token copied."));
        }
    });
    connect(_renew, &QPushButton::clicked, this, [this] {
        QString why;
        if (_remote.renewToken(&why)) {
            _model.showSnackBar(tr("A new token is in place; clients must authenticate again."));
        } else {
            _model.showSnackBar(tr("The token could not be renewed: %1").arg(why));
        }
        // Runs after success and failure alike, so the field shows the token that is in force
        // either way.
        refresh();
    });

    _disconnect = smallButton(tr("Disconnect all"), card);
    addRow(_disconnect, tr("Connected clients"),
           tr("Closes every client's connection; they may connect again with the token."));
    connect(_disconnect, &QPushButton::clicked, this, [this] { _remote.disconnectAll(); });

    // The connection ends when either object is destroyed. This object is a child of the card's
    // frame, so it does not outlive the frame.
    connect(&_remote, &RemoteControl::changed, this, &RemoteControlCard::refresh);
    refresh();
}

// Applies the address and port together or not at all: both are checked before anything is stored.
// On a refusal refresh() puts the values in use back, except in the field that has the focus,
// whose text stays there to be corrected.
void RemoteControlCard::submitAddress() {
    bool ok = false;
    const int port = _port->text().trimmed().toInt(&ok);
    const QString address = _address->text().trimmed();
    // Only a literal IP address passes. An empty field and a host name such as localhost both give
    // a null QHostAddress, as no name is looked up here.
    if (QHostAddress(address).isNull()) {
        _model.showSnackBar(tr("\"%1\" is not an IP address.").arg(address));
        refresh();
        return;
    }
    // The port's validator guards only Enter in its own field. Enter in the address field arrives
    // here with whatever the port field holds, even nothing.
    if (!ok || port < 1 || port > 65535) {
        _model.showSnackBar(tr("The port is a number from 1 to 65535."));
        refresh();
        return;
    }
    RemotePreferences remote = _model.preferences().remote();
    remote.address = address;
    remote.port = port;
    _model.preferences().setRemote(remote);
    _remote.followPreferences();
    refresh();
}

// Replaces the whole list of allowed origins, or leaves it untouched: the first entry that fails
// ends the method before anything is stored. Entries may be parted by commas, spaces or both, and
// empty parts are skipped, so an empty field stores an empty list.
void RemoteControlCard::submitOrigins() {
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QStringList origins;
    for (const QString& text : _origins->text().split(separators, Qt::SkipEmptyParts)) {
        // A browser names a page's origin as scheme, host and port, nothing more.
        const QUrl url(text, QUrl::StrictMode);
        const bool web =
            url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
        if (!url.isValid() || !web || url.host().isEmpty() || !url.userInfo().isEmpty() ||
            (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() ||
            url.hasFragment()) {
            _model.showSnackBar(
                tr("\"%1\" is not a web origin such as http://localhost:8888.").arg(text));
            return;
        }
        origins << url.adjusted(QUrl::RemovePath).toString();
    }
    // This comes after the slashes are gone, so the same origin typed with and without one counts
    // once.
    origins.removeDuplicates();
    RemotePreferences remote = _model.preferences().remote();
    remote.origins = origins;
    _model.preferences().setRemote(remote);
    refresh();
}

// Shows the present state without overwriting a field that has the focus. It runs on every change
// RemoteControl reports, so it may come in the middle of the user's typing.
void RemoteControlCard::refresh() {
    const bool on = _remote.isListening();
    // The switch shows whether the server is listening, not the stored wish: if it could not
    // start, the switch goes back to off and the status line gives the error.
    _enable->setChecked(on);
    const int clients = _remote.clientCount();
    if (on) {
        const QString count =
            clients == 1 ? tr("1 client connected") : tr("%1 clients connected").arg(clients);
        _status->setText(tr("Listening on ws://%1:%2 · %3%4")
                             .arg(_remote.address())
                             .arg(_remote.port())
                             .arg(count)
                             .arg(_remote.startedByCommandLine()
                                      ? tr(" · started with --api for this run")
                                      : QString()));
    } else if (!_remote.error().isEmpty()) {
        _status->setText(tr("Could not start: %1").arg(_remote.error()));
    } else {
        _status->setText(tr("Off."));
    }
    if (!_address->hasFocus()) {
        _address->setText(_remote.address());
    }
    if (!_origins->hasFocus()) {
        _origins->setText(_model.preferences().remote().origins.join(QStringLiteral(", ")));
    }
    if (!_port->hasFocus()) {
        _port->setText(QString::number(_remote.port()));
    }
    _warning->setVisible(!QHostAddress(_address->text().trimmed()).isLoopback() &&
                         !_address->text().trimmed().isEmpty());
    // Setting the text only when the token changed keeps the user's selection. setText() leaves
    // the cursor at the end, so home() brings the start of a long token into view.
    if (const QString token = _remote.token(); _token->text() != token) {
        _token->setText(token);
        _token->home(false);
    }
    // With no client there is nothing to close, so the button is enabled only from one client up.
    _disconnect->setEnabled(clients > 0);
}

}  // namespace pravik::ui
