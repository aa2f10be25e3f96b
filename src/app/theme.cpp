/*
 * Sets the look of the whole Qt application and keeps it consistent while the program runs.
 * Helpers turn the constants in tokens into style sheet text, and applicationStyleSheet() puts
 * that text into the template kSheet. applyCoosTheme() installs the base style, the palette and
 * the finished sheet, in that order, because the palette is taken from the style just installed.
 * The sheet picks up widget states through dynamic properties, so code that changes such a
 * property on a visible widget calls repolish() afterwards. The fixed-pitch font and the drag
 * scrolling setup stand apart from this path and can be used on their own.
 */
#include "theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QProxyStyle>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <utility>

#include "resources/image_resources.h"

namespace pravik::ui {

namespace {

// Tooltips appear after the pointer rests 600 ms; each widget keeps its own 2 s duration.
class CoosStyle : public QProxyStyle {
  public:
    // Fusion is named explicitly so that the base drawing does not follow the desktop's native
    // style; parts the sheet leaves alone then look alike on each platform. QProxyStyle takes
    // ownership of the style object created here, so nothing else may delete it.
    CoosStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    // Works as a filter in front of Fusion: one hint is answered here and the rest pass through.
    // To change another behaviour hint for the whole program, add a case here, not a setting on
    // single widgets.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Only the first wait is changed. How long a tooltip stays and how quickly the next one
        // follows are separate matters that this branch does not touch.
        if (hint == SH_ToolTip_WakeUpDelay) {
            return 600;
        }
        // Forwarding with the same arguments matters, because option, widget and returnData may
        // influence the base style's answer or carry part of it back. A fixed return value here
        // would change unrelated behaviour across the application.
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

namespace {

// Writes a colour in one of two forms that Qt style sheets read, chosen by its alpha. The opaque
// accent 0xFF0098C0 becomes "#0098c0", while kOnChromeHover, 0x1EFFFFFF, has alpha 30 and becomes
// "rgba(255,255,255,30)". The alpha is a whole number from 0 to 255, not the 0 to 1 fraction used
// in web style sheets.
QString colour(QRgb rgba) {
    // fromRgba() keeps the alpha byte. Constructing a QColor directly from a QRgb ignores it and
    // yields an opaque colour, so the test below would send every token down the first branch.
    const QColor c = QColor::fromRgba(rgba);
    // name() writes only red, green and blue, so it is right for opaque colours alone. With
    // kOnChromeHover it would give "#ffffff", and the white text of a hovered navItem would
    // disappear into a solid white background.
    if (c.alpha() == 255) {
        return c.name();
    }
    // Each arg() call fills the lowest numbered placeholder still left, so the order of the calls
    // decides which channel lands where. Keep it red, green, blue, alpha.
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// Derives a badge's background from its ink, so that changing the ink token changes both together.
// The result stays translucent and lets the surface behind it show through. It supplies
// accentBadgeTint, warningTint, idleTint and olderBoardTint; activeTint and dangerTint have tokens
// of their own and do not pass through here.
QString tinted(QRgb ink) {
    QColor tint = QColor::fromRgba(ink);
    // Multiplies the existing alpha instead of replacing it, so an ink that is already translucent
    // gives a fainter tint. The opaque accent ends at 0.14, about 36 of 255. kInkOlderBoard starts
    // at 0x73, 115 of 255 or about 0.45, and ends near 0.06, about 16 of 255. With an opacity
    // between 0 and 1 the product stays in the range setAlphaF() accepts.
    tint.setAlphaF(tint.alphaF() * tokens::kBadgeTintOpacity);
    // rgba() carries the reduced alpha on to colour(), which then picks its "rgba(...)" form.
    // rgb() would report the colour as opaque and the badge would be filled with its own ink
    // colour, hiding the text.
    return colour(tint.rgba());
}

// The unit is part of the value put into the sheet, so the template must not add "px" after a
// hole. Negative numbers are allowed and needed: the slider handle's margin comes out as "-6px".
QString px(int pixels) {
    return QString::number(pixels) + QStringLiteral("px");
}

// Produces the two-value shorthand, in which the first number is for top and bottom and the second
// for left and right. That matches the member order of tokens::Padding: kPadButton{6, 14} becomes
// "6px 14px". Swapping the two would make every padded control tall and narrow.
QString padding(tokens::Padding p) {
    return px(p.vertical) + QLatin1Char(' ') + px(p.horizontal);
}

// Written as a sheet with named holes, so it reads like the style sheet it becomes; every hole
// is a token.
constexpr char kSheet[] = R"(
QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox, QPlainTextEdit {
    border: ${border} solid ${fieldBorder}; border-radius: ${radiusSmall}; padding: ${padField};
    background: ${surface}; selection-background-color: ${accent};
}
QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus, QPlainTextEdit:focus {
    border: ${borderStrong} solid ${accent};
}
/* A styled drop-down otherwise keeps the native button's sunken edge beside its arrow; the
   arrow is drawn at twice its size so it stays sharp on a high-density screen. */
QComboBox::drop-down { border: none; width: 22px; }
QComboBox::down-arrow { image: url(:/images/chevron_down.png); width: 12px; height: 7px; }
QLabel#fieldUnit, QLabel#fieldCaption { color: ${inkMuted}; }
/* The address a protocol or script takes for a place, beside the name the page gives it. */
QLabel#placeCaption { color: ${inkMuted}; font-size: ${fontCaption}; }
QLabel#controlTypeMeaning, QLabel#valveTypeMeaning { color: ${inkMuted}; font-size: ${fontSmall}; }
QScrollBar:vertical { background: ${scrollTrack}; width: ${scrollBar}; margin: 0; }
QScrollBar:horizontal { background: ${scrollTrack}; height: ${scrollBar}; margin: 0; }
QScrollBar::handle {
    background: ${accent}; border-radius: ${radiusSmall};
    min-width: ${scrollHandle}; min-height: ${scrollHandle};
}
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QWidget#windowRoot, QWidget#navigationPane { background: ${chrome}; }
QWidget#pageArea { background: ${pageBackground}; }
QLabel#logo { color: ${inkOnDark}; font-weight: bold; font-size: ${fontHeading}; }
QLabel#pageMessage { color: ${inkOnDark}; font-size: ${fontLarge}; }
QLabel#messageBar {
    background: ${messageBar}; color: ${inkOnDark}; border-radius: ${radiusSmall};
    padding: ${padMessageBar}; font-size: ${fontBody};
}
QFrame#messageNotice {
    background: ${messageBar}; border-left: ${noticeStripe} solid ${danger};
    border-radius: ${radiusSmall};
}
QLabel#messageNoticeText { color: ${inkOnDark}; font-size: ${fontBody}; }
QPushButton#messageNoticeDismiss {
    background: transparent; color: ${accentRingLight}; border: none; font-weight: bold;
    font-size: ${fontBody}; padding: ${padTextButtonV} ${padTextButtonH};
}
QPushButton#messageNoticeDismiss:hover { color: ${inkOnDark}; }

QPushButton#connectButton {
    background: ${surface}; color: ${accent}; font-weight: bold; border-radius: ${radiusControl};
    border: none; padding: ${padButton};
}
QPushButton#connectButton:hover { background: ${accentTint}; }
QToolButton#remoteChip {
    background: transparent; color: ${inkOnDarkSoft}; border: 1px solid ${inkOnDarkFaint};
    border-radius: ${radiusControl}; padding: ${padTextButtonV} ${padTextButtonH};
    font-size: ${fontSmall};
}
QToolButton#remoteChip[active="true"] { color: ${inkOnDark}; border-color: ${accent}; background: ${accent}; }
QToolButton#remoteChip:hover { background: ${onChromeHover}; }
QToolButton#remoteChip::menu-indicator { image: none; width: 0; }
QLabel#recordingChip {
    color: ${inkOnDark}; border: 1px solid ${danger}; border-radius: ${radiusControl};
    padding: ${padTextButtonV} ${padTextButtonH}; font-size: ${fontSmall};
}
QPushButton#busyCancel {
    background: ${surface}; color: ${accent}; font-weight: bold; border-radius: ${radiusControl};
    border: none; padding: ${padButton};
}
QPushButton#busyCancel:hover { background: ${accentTint}; }
QPushButton#busyCancel:disabled { color: ${inkSecondary}; }
QScrollArea#deviceStrip, QWidget#deviceStripContent { background: transparent; }
QFrame#deviceInfoContainer {
    background: ${surface}; border-radius: ${radiusControl};
    border: ${borderStrong} solid ${surface};
}
QFrame#deviceInfoContainer[selected="true"] { border-color: ${accent}; }
QFrame#deviceInfoContainer[alarm="true"] { border-color: ${danger}; }
QLabel#deviceAlarmBadge {
    background: ${danger}; color: ${inkOnDark}; font-weight: bold; font-size: ${fontCaption};
    border-radius: ${radiusSmall}; padding: ${padBadge};
}
QFrame#alarmPanel { background: ${dangerTint}; border-bottom: ${borderStrong} solid ${danger}; }
QLabel#alarmHeading { color: ${danger}; font-weight: bold; font-size: ${fontBody}; }
QLabel#alarmText { color: ${inkBody}; font-size: ${fontBody}; }
QScrollArea#alarmScroll, QWidget#alarmLines { background: transparent; }
QFrame#alarmList { background: ${dangerTint}; border: ${borderStrong} solid ${danger}; }
QPushButton#alarmAcknowledge, QPushButton#alarmAcknowledgeAll, QPushButton#alarmCount {
    background: ${surface}; color: ${danger}; font-weight: bold; border-radius: ${radiusSmall};
    border: 1px solid ${danger}; padding: ${padTextButtonV} ${padTextButtonH};
}
QPushButton#alarmAcknowledgeAll { background: ${danger}; color: ${inkOnDark}; }
QPushButton#alarmAcknowledge:hover { background: ${dangerTint}; }
QPushButton#alarmAcknowledgeAll:hover { background: ${dangerHover}; }
QPushButton#limitButton {
    background: transparent; color: ${inkSecondary}; border: 1px solid ${fieldBorder};
    border-radius: ${radiusSmall}; padding: ${padMenuButton};
    font-size: ${fontCaption};
}
QPushButton#limitButton[set="true"] { color: ${danger}; border-color: ${danger}; font-weight: bold; }
QPushButton#limitButton:hover { background: ${surfaceHover}; }
QLabel#limitError { color: ${danger}; }
QToolButton#moreButton { font-size: ${fontGlyph}; padding: ${padMenuButton}; }
QToolButton#moreButton::menu-indicator { image: none; width: 0; }

