/*
 * Builds the rows of a settings card for MQTT publishing and keeps them in step with the stored
 * preferences and the service's link state. A control's handler writes its value to the
 * preferences, except for the password, which goes straight to the service. refresh() carries data
 * the other way: it runs at the end of construction, after an edit and whenever the service or the
 * preferences signal a change. It leaves a text field that has the focus alone, so a status change
 * cannot overwrite half-typed input.
 */
#include "pages/settings/telemetry_card.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "model/device_model.h"
#include "pages/settings/settings_rows.h"
#include "platform/preferences.h"
#include "telemetry/telemetry_service.h"
#include "telemetry/topics.h"
#include "theme.h"
#include "widgets/named_label.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {

namespace {

// The fixed width stops the row's layout from stretching the field; the parent widget owns it, so
// callers keep a plain pointer.
QLineEdit* field(const QString& name, const QString& accessible, int width, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setAccessibleName(accessible);
    edit->setFixedWidth(width);
    edit->setFont(monospaceFont());
    return edit;
}

}  // namespace

// The card's frame is the QObject parent, so this object and its connections go when the frame
// goes. Each row is built as controls first, then addRow, then the connections.
TelemetryCard::TelemetryCard(DeviceModel& model, telemetry::TelemetryService& service, QFrame* card,
                             const AddSettingsRow& addRow)
    : QObject(card), _model(model), _service(service) {
    // Edits a copy of the whole stored record and hands it back in one call, so a handler alters
    // its one value and keeps the rest. The rest comes from the preferences, not from the widgets:
    // flipping TLS does not store a host that was typed without Enter. The connections below copy
    // this lambda, so it outlives the constructor; it captures only this. The closing refresh()
    // redraws the card whether or not the setter signals a change.
    const auto change = [this](const std::function<void(TelemetryPreferences&)>& edit) {
        TelemetryPreferences value = _model.preferences().telemetry();
        edit(value);
        _model.preferences().setTelemetry(value);
        refresh();
    };

    _enable = new ToggleSwitch(card);
    _enable->setAccessibleName(tr("Lab telemetry"));
    // Listens for the user's click rather than for the checked state, because refresh() sets that
    // state itself and must not write a preference by doing so.
    connect(_enable, &ToggleSwitch::clicked, this,
            [change](bool on) { change([on](TelemetryPreferences& v) { v.enabled = on; }); });
    QWidget* enableRow = addRow(
        _enable, tr("Lab telemetry"),
        tr("Publishes the recorded readings, alarms, protocol steps and the boards' state to an "
           "MQTT broker for dashboards and databases. Read-only: nothing received there drives "
           "the boards."));
    // The status line lives inside the row that addRow returned, so it can only be made after that
    // call. Its text stays empty until refresh() fills it.
    _status = namedLabel(QString(), QStringLiteral("settingsRowHint"), enableRow);
    _status->setObjectName(QStringLiteral("telemetryStatus"));
    _status->setWordWrap(true);
    enableRow->layout()->addWidget(_status);

    QHBoxLayout* where = nullptr;
    QWidget* whereControl = controlRow(card, &where);
    _host = field(QStringLiteral("telemetryHostField"), tr("Broker host"), 180, whereControl);
    _host->setPlaceholderText(tr("broker.lab"));
    _port = field(QStringLiteral("telemetryPortField"), tr("Broker port"), 70, whereControl);
    _port->setAlignment(Qt::AlignRight);
    // With a validator set, QLineEdit emits returnPressed only for acceptable text, so Enter in
    // this field does nothing while it is empty or holds 0.
    _port->setValidator(new QIntValidator(1, 65535, _port));
    where->addWidget(_host);
    where->addWidget(
        namedLabel(QStringLiteral(":"), QStringLiteral("settingsRowLabel"), whereControl));
    where->addWidget(_port);
    addRow(whereControl, tr("Broker host and port"),
           tr("1883 is MQTT's usual port, 8883 with TLS. Press Enter to apply."));
    // Both fields submit the pair, so Enter in either one applies the host and the port together.
    connect(_host, &QLineEdit::returnPressed, this, &TelemetryCard::submitBroker);
    connect(_port, &QLineEdit::returnPressed, this, &TelemetryCard::submitBroker);

    QHBoxLayout* tlsLayout = nullptr;
    QWidget* tlsControl = controlRow(card, &tlsLayout);
    _tls = new ToggleSwitch(tlsControl);
    _tls->setAccessibleName(tr("TLS"));
    _caFile = field(QStringLiteral("telemetryCaField"), tr("CA file"), 200, tlsControl);
    _caFile->setPlaceholderText(tr("system certificates"));
    auto* choose = new QPushButton(tr("Choose…"), tlsControl);
    choose->setObjectName(QStringLiteral("settingsButton"));
    choose->setCursor(Qt::PointingHandCursor);
    tlsLayout->addWidget(_tls);
    tlsLayout->addWidget(_caFile);
    tlsLayout->addWidget(choose);
    addRow(tlsControl, tr("TLS"),
           tr("Encrypts the connection and checks the broker's certificate against the CA file "
              "(PEM), or the system's certificates when empty."));
    connect(_tls, &ToggleSwitch::clicked, this,
            [change](bool on) { change([on](TelemetryPreferences& v) { v.tls = on; }); });
    // Enter on an empty field stores an empty path, which is how a chosen file is dropped in
    // favour of the system's certificates.
    connect(_caFile, &QLineEdit::returnPressed, this, [this, change] {
        const QString path = _caFile->text().trimmed();
        change([path](TelemetryPreferences& v) { v.caFile = path; });
    });
    connect(choose, &QPushButton::clicked, this, [this, change] {
        const QString path =
            QFileDialog::getOpenFileName(_caFile->window(), tr("CA certificate"), _caFile->text(),
                                         tr("Certificates (*.pem *.crt);;All files (*)"));
        // Cancelling the dialog gives an empty path; the stored file is then kept.
        if (!path.isEmpty()) {
            change([path](TelemetryPreferences& v) { v.caFile = path; });
        }
    });

    QHBoxLayout* loginLayout = nullptr;
    QWidget* loginControl = controlRow(card, &loginLayout);
    _user = field(QStringLiteral("telemetryUserField"), tr("User name"), 140, loginControl);
    _user->setPlaceholderText(tr("none"));
    _password = field(QStringLiteral("telemetryPasswordField"), tr("Password"), 140, loginControl);
    // Masks the characters while they are typed; a kept password is never loaded back into the
    // field.
    _password->setEchoMode(QLineEdit::Password);
    loginLayout->addWidget(_user);
    loginLayout->addWidget(_password);
    addRow(loginControl, tr("User name and password"),
           tr("The password is kept in %1, readable by you alone, and never shown. Press Enter "
              "to apply; an empty password removes it.")
               .arg(_service.passwordFile()));
    connect(_user, &QLineEdit::returnPressed, this, [this, change] {
        const QString user = _user->text().trimmed();
        change([user](TelemetryPreferences& v) { v.user = user; });
    });
    connect(_password, &QLineEdit::returnPressed, this, &TelemetryCard::submitPassword);

    _prefix = field(QStringLiteral("telemetryPrefixField"), tr("Topic prefix"), 260, card);
    // The default prefix appears as placeholder only. The stored value stays empty, so the
    // preference does not freeze the default as if the user had typed it.
    _prefix->setPlaceholderText(telemetry::defaultPrefix());
    addRow(_prefix, tr("Topic prefix"),
           tr("Every topic begins with it; empty gives the one shown. Press Enter to apply."));
    connect(_prefix, &QLineEdit::returnPressed, this, [this, change] {
        const QString prefix = _prefix->text().trimmed();
        change([prefix](TelemetryPreferences& v) { v.prefix = prefix; });
    });

    QHBoxLayout* whatLayout = nullptr;
    QWidget* whatControl = controlRow(card, &whatLayout);
    _readings = new QCheckBox(tr("Readings"), whatControl);
    _boards = new QCheckBox(tr("Boards"), whatControl);
    _events = new QCheckBox(tr("Alarms and protocols"), whatControl);
    for (QCheckBox* box : {_readings, _boards, _events}) {
        whatLayout->addWidget(box);
    }
    addRow(whatControl, tr("Publish"),
           tr("What a broker outage held back follows once it is back."));

    QHBoxLayout* intervalLayout = nullptr;
    QWidget* intervalControl = controlRow(card, &intervalLayout);
    _interval =
        field(QStringLiteral("telemetryIntervalField"), tr("Interval"), 70, intervalControl);
    _interval->setAlignment(Qt::AlignRight);
    // The same limits as the preferences' constants, applied while typing; Enter on a number
    // outside them emits nothing.
    _interval->setValidator(new QIntValidator(prefs::kMinTelemetryIntervalMs,
                                              prefs::kMaxTelemetryIntervalMs, _interval));
    intervalLayout->addWidget(_interval);
    intervalLayout->addWidget(
        namedLabel(tr("ms"), QStringLiteral("settingsRowLabel"), intervalControl));
    addRow(intervalControl, tr("Interval"),
           tr("Each series' readings go out as one batch per interval, 250 ms to 60 s. Press "
              "Enter to apply."));
    // QCheckBox emits clicked for the user's action but not for setChecked(), so the setChecked()
    // calls in refresh() do not come back here as edits.
    connect(_readings, &QCheckBox::clicked, this,
            [change](bool on) { change([on](TelemetryPreferences& v) { v.readings = on; }); });
    connect(_boards, &QCheckBox::clicked, this,
            [change](bool on) { change([on](TelemetryPreferences& v) { v.boards = on; }); });
    connect(_events, &QCheckBox::clicked, this,
            [change](bool on) { change([on](TelemetryPreferences& v) { v.events = on; }); });
    connect(_interval, &QLineEdit::returnPressed, this, [this, change] {
        bool ok = false;
        const int ms = _interval->text().trimmed().toInt(&ok);
        // The validator follows the locale, while toInt() reads plain C digits, so the conversion
        // is checked on its own. A failed one stores nothing, where an unchecked one would store
        // 0.
        if (!ok) {
            _model.showSnackBar(tr("The interval is a number of milliseconds."));
            refresh();
            return;
        }
        change([ms](TelemetryPreferences& v) { v.intervalMs = ms; });
    });

    // Connected after the last widget is made, because refresh() writes through all of the widget
    // pointers and they are null until then. The same goes for the first call below.
    connect(&_service, &telemetry::TelemetryService::statusChanged, this, &TelemetryCard::refresh);
    connect(&_model.preferences(), &Preferences::changed, this, &TelemetryCard::refresh);
    refresh();
}

