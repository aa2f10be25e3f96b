#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextItem>

#include <algorithm>
#include <memory>

#include "inventory/locations.h"
#include "main_window.h"
#include "model/device_model.h"
#include "navigation.h"
#include "pages/gen3_valves/gen3_valve_page.h"
#include "support/board_access.h"
#include "support/connected_model.h"
#include "support/qt_printers.h"
#include "support/sim_process.h"
#include "support/ui_input.h"
#include "support/window_boards.h"
#include "theme.h"
#include "widgets/elided_label.h"
#include "widgets/field_unit.h"

namespace pravik::ui {
namespace {

using testing::boardOf;
using testing::choose;
using testing::connectBoards;
using testing::gen2Of;
using testing::gen3Of;
using testing::showEverySection;
using testing::SimProcess;

// A generation-3 board with four extensions: two scale extensions, a switch and a sense
// extension, so every kind of section and card is on the pages at once.
constexpr char kFourExtensions[] =
    "OK: EXTs=4\n"
    "Base: Drivers=L|H, Sensors=V|p\n"
    "SC1 Drivers=L|H|D|n,Sensors=V|p|n|n\n"
    "SC2 Drivers=H|D,Sensors=G|V\n"
    "SW1 Sockets=1|1|1|1\n"
    "SE1 Sensors=C|v|V,p|G\n"
    "OK: END\n";

// Records the text a widget paints and where, against the clip it paints under, so a button's
// text is measured in the font it is drawn with, state rules of the style sheet included (a
// chip's bold while checked), which the widget's own font does not tell.
class TextProbeEngine : public QPaintEngine {
  public:
    struct Painted {
        QString text;
        QRectF rect;  // in the painted widget's coordinates
        QRectF clip;
    };

    TextProbeEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        const QTransform transform = painter()->transform();
        const QRectF rect(p.x(), p.y() - item.ascent(), item.width(),
                          item.ascent() + item.descent());
        const QRectF clip = painter()->hasClipping()
                                ? transform.mapRect(painter()->clipBoundingRect())
                                : QRectF(QPointF(0, 0), _size);
        painted.push_back(
            {item.text(), transform.mapRect(rect), clip & QRectF(QPointF(0, 0), _size)});
    }
    Type type() const override { return QPaintEngine::User; }

    void setSize(QSize size) { _size = size; }
    std::vector<Painted> painted;

  private:
    QSize _size;
};

class TextProbe : public QPaintDevice {
  public:
    explicit TextProbe(QWidget* widget) : _widget(widget) { _engine.setSize(widget->size()); }
    QPaintEngine* paintEngine() const override { return &_engine; }
    [[nodiscard]] const std::vector<TextProbeEngine::Painted>& painted() const {
        return _engine.painted;
    }

  protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return _widget->width();
            case PdmHeight:
                return _widget->height();
            case PdmWidthMM:
                return _widget->widthMM();
            case PdmHeightMM:
                return _widget->heightMM();
            case PdmNumColors:
                return INT_MAX;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmPhysicalDpiX:
                return _widget->logicalDpiX();
            case PdmDpiY:
            case PdmPhysicalDpiY:
                return _widget->logicalDpiY();
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

  private:
    QWidget* _widget;
    mutable TextProbeEngine _engine;
};

// The room a label gives its text, in its own coordinates.
QRect textArea(const QLabel* label) {
    const int margin = label->margin();
    return label->contentsRect().adjusted(margin, margin, -margin, -margin);
}

// Where the label's text goes when drawn in its text area, in the label's coordinates.
QRect labelTextRect(const QLabel* label) {
    const QRect area = textArea(label);
    const QString& text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    QRect needed;
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(text);
        if (label->wordWrap()) {
            document.setTextWidth(area.width());
        }
        const QSizeF size(label->wordWrap() ? document.size().width() : document.idealWidth(),
                          document.size().height());
        needed = QRect(area.topLeft(), size.toSize());
    } else {
        const int flags = static_cast<int>(label->alignment()) |
                          (label->wordWrap() ? static_cast<int>(Qt::TextWordWrap) : 0);
        needed = label->fontMetrics().boundingRect(area, flags, text);
    }
    return needed;
}

// Whether rect (in widget's coordinates) shows whole through the widgets around it: a parent
// clips what reaches beyond it. A scrolling view clips on purpose along the axis it scrolls.
bool showsWhole(const QWidget* widget, QRect rect) {
    for (const QWidget* child = widget; child->parentWidget() != nullptr;
         child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        rect.translate(child->pos());
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            area != nullptr && area->viewport() == parent) {
            const bool scrollsAcross = area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
            return scrollsAcross || (rect.left() >= 0 && rect.right() <= parent->width() - 1);
        }
        if (!parent->rect().contains(rect)) {
            return false;
        }
    }
    return true;
}

