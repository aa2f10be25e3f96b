/*
 * Builds the start page and keeps its device cards in step with the model. The constructor lays
 * out the fixed parts once (picture, link panel, headings, footer) and then fills the card area
 * through refresh(). Later changes of boards or alarms reach refresh() through the scheduler; it
 * keeps the cards of ports that stay and replaces only what changed. The link buttons take a path
 * of their own: they end in redirect(), which reads an address from the preferences, checks it and
 * passes it to the opener.
 */
#include "pages/home_page.h"

#include "widgets/named_label.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "alarm/alarm_service.h"
#include "alarms/alarm_texts.h"
#include "board/board.h"
#include "build_info.h"
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "platform/preferences.h"
#include "resources/image_resources.h"
#include "theme.h"
#include "widgets/device_card.h"
#include "widgets/page_entrance.h"
#include "widgets/refresh_scheduler.h"

namespace pravik::ui {

namespace {

constexpr int kPanelWidth = 360;
constexpr int kLinkButtonWidth = 210;
constexpr int kLinkIconSize = 18;

// Shows a picture filling its box: scaled to cover, never stretched, cut on the right and
// evenly at top and bottom, so the left part of the picture always stays in view.
class CoverPicture : public QWidget {
  public:
    CoverPicture(const QString& path, QWidget* parent) : QWidget(parent), _picture(path) {
        // With the height ignored the picture asks for no space of its own, so the row takes its
        // height from the link panel beside it.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        setMinimumWidth(160);
    }

  protected:
    // Scales by width alone, then compares the scaled height with the box. A 1600x900 picture in
    // an 800x300 box gets scale 0.5 and would be 450 high, so it is cropped; in an 800x600 box the
    // same 450 leaves bands of 75 above and below. The rounded clip is set first and so shapes
    // each of these drawings, the plain fill included.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), tokens::kRadiusCard, tokens::kRadiusCard);
        p.setClipPath(clip);
        // Must come before the scale is worked out: a picture that failed to load has width 0, and
        // the division below would have no usable result.
        if (_picture.isNull()) {
            p.fillRect(rect(), QColor::fromRgba(tokens::kPictureStandIn));
            return;
        }
        // The whole width always shows: the board drawn at the right is part of the picture.
        // A box wider than the picture crops its top and bottom; a narrower one shows it whole
        // between bands drawn from the picture's own edges.
        const QSizeF source = _picture.size();
        const qreal scale = width() / source.width();
        const qreal shownHeight = source.height() * scale;
        if (shownHeight >= height()) {
            // Goes back from box units to picture pixels. With scale 0.5 and a box 300 high, 600
            // of the 900 rows fit, and the source starts at row 150, so equal parts are cut at top
            // and bottom.
            const qreal fromHeight = height() / scale;
            p.drawPixmap(QRectF(rect()), _picture,
                         QRectF(0, (source.height() - fromHeight) / 2, source.width(), fromHeight));
            return;
        }
        // The picture's first and last rows of pixels drawn out over the bands: its background
        // and grid run on to the box's edges.
        const qreal top = (height() - shownHeight) / 2;
        const qreal w = source.width();
        // Both bands reach one unit into the picture's area, so no gap opens when top is a
        // fraction. The picture is drawn last and covers the overlap; drawn earlier, it would lose
        // its edge rows to the bands.
        p.drawPixmap(QRectF(0, 0, width(), top + 1), _picture, QRectF(0, 0, w, 1));
        p.drawPixmap(QRectF(0, top + shownHeight - 1, width(), height() - top - shownHeight + 1),
                     _picture, QRectF(0, source.height() - 1, w, 1));
        p.drawPixmap(QRectF(0, top, width(), shownHeight), _picture, QRectF(QPointF(), source));
    }