QFrame#navSeparator { color: ${separator}; background: ${separator}; }
QToolButton#navItem {
    border: none; border-radius: ${radiusControl}; padding: ${padNavItem}; text-align: left;
    font-weight: bold; color: ${inkOnDark}; background: transparent;
}
QToolButton#navItem:hover { background: ${onChromeHover}; }
QToolButton#navItem[selected="true"], QToolButton#navItem[selected="true"]:hover {
    color: ${accent}; background: ${surface};
}
QLabel#sessionTitle { color: ${inkOnDark}; font-weight: bold; }
pravik--ui--ElevatedIconButton {
    background: ${surface}; color: ${accent}; font-weight: bold; border: none;
    border-radius: ${radiusBadge}; padding: ${padSessionButton};
}
pravik--ui--ElevatedIconButton:hover { background: ${accentTint}; }
pravik--ui--ElevatedIconButton:pressed { background: ${accentTintPressed}; }
pravik--ui--ElevatedIconButton:focus { outline: ${borderStrong} solid ${accent}; }

QDialog#confirmDialog QPushButton#cancelButton, QDialog#renameDialog QPushButton#cancelButton {
    color: ${inkSecondary};
}
QDialog#confirmDialog QPushButton#confirmButton, QDialog#renameDialog QPushButton#renameButton,
QDialog#noticeDialog QPushButton#acknowledgeButton {
    background: ${accent}; color: ${inkOnDark}; border-radius: ${radiusSmall};
    padding: ${padButton};
}
QDialog#confirmDialog QPushButton#confirmButton[destructive="true"] { background: ${danger}; }
QDialog#confirmDialog QPushButton#confirmButton[destructive="true"]:hover {
    background: ${dangerHover};
}

