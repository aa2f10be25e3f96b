/*
 * Builds a header that stays for the life of the section and a body that exists only while it is
 * expanded. Clicks and keys on the header are caught by an event filter and leave as
 * headerActivated; nothing opens until the receiver calls setExpanded. That call creates the body
 * and hands its new layout to the stored builder, or deletes the body with everything in it. The
 * body pointer itself is the expanded state, so the two cannot disagree.
 */
#include "widgets/section_shell.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"

namespace pravik::ui {

namespace {
const QString kExpandedGlyph = QStringLiteral("▾");
const QString kCollapsedGlyph = QStringLiteral("▸");
}  // namespace

SectionShell::SectionShell(QString identifier, const QString& title, const QString& subtitle,
                           BodyBuilder buildBody, QWidget* parent)
    : QFrame(parent), _identifier(std::move(identifier)), _buildBody(std::move(buildBody)) {
    setObjectName(QStringLiteral("sectionShell"));
    setAttribute(Qt::WA_StyledBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("sectionHeader"));
    _header->setAttribute(Qt::WA_StyledBackground);
    _header->setCursor(Qt::PointingHandCursor);
    // Reachable with Tab so a keyboard user can open and close sections too.
    _header->setFocusPolicy(Qt::StrongFocus);
    _header->installEventFilter(this);
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(14, 10, 16, 10);
    row->setSpacing(10);
    _indicator = new QLabel(_header);
    _indicator->setObjectName(QStringLiteral("sectionIndicator"));
    _indicator->setFixedWidth(16);
    row->addWidget(_indicator);
    // A title is named after what the board's inventory reported.
    _title = outsideTextLabel(title, QStringLiteral("sectionTitle"), _header);
    row->addWidget(_title);
    _subtitle = outsideTextLabel(subtitle, QStringLiteral("sectionSubtitle"), _header);
    row->addWidget(_subtitle);
    row->addStretch(1);
    column->addWidget(_header);
    _indicator->setText(kCollapsedGlyph);
}

SectionShell::SectionShell(QString identifier, const QString& title, ColumnBuilder buildColumn,
                           QWidget* parent)
    : SectionShell(std::move(identifier), title, QString(), BodyBuilder(), parent) {
    _buildColumn = std::move(buildColumn);
    _subtitle->hide();
}

QString SectionShell::title() const {
    return _title->fullText();
}

QString SectionShell::subtitle() const {
    return _subtitle->fullText();
}

void SectionShell::setSubtitle(const QString& subtitle) {
    _subtitle->setFullText(subtitle);
}

QString SectionShell::indicatorText() const {
    return _indicator->text();
}

void SectionShell::setExpanded(bool expanded) {
    // Repeating the current state must stop here: a second expand would otherwise replace the
    // pointer and leave the old body in the layout.
    if (expanded == isExpanded()) {
        return;
    }
    _indicator->setText(expanded ? kExpandedGlyph : kCollapsedGlyph);
    if (!expanded) {
        // Deleted at once, not later: the cards' throttles must not fire after they are gone.
        delete _body;
        // Cleared so that isExpanded() turns false and the next expand builds afresh.
        _body = nullptr;
        return;
    }
    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("sectionBody"));
    if (_buildColumn) {
        auto* column = new QVBoxLayout(_body);
        column->setContentsMargins(14, 0, 14, 10);
        column->setSpacing(2);
        _buildColumn(*column);
    } else {
        auto* flow = new FlowLayout(_body, 14, 14);
        flow->setContentsMargins(16, 4, 16, 16);
        // Without any builder the section still expands, to an empty body.
        if (_buildBody) {
            _buildBody(*flow);
        }
    }
    // The cast holds because the constructor installed a QVBoxLayout on this frame.
    static_cast<QVBoxLayout*>(layout())->addWidget(_body);
    // At once rather than on the layout's next turn, so the rows can be used right away.
    _body->show();
}

bool SectionShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _header) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The header keeps the mouse while the button is down, so a release can arrive from
            // outside it; dragging off before letting go therefore cancels the click.
            if (mouse->button() == Qt::LeftButton &&
                _header->rect().contains(mouse->position().toPoint())) {
                emit headerActivated(_identifier);
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                emit headerActivated(_identifier);
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace pravik::ui