// Stores host and port as one change, or neither. Both are read before refresh() runs, since that
// call may put stored values back into the field without the focus.
void TelemetryCard::submitBroker() {
    bool ok = false;
    const int port = _port->text().trimmed().toInt(&ok);
    // Checked again although the port field has a validator, because Enter in the host field gets
    // here without it. With the port at 0, toInt() succeeds but 0 < 1 fails: the host is not
    // stored, the port field returns to the stored number, and the host being typed stays since it
    // has the focus.
    if (!ok || port < 1 || port > 65535) {
        _model.showSnackBar(tr("The port is a number from 1 to 65535."));
        refresh();
        return;
    }
    TelemetryPreferences value = _model.preferences().telemetry();
    value.host = _host->text().trimmed();
    value.port = port;
    _model.preferences().setTelemetry(value);
    refresh();
}

void TelemetryCard::submitPassword() {
    QString why;
    const QString password = _password->text();
    // Cleared before the service is asked, so the typed password leaves the field whether or not
    // it can be kept. An empty one goes through the same call and counts as a removal.
    _password->clear();
    if (_service.setPassword(password, &why)) {
        _model.showSnackBar(password.isEmpty() ? tr("The broker password is removed.")
                                               : tr("The broker password is kept."));
    } else {
        _model.showSnackBar(tr("The broker password could not be kept: %1").arg(why));
    }
    refresh();
}

