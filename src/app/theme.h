#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <array>

class QAbstractScrollArea;
class QApplication;
class QWidget;

namespace pravik::ui {

inline constexpr QRgb kAccent = 0xFF0098C0;
inline constexpr QRgb kPageBackground = 0xFF525C5C;
inline constexpr QRgb kIdleGrey = 0xFF9E9E9E;

// Every colour, radius, padding and font size of the look, by what it is for. Colours are ARGB;
// sizes are pixels. Widgets name these instead of writing values, and the application style sheet
// is built from them, so a change here restyles the whole program.
namespace tokens {

// Brand colour and its shades.
inline constexpr QRgb kAccent = ui::kAccent;
inline constexpr QRgb kAccentHover = 0xFF00A9D6;        // a filled accent button under the pointer
inline constexpr QRgb kAccentPressed = 0xFF007EA0;      // ... and held down
inline constexpr QRgb kAccentDeep = 0xFF007A9A;         // a slider handle under the pointer
inline constexpr QRgb kAccentRing = 0xFF80CCE0;         // focus ring around an accent handle
inline constexpr QRgb kAccentRingLight = 0xFF7FD3EA;    // focus border of a filled accent button
inline constexpr QRgb kAccentTint = 0xFFE6F5FA;         // white control under the pointer, focus
inline constexpr QRgb kAccentTintPressed = 0xFFCCEBF5;  // white control held down
inline constexpr QRgb kAccentTrack = 0xFFCFE9F1;        // the empty part of a slider
inline constexpr QRgb kAccentHalo = 0x3C0098C0;         // behind a focused switch knob
inline constexpr QRgb kPictureStandIn = 0xFFC4E2EC;     // where a picture failed to load

// Surfaces, from the window frame inwards.
inline constexpr QRgb kChrome = 0xFF3E4646;  // window frame and navigation pane
inline constexpr QRgb kPageBackground = ui::kPageBackground;
inline constexpr QRgb kSurface = 0xFFFFFFFF;        // cards, panels, sections, white buttons
inline constexpr QRgb kSurfaceMuted = 0xFFF4F6F7;   // a card on a white section
inline constexpr QRgb kSurfaceHover = 0xFFF2F6F7;   // a section header under the pointer
inline constexpr QRgb kSurfaceFaint = 0xFFFAFBFB;   // an empty slot
inline constexpr QRgb kOnChromeHover = 0x1EFFFFFF;  // a navigation entry under the pointer
inline constexpr QRgb kMessageBar = 0xFF323232;
inline constexpr QRgb kScrollTrack = 0xFFE0E0E0;
inline constexpr QRgb kScrim = 0x80000000;  // darkens the window while it is busy
inline constexpr QRgb kFrost = 0x8CFFFFFF;  // whitens a veiled panel

// What a state means, beyond on and off.
inline constexpr QRgb kWarning = 0xFFE08A00;  // something waits for the user (amber)
inline constexpr QRgb kDanger = 0xFFD32F2F;   // an action that can do harm or stops a run
inline constexpr QRgb kDangerHover = 0xFFE53935;
inline constexpr QRgb kDangerTint = 0xFFFDECEC;  // behind an alarm waiting to be acknowledged
inline constexpr QRgb kActiveTint = 0xFFE3F5E6;  // behind a running control loop (light green)

// Lines.
inline constexpr QRgb kFieldBorder = ui::kIdleGrey;
inline constexpr QRgb kCardBorder = 0xFFE1E7E9;
inline constexpr QRgb kSlotBorder = 0xFFD5DCDE;  // dashed outline of an empty slot
inline constexpr QRgb kSeparator = 0xFF8A9494;   // on the chrome
inline constexpr QRgb kKnobOutline = 0x28000000;

// Ink, strongest first.
inline constexpr QRgb kInkStrong = 0xFF212121;
inline constexpr QRgb kInkTitle = 0xFF263238;
inline constexpr QRgb kInkVeil = 0xFF37474F;   // the message on a veiled panel
inline constexpr QRgb kInkLabel = 0xFF455A64;  // small captions above controls
inline constexpr QRgb kInkBody = 0xFF424242;
inline constexpr QRgb kInkSecondary = 0xFF616161;  // the dismissive button of a dialog
inline constexpr QRgb kInkMuted = 0xFF757575;
inline constexpr QRgb kInkSubtle = 0xFF8A9597;
inline constexpr QRgb kInkFaint = 0xFFADADAD;
inline constexpr QRgb kInkPlaceholder = 0xFFB0BBBF;
inline constexpr QRgb kInkIndicator = ui::kPageBackground;  // expand arrows on white
inline constexpr QRgb kInkIdle = ui::kIdleGrey;             // a channel that is off
inline constexpr QRgb kInkOlderBoard = 0x73000000;          // badge of a past generation
inline constexpr QRgb kInkOnDark = 0xFFFFFFFF;              // on the chrome, page and accent
inline constexpr QRgb kInkOnDarkSoft = 0xFFE0E0E0;
inline constexpr QRgb kInkOnDarkMuted = 0xFFD0D6D6;
inline constexpr QRgb kInkOnDarkFaint = 0xFFB0B8B8;

// The serial monitor: a dark log box whose lines are coloured by what they are.
inline constexpr QRgb kLogBackground = 0xFF1F2526;
inline constexpr QRgb kLogSent = 0xFF6FB1F0;      // a command the program sent
inline constexpr QRgb kLogError = 0xFFE06C75;     // a line reporting an error
inline constexpr QRgb kLogReceived = 0xFF7FD99A;  // any other line from the board

// The on/off switch.
inline constexpr QRgb kSwitchTrackOff = 0xFFBDBDBD;
inline constexpr QRgb kSwitchKnobOff = 0xFFFAFAFA;

// The live chart.
inline constexpr QRgb kChartFrame = ui::kIdleGrey;          // border around the plot, its ticks
inline constexpr QRgb kChartTooltip = 0xFFEEEEEE;           // behind the values under the pointer
inline constexpr QRgb kChartMessage = ui::kPageBackground;  // the text shown instead of a plot
// Series colours in the order a chart hands them out: the accent first, then hues far apart.
inline constexpr std::array<QRgb, 9> kSeriesPalette{0xFF0098C0, 0xFFF44336, 0xFF4CAF50,
                                                    0xFFFF9800, 0xFF9C27B0, 0xFF009688,
                                                    0xFFE91E63, 0xFF525C5C, 0xFF4B94BA};

// The flow control page's graph: one colour per series and a plain frame.
inline constexpr QRgb kSeriesFlow = ui::kAccent;
inline constexpr QRgb kSeriesPressure = 0xFFF44336;
inline constexpr QRgb kSeriesGas = 0xFF4CAF50;
inline constexpr QRgb kGraphBorder = 0xFF000000;

// How strongly a badge's background shows its ink colour.
inline constexpr float kBadgeTintOpacity = 0.14F;

// Corner radii.
inline constexpr int kRadiusTrack = 2;    // slider groove
inline constexpr int kRadiusSmall = 4;    // fields, dialog buttons, message bars, scroll handles
inline constexpr int kRadiusBadge = 6;    // badges, session buttons
inline constexpr int kRadiusControl = 8;  // header buttons, navigation entries, board strip cards
inline constexpr int kRadiusInnerCard = 10;  // channel cards and empty slots
inline constexpr int kRadiusCard = 12;       // cards, sections and panels on the page

// Line widths.
inline constexpr int kBorder = 1;
inline constexpr int kBorderStrong = 2;  // focus and selection
inline constexpr int kNoticeStripe = 4;  // the edge of a message that stays until read

// Padding inside a control: vertical, horizontal.
struct Padding {
    int vertical;
    int horizontal;
};
inline constexpr Padding kPadField{4, 6};
inline constexpr Padding kPadButton{6, 14};  // header and dialog buttons
inline constexpr Padding kPadSessionButton{8, 12};
inline constexpr Padding kPadNavItem{6, 10};
inline constexpr Padding kPadLinkButton{8, 18};
inline constexpr Padding kPadMessageBar{12, 16};
inline constexpr Padding kPadBadge{2, 8};
inline constexpr Padding kPadMenuButton{2, 6};
inline constexpr Padding kPadTextButton{2, 4};
inline constexpr Padding kPadNote{
    10, 14};  // a note box above a page's sections  // a flat text button flush with its column
inline constexpr int kDetailIndent = 16;  // nested lines of a detail list

// Sizes of scroll bars and slider parts.
inline constexpr int kScrollBarThickness = 10;
inline constexpr int kScrollHandleMinimum = 24;
inline constexpr int kSliderGroove = 4;
inline constexpr int kSliderHandle = 16;

// Font sizes.
inline constexpr int kFontCaption = 11;
inline constexpr int kFontSmall = 12;
inline constexpr int kFontNote = 13;
inline constexpr int kFontBody = 14;
inline constexpr int kFontTitle = 15;
inline constexpr int kFontLarge = 16;
inline constexpr int kFontGlyph = 18;
inline constexpr int kFontHeading = 20;
inline constexpr int kFontDisplay = 26;
// Sizes relative to the desktop's font where text must follow the user's setting.
inline constexpr double kScaleDialogTitle = 1.2;
inline constexpr double kScaleCaption = 0.85;
inline constexpr double kScaleVeilText = 1.1;
inline constexpr double kScaleVeilGlyph = 2.0;
// Glyph icons need a font that has the arrows and symbols they use.
inline constexpr char kGlyphFontFamily[] = "DejaVu Sans";

}  // namespace tokens

// The one style sheet of the application, built from the tokens. Widgets are picked by object
// name, by class, or by a dynamic property for a state (see repolish()).
[[nodiscard]] QString applicationStyleSheet();

// The platform's fixed-pitch font, for text whose columns must line up (raw serial lines,
// commands, number formats). A style sheet cannot ask for "any monospaced font" portably.
[[nodiscard]] QFont monospaceFont();

// The application's light theme: brand colour for primary elements, selections, cursors and
// focused fields; dark grey page background; scroll bars that always show thumb and track.
void applyCoosTheme(QApplication& app);

// Makes the style sheet read a widget's dynamic properties again after one of them changed.
void repolish(QWidget* widget);

// Lets a scroll area be dragged with the mouse as with a finger, like the board strip.
struct ScrollBehavior {
    static void apply(QAbstractScrollArea* area);
};

}  // namespace pravik::ui