QWidget#homePage, QWidget#homeContent { background: ${pageBackground}; }
QLabel#homeWelcome { color: ${inkOnDark}; font-size: ${fontDisplay}; font-weight: bold; }
QLabel#homeHeading { color: ${inkOnDark}; font-size: ${fontHeading}; font-weight: bold; }
QLabel#noDevices { color: ${inkOnDarkSoft}; font-size: ${fontBody}; }
QLabel#noDevicesHint { color: ${inkOnDarkMuted}; font-size: ${fontSmall}; }
QFrame#homeLinks QLabel#homeLinkNote {
    color: ${inkMuted}; font-weight: normal; font-size: ${fontSmall};
}
QLabel#appVersion { color: ${inkOnDarkMuted}; font-size: ${fontSmall}; }
QLabel#rightsNotice { color: ${inkOnDarkFaint}; font-size: ${fontCaption}; }
QFrame#homeLinks { background: ${surface}; border-radius: ${radiusCard}; }
QFrame#homeLinks QLabel { color: ${inkStrong}; font-weight: bold; font-size: ${fontBody}; }
QFrame#homeLinks QPushButton {
    background: ${accent}; color: ${inkOnDark}; font-weight: bold; border: none;
    border-radius: ${radiusControl}; padding: ${padLinkButton};
}
QFrame#homeLinks QPushButton:hover { background: ${accentHover}; }
QFrame#homeLinks QPushButton:pressed { background: ${accentPressed}; }
QFrame#homeLinks QPushButton:focus {
    outline: none; border: ${borderStrong} solid ${accentRingLight};
}