QString describe(const QWidget* widget) {
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName());
}

// Every label and button of the widget tree whose text does not show whole: one line each.
QStringList cutTexts(QWidget* root) {
    QStringList faults;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible()) {
            continue;
        }
        // Text from outside the program is cut in the middle to the room it is given, by
        // design, with the whole text as a tooltip: a board's name or a path may be any length.
        if (qobject_cast<ElidedLabel*>(widget) != nullptr) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty()) {
                continue;
            }
            const QRect needed = labelTextRect(label);
            if (!textArea(label).contains(needed) || !showsWhole(label, needed)) {
                faults << QStringLiteral("%1: \"%2\" needs %3×%4 at %5,%6, has %7×%8")
                              .arg(describe(label), label->text())
                              .arg(needed.width())
                              .arg(needed.height())
                              .arg(needed.x())
                              .arg(needed.y())
                              .arg(label->width())
                              .arg(label->height());
            }
            continue;
        }
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button == nullptr || button->text().isEmpty()) {
            continue;
        }
        TextProbe probe(button);
        button->render(&probe, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        QRectF painted;
        bool clipped = false;
        for (const auto& item : probe.painted()) {
            painted |= item.rect;
            // Half a pixel either way is the font's rounding, not a cut.
            clipped = clipped || !item.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(item.rect);
        }
        if (clipped || !showsWhole(button, painted.toAlignedRect())) {
            faults << QStringLiteral("%1: \"%2\" painted at %3,%4 %5×%6, has %7×%8")
                          .arg(describe(button), button->text())
                          .arg(painted.x())
                          .arg(painted.y())
                          .arg(painted.width())
                          .arg(painted.height())
                          .arg(button->width())
                          .arg(button->height());
        }
    }
    return faults;
}

// The program's look for as long as it lives: the style, palette and style sheet decide fonts,
// paddings and so the room every text has.
class ProgramLook {
  public:
    ProgramLook() : _style(QApplication::style()->name()), _palette(QApplication::palette()) {
        applyCoosTheme(*qApp);
    }
    ~ProgramLook() {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(_style);
        QApplication::setPalette(_palette);
    }
    ProgramLook(const ProgramLook&) = delete;
    ProgramLook& operator=(const ProgramLook&) = delete;

  private:
    QString _style;
    QPalette _palette;
};

// The whole window, dressed as the program is, with a board of each generation from the
// simulator, on virtual time.
class TextFitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const QString inventory = folder.filePath(QStringLiteral("four_extensions.txt"));
        QFile file(inventory);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kFourExtensions);
        file.close();

        window.resize(kDefaultWindowSize);
        window.show();
        sim = std::make_unique<SimProcess>(
            QStringList{"--seed", "5", "--board", "gen2:4HD", "--board", "gen3:" + inventory});
        ports = connectBoards(model, time.clock, *sim, 2);
        ASSERT_EQ(ports.size(), 2);
    }

    // Shows the page with every section open.
    void show(const QString& port, PageSlot slot) {
        showEverySection(window, model, port, slot);
        // A refresh is at most 30 ms away; a change of size climbs one layout per posted event.
        time.clock.advance(Millis{100});
        for (int round = 0; round < 10; ++round) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    }

    ScopedVirtualClock time;
    QTemporaryDir folder;
    ProgramLook look;
    DeviceModel model;
    MainWindow window{model};
    std::unique_ptr<SimProcess> sim;
    QStringList ports;
};

