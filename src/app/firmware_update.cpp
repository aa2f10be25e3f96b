#include "firmware_update.h"

#include <QDialog>
#include <QFileInfo>

#include <functional>

#include "connect_menu.h"
#include "firmware/esptool.h"
#include "firmware/firmware_manifest.h"
#include "firmware/firmware_progress.h"
#include "firmware/tool_runner.h"
#include "firmware_update_dialog.h"
#include "model/device_model.h"
#include "platform/clock.h"
#include "platform/log_categories.h"
#include "platform/prompter.h"
#include "widgets/elided_label.h"

namespace pravik::ui {

namespace {

using firmware::FirmwareManifest;

// The folder picker closes just before: the manifest is read once the window has settled.
constexpr Millis kAfterPicking{50};
// The board reboots after flashing and its USB port comes back a little later.
constexpr Millis kReopenAfterFlashing{4000};
constexpr Millis kReopenOtherwise{1000};

QCoro::Task<> notify(Prompter& prompter, QString title, QString text, QString button = {}) {
    auto shown = prompter.showNotice({std::move(title), std::move(text), std::move(button)});
    co_await shown;
}

QCoro::Task<bool> ask(Prompter& prompter, PromptRequest request) {
    auto answered = prompter.confirm(std::move(request));
    const bool yes = co_await answered;
    co_return yes;
}

// What the waiting dialog's "Cancel" does: ends the tool's run, if it still runs.
std::function<void()> cancelling(firmware::ToolCancel& cancel) {
    return [run = QPointer<firmware::ToolCancel>(&cancel)] {
        if (run) {
            run->cancel();
        }
    };
}

// A package's problems, one a line; each names a path from the manifest, which may be of any
// length.
QString problemLines(const QStringList& problems) {
    QStringList lines;
    for (const QString& problem : problems) {
        lines << elideMiddle(problem, 160);
    }
    return lines.join(QLatin1Char('\n'));
}

// An outcome no dialog is left to show.
void tell(const FirmwareUpdateContext& context, const QString& text) {
    if (context.model) {
        context.model->showSnackBar(text);
    }
}

// A failure, which must outlast the messages of the board's return that follow it.
void warn(const FirmwareUpdateContext& context, const QString& text) {
    qCWarning(lcFirmware).noquote() << text;
    if (context.model) {
        context.model->showNotice(text);
    }
}

QString folderGoneMessage(const QString& folder) {
    return QStringLiteral("Firmware update failed: the package folder %1 is no longer there.")
        .arg(elideMiddle(folder, 160));
}

// Why the package checked before the questions can no longer be flashed, or empty when it still
// can: the user may take minutes to answer, and a tool started on a folder or image that went
// meanwhile fails with words about its working folder or an exit code.
QString packageGoneSinceChecked(const QString& folder, const FirmwareManifest& manifest) {
    if (!QFileInfo(folder).isDir()) {
        return folderGoneMessage(folder);
    }
    try {
        const firmware::PackageProblems problems = manifest.validate(folder);
        if (!problems.empty()) {
            return QStringLiteral(
                       "Firmware update failed: the package changed after it was "
                       "checked.\n%1")
                .arg(problemLines(problems.invalid + problems.missing));
        }
    } catch (const firmware::FileCheckError& error) {
        return QStringLiteral("Firmware update failed: %1")
            .arg(QString::fromStdString(error.what()));
    }
    return {};
}

// Steps from the chip query to the user's go-ahead; true when flashing may start.
QCoro::Task<bool> _confirmConnectedChip(FirmwareUpdateContext context, QString port,
                                        QString esptoolPath, FirmwareManifest manifest) {
    firmware::ToolCancel cancel;
    QPointer<QDialog> waiting = showConnectingDialog(context.widget->window(), manifest.displayName,
                                                     {}, cancelling(cancel));
    auto detecting =
        firmware::detectConnectedChip(esptoolPath, firmware::normalizePort(port), &cancel);
    const firmware::ChipDetection detection = co_await detecting;
    if (waiting) {
        waiting->close();
    }
    if (detection.cancelled) {
        tell(context, QLatin1String(kUpdateCancelledMessage));
        co_return false;
    }
    if (!detection.error.isEmpty()) {
        warn(context, detection.error);
        co_return false;
    }
    if (!context.widget) {
        co_return false;
    }
    Prompter& prompter = *context.prompter;
    // The package's words and the port name go into sentences: shortened, so a name of
    // kilobytes cannot stretch the dialog beyond the screen.
    const QString packageName = elideMiddle(manifest.displayName);
    const QString packageVersion = elideMiddle(manifest.firmwareVersion);

    if (!detection.chip) {
        PromptRequest warning;
        warning.title = QStringLiteral("Could not detect connected device");
        warning.text =
            QStringLiteral(
                "Could not confirm the device on %1. This package is for %2 (firmware %3).\n\n"
                "Proceeding without confirming a match is NOT recommended.")
                .arg(elideMiddle(port), packageName, packageVersion);
        warning.confirmLabel = QStringLiteral("Proceed anyway");
        warning.destructive = true;
        auto warned = ask(prompter, warning);
        if (!co_await warned) {
            co_return false;
        }
    } else if (*detection.chip != manifest.targetChip) {
        // No way past this: a package for another chip can leave the board unable to boot.
        auto blocked = notify(
            prompter, QStringLiteral("Wrong firmware for this device"),
            QStringLiteral("The connected device looks like %1, but this firmware package is for "
                           "%2.\n\nFlashing has been blocked to prevent damaging the device. "
                           "Please select the correct firmware package for this device.")
                .arg(firmware::productNameForChip(*detection.chip), packageName),
            QStringLiteral("OK"));
        co_await blocked;
        co_return false;
    }

    if (!context.widget) {
        co_return false;
    }
    PromptRequest question;
    question.title = QStringLiteral("Confirm Firmware Update");
    question.text = QStringLiteral("%1\nFirmware version: %2\n\nDo you want to proceed?")
                        .arg(packageName, packageVersion);
    question.confirmLabel = QStringLiteral("Update");
    auto asked = ask(prompter, question);
    const bool update = co_await asked;
    co_return update&& context.widget;
}

// Runs the flashing tool and tells the progress dialog how it goes.
QCoro::Task<> _flash(FirmwareUpdateContext context, QString port, QString esptoolPath,
                     QString folder, FirmwareManifest manifest) {
    firmware::FirmwareProgress progress;
    firmware::ToolCancel cancel;
    QObject::connect(&progress, &firmware::FirmwareProgress::cancelRequested, &cancel,
                     &firmware::ToolCancel::cancel);
    QPointer<QDialog> waiting = showConnectingDialog(context.widget->window(), manifest.displayName,
                                                     {}, cancelling(cancel));
    bool waitingOpen = true;
    bool progressShown = false;
    firmware::FlashOutputScanner scanner;

    firmware::ToolOutput output;
    output.standardOutput = [&](const QString& piece) {
        const auto events = scanner.feed(piece);
        if (events.chipReached) {
            if (waitingOpen && context.widget && context.model) {
                if (waiting) {
                    waiting->close();
                }
                waitingOpen = false;
                showFirmwareUpdateDialog(context.widget, progress, *context.model);
                progressShown = true;
            }
            progress.put(0);
        }
        for (const int percent : events.progress) {
            progress.put(percent);
        }
    };
    // Standard error only goes to the debug log.

    const QStringList arguments = firmware::flashArguments(manifest, firmware::normalizePort(port));
    auto run = firmware::runTool({esptoolPath, arguments, folder}, output, {}, &cancel);
    const firmware::ToolResult result = co_await run;

    QString failure;
    switch (result.end) {
        case firmware::ToolResult::End::exited:
            if (result.exitCode != 0) {
                qCDebug(lcFirmware).noquote()
                    << QStringLiteral("Firmware update failed with exit code %1.")
                           .arg(result.exitCode);
                failure =
                    QStringLiteral("Firmware update failed (exit code %1).").arg(result.exitCode);
            }
            break;
        case firmware::ToolResult::End::failedToStart:
            qCDebug(lcFirmware).noquote()
                << QStringLiteral("Error executing firmware update: %1").arg(result.error);
            // A folder that went after the last check is the likelier cause, and clearer.
            failure = QFileInfo(folder).isDir()
                          ? QStringLiteral(
                                "Firmware update failed (esptool could not be started: "
                                "%1).")
                                .arg(result.error)
                          : folderGoneMessage(folder);
            break;
        case firmware::ToolResult::End::crashed:
            qCDebug(lcFirmware).noquote()
                << QStringLiteral("Error executing firmware update: %1").arg(result.error);
            failure = QStringLiteral("Firmware update failed (esptool crashed).");
            break;
        case firmware::ToolResult::End::silent:
            qCDebug(lcFirmware).noquote()
                << QStringLiteral("Error executing firmware update: %1").arg(result.error);
            failure = QStringLiteral("Firmware update failed (esptool stopped responding).");
            break;
        case firmware::ToolResult::End::timedOut:
            qCDebug(lcFirmware).noquote()
                << QStringLiteral("Error executing firmware update: %1").arg(result.error);
            failure = QStringLiteral("Firmware update failed (esptool did not finish in time).");
            break;
        case firmware::ToolResult::End::cancelled:
            qCDebug(lcFirmware).noquote()
                << QStringLiteral("Firmware update cancelled by the user");
            failure = QLatin1String(kUpdateCancelledMessage);
            break;
    }

    if (waitingOpen && waiting) {
        waiting->close();
    }
    // A failed upload keeps the percentage it reached rather than claiming the whole.
    if (failure.isEmpty()) {
        progress.put(100);
    }
    progress.end(failure);
    // Without the progress dialog the failure would otherwise go unseen. A cancel is the
    // user's own doing and needs no reading.
    if (!failure.isEmpty() && !progressShown) {
        if (result.end == firmware::ToolResult::End::cancelled) {
            tell(context, failure);
        } else {
            warn(context, failure);
        }
    }
}

}  // namespace

QCoro::Task<> updateFirmware(FirmwareUpdateContext context, QString port, QString esptoolPath) {
    if (!context.widget || !context.model || context.prompter == nullptr) {
        co_return;
    }
    Prompter& prompter = *context.prompter;

    if (!QFileInfo(esptoolPath).isFile()) {
        auto missing =
            notify(prompter, QStringLiteral("esptool missing"),
                   QStringLiteral("Not found:\n%1\n\nPlease check the installation/build.")
                       .arg(esptoolPath),
                   QStringLiteral("OK"));
        co_await missing;
        co_return;
    }

    auto picking = prompter.pickFolder(QStringLiteral("Select firmware package folder"));
    const std::optional<QString> folder = co_await picking;
    if (!folder || !context.widget) {
        co_return;
    }
    auto settling = Clock::instance().sleep(kAfterPicking);
    co_await settling;
    if (!context.widget) {
        co_return;
    }

    const std::optional<FirmwareManifest> manifest = firmware::loadManifest(*folder);
    if (!manifest) {
        auto invalid =
            notify(prompter, QStringLiteral("Invalid firmware package"),
                   QStringLiteral("No valid manifest.json found in the selected folder."));
        co_await invalid;
        co_return;
    }
    firmware::PackageProblems problems;
    try {
        problems = manifest->validate(*folder);
    } catch (const firmware::FileCheckError& error) {
        qCWarning(lcFirmware).noquote() << QString::fromStdString(error.what());
        co_return;
    }
    // A file the package may not hand to the tool makes the whole package suspect, whatever
    // else is missing.
    if (!problems.invalid.isEmpty()) {
        auto invalid = notify(prompter, QStringLiteral("Invalid firmware package"),
                              problemLines(problems.invalid));
        co_await invalid;
        co_return;
    }
    if (!problems.missing.isEmpty()) {
        auto incomplete = notify(prompter, QStringLiteral("Firmware package incomplete"),
                                 problemLines(problems.missing));
        co_await incomplete;
        co_return;
    }

    // From here on the port is released, and every way out gives it back.
    context.model->closePort(port);
    bool flashing = false;
    auto checking = _confirmConnectedChip(context, port, esptoolPath, *manifest);
    if (co_await checking) {
        if (const QString gone = packageGoneSinceChecked(*folder, *manifest); !gone.isEmpty()) {
            warn(context, gone);
        } else {
            flashing = true;
            auto flashed = _flash(context, port, esptoolPath, *folder, *manifest);
            co_await flashed;
        }
    }

    auto rebooting = Clock::instance().sleep(flashing ? kReopenAfterFlashing : kReopenOtherwise);
    co_await rebooting;
    if (context.model) {
        auto reopening = context.model->initPort(port);
        co_await reopening;
    }
}

}  // namespace pravik::ui