QWidget#settingsPage, QWidget#settingsContent { background: ${pageBackground}; }
QLabel#settingsTitle { color: ${inkOnDark}; font-size: ${fontDisplay}; font-weight: bold; }
QLabel#settingsSubtitle { color: ${inkOnDarkSoft}; font-size: ${fontBody}; }
QLabel#settingsVersion { color: ${inkOnDarkFaint}; font-size: ${fontSmall}; }
QFrame#settingsCard { background: ${surface}; border-radius: ${radiusCard}; }
QLabel#settingsCardTitle { font-weight: bold; font-size: ${fontTitle}; color: ${inkTitle}; }
QFrame#settingsRowLine { background: ${cardBorder}; border: none; }
QLabel#settingsRowLabel { color: ${inkStrong}; font-size: ${fontBody}; }
QLabel#settingsRowHint { color: ${inkMuted}; font-size: ${fontSmall}; }
QLabel#settingsRunNote, QLabel#settingsWarning { color: ${warning}; font-size: ${fontSmall}; }
QLabel#settingsWarning { font-weight: bold; }
QLabel#remoteStatus { color: ${inkMuted}; font-size: ${fontSmall}; }
QPushButton#settingsButton {
    background: ${surface}; color: ${accent}; border: 1px solid ${accent};
    border-radius: ${radiusSmall}; padding: ${padTextButtonV} ${padTextButtonH};
}
QPushButton#settingsButton:hover { background: ${accentTint}; }
QPushButton#settingsButton:disabled { color: ${inkFaint}; border-color: ${cardBorder}; }
QLabel#protocolTitle { color: ${inkOnDark}; font-size: ${fontHeading}; font-weight: bold; }
QLabel#protocolStatus, QLabel#protocolTotal, QLabel#protocolCaption, QLabel#protocolEmptyHint {
    color: ${inkOnDark}; font-size: ${fontBody};
}
QLabel#protocolCaption { font-weight: bold; }
QWidget#protocolsPage QPushButton {
    background: ${surface}; color: ${accent}; border: 1px solid ${accent}; font-weight: bold;
    border-radius: ${radiusSmall}; padding: ${padButton}; font-size: ${fontBody};
}
QWidget#protocolsPage QPushButton::menu-indicator {
    subcontrol-position: right center; right: 6px;
}
QWidget#protocolsPage QPushButton:hover { background: ${accentTint}; }
QWidget#protocolsPage QPushButton:disabled {
    background: ${surfaceFaint}; color: ${inkFaint}; border-color: ${cardBorder};
}
QWidget#protocolsPage QPushButton#protocolRun { background: ${accent}; color: ${inkOnDark}; }
QWidget#protocolsPage QPushButton#protocolRun:hover { background: ${accentHover}; }
QWidget#protocolsPage QPushButton#protocolRun:disabled {
    background: ${surfaceFaint}; color: ${inkFaint}; border-color: ${cardBorder};
}
QWidget#protocolsPage QPushButton#protocolAbort { color: ${danger}; border-color: ${danger}; }
QWidget#protocolsPage QPushButton#protocolAbort:hover { background: ${dangerTint}; }
QWidget#protocolsPage QPushButton#protocolAbort:disabled {
    background: ${surfaceFaint}; color: ${inkFaint}; border-color: ${cardBorder};
}
QTreeWidget#protocolSteps, QListWidget#protocolProblems {
    background: ${surface}; color: ${inkBody}; border: none; border-radius: ${radiusCard};
    font-size: ${fontBody};
}
QTreeWidget#protocolSteps::item, QListWidget#protocolProblems::item { padding: 3px 0; }
QTreeWidget#protocolSteps::item:selected, QListWidget#protocolProblems::item:selected {
    background: ${accent}; color: ${inkOnDark};
}
QTreeWidget#protocolSteps QHeaderView::section {
    background: ${surfaceMuted}; color: ${inkLabel}; font-weight: bold; border: none;
    border-bottom: 1px solid ${cardBorder}; padding: 4px 6px;
}
QFrame[segmented="true"] {
    border: ${border} solid ${fieldBorder}; border-radius: ${radiusSmall}; background: ${surface};
}
QFrame[segmented="true"] QPushButton#segment {
    border: none; border-radius: 0; padding: ${padButton}; background: ${surface}; color: ${inkBody};
}
QFrame[segmented="true"] QPushButton#segment[selected="true"] {
    background: ${accent}; color: ${inkOnDark};
}

QLabel#monitorCaption { color: ${inkMuted}; font-size: ${fontSmall}; }
QLabel#monitorNoDevices { color: ${inkFaint}; }
QPushButton#monitorClear, QPushButton#monitorPause, QPushButton#monitorSend {
    border-radius: ${radiusSmall}; padding: ${padButton}; font-weight: bold;
}
QPushButton#monitorClear, QPushButton#monitorPause {
    background: ${surface}; color: ${accent}; border: ${border} solid ${fieldBorder};
}
QPushButton#monitorClear:hover, QPushButton#monitorPause:hover { background: ${accentTint}; }
QPushButton#monitorClear:disabled, QPushButton#monitorPause:disabled {
    color: ${inkFaint}; border-color: ${cardBorder};
}
QPushButton#monitorSend { background: ${accent}; color: ${inkOnDark}; border: none; }
QPushButton#monitorSend:hover { background: ${accentHover}; }
QPushButton#monitorSend:disabled { background: ${idle}; }
QToolButton#monitorResume {
    border: none; background: transparent; color: ${accent}; font-size: ${fontSmall};
}
QFrame#serialLogBox { background: ${logBackground}; border-radius: ${radiusSmall}; }
QListView#serialLogView { background: ${logBackground}; border: none; }
QLabel#monitorNoTraffic { color: ${inkOnDarkFaint}; }
QFrame#monitorInputBox { border: ${border} solid ${fieldBorder}; border-radius: ${radiusSmall}; }
QFrame#monitorInputBox QLineEdit { border: none; background: transparent; }
QLabel#monitorRefusal { color: ${danger}; font-size: ${fontSmall}; }

QFrame#deviceCard { background: ${surface}; border-radius: ${radiusCard}; border: none; }
QFrame#deviceCard[alarm="true"] { border: ${borderStrong} solid ${danger}; }
QLabel#deviceCardName { font-weight: bold; font-size: ${fontTitle}; color: ${inkStrong}; }
QLabel#deviceCardPort { color: ${inkMuted}; font-size: ${fontSmall}; }
QLabel#deviceCardBadge {
    color: ${inkOlderBoard}; background: ${olderBoardTint}; border-radius: ${radiusBadge};
    padding: ${padBadge}; font-size: ${fontSmall}; font-weight: bold;
}
QLabel#deviceCardBadge[current="true"] { color: ${accent}; background: ${accentBadgeTint}; }
QToolButton#deviceCardSummary {
    color: ${inkMuted}; border: none; padding: ${padTextButtonV} ${padTextButtonH} ${padTextButtonV} 0;
    text-align: left;
}
QToolButton#deviceCardSummary:hover { color: ${accent}; }
QLabel#deviceCardDetail { color: ${inkBody}; }
QLabel#deviceCardDetail[lineStyle="faint"] { color: ${inkFaint}; }
QLabel#deviceCardDetail[lineStyle="bold"] { font-weight: bold; }
QLabel#deviceCardDetail[indented="true"] { margin-left: ${detailIndent}; }

