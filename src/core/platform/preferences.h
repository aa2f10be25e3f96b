#pragma once

#include <QSettings>

#include <memory>

namespace pravik::prefs {

inline constexpr char kDecimalSeparator[] = "settings_decimalSeparator";
inline constexpr char kCsvDelimiter[] = "settings_csvDelimiter";
inline constexpr char kChartTimeWindowSeconds[] = "settings_chartTimeWindowSeconds";
inline constexpr char kDevModeEnabled[] = "settings_devModeEnabled";
inline constexpr char kShowSerialTimestamps[] = "settings_showSerialTimestamps";
inline constexpr char kNavCollapsedByDefault[] = "settings_navCollapsedByDefault";
inline constexpr char kRememberWindowSize[] = "settings_rememberWindowSize";
inline constexpr char kWindowWidth[] = "settings_windowWidth";
inline constexpr char kWindowHeight[] = "settings_windowHeight";

inline constexpr int kMinChartTimeWindowSeconds = 10;
inline constexpr int kMaxChartTimeWindowSeconds = 600;
inline constexpr int kDefaultChartTimeWindowSeconds = 66;

// The chart window as stored: a positive whole number of seconds is taken as it stands (only the
// setter clamps), anything else (0, negative, text, a fraction) gives the default, so a damaged
// store never leaves an empty or inverted chart.
[[nodiscard]] int chartTimeWindowFromStored(const QVariant& stored);

// The program's preferences store, under the product's organisation and application names.
[[nodiscard]] std::unique_ptr<QSettings> open();

}  // namespace pravik::prefs