// Draws from two sources: the controls show the stored preferences, while the status line names
// the settings the service holds. It only writes to widgets, so it can be called at any time after
// construction and as often as needed.
void TelemetryCard::refresh() {
    const TelemetryPreferences& value = _model.preferences().telemetry();
    const telemetry::PublisherStatus& status = _service.status();
    const telemetry::PublisherSettings& settings = _service.settings();
    // A run started from the command line shows the switch on even when the stored preference is
    // off; the preference itself is not touched.
    _enable->setChecked(value.enabled || _service.startedByCommandLine());
    QString text;
    switch (status.state) {
        case telemetry::LinkState::off:
            // The missing host is named only when the preference is on, since that is when the
            // user expects a link.
            text =
                value.enabled && value.host.isEmpty() ? tr("Off: no broker host set.") : tr("Off.");
            break;
        case telemetry::LinkState::connecting:
            text = tr("Connecting to %1:%2…").arg(settings.host).arg(settings.port);
            break;
        case telemetry::LinkState::connected:
            text = tr("Publishing to %1:%2 under %3")
                       .arg(settings.host)
                       .arg(settings.port)
                       .arg(settings.prefix);
            break;
        case telemetry::LinkState::failed:
            text = tr("Not connected: %1").arg(status.problem);
            break;
    }
    // The two additions below are independent of the link state and can both follow it, for
    // example "Off." with a password problem after it.
    if (_service.startedByCommandLine()) {
        text += tr(" · started with --mqtt for this run");
    }
    if (!_service.passwordProblem().isEmpty()) {
        text += QStringLiteral(" · ") + _service.passwordProblem();
    }
    _status->setText(text);
    // Enter leaves the focus in the field, so the text there stays as typed; the stored value
    // shows at the first refresh after the focus has moved on.
    if (!_host->hasFocus()) {
        _host->setText(value.host);
    }
    if (!_port->hasFocus()) {
        _port->setText(QString::number(value.port));
    }
    _tls->setChecked(value.tls);
    if (!_caFile->hasFocus()) {
        _caFile->setText(value.caFile);
    }
    // The CA file matters only with TLS, so the field is greyed out without it but still shows the
    // stored path.
    _caFile->setEnabled(value.tls);
    if (!_user->hasFocus()) {
        _user->setText(value.user);
    }
    // The placeholder is the only trace of a kept password: it says whether there is one, not what
    // it is.
    _password->setPlaceholderText(_service.hasPassword() ? tr("kept") : tr("none"));
    if (!_prefix->hasFocus()) {
        _prefix->setText(value.prefix);
    }
    _readings->setChecked(value.readings);
    _boards->setChecked(value.boards);
    _events->setChecked(value.events);
    if (!_interval->hasFocus()) {
        _interval->setText(QString::number(value.intervalMs));
    }
}

}  // namespace pravik::ui