QFrame#sectionShell { background: ${surface}; border-radius: ${radiusCard}; }
QWidget#sectionHeader { border-radius: ${radiusCard}; }
QWidget#sectionHeader:hover { background: ${surfaceHover}; }
QWidget#sectionHeader:focus { background: ${accentTint}; }
QLabel#sectionIndicator { color: ${inkIndicator}; font-size: ${fontLarge}; }
QLabel#sectionTitle { font-weight: bold; font-size: ${fontTitle}; color: ${inkTitle}; }
QLabel#sectionSubtitle { color: ${inkSubtle}; font-size: ${fontNote}; }

QLabel#chartMessage { color: ${chartMessage}; font-size: ${fontBody}; }
QWidget#chartBar QPushButton {
    color: ${accent}; background: ${surface}; border: ${border} solid ${cardBorder};
    border-radius: ${radiusSmall}; padding: ${padMenuButton}; font-size: ${fontSmall};
}
QWidget#chartBar QPushButton:hover { background: ${accentTint}; }
QWidget#chartBar QPushButton:pressed { background: ${accentTintPressed}; }
QWidget#chartBar QPushButton:checked { background: ${accentTint}; border-color: ${accent}; }

QScrollArea#sectionScroll, QWidget#sectionList { background: transparent; }
QLabel#emptyRow {
    color: ${inkPlaceholder}; font-size: ${fontNote}; background: ${surfaceFaint};
    border: ${border} dashed ${slotBorder}; border-radius: ${radiusInnerCard};
}
QFrame#channelCard {
    background: ${surfaceMuted}; border: ${border} solid ${cardBorder};
    border-radius: ${radiusInnerCard};
}
QFrame#channelCard QLabel#cardLabel {
    font-weight: bold; font-size: ${fontBody}; color: ${inkTitle};
}
QLabel#channelStatus { font-weight: bold; font-size: ${fontSmall}; }

QLabel#sliderLabel { font-weight: bold; font-size: ${fontCaption}; color: ${inkLabel}; }
pravik--ui--Slider::groove:horizontal {
    height: ${sliderGroove}; background: ${accentTrack}; border-radius: ${radiusTrack};
}
pravik--ui--Slider::sub-page:horizontal { background: ${accent}; border-radius: ${radiusTrack}; }
pravik--ui--Slider::handle:horizontal {
    background: ${accent}; width: ${sliderHandle}; height: ${sliderHandle};
    margin: ${sliderHandleOverhang} 0; border-radius: ${sliderHandleRadius};
    border: ${borderStrong} solid ${surface};
}
pravik--ui--Slider::handle:horizontal:hover { background: ${accentDeep}; }
pravik--ui--Slider[active="false"]::sub-page:horizontal { background: ${idle}; }
pravik--ui--Slider[active="false"]::handle:horizontal { background: ${idle}; }

QScrollArea#twinScroll, QWidget#twinContent { background: transparent; }
QFrame#twinPanel { background: ${surface}; border-radius: ${radiusCard}; }
QLabel#twinPanelTitle { font-weight: bold; font-size: ${fontTitle}; color: ${inkTitle}; }
QWidget#valvePage { background: ${pageBackground}; }
QFrame#valveCard { background: ${surface}; border-radius: ${radiusCard}; }
QLabel#valveCardTitle { font-weight: bold; font-size: ${fontTitle}; color: ${inkTitle}; }
QLabel#valveLabel { color: ${inkStrong}; font-size: ${fontBody}; }
QWidget#flowPage { background: ${pageBackground}; }
QFrame#flowCard { background: ${surface}; border-radius: ${radiusCard}; }
QLabel#flowCardTitle { font-weight: bold; font-size: ${fontTitle}; color: ${inkTitle}; }
QLabel#flowFieldLabel { color: ${inkLabel}; font-size: ${fontSmall}; }
QLabel#flowValue { color: ${inkStrong}; font-size: ${fontLarge}; font-weight: bold; }
QLabel#flowGraphWaiting { color: ${idle}; font-size: ${fontBody}; }
QPushButton#flowButton {
    background: ${accent}; color: ${inkOnDark}; border: none; border-radius: ${radiusSmall};
    padding: ${padButton};
}
QPushButton#flowButton:hover { background: ${accentHover}; }
QPushButton#flowButton:pressed { background: ${accentPressed}; }
QFrame#sliderCard {
    background: ${surfaceMuted}; border: ${border} solid ${cardBorder};
    border-radius: ${radiusInnerCard};
}
pravik--ui--Slider::handle:horizontal:focus { border: ${borderStrong} solid ${accentRing}; }

