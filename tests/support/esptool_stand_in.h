#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>
#include "support/source_paths.h"

namespace pravik::testing {

// The scripted stand-in for the flashing tool (esptool_stand_in.sh), installed where the program
// looks for the tool: tools/esptool/esptool under a private folder that plays the program's own.
// A test writes what each command prints and how it ends, lets a run go on past its "wait"
// points, and reads back how the tool was called.
class EsptoolStandIn {
  public:
    struct Call {
        QString workingFolder;
        QStringList arguments;
    };

    EsptoolStandIn() {
        QDir(_bundle.path()).mkpath(QStringLiteral("tools/esptool"));
        _tool = QDir(_bundle.path()).filePath(QStringLiteral("tools/esptool/esptool"));
        QFile::copy(testSupportPath(QStringLiteral("esptool_stand_in.sh")), _tool);
        QFile::setPermissions(
            _tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The folder that holds tools/esptool, as the program's own folder would.
    [[nodiscard]] QString bundleDir() const { return _bundle.path(); }
    [[nodiscard]] const QString& path() const { return _tool; }

    // command: "chip_id" or "write_flash"; one directive a line (see the script).
    void script(const QString& command, const QStringList& directives) const {
        QFile file(besideTool(command + QStringLiteral(".script")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write((directives.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        }
    }
    // Lets a run waiting at "wait name" go on.
    void release(const QString& name) const {
        QFile file(besideTool(name));
        (void)file.open(QIODevice::WriteOnly);
    }

    // The calls recorded whole so far, in order; one being written is left out.
    [[nodiscard]] std::vector<Call> calls() const {
        std::vector<Call> calls;
        QFile file(besideTool(QStringLiteral("calls.log")));
        if (!file.open(QIODevice::ReadOnly)) {
            return calls;
        }
        Call current;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line == QLatin1String("call")) {
                current = Call{};
            } else if (line.startsWith(QLatin1String("cwd="))) {
                current.workingFolder = line.mid(4);
            } else if (line.startsWith(QLatin1String("arg="))) {
                current.arguments << line.mid(4);
            } else if (line == QLatin1String("end")) {
                calls.push_back(current);
            }
        }
        return calls;
    }

  private:
    [[nodiscard]] QString besideTool(const QString& name) const {
        return QFileInfo(_tool).dir().filePath(name);
    }
    QTemporaryDir _bundle;
    QString _tool;
};

}  // namespace pravik::testing
