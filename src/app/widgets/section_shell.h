#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;

namespace pravik::ui {
class ElidedLabel;
}
class QVBoxLayout;

namespace pravik::ui {

class FlowLayout;

// One collapsible board section of the generation-3 pages: a white rounded card whose header
// (expand indicator, bold title, grey subtitle) toggles it, and whose body is a wrapping flow of
// cards. The page owns which sections are expanded; the shell only reports header activations
// and builds or drops its body when told, so the cards inside exist only while they are shown.
class SectionShell : public QFrame {
    Q_OBJECT
  public:
    // Fills a freshly created body flow each time the section is expanded.
    using BodyBuilder = std::function<void(FlowLayout& flow)>;

    // Fills a freshly created body column (rows one under another) each time it is expanded.
    using ColumnBuilder = std::function<void(QVBoxLayout& column)>;

    SectionShell(QString identifier, const QString& title, const QString& subtitle,
                 BodyBuilder buildBody, QWidget* parent = nullptr);
    // A section of rows, without subtitle.
    SectionShell(QString identifier, const QString& title, ColumnBuilder buildColumn,
                 QWidget* parent = nullptr);

    [[nodiscard]] const QString& identifier() const { return _identifier; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;
    void setSubtitle(const QString& subtitle);
    [[nodiscard]] bool isExpanded() const { return _body != nullptr; }
    void setExpanded(bool expanded);
    // Null while collapsed.
    [[nodiscard]] QWidget* body() const { return _body; }
    [[nodiscard]] QWidget* header() const { return _header; }
    // "▾" expanded, "▸" collapsed.
    [[nodiscard]] QString indicatorText() const;

  signals:
    // The user clicked the header or pressed Space or Enter on it.
    void headerActivated(const QString& identifier);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QString _identifier;
    BodyBuilder _buildBody;
    ColumnBuilder _buildColumn;
    QWidget* _header = nullptr;
    QLabel* _indicator = nullptr;
    ElidedLabel* _title = nullptr;
    ElidedLabel* _subtitle = nullptr;
    QWidget* _body = nullptr;
};

}  // namespace pravik::ui
