#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <vector>

#include "protocol/run_log.h"

namespace pravik::protocol {
namespace {

std::vector<QJsonObject> linesOf(const QString& path) {
    std::vector<QJsonObject> lines;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty()) {
            lines.push_back(QJsonDocument::fromJson(line).object());
        }
    }
    return lines;
}

// A protocol of a few kilobytes that repeats a long note thousands of times must not fill the
// disk: long texts are shortened, repeated lines counted, and past the bound only the summary
// is written, each time saying so in the log.
TEST(RunLogTest, WhatOneRunWritesIsBounded) {
    QTemporaryDir folder;
    RunLog log;
    ASSERT_TRUE(log.open(folder.path(), TimePoint{}).isEmpty());
    const QString note(10'000, QLatin1Char('n'));
    for (int i = 0; i < 3; ++i) {
        log.write({{"step", "1"}, {"note", note}});
    }
    log.write({{"step", "2"}});
    // Distinct lines, each longer than the text bound, half again as many as the log holds.
    const qint64 many = RunLog::kMaxBytes / RunLog::kMaxTextLength * 3 / 2;
    for (qint64 i = 0; i < many; ++i) {
        log.write({{"round", i}, {"note", note}});
    }
    log.write({{"summary", true}, {"outcome", "completed"}});

    const auto lines = linesOf(log.path());
    ASSERT_GE(lines.size(), 5u);
    const QString shortened = lines[0]["note"].toString();
    EXPECT_EQ(shortened.left(RunLog::kMaxTextLength), note.left(RunLog::kMaxTextLength));
    EXPECT_TRUE(shortened.endsWith("(shortened from 10000 characters)"));
    EXPECT_EQ(lines[1], (QJsonObject{{"event", "repeated"}, {"times", 2}}));
    EXPECT_EQ(lines[2]["step"].toString(), "2");
    EXPECT_EQ(lines[lines.size() - 2]["event"].toString(), "log full");
    EXPECT_TRUE(lines.back()["summary"].toBool());
    EXPECT_LE(QFile(log.path()).size(), RunLog::kMaxBytes + 1000);
}

}  // namespace
}  // namespace pravik::protocol
