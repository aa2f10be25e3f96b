#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "support/log_capture.h"
#include "theme.h"

namespace pravik::ui {
namespace {

using testing::LogCapture;

// Qt drops a whole style sheet it cannot parse, with only a warning to show for it; the program
// would then lose its look at once.
TEST(Theme, TheApplicationStyleSheetIsCompleteAndParses) {
    const QString sheet = applicationStyleSheet();
    EXPECT_FALSE(sheet.contains(QStringLiteral("${"))) << "a hole without a token";

    const auto parseWarnings = [](const QString& styleSheet) {
        LogCapture log;
        QLabel label(QStringLiteral("text"));
        label.setStyleSheet(styleSheet);
        label.ensurePolished();
        return log.containsPrefix(QStringLiteral("Could not parse"));
    };
    EXPECT_TRUE(parseWarnings(QStringLiteral("QLabel { color: red; "))) << "the check itself";
    EXPECT_FALSE(parseWarnings(sheet));
}

}  // namespace
}  // namespace pravik::ui
