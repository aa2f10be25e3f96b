/*
 * Checks how a port path is matched to a link in a by-id folder, and which name is then displayed
 * for it. Each table case empties that folder, creates its own links and asks both functions about
 * the same port. A last test passes a folder that does not exist.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utility>
#include <vector>

#include "link/port_names.h"

namespace pravik {
namespace {

// A folder standing in for /dev: plain files as the devices, and a by-id folder of real links
// (absolute or relative, as udev writes them) laid out by each case.
class PortNamesTest : public ::testing::Test {
  protected:
    // Opening for writing creates each empty file. ttyUSB9 is left out, so links to it dangle.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("serial/by-id")));
        for (const char* device : {"ttyUSB0", "ttyUSB1", "ttyACM0"}) {
            QFile file(dev(device));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    [[nodiscard]] QString dev(const QString& name) const { return dir.filePath(name); }
    [[nodiscard]] QString byId() const { return dir.filePath(QStringLiteral("serial/by-id")); }
    // The target is stored as given, so a relative one resolves from the by-id folder:
    // "../../ttyUSB0" climbs two levels to the file in dir. A failed assertion here leaves only
    // this helper, not the calling test.
    void link(const QString& name, const QString& target) const {
        ASSERT_TRUE(QFile::link(target, QDir(byId()).filePath(name))) << name.toStdString();
    }

    QTemporaryDir dir;
};

TEST_F(PortNamesTest, FindsTheLinkThatLeadsToThePort) {
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> links;  // name in by-id → target
        QString port;
        QString expectedLink;  // name in by-id, empty for none
    };
    const QString usb0 = QStringLiteral("ttyUSB0");
    // The case with two links to one port creates B2 before A1 and still expects A1, so creation
    // order must not decide.
    const Case cases[] = {
        {"absolute link",
         {{"usb-Maker_Board_A1-if00", "@ttyUSB0"}},
         usb0,
         QStringLiteral("usb-Maker_Board_A1-if00")},
        {"relative link as udev writes it",
         {{"usb-Maker_Board_A1-if00", "../../ttyUSB0"}},
         usb0,
         QStringLiteral("usb-Maker_Board_A1-if00")},
        {"no link to this port", {{"usb-Maker_Board_A1-if00", "@ttyUSB1"}}, usb0, QString()},
        {"dangling link skipped, the good one still found",
         {{"usb-Gone-if00", "@ttyUSB9"}, {"usb-Maker_Board_A1-if00", "@ttyUSB0"}},
         usb0,
         QStringLiteral("usb-Maker_Board_A1-if00")},
        {"only a dangling link", {{"usb-Gone-if00", "@ttyUSB9"}}, usb0, QString()},
        {"two links to the port: the first by name",
         {{"usb-Maker_Board_B2-if00", "@ttyUSB0"}, {"usb-Maker_Board_A1-if00", "@ttyUSB0"}},
         usb0,
         QStringLiteral("usb-Maker_Board_A1-if00")},
        {"two links to two ports: each its own",
         {{"usb-Maker_Board_A1-if00", "@ttyUSB1"}, {"usb-Maker_Board_B2-if00", "@ttyUSB0"}},
         usb0,
         QStringLiteral("usb-Maker_Board_B2-if00")},
        {"port given as the by-id link itself",
         {{"usb-Maker_Board_A1-if00", "@ttyACM0"}},
         QStringLiteral("serial/by-id/usb-Maker_Board_A1-if00"),
         QStringLiteral("usb-Maker_Board_A1-if00")},
        {"a port that is not there matches no dangling link",
         {{"usb-Gone-if00", "@ttyUSB9"}},
         QStringLiteral("ttyUSB9"),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir folder(byId());
        // QDir::System is needed to list dangling links, which QDir::Files alone omits. One left
        // behind would make the next case's link() fail on the same name, as "usb-Gone-if00" is
        // used repeatedly. Removing a link leaves its device file in place.
        for (const QString& entry : folder.entryList(QDir::Files | QDir::System)) {
            ASSERT_TRUE(folder.remove(entry));
        }
        for (const auto& [name, target] : c.links) {
            // A leading "@" marks a target in dir that becomes an absolute path: "@ttyUSB1" turns
            // into dev("ttyUSB1"). Other targets pass unchanged, which keeps the relative one
            // relative.
            link(name, target.startsWith(QLatin1Char('@')) ? dev(target.mid(1)) : target);
        }
        const QString port = dev(c.port);
        const QString expectedPath =
            c.expectedLink.isEmpty() ? QString() : folder.filePath(c.expectedLink);
        EXPECT_EQ(serialByIdLink(port, byId()), expectedPath);
        // With a match the display name is the bare link name, not its path; without one it is the
        // full port path as passed in.
        EXPECT_EQ(portDisplayName(port, byId()), c.expectedLink.isEmpty() ? port : c.expectedLink);
    }
}

// The port file itself exists here, so only the absent folder can prevent a match.
TEST_F(PortNamesTest, AFolderThatIsNotThereLeavesThePortAsGiven) {
    const QString port = dev(QStringLiteral("ttyUSB0"));
    EXPECT_EQ(serialByIdLink(port, dir.filePath(QStringLiteral("nowhere"))), QString());
    EXPECT_EQ(portDisplayName(port, dir.filePath(QStringLiteral("nowhere"))), port);
}

}  // namespace
}  // namespace pravik