TEST_F(TextFitTest, EveryTextOnEveryPageShowsWholeAtTheSmallestAndTheDefaultSize) {
    const QString gen3Port = boardOf(model, ports[0]).gen3() != nullptr ? ports[0] : ports[1];
    // The longer texts a card takes once set up: both valve kinds, a control loop running.
    Gen3Board& gen3 = gen3Of(model, gen3Port);
    gen3.configureSocket(location::valveSocket(QStringLiteral("sw1"), 1),
                         ValveDriverType::monostable);
    gen3.configureSocket(location::valveSocket(QStringLiteral("sw1"), 2),
                         ValveDriverType::bistable);
    gen3.setControlType(Location(), ControlType::staticPressure);
    gen3.switchControl(Location(), true);
    // The generation-2 valves' rows, each with its caption, show once a kind is chosen.
    gen2Of(model, gen3Port == ports[0] ? ports[1] : ports[0])
        .setValveType(ValveDriverType::monostable);

    const PageSlot visited[] = {PageSlot::home,    PageSlot::pumps,      PageSlot::valves,
                                PageSlot::sensors, PageSlot::closedLoop, PageSlot::protocols,
                                PageSlot::settings};
    int checked = 0;
    for (const QSize size : {kMinimumWindowSize, kDefaultWindowSize}) {
        window.resize(size);
        for (const QString& port : ports) {
            for (const PageSlot slot : visited) {
                show(port, slot);
                if (slot == PageSlot::sensors) {
                    // A chosen chip is drawn bold.
                    for (auto* chip : window.currentPage()->findChildren<QPushButton*>(
                             QStringLiteral("typeChip"))) {
                        if (!chip->isChecked()) {
                            chip->click();
                        }
                    }
                    show(port, slot);
                }
                const QString page = QStringLiteral("%1 of %2 at %3×%4")
                                         .arg(navigationItems().at(static_cast<int>(slot)).label,
                                              model.displayName(port))
                                         .arg(size.width())
                                         .arg(size.height());
                const QStringList faults = cutTexts(window.currentPage());
                EXPECT_EQ(faults, QStringList{}) << page.toStdString();
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 28);

    // Every control type's explanation under the drop-down fits the card at the smallest size.
    window.resize(kMinimumWindowSize);
    show(gen3Port, PageSlot::closedLoop);
    for (auto* choice :
         window.currentPage()->findChildren<QComboBox*>(QStringLiteral("controlType"))) {
        for (int i = 0; i < choice->count(); ++i) {
            choose(choice, choice->itemText(i));
            for (int round = 0; round < 10; ++round) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            }
            EXPECT_EQ(cutTexts(choice->parentWidget()), QStringList{})
                << choice->itemText(i).toStdString();
        }
    }
}

// The fields a user types a number into, found by their accessible or object name, and the unit
// each shows beside it.
QStringList unitsOf(QWidget* page, const QString& field) {
    QStringList units;
    for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == field || edit->objectName() == field) {
            units << shownUnit(edit);
        }
    }
    return units;
}

TEST_F(TextFitTest, EveryFieldThatTakesANumberShowsItsUnit) {
    const QString gen3Port = boardOf(model, ports[0]).gen3() != nullptr ? ports[0] : ports[1];
    const QString gen2Port = gen3Port == ports[0] ? ports[1] : ports[0];
    struct Case {
        bool gen3;
        PageSlot slot;
        const char* field;
        const char* unit;
    };
    const Case cases[] = {
        {true, PageSlot::pumps, "Voltage", "V"},
        {true, PageSlot::pumps, "Frequency", "Hz"},
        {false, PageSlot::pumps, "Amplitude CH1", "V"},
        {false, PageSlot::pumps, "Amplitude CH6", "V"},
        {false, PageSlot::pumps, "Frequency", "Hz"},
        {false, PageSlot::pumps, "Frequency CH6", "Hz"},
        {true, PageSlot::closedLoop, "Target", "µl/min"},  // no control type chosen yet
        {true, PageSlot::closedLoop, "Kp", ""},            // gains in the firmware's own terms
        {true, PageSlot::closedLoop, "Ki", ""},
        {false, PageSlot::closedLoop, "Set Target Value", "µl/min"},
        {false, PageSlot::closedLoop, "Kd", ""},
        {true, PageSlot::sensors, "sampleRateField", "sec"},
        {false, PageSlot::settings, "Chart time window", "sec"},
    };
    for (const Case& c : cases) {
        show(c.gen3 ? gen3Port : gen2Port, c.slot);
        const QStringList units = unitsOf(window.currentPage(), QString::fromUtf8(c.field));
        ASSERT_FALSE(units.isEmpty()) << c.field;
        EXPECT_EQ(units, QStringList(units.size(), QString::fromUtf8(c.unit))) << c.field;
    }

    // A target's unit is the chosen control type's, on either generation.
    show(gen3Port, PageSlot::closedLoop);
    auto* type = window.currentPage()->findChild<QComboBox*>(QStringLiteral("controlType"));
    ASSERT_NE(type, nullptr);
    // The base board's card: its type drop-down and its target field.
    QWidget* card = type->parentWidget();
    for (const auto& [name, unit] :
         {std::pair{"STATIC_PRESSURECONTROL", "mbar"}, std::pair{"VOLUMEDOSING", "µl"},
          std::pair{"LOWFLOW", "µl/min"}}) {
        choose(type, QString::fromLatin1(name));
        EXPECT_EQ(unitsOf(card, QStringLiteral("Target")), QStringList{QString::fromUtf8(unit)})
            << name;
    }
    show(gen2Port, PageSlot::closedLoop);
    auto* flowType = window.currentPage()->findChild<QComboBox*>(QStringLiteral("flowControlType"));
    ASSERT_NE(flowType, nullptr);
    choose(flowType, QStringLiteral("Gas Flow Control"));
    EXPECT_EQ(unitsOf(window.currentPage(), QStringLiteral("Set Target Value")),
              QStringList{QStringLiteral("sccm")});
}

}  // namespace
}  // namespace pravik::ui