QWidget#sensorsPage { background: ${pageBackground}; }
QScrollArea#sensorBoardScroll, QWidget#sensorBoardContent { background: transparent; }
QLabel#sensorsNoDevices { color: ${inkOnDarkSoft}; font-size: ${fontBody}; }
QFrame#loggingToolbar, QFrame#chartCard, QFrame#sensorBoardCard {
    background: ${surface}; border-radius: ${radiusCard};
}
QPushButton#toolbarButton {
    background: ${surface}; color: ${inkStrong}; border: ${border} solid ${fieldBorder};
    border-radius: ${radiusSmall}; padding: ${padButton};
}
QPushButton#toolbarButton:hover { background: ${accentTint}; }
QPushButton#toolbarButton:pressed { background: ${accentTintPressed}; }
QPushButton#toolbarButton:disabled {
    background: ${scrollTrack}; color: ${inkFaint}; border-color: ${scrollTrack};
}
QLabel#sensorBoardName { font-weight: bold; font-size: ${fontTitle}; color: ${inkStrong}; }
QLabel#sensorBoardPort { color: ${inkMuted}; font-size: ${fontSmall}; }
QLabel#sensorBoardNote { color: ${inkMuted}; font-size: ${fontNote}; }
QFrame#sectionShell[nested="true"] {
    background: ${surfaceMuted}; border: ${border} solid ${cardBorder};
    border-radius: ${radiusInnerCard};
}
QFrame#sectionShell[nested="true"] QWidget#sectionHeader { border-radius: ${radiusInnerCard}; }
QLabel#channelLabel { color: ${inkLabel}; font-weight: bold; padding-top: 5px; }
QPushButton#typeChip {
    background: ${surface}; color: ${inkBody}; border: ${border} solid ${fieldBorder};
    border-radius: ${radiusControl}; padding: ${padBadge};
}
QPushButton#typeChip:hover { background: ${accentTint}; }
QPushButton#typeChip:checked {
    background: ${accentTint}; color: ${accentPressed}; border-color: ${accent}; font-weight: bold;
}

QLabel#badge {
    color: ${idle}; background: ${idleTint}; border-radius: ${radiusBadge};
    padding: ${padBadge}; font-size: ${fontCaption}; font-weight: bold;
}
QLabel#badge[tone="accent"] { color: ${accent}; background: ${accentBadgeTint}; }
QLabel#badge[tone="active"] { color: ${accent}; background: ${activeTint}; }
QLabel#badge[tone="warning"] { color: ${warning}; background: ${warningTint}; }

QWidget#gen3ValveContent { background: transparent; }
QLabel#valveNote {
    background: ${surface}; color: ${inkBody}; border-radius: ${radiusCard};
    padding: ${padNote}; font-size: ${fontNote};
}
QFrame#socketCard, QFrame#controlCard {
    background: ${surfaceMuted}; border: ${border} solid ${cardBorder};
    border-radius: ${radiusInnerCard};
}
QFrame#socketCard QLabel#cardLabel, QFrame#controlCard QLabel#cardLabel {
    font-weight: bold; font-size: ${fontBody}; color: ${inkTitle};
}
QLabel#socketMessage { color: ${inkMuted}; font-size: ${fontNote}; }
QLabel#socketNote { color: ${inkSubtle}; font-size: ${fontSmall}; }
QLabel#valveChannel { color: ${inkLabel}; font-weight: bold; }
QPushButton#reconfigureLink {
    border: none; background: transparent; color: ${accent}; font-size: ${fontSmall};
    padding: ${padTextButtonV} ${padTextButtonH};
}
QPushButton#reconfigureLink:hover { color: ${accentPressed}; }
QPushButton#setupButton, QPushButton#valveButton {
    background: ${surface}; color: ${accent}; border: ${border} solid ${accent};
    border-radius: ${radiusSmall}; padding: ${padButton};
}
QPushButton#setupButton:hover, QPushButton#valveButton:hover { background: ${accentTint}; }
QPushButton#valveButton[filled="true"] { background: ${accent}; color: ${inkOnDark}; }
QPushButton#valveButton[filled="true"]:hover { background: ${accentHover}; }

QFrame#controlPlaceholder { background: ${surfaceMuted}; border-radius: ${radiusInnerCard}; }
QPushButton#controlToggle {
    background: ${accent}; color: ${inkOnDark}; border: none; border-radius: ${radiusSmall};
    padding: ${padButton}; font-weight: bold;
}
QPushButton#controlToggle:hover { background: ${accentHover}; }
QPushButton#controlToggle[danger="true"] { background: ${danger}; }
QPushButton#controlToggle[danger="true"]:hover { background: ${dangerHover}; }
QPushButton#controlToggle:disabled { background: ${scrollTrack}; color: ${inkFaint}; }
)";

}  // namespace

