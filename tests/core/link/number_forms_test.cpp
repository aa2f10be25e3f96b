/*
 * Checks three text forms of a double: two whole-number ones and a decimal one. A table compares
 * all three strings for each value, and a separate test parses the decimal text back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "link/number_forms.h"

namespace pravik {
namespace {

struct FormCase {
    double value;
    const char* rounded;
    const char* cut;
    const char* decimal;
};

class NumberFormsTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(NumberFormsTest, WritesEachForm) {
    const FormCase& c = GetParam();
    EXPECT_EQ(wholeRounded(c.value), QLatin1String(c.rounded));
    EXPECT_EQ(wholeCut(c.value), QLatin1String(c.cut));
    EXPECT_EQ(decimalText(c.value), QLatin1String(c.decimal));
}

// Halves round away from zero while cutting goes towards it, so -2.5 gives "-3" and "-2". 1e21
// exceeds a signed 64-bit integer, so both whole forms stop at its maximum. Decimal text keeps
// ".0" on whole values.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberFormsTest,
    ::testing::Values(FormCase{120.5, "121", "120", "120.5"},
                      FormCase{120.9, "121", "120", "120.9"}, FormCase{12.0, "12", "12", "12.0"},
                      FormCase{0.25, "0", "0", "0.25"}, FormCase{0.06, "0", "0", "0.06"},
                      FormCase{0.5, "1", "0", "0.5"}, FormCase{-2.5, "-3", "-2", "-2.5"},
                      FormCase{0.0, "0", "0", "0.0"}, FormCase{1e-7, "0", "0", "1e-7"},
                      FormCase{1.5e-7, "0", "0", "1.5e-7"},
                      FormCase{0.000001, "0", "0", "0.000001"},
                      FormCase{1e21, "9223372036854775807", "9223372036854775807", "1e+21"},
                      FormCase{123456789012.0, "123456789012", "123456789012", "123456789012.0"},
                      FormCase{0.1 + 0.2, "0", "0", "0.30000000000000004"}));

// EXPECT_EQ compares exactly, without tolerance, so one digit too few fails; 5e-324 is the
// smallest positive double.
TEST(NumberForms, DecimalTextReadsBackToTheSameDouble) {
    for (double v : {0.1, 1.0 / 3.0, 2.0 / 3.0, 123.456, 1e-6, 9.999e20, 5e-324}) {
        EXPECT_EQ(decimalText(v).toDouble(), v) << decimalText(v).toStdString();
    }
}

}  // namespace
}  // namespace pravik
