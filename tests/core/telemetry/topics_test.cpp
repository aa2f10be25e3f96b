#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/preferences.h"
#include "support/qt_printers.h"
#include "telemetry/secret_file.h"
#include "telemetry/topics.h"

namespace pravik::telemetry {
namespace topics_test {
namespace {

TEST(TelemetryTopics, NamesFromOutsideNeverReachATopicAsWildcardsOrLevels) {
    const struct {
        QString name;
        QString segment;
    } cases[] = {
        {QStringLiteral("ID-7"), QStringLiteral("ID-7")},
        {QStringLiteral("/dev/ttyACM0"), QStringLiteral("_dev_ttyACM0")},
        {QStringLiteral("rig+#1"), QStringLiteral("rig__1")},
        {QStringLiteral("a\nb\tc\x7f"), QStringLiteral("a_b_c_")},
        {QString(QChar(0)), QStringLiteral("_")},
        {QString(), QStringLiteral("_")},
        {QStringLiteral("$SYS"), QStringLiteral("_SYS")},
        {QStringLiteral("Düse µl"), QStringLiteral("Düse µl")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safeSegment(c.name), c.segment) << c.name.toStdString();
    }
    EXPECT_EQ(safePrefix(QStringLiteral(" lab/+/rig# ")), QStringLiteral("lab/_/rig_"));
    EXPECT_EQ(safePrefix(QStringLiteral("//")), defaultPrefix());
    EXPECT_TRUE(defaultPrefix().startsWith(QStringLiteral("pravik/")));

    record::SeriesDescription description{QString(),
                                          QStringLiteral("/dev/ttyUSB0"),
                                          QStringLiteral("Rig"),
                                          QString(),
                                          QStringLiteral("Pressure"),
                                          QStringLiteral("Pressure"),
                                          QStringLiteral("mbar")};
    EXPECT_EQ(seriesTopic(QStringLiteral("lab"), seriesFacts(description)),
              QStringLiteral("lab/boards/_dev_ttyUSB0/base/Pressure"));
}

TEST(TelemetryTopics, BrokerAddressesFromTheCommandLine) {
    const struct {
        QString url;
        std::optional<BrokerAddress> address;
    } cases[] = {
        {QStringLiteral("mqtt://127.0.0.1:1884"),
         BrokerAddress{QStringLiteral("127.0.0.1"), 1884, false}},
        {QStringLiteral("mqtt://broker.lab"),
         BrokerAddress{QStringLiteral("broker.lab"), 1883, false}},
        {QStringLiteral("mqtts://broker.lab"),
         BrokerAddress{QStringLiteral("broker.lab"), 8883, true}},
        {QStringLiteral("mqtt://[::1]:1883"), BrokerAddress{QStringLiteral("::1"), 1883, false}},
        {QStringLiteral("http://broker.lab"), std::nullopt},
        {QStringLiteral("mqtt://user:secret@broker.lab"), std::nullopt},
        {QStringLiteral("mqtt://broker.lab:0"), std::nullopt},
        {QStringLiteral("mqtt://broker.lab:70000"), std::nullopt},
        {QStringLiteral("mqtt://broker.lab/topic"), std::nullopt},
        {QStringLiteral("mqtt://"), std::nullopt},
        {QStringLiteral("broker.lab:1883"), std::nullopt},
    };
    for (const auto& c : cases) {
        QString why;
        const auto address = parseBrokerUrl(c.url, &why);
        EXPECT_EQ(address, c.address) << c.url.toStdString();
        EXPECT_EQ(why.isEmpty(), c.address.has_value()) << c.url.toStdString();
    }
}

TEST(TelemetryTopics, ReadingsPayloadCarriesUnitAndExactTimesAndValues) {
    const SeriesFacts facts{QStringLiteral("ID-7"), QStringLiteral("SC1"),
                            QStringLiteral("Pressure"), QStringLiteral("Pressure \"P\""),
                            QStringLiteral("mbar")};
    const std::vector<record::Sample> samples{{1767225600123456, 0.1}, {1767225600123457, -2.5e-7}};
    const auto json = nlohmann::json::parse(readingsPayload(facts, samples).toStdString());
    EXPECT_EQ(json["unit"], "mbar");
    EXPECT_EQ(json["label"], "Pressure \"P\"");
    ASSERT_EQ(json["readings"].size(), 2U);
    EXPECT_EQ(json["readings"][0][0].get<std::int64_t>(), 1767225600123456);
    EXPECT_EQ(json["readings"][0][1].get<double>(), 0.1);
    EXPECT_EQ(json["readings"][1][1].get<double>(), -2.5e-7);
}

TEST(TelemetrySecret, PasswordFileIsOwnerOnlyAndALinkIsRefused) {
    QTemporaryDir dir;
    const QString path = passwordPath(dir.path());
    QString why;
    EXPECT_EQ(readSecret(path, &why), QString());
    ASSERT_TRUE(writeSecret(path, QStringLiteral("s3cret ü"), &why)) << why.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_EQ(readSecret(path, &why), QStringLiteral("s3cret ü"));

    // Made readable by others behind our back: repaired before it is read.
    ::chmod(QFile::encodeName(path).constData(), 0644);
    EXPECT_EQ(readSecret(path, &why), QStringLiteral("s3cret ü"));
    ::stat(QFile::encodeName(path).constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    ASSERT_TRUE(writeSecret(path, QString(), &why));
    EXPECT_FALSE(QFile::exists(path));

    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    QFile(target).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(target, path));
    why.clear();
    EXPECT_FALSE(readSecret(path, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("symbolic link"))) << why.toStdString();
    EXPECT_FALSE(writeSecret(path, QStringLiteral("x"), &why));
    QFile elsewhere(target);
    elsewhere.open(QIODevice::ReadOnly);
    EXPECT_TRUE(elsewhere.readAll().isEmpty());
}

TEST(TelemetryPreferencesStore, KeptAndReadBackWithoutThePassword) {
    Preferences preferences;
    TelemetryPreferences wanted;
    wanted.enabled = true;
    wanted.host = QStringLiteral(" broker.lab ");
    wanted.port = 99999;
    wanted.user = QStringLiteral("rig");
    wanted.prefix = QStringLiteral("lab/rig1");
    wanted.intervalMs = 10;
    wanted.events = false;
    preferences.setTelemetry(wanted);
    Preferences again;
    again.load();
    EXPECT_EQ(again.telemetry().host, QStringLiteral("broker.lab"));
    EXPECT_EQ(again.telemetry().port, 65535);
    EXPECT_EQ(again.telemetry().intervalMs, prefs::kMinTelemetryIntervalMs);
    EXPECT_FALSE(again.telemetry().events);
    EXPECT_EQ(again.telemetry(), preferences.telemetry());
    const auto store = prefs::open();
    for (const QString& key : store->allKeys()) {
        EXPECT_FALSE(key.contains(QStringLiteral("assword"), Qt::CaseInsensitive));
    }
    preferences.setTelemetry({});
}

}  // namespace
}  // namespace topics_test
}  // namespace pravik::telemetry
