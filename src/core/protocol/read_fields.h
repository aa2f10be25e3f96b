#pragma once

#include <QSet>
#include <QString>

#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/protocol_reader.h"

// How the protocol reader takes the members of one JSON object and words what is wrong with
// them; shared by the parts of the reader, used by nothing else.
namespace pravik::protocol {

using Json = nlohmann::ordered_json;

// A JSON value as a message shows it, cut short.
[[nodiscard]] QString shown(const Json& value);
[[nodiscard]] QString typeName(const Json& value);

struct Context {
    std::vector<ReadError>* errors;
    QString step;   // "3.2", "safe state 1", "" for the top level
    QString label;  // how a sentence names the place: "Step 3.2", "Board \"rig\""; "" for none

    void fail(const QString& member, const QString& what) const {
        errors->push_back(
            {step, member, label.isEmpty() ? what : label + QStringLiteral(": ") + what});
    }
};

[[nodiscard]] Context stepContext(std::vector<ReadError>* errors, const QString& number);

// The members of one object, each taken at most once; whatever was not taken is unknown.
class Fields {
  public:
    Fields(const Json& object, Context context) : _object(object), _context(std::move(context)) {}

    [[nodiscard]] const Context& context() const { return _context; }
    void fail(const char* member, const QString& what) const {
        _context.fail(QString::fromLatin1(member), what);
    }

    const Json* find(const char* name) {
        _taken.insert(QString::fromLatin1(name));
        const auto it = _object.find(name);
        return it == _object.end() ? nullptr : &*it;
    }
    [[nodiscard]] bool has(const char* name) const { return _object.contains(name); }
    const Json* require(const char* name);

    void wrongType(const char* name, const char* expected, const Json& value) const;
    void outOfRange(const char* name, const Json& value, const QString& range) const;

    std::optional<double> number(const char* name, bool required, double min, double max);
    std::optional<int> whole(const char* name, bool required, int min, int max);
    // Seconds in the file, milliseconds in memory.
    std::optional<Millis> seconds(const char* name, bool required, Millis min);
    std::optional<bool> boolean(const char* name, bool required);
    std::optional<QString> text(const char* name, bool required, qsizetype maxLength,
                                bool allowEmpty = false);
    // One of a list of names; the position in the list.
    std::optional<std::size_t> choice(const char* name, bool required,
                                      std::span<const char* const> names);

    // When the operation is unknown, so are the members it takes: none is reported as unknown.
    void takeAll();
    // Members not taken: unknown to this step, most likely a typing error.
    void finish() const;

  private:
    const Json& _object;
    Context _context;
    QSet<QString> _taken;
};

}  // namespace pravik::protocol
