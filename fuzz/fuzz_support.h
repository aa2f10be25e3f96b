#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdint>
#include <memory>

namespace pravik::fuzz {

// One application object for the whole run, and no debug chatter: formatting it would be most of
// the work and none of the finding.
inline void initialize() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    (void)app;
    QLoggingCategory::setFilterRules(QStringLiteral("pravik.*=false\nqt.*=false"));
}

}  // namespace pravik::fuzz
