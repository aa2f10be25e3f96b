// "Save chart…": what the chart shows, with a title and the legend, as a PNG, PDF or SVG file, or
// the readings of the shown stretch as CSV where the page gives an exporter.

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPointer>
#include <QStandardPaths>
#if PRAVIK_HAS_SVG
#include <QSvgGenerator>
#endif

#include <algorithm>
#include <utility>
#include <vector>

#include "theme.h"
#include "widgets/chart_drawing.h"
#include "widgets/live_chart.h"
#include "widgets/live_chart_parts.h"

namespace pravik::ui {

namespace {

// In layout pixels, around the title and the legend. The plot itself is drawn from the left edge
// without it.
constexpr int kExportMargin = 12;

// Where each part of the exported picture goes, in the pixels of the plot on screen. Writers map
// these to their device, so the same layout serves every file type.
struct ExportLayout {
    QSize size;
    int titleHeight = 0;
    std::vector<QRect> entries;  // one per legend entry, in order
    int plotTop = 0;
};

// Places the legend entries from left to right, wraps them into rows as text would be, and puts
// the plot below the last row.
ExportLayout exportLayout(const QCustomPlot& plot, const QFont& title, const QFont& legend,
                          const std::vector<QString>& names) {
    ExportLayout layout;
    // A narrow plot still gets room for title and legend. The plot keeps its own width then, and
    // the rest of the picture stays background.
    const int width = std::max(plot.width(), 480);
    layout.titleHeight = QFontMetrics(title).height() + 6;
    const QFontMetrics metrics(legend);
    int x = kExportMargin;
    int y = kExportMargin + layout.titleHeight;
    const int rowHeight = metrics.height() + 4;
    for (const QString& name : names) {
        const int w = chart::kLegendSwatch + chart::kLegendGap + metrics.horizontalAdvance(name);
        // The first entry of a row is never wrapped, so one wider than the picture does not leave
        // an empty row above it. At a width of 480 the limit is 468: an entry 90 wide at x 400
        // would end at 490 and starts the next row.
        if (x > kExportMargin && x + w > width - kExportMargin) {
            x = kExportMargin;
            y += rowHeight;
        }
        layout.entries.emplace_back(x, y, w, rowHeight);
        x += w + 14;
    }
    // Here y is the top of the last row, not its bottom. With y at 32 and rows of 18 the plot
    // starts at 54, or at 36 when there is no legend at all.
    layout.plotTop = (names.empty() ? y : y + rowHeight) + 4;
    layout.size = QSize(width, layout.plotTop + plot.height());
    return layout;
}

// The title, a legend of the shown series and the plot under them, laid out once and drawn on
// whichever device the file type needs.
class ExportPicture {
  public:
    // Names and colours are copied here, but the plot is kept by reference and has to outlive the
    // picture.
    ExportPicture(QCustomPlot& plot, const QFont& font, QString title,
                  const std::vector<chart::Series>& series)
        : _plot(plot), _title(std::move(title)), _titleFont(font), _legendFont(font) {
        _titleFont.setPixelSize(tokens::kFontCaption + 3);
        _titleFont.setBold(true);
        _legendFont.setPixelSize(tokens::kFontCaption);
        for (const chart::Series& each : series) {
            // Hidden series are left out of names and colours alike, so one index fits both lists
            // and the layout's entries.
            if (!each.graph->visible()) {
                continue;
            }
            const QString name = each.name.isEmpty() ? each.key : each.name;
            // Gives for example "Flow [l/min]". Only the bracketed part goes through arg(), so a
            // percent sign in the name is harmless.
            _names.push_back(each.unit.isEmpty() ? name
                                                 : name + QStringLiteral(" [%1]").arg(each.unit));
            _colours.push_back(each.graph->pen().color());
        }
        // Comes last because the layout is measured with the final fonts and the complete list of
        // names.
        _layout = exportLayout(plot, _titleFont, _legendFont, _names);
    }

    [[nodiscard]] QSize size() const { return _layout.size; }
    [[nodiscard]] const QString& title() const { return _title; }

