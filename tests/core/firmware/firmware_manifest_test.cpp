/*
 * Checks how a firmware package's manifest.json is read and how its image files are checked on
 * disk. Parsing goes from a single file entry through the whole manifest to loading it from a
 * folder, and refuses the manifest as a whole when one part is wrong. Validation is a separate,
 * later step that looks at the folder and lists problems as missing or invalid, or throws when it
 * cannot tell. Most tests start from one good manifest and change a single thing, so a refusal can
 * be traced to that change.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>

#include "firmware/firmware_manifest.h"
#include "support/qt_printers.h"

namespace pravik::firmware {
namespace {

// A manifest as a package would carry it; tests change or drop members from it.
QJsonObject goodManifest() {
    // The values are chosen to show conversions: the chip is in upper case, boot_app0 has a
    // decimal offset (57344 is 0xE000) among hex ones, and the display name differs from the
    // product so that a fallback to the product can be seen.
    return QJsonDocument::fromJson(R"({
        "product": "Tessaro3",
        "display_name": "Cirrex",
        "hardware_revision": "C",
        "target_chip": "ESP32S3",
        "firmware_version": "3.2.0",
        "flash_mode": "dio",
        "flash_freq": "80m",
        "flash_size": "8MB",
        "files": {
            "bootloader": {"path": "bootloader.bin", "offset": "0x0"},
            "partitions": {"path": "images/partitions.bin", "offset": "0x8000"},
            "boot_app0": {"path": "boot_app0.bin", "offset": "57344"},
            "app": {"path": "app.bin", "offset": "0x10000"}
        }
    })")
        .object();
}

// Adds an entry or replaces the one of that name. toObject returns a copy, so the changed files
// object has to be inserted again to take effect.
QJsonObject withFile(QJsonObject manifest, const QString& name, const QJsonValue& entry) {
    QJsonObject files = manifest.value("files").toObject();
    files.insert(name, entry);
    manifest.insert("files", files);
    return manifest;
}

// Needs the same insertion as withFile, since the removal works on a copy.
QJsonObject withoutFile(QJsonObject manifest, const QString& name) {
    QJsonObject files = manifest.value("files").toObject();
    files.remove(name);
    manifest.insert("files", files);
    return manifest;
}

struct OffsetCase {
    // The offset as the manifest would write it.
    const char* text;
    const char* hex;  // null: the offset is refused
};

// Names the case in test listings, which would otherwise show its bytes.
void PrintTo(const OffsetCase& c, std::ostream* os) {
    *os << '"' << QString::fromUtf8(c.text).replace('\t', "\\t").replace('\n', "\\n").toStdString()
        << '"';
}

class OffsetTest : public ::testing::TestWithParam<OffsetCase> {};

// Offsets go through the whole entry: what the manifest says in, what the command line gets out.
TEST_P(OffsetTest, ReadsTheOffsetAndWritesItBackInHex) {
    const OffsetCase& c = GetParam();
    const auto entry = FirmwareFileEntry::fromJson(
        QJsonObject{{"path", "app.bin"}, {"offset", QString::fromUtf8(c.text)}});
    // Returns here because a refused entry has neither a value to dereference nor an expected text
    // to compare.
    if (c.hex == nullptr) {
        EXPECT_FALSE(entry.has_value()) << c.text;
        return;
    }
    ASSERT_TRUE(entry.has_value()) << c.text;
    EXPECT_EQ(entry->offsetHex(), QLatin1String(c.hex));
}

// Blanks around the number are dropped, 0x and 0X both mark hex, and anything else must be plain
// decimal. Leading zeros vanish on the way out: 0x000E000 comes back as 0xe000. The largest
// accepted value here is 0xFFFFFFFF; a number far too long is refused, not cut down. Signs are
// refused even after the 0x, and "1O" ends in a letter, not a zero.
INSTANTIATE_TEST_SUITE_P(
    Table, OffsetTest,
    ::testing::Values(OffsetCase{"0x10000", "0x10000"}, OffsetCase{"65536", "0x10000"},
                      OffsetCase{" 0X8000 ", "0x8000"}, OffsetCase{"0x0", "0x0"},
                      OffsetCase{"0", "0x0"}, OffsetCase{"0x000E000", "0xe000"},
                      OffsetCase{"\t4096\n", "0x1000"}, OffsetCase{"0xFFFFFFFF", "0xffffffff"},
                      OffsetCase{"", nullptr}, OffsetCase{"0x", nullptr},
                      OffsetCase{"0x1G", nullptr}, OffsetCase{"1O", nullptr},
                      OffsetCase{"-5", nullptr}, OffsetCase{"+5", nullptr},
                      OffsetCase{"0x-1", nullptr}, OffsetCase{"12 34", nullptr},
                      OffsetCase{"1e4", nullptr}, OffsetCase{"99999999999999999999999", nullptr}));

// In turn: the offset a number, the path a number, no path, no offset, and an entry that is no
// object at all. A numeric 4096 is refused although the text "4096" would be read.
TEST(FirmwareFileEntry, RefusesEntriesThatAreNotTexts) {
    EXPECT_FALSE(FirmwareFileEntry::fromJson(QJsonObject{{"path", "a.bin"}, {"offset", 4096}}));
    EXPECT_FALSE(FirmwareFileEntry::fromJson(QJsonObject{{"path", 7}, {"offset", "0x0"}}));
    EXPECT_FALSE(FirmwareFileEntry::fromJson(QJsonObject{{"offset", "0x0"}}));
    EXPECT_FALSE(FirmwareFileEntry::fromJson(QJsonObject{{"path", "a.bin"}}));
    EXPECT_FALSE(FirmwareFileEntry::fromJson(QJsonValue("a.bin")));
}

TEST(FirmwareManifest, ReadsTheFieldsTheUpdateUses) {
    const auto manifest = FirmwareManifest::fromJson(goodManifest());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->displayName, "Cirrex");
    // Read from ESP32S3: the chip is put in lower case.
    EXPECT_EQ(manifest->targetChip, "esp32s3");
    EXPECT_EQ(manifest->firmwareVersion, "3.2.0");
    ASSERT_EQ(manifest->files.size(), 4U);
    EXPECT_EQ(manifest->files.at("partitions"),
              (FirmwareFileEntry{"images/partitions.bin", 0x8000}));
    // From the decimal text 57344, which shows that both notations end up as the same kind of
    // number.
    EXPECT_EQ(manifest->files.at("boot_app0").offset, 0xE000U);

    // A display name that is absent or null falls back to the product, so it may be left out
    // without the manifest being refused.
    QJsonObject unnamed = goodManifest();
    unnamed.remove("display_name");
    EXPECT_EQ(FirmwareManifest::fromJson(unnamed)->displayName, "Tessaro3");
    unnamed.insert("display_name", QJsonValue::Null);
    EXPECT_EQ(FirmwareManifest::fromJson(unnamed)->displayName, "Tessaro3");
}

TEST(FirmwareManifest, EveryRequiredMemberMustBeThereAsText) {
    // A number serves as the wrong type for every member, since it is neither the text the others
    // need nor the object that files needs.
    for (const char* member : {"product", "hardware_revision", "target_chip", "firmware_version",
                               "flash_mode", "flash_freq", "flash_size", "files"}) {
        QJsonObject missing = goodManifest();
        missing.remove(member);
        EXPECT_FALSE(FirmwareManifest::fromJson(missing).has_value()) << member << " missing";
        QJsonObject wrongType = goodManifest();
        wrongType.insert(member, 3);
        EXPECT_FALSE(FirmwareManifest::fromJson(wrongType).has_value()) << member << " a number";
    }
    // The display name is optional but not free in type: null counts as absent, while a number
    // refuses the manifest.
    QJsonObject badName = goodManifest();
    badName.insert("display_name", 3);
    EXPECT_FALSE(FirmwareManifest::fromJson(badName).has_value());
}

TEST(FirmwareManifest, AFileEntryThatIsNotFlashedMustStillBeValid) {
    // The entry is kept and counted although the four images do not include it; the fifth file
    // shows that unknown names are not dropped while reading.
    const QJsonObject extra = withFile(goodManifest(), "spiffs",
                                       QJsonObject{{"path", "data.bin"}, {"offset", "0x290000"}});
    ASSERT_TRUE(FirmwareManifest::fromJson(extra).has_value());
    EXPECT_EQ(FirmwareManifest::fromJson(extra)->files.size(), 5U);
    // The offset "end" is no number, and this one bad entry takes the whole manifest with it.
    const QJsonObject broken =
        withFile(goodManifest(), "spiffs", QJsonObject{{"path", "data.bin"}, {"offset", "end"}});
    EXPECT_FALSE(FirmwareManifest::fromJson(broken).has_value());
}

// A package folder with a manifest and image files on disk.
class PackageTest : public ::testing::Test {
  protected:
    // Opening for writing cuts an existing file to nothing, so a test may call this repeatedly and
    // each call replaces the manifest. A failed ASSERT leaves only this helper, not the calling
    // test.
    void writeManifest(const QByteArray& bytes) const {
        QFile file(dir.filePath("manifest.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void writeManifest(const QJsonObject& json) const {
        writeManifest(QJsonDocument(json).toJson());
    }
    // Creates the parent folders first, because opening a file does not. The file is empty, which
    // is enough since validate does not ask for content.
    void touch(const QString& relative) const {
        QDir(dir.path()).mkpath(QFileInfo(dir.filePath(relative)).path());
        QFile file(dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // These names have to match the paths in goodManifest, or a complete package would be reported
    // as missing files.
    void touchAllImages() const {
        for (const char* name :
             {"bootloader.bin", "images/partitions.bin", "boot_app0.bin", "app.bin"}) {
            touch(name);
        }
    }
    // Each test gets its own fixture and so its own empty folder, which is deleted with it.
    QTemporaryDir dir;
};

TEST_F(PackageTest, LoadsTheManifestOfTheFolder) {
    writeManifest(goodManifest());
    const auto manifest = loadManifest(dir.path());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->displayName, "Cirrex");
    // The three bytes are the UTF-8 form of the mark, put before otherwise unchanged JSON.
    writeManifest(QByteArray("\xEF\xBB\xBF") + QJsonDocument(goodManifest()).toJson());
    EXPECT_TRUE(loadManifest(dir.path()).has_value()) << "a byte-order mark is no reason to refuse";
}

TEST_F(PackageTest, NothingWhenTheManifestCannotBeReadOrParsed) {
    EXPECT_FALSE(loadManifest(dir.path()).has_value()) << "no manifest.json";
    writeManifest(QByteArray("{\"product\": "));
    EXPECT_FALSE(loadManifest(dir.path()).has_value()) << "cut-off JSON";
    writeManifest(QByteArray("[1, 2]"));
    EXPECT_FALSE(loadManifest(dir.path()).has_value()) << "not an object";
    // In UTF-8 the byte E9 opens a sequence of three and must be followed by continuation bytes.
    // Here an x follows, so the text is invalid although the JSON around it is well formed.
    QByteArray latin1 = QJsonDocument(goodManifest()).toJson();
    latin1.replace("Cirrex", "Cirr\xE9x");
    writeManifest(latin1);
    EXPECT_FALSE(loadManifest(dir.path()).has_value()) << "not UTF-8";
    // Well-formed JSON in a regular file, so the refusal comes from the entry's type and shows
    // that loading applies the same rules as fromJson.
    writeManifest(QJsonDocument(withFile(goodManifest(), "app",
                                         QJsonObject{{"path", "app.bin"}, {"offset", 65536}}))
                      .toJson());
    EXPECT_FALSE(loadManifest(dir.path()).has_value()) << "an offset as a number";
}

// What sits in the manifest's place may never hang the window or fill the memory.
TEST_F(PackageTest, OnlyAManifestThatIsARegularFileOfSaneSizeIsRead) {
    const QString manifest = dir.filePath("manifest.json");
    // A plain open for reading would block until some process opens the FIFO for writing, so a
    // loader that tried it would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(manifest).constData(), 0600), 0);
    EXPECT_FALSE(loadManifest(dir.path()).has_value()) << "a FIFO nobody writes";
    // The name has to be free for the link that follows. Removing a link later on deletes the
    // link, not the device behind it.
    QFile::remove(manifest);
    ASSERT_TRUE(QFile::link("/dev/zero", manifest));
    EXPECT_FALSE(loadManifest(dir.path()).has_value()) << "a link to an endless device";
    QFile::remove(manifest);

    // Valid JSON, padded with blanks to the limit and one byte beyond it.
    QByteArray padded = QJsonDocument(goodManifest()).toJson();
    // JSON allows blanks after the document, so both files parse alike and size alone decides
    // between them. The limit itself is still accepted.
    padded.append(QByteArray(kMaxManifestBytes - padded.size(), ' '));
    writeManifest(padded);
    EXPECT_TRUE(loadManifest(dir.path()).has_value()) << "exactly the limit";
    writeManifest(padded + ' ');
    EXPECT_FALSE(loadManifest(dir.path()).has_value()) << "a byte too many";
}

TEST_F(PackageTest, ACompletePackageHasNoProblems) {
    touchAllImages();
    // The images are empty files, so an image's size plays no part in validation.
    EXPECT_TRUE(FirmwareManifest::fromJson(goodManifest())->validate(dir.path()).empty());

    // Links are followed: one that stays inside the package is as good as the file, and the
    // folder itself may be reached through a link.
    touch("build/app.bin");
    // QFile::link does not overwrite, so the plain file has to go before a link can take its name.
    // The link's relative target is resolved from the folder the link is in.
    QFile::remove(dir.filePath("app.bin"));
    ASSERT_TRUE(QFile::link("build/app.bin", dir.filePath("app.bin")));
    const QTemporaryDir elsewhere;
    // The images' real location does not start with this path, so the check has to resolve the
    // folder as well as the files before comparing them.
    const QString linkedFolder = elsewhere.filePath("package");
    ASSERT_TRUE(QFile::link(dir.path(), linkedFolder));
    EXPECT_TRUE(FirmwareManifest::fromJson(goodManifest())->validate(linkedFolder).empty());
}

TEST_F(PackageTest, ListsEveryProblemInImageOrder) {
    touchAllImages();
    // A manifest without one of the four images still parses; the gap is reported by validate, not
    // by fromJson.
    const auto noApp = FirmwareManifest::fromJson(withoutFile(goodManifest(), "app"));
    ASSERT_TRUE(noApp.has_value());
    EXPECT_EQ(noApp->validate(dir.path()).missing,
              QStringList{"manifest.json is missing a \"app\" entry"});

    QFile::remove(dir.filePath("images/partitions.bin"));
    const auto full = FirmwareManifest::fromJson(goodManifest());
    EXPECT_EQ(full->validate(dir.path()).missing,
              QStringList{"Declared file not found: images/partitions.bin"});

    // Now both problems exist at once. The partitions image comes before the app in image order,
    // so its missing file is listed ahead of the missing app entry.
    const PackageProblems both = noApp->validate(dir.path());
    EXPECT_EQ(both.missing, (QStringList{"Declared file not found: images/partitions.bin",
                                         "manifest.json is missing a \"app\" entry"}));
    EXPECT_TRUE(both.invalid.isEmpty());
}

struct PathCase {
    const char* path;
    bool accepted;
};

// A package comes from elsewhere: a path that leaves its folder would hand the flashing tool
// whatever file it names.
TEST(FirmwareFileEntry, APathMustStayInsideThePackageByItsText) {
    // Two dots are refused only as a whole path part: "app..bin" passes, while "images/../app.bin"
    // fails although it would end up inside. Backslashes count as separators and drive letters are
    // refused on every platform, so a manifest gets the same answer wherever it is read.
    const PathCase cases[] = {
        {"app.bin", true},
        {"images/app.bin", true},
        {"./app.bin", true},
        {"app..bin", true},
        {"..app.bin", true},
        {"../../../../etc/passwd", false},
        {"images/../app.bin", false},
        {"images/..", false},
        {R"(images\..\..\app.bin)", false},
        {"/etc/shadow", false},
        {R"(\\server\share\app.bin)", false},
        {R"(C:\firmware\app.bin)", false},
        {"C:app.bin", false},
        {"", false},
    };
    for (const PathCase& c : cases) {
        const auto entry =
            FirmwareFileEntry::fromJson(QJsonObject{{"path", c.path}, {"offset", "0x0"}});
        EXPECT_EQ(entry.has_value(), c.accepted) << c.path;
        // An empty problem text means the path is accepted, so this has to agree with what
        // fromJson decided.
        EXPECT_EQ(FirmwareFileEntry::pathProblem(c.path).isEmpty(), c.accepted) << c.path;
    }
    // Joined from pieces because a C string would end at the NUL and leave just "app.bin". A
    // QString carries on past it.
    const QString withNul = QStringLiteral("app.bin") + QChar(0) + QStringLiteral("/../../x");
    EXPECT_FALSE(FirmwareFileEntry::fromJson(QJsonObject{{"path", withNul}, {"offset", "0x0"}}));
    EXPECT_FALSE(FirmwareManifest::fromJson(withFile(
        goodManifest(), "app", QJsonObject{{"path", "/etc/shadow"}, {"offset", "0x10000"}})))
        << "one such entry refuses the whole manifest";
}

struct ImageCase {
    const char* name;
    std::function<bool(const QString& appPath)> make;  // puts something at the app's path
    // The exact text expected as the single entry in the invalid list.
    const char* problem;
};

// What is on disk under a harmless name decides as well: links are followed to where they lead.
TEST_F(PackageTest, AnImageMustBeARegularFileInsideThePackage) {
    const QTemporaryDir elsewhere;
    const QString outsideFile = elsewhere.filePath("app.bin");
    // The endless device is neither inside the package nor a regular file, and the expected text
    // names the place: where a link leads is judged before what it leads to.
    const ImageCase cases[] = {
        {"a link to a system file", [](const QString& p) { return QFile::link("/etc/passwd", p); },
         "Declared file is outside the package: app.bin"},
        {"a link to an endless device",
         [](const QString& p) { return QFile::link("/dev/zero", p); },
         "Declared file is outside the package: app.bin"},
        {"a relative link that climbs out",
         [&](const QString& p) {
             // Creates the target first, so the link leads to a real file and is not simply
             // broken. The link text is made relative to the package folder and so climbs out
             // through its parent.
             QFile file(outsideFile);
             return file.open(QIODevice::WriteOnly) &&
                    QFile::link(QDir(QFileInfo(p).path()).relativeFilePath(outsideFile), p);
         },
         "Declared file is outside the package: app.bin"},
        {"a FIFO",
         [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         "Declared file is not a regular file: app.bin"},
        {"a folder", [](const QString& p) { return QDir().mkpath(p); },
         "Declared file is not a regular file: app.bin"},
    };
    for (const ImageCase& c : cases) {
        // The previous case's FIFO goes first: opening it to write would wait for a reader.
        QFile::remove(dir.filePath("app.bin"));
        // QFile::remove does not delete a folder, so what the folder case leaves behind is cleared
        // here. When nothing is there, this does nothing.
        QDir(dir.filePath("app.bin")).removeRecursively();
        touchAllImages();
        // touchAllImages has just put a plain file here, and neither a link nor a FIFO can be made
        // under a name that is taken.
        QFile::remove(dir.filePath("app.bin"));
        ASSERT_TRUE(c.make(dir.filePath("app.bin"))) << c.name;
        const PackageProblems problems =
            FirmwareManifest::fromJson(goodManifest())->validate(dir.path());
        EXPECT_EQ(problems.invalid, QStringList{c.problem}) << c.name;
        // Something does exist at the path, so it must not be listed as missing too.
        EXPECT_TRUE(problems.missing.isEmpty()) << c.name;
    }

    // A manifest made in code rather than read is held to the same rule.
    FirmwareManifest made = *FirmwareManifest::fromJson(goodManifest());
    // Set after parsing, so the text check in fromJson never sees this absolute path and validate
    // has to catch it. The file exists, made by the case with the relative link.
    made.files["app"].path = outsideFile;
    EXPECT_EQ(made.validate(dir.path()).invalid,
              QStringList{"Declared file is outside the package: " + outsideFile});
}

TEST_F(PackageTest, AnImageWhoseExistenceCannotBeCheckedStopsTheCheck) {
    touchAllImages();
    // A link to itself: asking whether anything lies behind it is an error, not a "no".
    ASSERT_TRUE(QFile::link(dir.filePath("loop"), dir.filePath("loop")));
    // The path is harmless as text, so parsing accepts it and the trouble shows only when validate
    // follows the link.
    const auto manifest = FirmwareManifest::fromJson(
        withFile(goodManifest(), "app", QJsonObject{{"path", "loop/app.bin"}, {"offset", "0x0"}}));
    // Caught by hand because the message is checked as well as the type. FileCheckError is thrown
    // instead of listing the image as missing, which would claim something the check could not
    // find out.
    try {
        (void)manifest->validate(dir.path());
        ADD_FAILURE() << "no error";
    } catch (const FileCheckError& error) {
        // Only the beginning is compared, up to the quoted path; whatever the message adds after
        // it is left open.
        EXPECT_TRUE(QString::fromStdString(error.what())
                        .startsWith("Cannot check existence of file, path = '" +
                                    dir.filePath("loop/app.bin") + "'"))
            << error.what();
    }
}

}  // namespace
}  // namespace pravik::firmware