// Builds the complete sheet afresh on each call and changes nothing else, so the result depends
// only on the tokens and the template. When editing the template, remember how rules compete. With
// equal weight the later one wins: a deviceInfoContainer with both selected and alarm set gets the
// danger border, because the alarm rule comes second. A more specific rule wins wherever it
// stands, as homeLinkNote does over the general label rule of homeLinks.
QString applicationStyleSheet() {
    namespace t = tokens;
    // Pairs each hole's name, written without "${" and "}", with its finished text. A new hole in
    // the template needs an entry here. padTextButton is split into V and H because
    // deviceCardSummary uses them in a four-value padding, "2px 4px 2px 0", with no space on the
    // left. The slider values are calculated: handle 16 and groove 4 give an overhang of -(16 - 4)
    // / 2 = -6 and a radius of 8. Both divisions drop fractions, so an even handle size and an
    // even difference keep the handle round and centred.
    const std::pair<const char*, QString> holes[] = {
        {"accent", colour(t::kAccent)},
        {"accentHover", colour(t::kAccentHover)},
        {"accentPressed", colour(t::kAccentPressed)},
        {"accentDeep", colour(t::kAccentDeep)},
        {"accentRing", colour(t::kAccentRing)},
        {"accentRingLight", colour(t::kAccentRingLight)},
        {"accentTint", colour(t::kAccentTint)},
        {"accentTintPressed", colour(t::kAccentTintPressed)},
        {"accentTrack", colour(t::kAccentTrack)},
        {"accentBadgeTint", tinted(t::kAccent)},
        {"activeTint", colour(t::kActiveTint)},
        {"warning", colour(t::kWarning)},
        {"warningTint", tinted(t::kWarning)},
        {"idleTint", tinted(t::kInkIdle)},
        {"danger", colour(t::kDanger)},
        {"dangerHover", colour(t::kDangerHover)},
        {"dangerTint", colour(t::kDangerTint)},
        {"chrome", colour(t::kChrome)},
        {"logBackground", colour(t::kLogBackground)},
        {"idle", colour(t::kInkIdle)},
        {"pageBackground", colour(t::kPageBackground)},
        {"surface", colour(t::kSurface)},
        {"surfaceMuted", colour(t::kSurfaceMuted)},
        {"surfaceHover", colour(t::kSurfaceHover)},
        {"surfaceFaint", colour(t::kSurfaceFaint)},
        {"onChromeHover", colour(t::kOnChromeHover)},
        {"messageBar", colour(t::kMessageBar)},
        {"scrollTrack", colour(t::kScrollTrack)},
        {"fieldBorder", colour(t::kFieldBorder)},
        {"cardBorder", colour(t::kCardBorder)},
        {"slotBorder", colour(t::kSlotBorder)},
        {"separator", colour(t::kSeparator)},
        {"inkStrong", colour(t::kInkStrong)},
        {"inkTitle", colour(t::kInkTitle)},
        {"inkLabel", colour(t::kInkLabel)},
        {"inkBody", colour(t::kInkBody)},
        {"inkSecondary", colour(t::kInkSecondary)},
        {"inkMuted", colour(t::kInkMuted)},
        {"inkSubtle", colour(t::kInkSubtle)},
        {"inkFaint", colour(t::kInkFaint)},
        {"inkPlaceholder", colour(t::kInkPlaceholder)},
        {"inkIndicator", colour(t::kInkIndicator)},
        {"inkOlderBoard", colour(t::kInkOlderBoard)},
        {"olderBoardTint", tinted(t::kInkOlderBoard)},
        {"inkOnDark", colour(t::kInkOnDark)},
        {"inkOnDarkSoft", colour(t::kInkOnDarkSoft)},
        {"inkOnDarkMuted", colour(t::kInkOnDarkMuted)},
        {"inkOnDarkFaint", colour(t::kInkOnDarkFaint)},
        {"chartMessage", colour(t::kChartMessage)},
        {"radiusTrack", px(t::kRadiusTrack)},
        {"radiusSmall", px(t::kRadiusSmall)},
        {"radiusBadge", px(t::kRadiusBadge)},
        {"radiusControl", px(t::kRadiusControl)},
        {"radiusInnerCard", px(t::kRadiusInnerCard)},
        {"radiusCard", px(t::kRadiusCard)},
        {"border", px(t::kBorder)},
        {"borderStrong", px(t::kBorderStrong)},
        {"noticeStripe", px(t::kNoticeStripe)},
        {"padField", padding(t::kPadField)},
        {"padButton", padding(t::kPadButton)},
        {"padSessionButton", padding(t::kPadSessionButton)},
        {"padNavItem", padding(t::kPadNavItem)},
        {"padLinkButton", padding(t::kPadLinkButton)},
        {"padMessageBar", padding(t::kPadMessageBar)},
        {"padBadge", padding(t::kPadBadge)},
        {"padNote", padding(t::kPadNote)},
        {"padMenuButton", padding(t::kPadMenuButton)},
        {"padTextButtonV", px(t::kPadTextButton.vertical)},
        {"padTextButtonH", px(t::kPadTextButton.horizontal)},
        {"detailIndent", px(t::kDetailIndent)},
        {"scrollBar", px(t::kScrollBarThickness)},
        {"scrollHandle", px(t::kScrollHandleMinimum)},
        {"sliderGroove", px(t::kSliderGroove)},
        {"sliderHandle", px(t::kSliderHandle)},
        // The handle stands out of the groove by the same amount above and below.
        {"sliderHandleOverhang", px(-(t::kSliderHandle - t::kSliderGroove) / 2)},
        {"sliderHandleRadius", px(t::kSliderHandle / 2)},
        {"fontCaption", px(t::kFontCaption)},
        {"fontSmall", px(t::kFontSmall)},
        {"fontNote", px(t::kFontNote)},
        {"fontBody", px(t::kFontBody)},
        {"fontTitle", px(t::kFontTitle)},
        {"fontLarge", px(t::kFontLarge)},
        {"fontGlyph", px(t::kFontGlyph)},
        {"fontHeading", px(t::kFontHeading)},
        {"fontDisplay", px(t::kFontDisplay)},
    };
    // kSheet is only a template and cannot be given to Qt as it stands. The holes are filled in
    // this copy, which leaves the constant ready for another call.
    QString sheet = QString::fromUtf8(kSheet);
    // The order of the entries does not matter. The inserted values are colours and pixel sizes
    // made by the helpers above, none of which contains "${", so no replacement can create a hole
    // for a later one to fill.
    for (const auto& [name, value] : holes) {
        // The closing brace is part of the search text, and this is what keeps similar names
        // apart: "${accent}" does not match inside "${accentHover}". Searching for "${accent"
        // alone would damage all the longer accent names. Each call replaces every occurrence in
        // the sheet, so one table entry serves all the rules that use it.
        sheet.replace(QStringLiteral("${") + QLatin1String(name) + QLatin1Char('}'), value);
    }
    // Catches a hole with no entry in the table, such as a misspelt name, because its "${" is
    // still in the text. The check works in one direction only: an entry that the template never
    // uses passes unnoticed. Q_ASSERT_X does nothing in builds that define QT_NO_DEBUG, where a
    // forgotten hole would reach Qt's style sheet parser as literal text, so run a debug build
    // after changing names.
    Q_ASSERT_X(!sheet.contains(QStringLiteral("${")), "applicationStyleSheet", "unknown token");
    return sheet;
}

