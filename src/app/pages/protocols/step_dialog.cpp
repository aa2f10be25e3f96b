/*
 * Builds the form for editing one protocol step and turns the filled form back into JSON. The step
 * held in `_step` is the shared state: rebuild() reads it to create the widgets for the step's
 * kind and the board's generation, and result() reads the widgets over a copy of its members. A
 * change of board or operation runs result() first and rebuild() second, so what was typed is
 * carried into the new form. `_fields` links each member to its editor and holds only the widgets
 * of the latest rebuild. Members the form does not know pass through untouched.
 */
#include "pages/protocols/step_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <array>
#include <span>

#include "inventory/locations.h"
#include "inventory/sensor_kinds.h"
#include "model/device_model.h"
#include "pages/protocols/step_text.h"
#include "protocol/operations.h"
#include "protocol/protocol_reader.h"
#include "util/text.h"
#include "widgets/field_unit.h"

namespace pravik::ui {

namespace {

using Json = ProtocolWorkspace::Json;

// The kind picks the widget in addField() and the way result() casts and reads that widget, so a
// new kind has to be handled alike in both switches. Number, whole and optionalNumber share the
// line edit and the parsing of the default branches.
enum FieldKind { number, whole, optionalNumber, flag, choice, text, place, pair };

// Every member a form writes; the rest of a step is kept as it was.
const QStringList& formMembers() {
    // result() drops a listed member when the form no longer shows it. If an operation taking
    // "volts" is swapped for one without it, "volts" goes, whereas an unlisted member stays in the
    // step. A form that gains a new member therefore needs it here too, or the stale value
    // outlives a change of operation.
    static const QStringList kMembers{
        "board",   "operation", "location", "channel", "group", "valve",  "volts",
        "hertz",   "shape",     "on",       "open",    "type",  "target", "term",
        "gain",    "percent",   "kp",       "ki",      "kd",    "sensor", "from",
        "to",      "duration",  "period",   "above",   "below", "within", "hold",
        "timeout", "onTimeout", "times",    "action",  "path",  "text"};
    return kMembers;
}

QStringList namesOf(std::span<const char* const> choices) {
    QStringList names;
    for (const char* choice : choices) {
        names << QString::fromLatin1(choice);
    }
    return names;
}

// The form field of an operation's member.
int fieldKindOf(protocol::ValueKind kind) {
    // There is no default label, so a compiler that checks enum switches can point out a new value
    // kind. A sensor is a plain choice here; addOperationFields() gives it the generation's sensor
    // names instead of the row's own choices.
    switch (kind) {
        case protocol::ValueKind::number:
            return number;
        case protocol::ValueKind::whole:
            return whole;
        case protocol::ValueKind::flag:
            return flag;
        case protocol::ValueKind::choice:
        case protocol::ValueKind::sensor:
            return choice;
    }
    return number;
}

// The kind of place addLocation lists for a generation-3 operation.
QString placeKind(protocol::Place place) {
    switch (place) {
        case protocol::Place::pump:
            return QStringLiteral("pump");
        case protocol::Place::socket:
            return QStringLiteral("socket");
        case protocol::Place::sensor:
            return QStringLiteral("sensor");
        case protocol::Place::control:
        // An operation without a place of its own gets the same list as a control, which
        // addLocation() fills with the sensor channels whose text does not start with "SE".
        case protocol::Place::none:
            break;
    }
    return QStringLiteral("control");
}

QStringList sensorNames(Generation generation) {
    QStringList names;
    if (generation == Generation::gen2) {
        // Both loops count from 0 to a named last value, so they rely on the enums having no gaps
        // and on co2 and voc being the highest. A sensor added after either one is not listed
        // until the bound moves.
        for (int i = 0; i <= static_cast<int>(Gen2Sensor::co2); ++i) {
            names << sensorName(static_cast<Gen2Sensor>(i));
        }
    } else {
        for (int i = 0; i <= static_cast<int>(SensorType::voc); ++i) {
            names << sensorName(static_cast<SensorType>(i));
        }
    }
    return names;
}

}  // namespace

// The starting JSON for a step of the given kind, with enough members for the form to show usable
// values. A kind without a branch here gets just its "step" member.
Json newStep(const QString& kind) {
    Json step = Json::object();
    // "logging stop" is a menu kind and not a step kind: it becomes a "logging" step whose action
    // is "stop". It returns early because the code below would store the kind's text as the step
    // name.
    if (kind == QLatin1String("logging stop")) {
        step["step"] = "logging";
        step["action"] = "stop";
        return step;
    }
    step["step"] = kind.toStdString();
    if (kind == QLatin1String("set")) {
        // Just a first suggestion: addOperationFields() replaces it with the first operation on
        // offer when the board's generation does not have it.
        step["operation"] = "switchPump";
    } else if (kind == QLatin1String("ramp")) {
        step["operation"] = "setPumpVoltage";
        step["from"] = 0;
        step["to"] = 100;
        step["duration"] = 10;
    } else if (kind == QLatin1String("wait")) {
        step["duration"] = 10;
    } else if (kind == QLatin1String("waitUntil")) {
        step["sensor"] = "Pressure";
        step["above"] = 0;
        step["timeout"] = 60;
    } else if (kind == QLatin1String("repeat")) {
        step["times"] = 2;
        // The nested steps start empty and the form never edits them; result() copies them over as
        // they are.
        step["steps"] = Json::array();
    } else if (kind == QLatin1String("logging")) {
        step["action"] = "start";
        step["path"] = "log-{time}.csv";
    } else if (kind == QLatin1String("prompt") || kind == QLatin1String("note")) {
        step["text"] = "";
    }
    return step;
}

StepDialog::StepDialog(ProtocolWorkspace& workspace, Json step, QWidget* parent)
    : QDialog(parent), _workspace(workspace), _step(std::move(step)) {
    setObjectName(QStringLiteral("stepDialog"));
    setWindowTitle(QStringLiteral("Edit step"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    _board = new QComboBox(this);
    _board->setObjectName(QStringLiteral("stepBoard"));
    // Each item's data is what result() and the lookups work with: the alias for a board the
    // protocol names, or "port:" and the port for one that is only connected.
    const Json& boards = workspace.document()["boards"];
    for (auto it = boards.begin(); it != boards.end(); ++it) {
        _board->addItem(fromUtf8(it.key()), fromUtf8(it.key()));
    }
    // Connected boards the protocol does not name yet join it when picked.
    for (const QString& port : workspace.model().identifiedPorts()) {
        const DeviceInfo* info = workspace.model().deviceInfoFor(port);
        // Only generations 2 and 3 have operations to offer here, so a board of another
        // generation, or one without device info, is left out.
        if (info == nullptr ||
            (info->generation() != Generation::gen2 && info->generation() != Generation::gen3)) {
            continue;
        }
        bool named = false;
        for (auto it = boards.begin(); it != boards.end(); ++it) {
            const Json& entry = it.value();
            // A board counts as named when an entry carries its custom name or its id. The custom
            // name must not be empty, because an entry without "name" reads as empty text and
            // would otherwise match every board that has no name.
            named =
                named || (entry.is_object() &&
                          ((!info->customName.isEmpty() &&
                            entry.value("name", std::string()) == info->customName.toStdString()) ||
                           (info->deviceId &&
                            entry.value("id", std::string()) == info->deviceId->toStdString())));
        }
        if (!named) {
            _board->addItem(
                QStringLiteral("%1 (connected)").arg(workspace.model().displayName(port)),
                QStringLiteral("port:") + port);
        }
    }
    // A step without a board leaves the first item chosen, since a combo box selects the first
    // item added to it. In a protocol of one board that is the board the step means.
    const QString board = stepMemberText(_step, "board");
    if (!board.isEmpty()) {
        const int at = _board->findData(board);
        // An alias the protocol does not list is added as an item, so opening and accepting the
        // dialog does not move the step to another board.
        if (at < 0) {
            _board->addItem(board, board);
        }
        _board->setCurrentIndex(_board->findData(board));
    }
    top->addRow(QStringLiteral("Board"), _board);
    _operation = new QComboBox(this);
    _operation->setObjectName(QStringLiteral("stepOperation"));
    top->addRow(QStringLiteral("Operation"), _operation);
    column->addLayout(top);
    _form = new QFormLayout;
    column->addLayout(_form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    // The kind stays fixed while the dialog is open, so these two rows are shown or hidden once.
    // result() later reads the hidden state to decide whether "board" and "operation" belong in
    // the step.
    const bool addressed = kind() == QLatin1String("set") || kind() == QLatin1String("ramp") ||
                           kind() == QLatin1String("waitUntil");
    _board->setVisible(addressed);
    top->labelForField(_board)->setVisible(addressed);
    const bool operates = kind() == QLatin1String("set") || kind() == QLatin1String("ramp");
    _operation->setVisible(operates);
    top->labelForField(_operation)->setVisible(operates);
    rebuild();
    // Connected only after the first rebuild(), so filling the lists above does not run result()
    // on a half-built form.
    connect(_board, &QComboBox::currentIndexChanged, this, [this] {
        // The operations and places follow the board's generation and inventory.
        _step = result();
        rebuild();
    });
    connect(_operation, &QComboBox::currentIndexChanged, this, [this] {
        // The list already shows the new operation while the fields are still the old one's.
        // Members both operations share keep their values: a ramp moved to another operation still
        // goes from 0 to 100 in 10 s if that was entered.
        _step = result();
        rebuild();
    });
}

QString StepDialog::kind() const {
    // "step" is not among formMembers(), so result() copies it along and each rebuild sees the
    // same kind.
    return stepMemberText(_step, "step");
}

QString StepDialog::boardPort() const {
    // Finds the port of the connected board behind the chosen item, matching the entry's name or
    // id against the identified boards; the first match wins. The result is empty when no such
    // board is connected, and addLocation() then has no inventory to list.
    const QString data = _board->currentData().toString();
    if (data.startsWith(QLatin1String("port:"))) {
        // Skips the five characters of "port:".
        return data.mid(5);
    }
    const Json& boards = _workspace.document()["boards"];
    const auto it = boards.find(data.toStdString());
    if (it == boards.end() || !it->is_object()) {
        return {};
    }
    for (const QString& port : _workspace.model().identifiedPorts()) {
        const DeviceInfo* info = _workspace.model().deviceInfoFor(port);
        if (info != nullptr &&
            ((it->contains("name") &&
              it->value("name", std::string()) == info->customName.toStdString()) ||
             (it->contains("id") && info->deviceId &&
              it->value("id", std::string()) == info->deviceId->toStdString()))) {
            return port;
        }
    }
    return {};
}

Generation StepDialog::generation() const {
    // A board the protocol names takes its generation from the document, so its steps can be
    // edited with no board connected. Only a board picked by port is asked for its device info. A
    // missing "generation" counts as 3, and so does an entry that cannot be found.
    const QString data = _board->currentData().toString();
    if (data.startsWith(QLatin1String("port:"))) {
        const DeviceInfo* info = _workspace.model().deviceInfoFor(data.mid(5));
        return info != nullptr ? info->generation() : Generation::gen3;
    }
    const Json& boards = _workspace.document()["boards"];
    const auto it = boards.find(data.toStdString());
    if (it != boards.end() && it->is_object() && it->value("generation", 3) == 2) {
        return Generation::gen2;
    }
    return Generation::gen3;
}

void StepDialog::addField(const QString& member, const QString& label, int fieldKind,
                          const QString& unit, const QStringList& choices) {
    QWidget* widget = nullptr;
    // The value comes from `_step` and not from the caller, which is how typed values survive a
    // rebuild. `it` may be dereferenced only when `has` is true.
    const auto it = _step.find(member.toStdString());
    const bool has = it != _step.end();
    switch (fieldKind) {
        case flag: {
            auto* box = new QCheckBox(this);
            box->setChecked(has && it->is_boolean() && it->get<bool>());
            widget = box;
            break;
        }
        case choice: {
            auto* combo = new QComboBox(this);
            combo->addItems(choices);
            const QString current =
                has ? stepMemberText(_step, member.toUtf8().constData()) : QString();
            // A value outside the list is added to it, so a hand-written choice survives editing.
            // With no value the first item stays selected and result() writes it: a prompt without
            // "onTimeout" comes back with "abort".
            if (!current.isEmpty() && combo->findText(current) < 0) {
                combo->addItem(current);
            }
            if (!current.isEmpty()) {
                combo->setCurrentText(current);
            }
            widget = combo;
            break;
        }
        case pair: {
            auto* edit = new QLineEdit(this);
            // Only an array of two fills the editor: [1, 5] shows as "1, 5", the form result()
            // splits at the comma.
            if (has && it->is_array() && it->size() == 2) {
                edit->setText(QStringLiteral("%1, %2").arg(fromUtf8((*it)[0].dump()),
                                                           fromUtf8((*it)[1].dump())));
            }
            edit->setPlaceholderText(QStringLiteral("low, high"));
            widget = edit;
            break;
        }
        default: {
            auto* edit = new QLineEdit(this);
            if (has) {
                // A string is shown without its quotes, anything else as its JSON text. setText()
                // bypasses the validator set below, so a text standing where a number belongs
                // still appears and can be corrected.
                edit->setText(it->is_string() ? fromUtf8(it->get<std::string>())
                                              : fromUtf8(it->dump()));
            }
            if (fieldKind == number || fieldKind == optionalNumber || fieldKind == whole) {
                edit->setValidator(new QDoubleValidator(edit));
            }
            if (fieldKind == optionalNumber) {
                edit->setPlaceholderText(QStringLiteral("none"));
            }
            widget = edit;
            break;
        }
    }
    widget->setObjectName(QStringLiteral("field_") + member);
    if (unit.isEmpty()) {
        _form->addRow(label, widget);
    } else {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // The editor moves into a row widget together with its unit, so removing the form row
        // deletes both.
        widget->setParent(row);
        line->addWidget(widget, 1);
        line->addWidget(fieldUnit(widget, unit, row));
        _form->addRow(label, row);
    }
    // The editor itself is stored, not the row around it, because result() casts this pointer by
    // the field's kind. The pointer holds until the next rebuild() removes the rows.
    _fields.push_back({member, widget, fieldKind});
}

void StepDialog::addLocation(const QString& which) {
    QStringList places;
    // The places come from the inventory of the connected board. Without one the list stays empty,
    // and the place can still be typed.
    const DeviceInfo* info = _workspace.model().deviceInfoFor(boardPort());
    if (info != nullptr && info->componentsOverview) {
        const ComponentsOverview& overview = *info->componentsOverview;
        if (which == QLatin1String("pump")) {
            for (const DriverType driver : overview.mainboard.drivers) {
                places << location::basePump(driver).text();
            }
            for (const auto& [key, scale] : overview.scaleBoards) {
                for (std::size_t c = 0; c < scale.channels.size(); ++c) {
                    // Channels without a driver have no pump to offer. The index counts from 0 and
                    // the place from 1, so index 0 is passed on as channel 1.
                    if (scale.channels[c].driver != DriverType::none) {
                        places << location::scalePump(key, static_cast<int>(c) + 1).text();
                    }
                }
            }
        } else if (which == QLatin1String("socket")) {
            for (const Location& socket : location::valveSockets(overview)) {
                places << socket.text();
            }
        } else {
            for (const location::SensorChannel& channel : location::sensorChannels(overview)) {
                // A sensor step may use every sensor channel; other operations skip those whose
                // text starts with "SE".
                if (which == QLatin1String("sensor") || !channel.location.text().startsWith("SE")) {
                    places << channel.location.text();
                }
            }
        }
    }
    addField(QStringLiteral("location"), QStringLiteral("Place"), choice, {}, places);
    // The base board's place is the empty text; an editable list lets it be chosen and typed.
    auto* combo = static_cast<QComboBox*>(_fields.back().widget);
    combo->setEditable(true);
    combo->lineEdit()->setPlaceholderText(QStringLiteral("base board"));
    // A step with no "location" gets the first listed place. One that has it must be set again
    // here, because addField() treats an empty text as no value and would leave the first place
    // showing instead of the base board.
    if (!_step.contains("location")) {
        combo->setCurrentIndex(places.isEmpty() ? -1 : 0);
    } else {
        combo->setCurrentText(stepMemberText(_step, "location"));
    }
}

void StepDialog::rebuild() {
    // removeRow() deletes the row's widgets as well, which leaves the pointers in `_fields`
    // dangling until the clear() below. Whoever wants the typed values calls result() before this.
    while (_form->rowCount() > 0) {
        _form->removeRow(0);
    }
    _fields.clear();
    const QString stepKind = kind();
    const Generation gen = generation();

    if (stepKind == QLatin1String("set") || stepKind == QLatin1String("ramp")) {
        addOperationFields(stepKind == QLatin1String("ramp"), gen);
    } else if (stepKind == QLatin1String("wait")) {
        addField(QStringLiteral("duration"), QStringLiteral("Duration"), number,
                 QStringLiteral("s"));
    } else if (stepKind == QLatin1String("waitUntil")) {
        addWaitUntilFields(gen);
    } else if (stepKind == QLatin1String("repeat")) {
        addField(QStringLiteral("times"), QStringLiteral("Times"), whole, {});
    } else if (stepKind == QLatin1String("logging")) {
        // A step that stops logging has nothing to fill in, so its form stays empty.
        if (stepMemberText(_step, "action") != QLatin1String("stop")) {
            addField(QStringLiteral("path"), QStringLiteral("File"), text, {});
            addField(QStringLiteral("period"), QStringLiteral("Period"), optionalNumber,
                     QStringLiteral("s"));
        }
    } else if (stepKind == QLatin1String("prompt")) {
        addField(QStringLiteral("text"), QStringLiteral("Question"), text, {});
        addField(QStringLiteral("timeout"), QStringLiteral("Timeout"), optionalNumber,
                 QStringLiteral("s"));
        addField(QStringLiteral("onTimeout"), QStringLiteral("On timeout"), choice, {},
                 {"abort", "continue"});
    } else if (stepKind == QLatin1String("note")) {
        addField(QStringLiteral("text"), QStringLiteral("Text"), text, {});
    }
}

// The operations this step kind offers on the generation, and the chosen one's place and values.
void StepDialog::addOperationFields(bool ramp, Generation gen) {
    const bool gen3 = gen == Generation::gen3;
    // clear(), the first addItem() and setCurrentText() can each change the current index.
    // Unblocked, they would call the handler that runs result() and rebuild() while this form is
    // being built.
    const QSignalBlocker quiet(_operation);
    _operation->clear();
    for (const protocol::OperationRow& row : protocol::operations()) {
        // A ramp is offered only the operations marked as able to ramp.
        if (row.offeredOn(gen) && (!ramp || row.ramps)) {
            _operation->addItem(QLatin1String(row.name));
        }
    }
    QString op = stepMemberText(_step, "operation");
    // The step's operation may be missing on the newly chosen board's generation; the first one
    // offered then takes its place.
    if (_operation->findText(op) < 0) {
        op = _operation->itemText(0);
    }
    _operation->setCurrentText(op);
    // The signals are blocked, so the step is brought in line with the list by hand.
    _step["operation"] = op.toStdString();
    const protocol::OperationRow* row = protocol::operationRow(op, gen);
    if (row == nullptr) {
        return;
    }
    // Generation 3 addresses a part by its place in "location", generation 2 by a whole number.
    // The address name serves as both member and label: "channel" gives the label "Channel".
    if (gen3) {
        addLocation(placeKind(row->place));
    } else if (row->address != protocol::Address::none) {
        const QString address = QLatin1String(protocol::addressName(row->address));
        addField(address, address.at(0).toUpper() + address.mid(1), whole, {});
    }
    if (ramp) {
        // A ramp runs the operation's first value from one end to the other, so both ends take
        // that member's unit. An operation marked as able to ramp therefore needs at least one
        // member. The return below keeps the single values out of the form.
        const QString unit = QString::fromUtf8(row->members.front().unit);
        addField(QStringLiteral("from"), QStringLiteral("From"), number, unit);
        addField(QStringLiteral("to"), QStringLiteral("To"), number, unit);
        addField(QStringLiteral("duration"), QStringLiteral("Duration"), number,
                 QStringLiteral("s"));
        addField(QStringLiteral("period"), QStringLiteral("Period"), optionalNumber,
                 QStringLiteral("s"));
        return;
    }
    for (const protocol::ValueMember& member : row->members) {
        addField(QLatin1String(member.name), QLatin1String(member.label), fieldKindOf(member.kind),
                 QString::fromUtf8(member.unit),
                 member.kind == protocol::ValueKind::sensor ? sensorNames(gen)
                                                            : namesOf(member.choices));
    }
}

void StepDialog::addWaitUntilFields(Generation gen) {
    // Only generation 3 names a place for the sensor; on generation 2 the sensor's name is enough.
    if (gen == Generation::gen3) {
        addLocation(QStringLiteral("sensor"));
    }
    addField(QStringLiteral("sensor"), QStringLiteral("Sensor"), choice, {}, sensorNames(gen));
    // All the conditions are shown at once, and those left empty are dropped by result(). A new
    // step starts with "above" at 0 and the other two blank.
    addField(QStringLiteral("above"), QStringLiteral("Above"), optionalNumber, {});
    addField(QStringLiteral("below"), QStringLiteral("Below"), optionalNumber, {});
    addField(QStringLiteral("within"), QStringLiteral("Within"), pair, {});
    addField(QStringLiteral("hold"), QStringLiteral("Hold"), optionalNumber, QStringLiteral("s"));
    addField(QStringLiteral("timeout"), QStringLiteral("Timeout"), optionalNumber,
             QStringLiteral("s"));
    addField(QStringLiteral("onTimeout"), QStringLiteral("On timeout"), choice, {},
             {"abort", "continue", "pause"});
}

// Puts the step together from `_step` and the editors without changing `_step` itself; the
// handlers assign the outcome when they need it. The first pass settles which members stay, the
// later ones write the current values over them.
Json StepDialog::result() {
    Json out = Json::object();
    // The members in the order the step had them, the form's values in their places; members
    // the form does not show stay as they were, those it writes but no longer shows go.
    QStringList shown;
    for (const Field& field : _fields) {
        shown << field.member;
    }
    // The test is on being hidden and not only on being visible, because no child is visible until
    // the dialog itself is shown, and the result must be the same before that.
    if (_board->isVisible() || !_board->isHidden()) {
        shown << QStringLiteral("board");
    }
    if (!_operation->isHidden()) {
        shown << QStringLiteral("operation");
    }
    for (auto it = _step.begin(); it != _step.end(); ++it) {
        const QString member = fromUtf8(it.key());
        // "action" is listed in formMembers() but the logging form has no field for it. Without
        // this exception a "logging" step would lose its "start" or "stop".
        if (!formMembers().contains(member) || member == QLatin1String("action") ||
            (member == QLatin1String("steps"))) {
            out[it.key()] = it.value();
        } else if (shown.contains(member)) {
            out[it.key()] = it.value();  // the place; overwritten below
        }
    }
    if (!_board->isHidden() && _board->currentIndex() >= 0) {
        QString alias = _board->currentData().toString();
        if (alias.startsWith(QLatin1String("port:"))) {
            // A board picked by port has no alias in the item's data, so the workspace supplies
            // the one to write into the step.
            alias = _workspace.boardAlias(alias.mid(5));
        }
        // Counted after boardAlias(), so a board that call adds to the protocol is included. With
        // one board and no "board" in the step the member stays out; with two it is written.
        const bool single = _workspace.document()["boards"].size() == 1;
        // A protocol of one board may leave "board" out; it stays out unless the step had it.
        if (!(single && !_step.contains("board"))) {
            out["board"] = alias.toStdString();
        }
    }
    if (!_operation->isHidden() && !_operation->currentText().isEmpty()) {
        out["operation"] = _operation->currentText().toStdString();
    }
    for (const Field& field : _fields) {
        const std::string member = field.member.toStdString();
        switch (field.kind) {
            case flag:
                out[member] = static_cast<QCheckBox*>(field.widget)->isChecked();
                break;
            case choice:
                // For an editable list such as the place, currentText() is what stands in the line
                // edit, so a typed place counts as much as a listed one.
                out[member] = static_cast<QComboBox*>(field.widget)->currentText().toStdString();
                break;
            case pair: {
                const QStringList parts = static_cast<QLineEdit*>(field.widget)
                                              ->text()
                                              .split(QLatin1Char(','), Qt::SkipEmptyParts);
                bool okLow = false;
                bool okHigh = false;
                // "2, 5" becomes [2.0, 5.0]. Anything that is not two numbers, such as "2" or an
                // empty field, removes the member, including the old value the first pass copied.
                if (parts.size() == 2) {
                    const double low = parts[0].trimmed().toDouble(&okLow);
                    const double high = parts[1].trimmed().toDouble(&okHigh);
                    if (okLow && okHigh) {
                        out[member] = Json::array({low, high});
                        break;
                    }
                }
                out.erase(member);
                break;
            }
            case text:
                out[member] = static_cast<QLineEdit*>(field.widget)->text().toStdString();
                break;
            default: {
                const QString value = static_cast<QLineEdit*>(field.widget)->text().trimmed();
                bool ok = false;
                const double parsed = value.toDouble(&ok);
                // An emptied number field means the member is absent, not 0. Erasing a key that is
                // not there does nothing.
                if (value.isEmpty()) {
                    out.erase(member);
                } else if (!ok) {
                    out[member] = value.toStdString();  // the reader names it
                } else if (parsed == static_cast<double>(static_cast<long long>(parsed))) {
                    out[member] = static_cast<long long>(parsed);
                } else {
                    out[member] = parsed;
                }
                break;
            }
        }
    }
    return out;
}

}  // namespace pravik::ui