  private:
    QPixmap _picture;
};

enum class LinkGlyph { cart, mail, download };

// Simple outlined glyphs for the accent buttons, drawn so they stay sharp at any screen scale.
QIcon linkIcon(LinkGlyph glyph, qreal ratio) {
    QPixmap pixmap(QSize(kLinkIconSize, kLinkIconSize) * ratio);
    // The pixmap is sized in device pixels, and this ratio lets the painter go on working in an 18
    // by 18 box: at ratio 2 there are 36 by 36 pixels, but the coordinates below stay the same. It
    // has to be set before the painter is opened.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so it needs clearing before outlines are drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = QColor::fromRgba(tokens::kInkOnDark);
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
        case LinkGlyph::cart: {
            QPainterPath path;
            path.moveTo(1.5, 3);
            path.lineTo(4, 3);
            path.lineTo(6, 12);
            path.lineTo(14.5, 12);
            path.lineTo(16.5, 5.5);
            path.lineTo(4.8, 5.5);
            p.drawPath(path);
            // The brush is set only after the basket is drawn: the wheels come out solid, while
            // the basket path stays an outline.
            p.setBrush(ink);
            p.drawEllipse(QPointF(7, 15.2), 1.3, 1.3);
            p.drawEllipse(QPointF(13.5, 15.2), 1.3, 1.3);
            break;
        }
        case LinkGlyph::mail: {
            p.drawRoundedRect(QRectF(2, 4, 14, 10.5), 1.5, 1.5);
            QPainterPath flap;
            flap.moveTo(2.5, 5);
            flap.lineTo(9, 10);
            flap.lineTo(15.5, 5);
            p.drawPath(flap);
            break;
        }
        case LinkGlyph::download: {
            p.drawLine(QPointF(9, 2.5), QPointF(9, 11.5));
            QPainterPath head;
            head.moveTo(5, 8);
            head.lineTo(9, 12);
            head.lineTo(13, 8);
            p.drawPath(head);
            QPainterPath tray;
            tray.moveTo(2.5, 12.5);
            tray.lineTo(2.5, 15.5);
            tray.lineTo(15.5, 15.5);
            tray.lineTo(15.5, 12.5);
            p.drawPath(tray);
            break;
        }
    }
    return QIcon(pixmap);
}