// Needs an existing QApplication, since style, palette and sheet are all set on that object. The
// settings apply to the whole application, so widgets created later get the look without any call
// of their own.
void applyCoosTheme(QApplication& app) {
    // The application takes ownership of the style, which is why it is created with new and not
    // kept or deleted here. This has to come first, because the palette below is read back from
    // app.style().
    app.setStyle(new CoosStyle);
    const QColor accent = QColor::fromRgba(tokens::kAccent);
    // Starts from the installed style's own palette and not from the application's current one, so
    // roles that are not overridden below suit Fusion. The result is a local copy; the changes to
    // it have no effect until setPalette() is called.
    QPalette palette = app.style()->standardPalette();
    // Gives selections the accent colour in widgets for which the sheet sets no selection
    // background. Text and number fields name the same accent in the sheet, so both routes agree
    // as long as both use kAccent.
    palette.setColor(QPalette::Highlight, accent);
    // The sheet's field rule sets selection-background-color but no selection text colour, so the
    // ink on selected text comes from this role. It must stay readable on the accent set just
    // above.
    palette.setColor(QPalette::HighlightedText, QColor::fromRgba(tokens::kInkOnDark));
    // Links inside rich text take their colour from this palette role, and no rule in the sheet
    // sets it. Without this line they would keep the base style's link colour beside
    // accent-coloured controls.
    palette.setColor(QPalette::Link, accent);
    app.setPalette(palette);
    // Keep this before setStyleSheet(). The sheet refers to the arrow by the path
    // :/images/chevron_down.png, and widgets that already exist can be polished as soon as the
    // sheet is set, so the path should resolve by then.
    ensureImageResources();  // the sheet's drop-down arrow is one of them
    // Replaces the application's sheet as a whole; it does not add to an earlier one. Rules meant
    // for the entire program therefore belong in kSheet, because a second setStyleSheet() call on
    // the application elsewhere would discard all of these.
    app.setStyleSheet(applicationStyleSheet());
}

// Both family and size come from the platform's settings, not from the font size tokens. The font
// is returned by value, so a caller can change the size on its own copy without affecting others.
QFont monospaceFont() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

// Needed because Qt matches selectors such as [selected="true"] when a widget is polished and does
// not match them again when the property changes. Set the property first, then call this: a
// deviceCard whose alarm becomes "true" gets its danger border only after this step. Only the
// given widget is handled, not its children, so where a rule tests a property on an ancestor, as
// sectionHeader inside a nested sectionShell does, the child needs its own call. The pointer must
// not be null.
void repolish(QWidget* widget) {
    // A widget not yet polished reads its properties when it first is.
    if (!widget->testAttribute(Qt::WA_WState_Polished)) {
        return;
    }
    // unpolish() has to come before polish(): it drops what the style had set up for the widget
    // under the old property values, and polish() then matches the rules against the new ones.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    // Schedules a repaint so that the new rules become visible. The painting happens later in the
    // event loop, and several requests before then can be merged, so changing a few properties in
    // a row stays cheap.
    widget->update();
}

// Works on the viewport and not on the area itself, because the viewport is the widget that shows
// the content and receives the pointer input over it. The scroller settings below must address the
// same object, or they would configure a different scroller. The area must not be null.
void ScrollBehavior::apply(QAbstractScrollArea* area) {
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
    // Qt keeps one scroller for each target object, so this returns the one already created for
    // the viewport by the calls above. Qt manages its lifetime; do not delete it or keep it beyond
    // the viewport.
    QScroller* scroller = QScroller::scroller(area->viewport());
    // This is a copy of the current settings. Starting from it and changing only the overshoot
    // entries leaves the other metrics, such as speed and deceleration, as they were.
    QScrollerProperties properties = scroller->scrollerProperties();
    // Without this a short drag at the end of the strip bounces, which looks broken on a desktop.
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QScrollerProperties::OvershootAlwaysOff);
    // Overshoot is a separate setting for each axis, so switching it off horizontally does nothing
    // for an area that scrolls up and down. Both are set because this function takes any scroll
    // area, whatever its direction.
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QScrollerProperties::OvershootAlwaysOff);
    // Without this call the changes above would be lost with the local copy, and the scroller
    // would go on using its previous overshoot policy.
    scroller->setScrollerProperties(properties);
    // Shows the horizontal bar only when the content is wider than the viewport, replacing
    // whatever policy the area had before. A caller that wants another policy must set it after
    // this call. The vertical policy is left as the caller set it.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

}  // namespace pravik::ui