    // Works in layout pixels throughout; a caller that wants another resolution scales the painter
    // beforehand. The painter comes back with its origin moved down to the plot, so a second call
    // on it would draw too low.
    void draw(QCPPainter& painter) const {
        // Hairlines would come out one device pixel thin at twice the resolution and on paper.
        painter.setMode(QCPPainter::pmNonCosmetic);
        painter.fillRect(QRect(QPoint(0, 0), _layout.size), chart::tokenColour(tokens::kSurface));
        painter.setPen(chart::tokenColour(tokens::kInkStrong));
        painter.setFont(_titleFont);
        painter.drawText(QRect(kExportMargin, kExportMargin,
                               _layout.size.width() - 2 * kExportMargin, _layout.titleHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, _title);
        painter.setFont(_legendFont);
        for (std::size_t i = 0; i < _names.size(); ++i) {
            const QRect box = _layout.entries[i];
            const double middle = box.center().y();
            painter.setPen(QPen(_colours[i], 3, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(box.left() + 2, middle),
                             QPointF(box.left() + chart::kLegendSwatch - 2, middle));
            painter.setPen(chart::tokenColour(tokens::kInkStrong));
            painter.drawText(box.adjusted(chart::kLegendSwatch + chart::kLegendGap, 0, 0, 0),
                             Qt::AlignLeft | Qt::AlignVCenter, _names[i]);
        }
        painter.translate(0, _layout.plotTop);
        // Drawn at its size on screen, so the axes and panes are arranged as the user sees them.
        _plot.toPainter(&painter, _plot.width(), _plot.height());
    }

    // As lines and text, not pixels: a PDF or SVG stays sharp at any size. False when the
    // device cannot be painted on.
    [[nodiscard]] bool drawVectorised(QPaintDevice& device) const {
        QCPPainter painter(&device);
        // The painter is inactive when the device could not be started, for example because its
        // file cannot be opened.
        if (!painter.isActive()) {
            return false;
        }
        painter.setMode(QCPPainter::pmVectorized);
        // The modes are flags that add up, so this keeps the one set above, and draw() adds a
        // third.
        painter.setMode(QCPPainter::pmNoCaching);
        draw(painter);
        return true;
    }

  private:
    QCustomPlot& _plot;
    QString _title;
    QFont _titleFont;
    QFont _legendFont;
    // Runs parallel to the colours and to the entries of the layout.
    std::vector<QString> _names;
    std::vector<QColor> _colours;
    ExportLayout _layout;
};

// Each writer returns why it failed, or empty.
QString writePdf(const ExportPicture& picture, const QString& path) {
    const QString where = QDir::toNativeSeparators(path);
    // QPdfWriter has no error text to pass on, so this common cause is looked for beforehand to
    // give the user a reason.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        return QStringLiteral("Could not save the chart as %1: the folder does not exist")
            .arg(where);
    }
    QPdfWriter writer(path);
    // At 96 dots per inch one device unit equals one layout pixel, so draw() needs no scaling.
    writer.setResolution(96);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Page sizes are in points, 72 to the inch: a picture of 960 by 480 pixels becomes a page of
    // 720 by 360 points.
    writer.setPageSize(QPageSize(QSizeF(picture.size()) * 72.0 / 96.0, QPageSize::Point));
    writer.setTitle(picture.title());
    if (!picture.drawVectorised(writer)) {
        return QStringLiteral("Could not save the chart as %1").arg(where);
    }
    return {};
}

#if PRAVIK_HAS_SVG
QString writeSvg(const ExportPicture& picture, const QString& path) {
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(picture.size());
    // The same as the size, so one drawing unit is one layout pixel.
    generator.setViewBox(QRect(QPoint(0, 0), picture.size()));
    generator.setTitle(picture.title());
    if (!picture.drawVectorised(generator)) {
        return QStringLiteral("Could not save the chart as %1").arg(QDir::toNativeSeparators(path));
    }
    return {};
}
#endif

QString writePng(const ExportPicture& picture, const QString& path) {
    // Twice the screen's resolution, so the picture stays sharp in a report or on a slide.
    QImage image(picture.size() * 2, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(chart::tokenColour(tokens::kSurface));
    {
        // The block ends the painter before the image is handed to the writer.
        QCPPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Lets draw() keep to layout pixels: a picture of 800 by 500 fills an image of 1600 by
        // 1000.
        painter.scale(2.0, 2.0);
        picture.draw(painter);
    }
    // Through QImageWriter rather than savePng() for a reason to show when writing fails.
    QImageWriter writer(path, "png");
    if (!writer.write(image)) {
        return QStringLiteral("Could not save the chart as %1: %2")
            .arg(QDir::toNativeSeparators(path), writer.errorString());
    }
    return {};
}

}  // namespace

// The strings serve the file dialog, where saveWithDialog() also takes the suffix out of them, and
// the message of saveImage(). Each needs its pattern in the form "(*.ext)".
QStringList LiveChart::exportFilters() {
    QStringList filters{QStringLiteral("PNG image (*.png)"),
                        QStringLiteral("PDF document (*.pdf)")};
#if PRAVIK_HAS_SVG
    filters.append(QStringLiteral("SVG drawing (*.svg)"));
#endif
    return filters;
}

QString LiveChart::defaultExportPath(const QDateTime& now) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Makes the folder if it is not there yet, so the dialog can open in it.
    QDir().mkpath(folder);
    return QDir(folder).filePath(
        QStringLiteral("chart %1.png").arg(now.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"))));
}

// The suffix alone, in either case, decides the format. The error text is written only on failure
// and may be null when the caller does not want it.
bool LiveChart::saveImage(const QString& path, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    // Turns a writer's answer into the result: an empty reason is success and never reaches
    // fail().
    const auto done = [&fail](const QString& why) { return why.isEmpty() || fail(why); };
    if (isShowingMessage()) {
        return fail(QStringLiteral("There is no chart to save."));
    }
    const ExportPicture picture(*_plot, font(), ChartDrawing(*this).exportTitle(), _state->series);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf")) {
        return done(writePdf(picture, path));
    }
#if PRAVIK_HAS_SVG
    if (suffix == QLatin1String("svg")) {
        return done(writeSvg(picture, path));
    }
#endif
    if (suffix != QLatin1String("png")) {
        return fail(
            QStringLiteral("Could not save the chart as %1: choose a name ending in %2")
                .arg(QDir::toNativeSeparators(path), exportFilters().join(QStringLiteral(", "))));
    }
    return done(writePng(picture, path));
}

bool LiveChart::saveTo(const QString& path, QString* error) {
    // CSV is decided before saveImage(), which does not know that suffix and would refuse it.
    if (QFileInfo(path).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0) {
        if (!_state->csv) {
            if (error != nullptr) {
                *error = QStringLiteral("This chart has no readings to write as CSV.");
            }
            return false;
        }
        const QCPRange range = _plot->xAxis->range();
        // Follows the writers' convention: the exporter returns the reason for a failure, or an
        // empty string. It gets the visible time range, not all the data held.
        const QString why = _state->csv(range.lower, range.upper, path);
        if (error != nullptr) {
            *error = why;
        }
        return why.isEmpty();
    }
    return saveImage(path, error);
}

void LiveChart::saveWithDialog() {
    QString filter;
    QStringList filters = exportFilters();
    if (_state->csv) {
        // The readings of the stretch shown, from the recording, with their times.
        filters.append(QStringLiteral("CSV readings (*.csv)"));
    }
    // Two semicolons are Qt's separator between filters. The one the user picked comes back in the
    // last argument.
    QString path = QFileDialog::getSaveFileName(this, chart::kSaveText,
                                                defaultExportPath(QDateTime::currentDateTime()),
                                                filters.join(QStringLiteral(";;")), &filter);
    if (path.isEmpty()) {
        return;
    }
    // Takes the suffix from the chosen filter: in "PNG image (*.png)" the star is at 11 and the
    // bracket at 16, so four characters from 12 on give ".png". A name like "run.2" already counts
    // as having a suffix and gets none added.
    if (QFileInfo(path).suffix().isEmpty()) {
        const auto star = filter.indexOf(QStringLiteral("*."));
        path += filter.mid(star + 1, filter.indexOf(QLatin1Char(')')) - star - 1);
    }
    // A CSV export lets events run while it works, and the chart may go with its window then.
    const QPointer<LiveChart> self(this);
    QString error;
    // The order matters: the pointer is checked after saveTo() has returned, since the chart may
    // be gone only then. The path and the error are locals and outlive it.
    if (!saveTo(path, &error) && self) {
        QMessageBox::warning(this, chart::kSaveText, error);
    }
}

}  // namespace pravik::ui