QLabel* panelText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QPushButton* linkButton(const QString& text, LinkGlyph glyph, const QString& name,
                        QWidget* parent) {
    // The glyph is drawn once, for the pixel ratio the parent has at this moment. The icon size
    // set below equals the size it was drawn for, so it is shown without scaling.
    auto* button = new QPushButton(linkIcon(glyph, parent->devicePixelRatioF()), text, parent);
    button->setObjectName(name);
    button->setIconSize(QSize(kLinkIconSize, kLinkIconSize));
    button->setMinimumWidth(kLinkButtonWidth);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// The order matters in places: the opener gets its fallback before a button can use it, the labels
// and the card list exist before refresh() touches them, and the signals are connected before the
// first refresh. That first call is direct, so the page is filled when the constructor returns.
HomePage::HomePage(DeviceModel& model, const PageServices& services, QWidget* parent,
                   UrlOpener opener)
    : QWidget(parent), _model(model), _alarms(services.alarms), _opener(std::move(opener)) {
    playPageEntranceOnFirstShow(this);
    // An empty std::function would throw when called from redirect(), so _opener is given a target
    // here in any case.
    if (!_opener) {
        _opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
    // Stands before the CoverPicture below, which reads its ":/" resource path once, in its
    // constructor, and does not try again.
    ensureImageResources();
    setObjectName(QStringLiteral("homePage"));
    setAttribute(Qt::WA_StyledBackground);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("homeScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    // A bar that is always there keeps the width of the content the same when cards come and go.
    // With no horizontal bar and a resizable widget, the content is fitted to the width of the
    // view instead.
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(_scroll);

    // Created without a parent; the scroll area takes ownership in setWidget() further down. That
    // call comes after the layout is in place, as QScrollArea requires.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("homeContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 24, 28, 20);
    column->setSpacing(16);

    column->addWidget(
        namedLabel(tr("Welcome to Corvane Pravik"), QStringLiteral("homeWelcome"), content));

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    // Stretch 1 gives the picture whatever width the fixed panel leaves over.
    row->addWidget(new CoverPicture(QStringLiteral(":/images/home_screen.png"), content), 1);

    auto* panel = new QFrame(content);
    panel->setObjectName(QStringLiteral("homeLinks"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setFixedWidth(kPanelWidth);
    auto* links = new QVBoxLayout(panel);
    links->setContentsMargins(20, 20, 20, 20);
    links->setSpacing(10);
    auto* webshop = linkButton(tr("Visit our webshop"), LinkGlyph::cart,
                               QStringLiteral("webshopButton"), panel);
    auto* contact =
        linkButton(tr("Contact us"), LinkGlyph::mail, QStringLiteral("contactButton"), panel);
    auto* downloads =
        linkButton(tr("Here"), LinkGlyph::download, QStringLiteral("downloadsButton"), panel);
    links->addWidget(panelText(tr("Missing any components for your setup?"), panel));
    links->addWidget(webshop, 0, Qt::AlignHCenter);
    links->addSpacing(8);
    links->addWidget(
        panelText(tr("Need our expertise for your customized \nfluidic application?"), panel));
    links->addWidget(contact, 0, Qt::AlignHCenter);
    links->addSpacing(8);
    links->addWidget(panelText(tr("Helpful resources:"), panel));
    links->addWidget(downloads, 0, Qt::AlignHCenter);
    // "Here" alone does not say what is there.
    auto* downloadsNote = namedLabel(tr("Manuals, software and firmware to download"),
                                     QStringLiteral("homeLinkNote"), panel);
    downloadsNote->setAlignment(Qt::AlignHCenter);
    downloadsNote->setWordWrap(true);
    links->addWidget(downloadsNote);
    webshop->setToolTip(tr("Opens the maker's shop in your web browser"));
    contact->setToolTip(tr("Opens the maker's contact page in your web browser"));
    downloads->setToolTip(
        tr("Opens the maker's download area (manuals, software, firmware) in your web browser"));
    row->addWidget(panel);
    column->addLayout(row);
    connect(webshop, &QPushButton::clicked, this, &HomePage::redirectToWebshop);
    connect(contact, &QPushButton::clicked, this, &HomePage::redirectToContact);
    connect(downloads, &QPushButton::clicked, this, &HomePage::redirectToDownloads);

    column->addSpacing(8);
    column->addWidget(namedLabel(tr("Connected Devices"), QStringLiteral("homeHeading"), content));
    _noDevices = namedLabel(tr("No devices connected."), QStringLiteral("noDevices"), content);
    column->addWidget(_noDevices);
    _noDevicesHint = namedLabel(
        tr("Plug in a board by USB and press \"Connect\" at the top right to choose it."),
        QStringLiteral("noDevicesHint"), content);
    _noDevicesHint->setWordWrap(true);
    column->addWidget(_noDevicesHint);
    // Parent of the cards, so Qt deletes those that are left together with the page. The _cards
    // vector holds plain pointers in display order and owns nothing.
    _cardList = new QWidget(content);
    _cardLayout = new QVBoxLayout(_cardList);
    _cardLayout->setContentsMargins(0, 0, 0, 0);
    _cardLayout->setSpacing(10);
    column->addWidget(_cardList);

    // Takes up the spare height when the content is shorter than the view, which keeps the footer
    // at the bottom.
    column->addStretch(1);
    column->addSpacing(16);
    auto* footer = new QVBoxLayout;
    footer->setSpacing(2);
    auto* version = namedLabel(tr("App Version: %1").arg(programVersion()),
                               QStringLiteral("appVersion"), content);
    version->setAlignment(Qt::AlignCenter);
    footer->addWidget(version);
    auto* notice = namedLabel(tr("\u00A9 Corvane Ostrel GmbH. All rights reserved."),
                              QStringLiteral("rightsNotice"), content);
    notice->setAlignment(Qt::AlignCenter);
    footer->addWidget(notice);
    column->addLayout(footer);

    _scroll->setWidget(content);

    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    // Only what the cards show: readings and settings never touch them.
    connect(&_model, &DeviceModel::boardsChanged, _refresh, &RefreshScheduler::schedule);
    if (_alarms != nullptr) {
        connect(_alarms, &alarm::AlarmService::alarmsChanged, _refresh,
                &RefreshScheduler::schedule);
    }
    refresh();
}

HomePage::~HomePage() = default;

// Linear search through the cards on show; null when the port has none. It calls port() on the
// cards, so _cards must not hold a deleted one.
DeviceCard* HomePage::cardFor(const QString& port) const {
    const auto it = std::find_if(_cards.begin(), _cards.end(),
                                 [&](const DeviceCard* card) { return card->port() == port; });
    return it == _cards.end() ? nullptr : *it;
}

bool HomePage::showsNoDevices() const {
    // isVisibleTo() asks whether the label would show if this page did, so the answer is right
    // even while the page itself is hidden. isVisible() would say false then.
    return _noDevices->isVisibleTo(this);
}

// Brings the cards in line with the model's ports. With cards for A and B and the ports now B and
// C, the card of A is deleted, B keeps its card, C gets a new one, and the layout is rebuilt
// because the list has changed. Name, record and alarm mark are set again on kept cards too.
void HomePage::refresh() {
    const QStringList ports = _model.identifiedPorts();

    // Cards of boards that went away take their expanded flag with them.
    std::vector<DeviceCard*> gone;
    for (DeviceCard* card : _cards) {
        if (!ports.contains(card->port())) {
            gone.push_back(card);
        }
    }
    for (DeviceCard* card : gone) {
        _cardLayout->removeWidget(card);
        delete card;
    }
    // Has to happen before the loop below, because cardFor() looks through _cards and would
    // otherwise call into deleted cards.
    std::erase_if(_cards, [&](DeviceCard* card) {
        return std::find(gone.begin(), gone.end(), card) != gone.end();
    });

    std::vector<DeviceCard*> ordered;
    ordered.reserve(static_cast<std::size_t>(ports.size()));
    for (const QString& port : ports) {
        DeviceCard* card = cardFor(port);
        if (card == nullptr) {
            card = new DeviceCard(port, _cardList);
        }
        // A port the model lists but finds no board for leaves the name on the card as it was.
        if (const Board* board = _model.find(port)) {
            card->setPortName(board->portDisplayName());
        }
        card->setRecord(_model.deviceInfoFor(port));
        card->setAlarm(_alarms != nullptr && _alarms->hasActive(port));
        ordered.push_back(card);
    }
    // Compares pointers and their order. When the same cards stand in the same order the layout is
    // left alone, so an alarm or a new record does not cause a fresh arrangement.
    if (ordered != _cards) {
        // addWidget() appends, so the cards are taken out first and put back in port order. For a
        // new card, which is not in the layout yet, the removal does nothing.
        for (DeviceCard* card : ordered) {
            _cardLayout->removeWidget(card);
        }
        for (DeviceCard* card : ordered) {
            _cardLayout->addWidget(card);
            // A child created after its parent is already on screen stays hidden until it is shown
            // explicitly.
            card->show();
        }
        _cards = std::move(ordered);
    }

    _noDevices->setVisible(_cards.empty());
    _noDevicesHint->setVisible(_cards.empty());
    _cardList->setVisible(!_cards.empty());
}

void HomePage::redirectToWebshop() {
    redirect("Redirecting to webshop...", kWebshopUrlKey, kDefaultWebshopUrl);
}

void HomePage::redirectToContact() {
    redirect("Redirecting to contact...", kContactUrlKey, kDefaultContactUrl);
}

void HomePage::redirectToDownloads() {
    redirect("Redirecting to downloads...", kDownloadsUrlKey, kDefaultDownloadsUrl);
}

// The preference is read at each click, so a changed address counts from the next click on; the
// fallback serves when the key is not stored. A refused address and an opener that returns false
// end in the same log line.
void HomePage::redirect(const char* what, const char* key, const char* fallback) {
    qCDebug(lcUi).noquote() << what;
    const QString address =
        prefs::open()->value(QLatin1String(key), QString::fromLatin1(fallback)).toString();
    const QUrl url(address, QUrl::StrictMode);
    // Only a complete web address is handed to the browser; anything else could start some
    // other program registered for the text.
    const bool launchable = url.isValid() && (url.scheme() == QLatin1String("https") ||
                                              url.scheme() == QLatin1String("http"));
    // The order of the two tests is what keeps a refused address from reaching the opener.
    if (!launchable || !_opener(url)) {
        qCDebug(lcUi).noquote() << QStringLiteral("Could not launch %1").arg(address);
    }
}

}  // namespace pravik::ui
