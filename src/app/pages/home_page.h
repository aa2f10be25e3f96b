#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

#include "pages/page_registry.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

class DeviceCard;
class RefreshScheduler;

// Where the three link buttons lead; each address can be changed in the preferences store.
inline constexpr char kWebshopUrlKey[] = "settings_webshopUrl";
inline constexpr char kContactUrlKey[] = "settings_contactUrl";
inline constexpr char kDownloadsUrlKey[] = "settings_downloadsUrl";
inline constexpr char kDefaultWebshopUrl[] = "https://www.corvane-ostrel.com/shop";
inline constexpr char kDefaultContactUrl[] = "https://www.corvane-ostrel.com/contact";
inline constexpr char kDefaultDownloadsUrl[] = "https://www.corvane-ostrel.com/downloads/en";

// The first page: a greeting, links to the maker's web pages and one card per connected board.
// It only shows; it never talks to a board.
class HomePage : public QWidget {
    Q_OBJECT
  public:
    // Opens an address in the user's browser; false when it could not.
    using UrlOpener = std::function<bool(const QUrl&)>;

    // opener: the system's browser launcher when none is given.
    explicit HomePage(DeviceModel& model, const PageServices& services = {},
                      QWidget* parent = nullptr, UrlOpener opener = {});
    ~HomePage() override;

    void redirectToWebshop();
    void redirectToContact();
    void redirectToDownloads();

    // Cards in connection order.
    [[nodiscard]] const std::vector<DeviceCard*>& cards() const { return _cards; }
    [[nodiscard]] DeviceCard* cardFor(const QString& port) const;
    [[nodiscard]] bool showsNoDevices() const;
    [[nodiscard]] QScrollArea* scrollArea() const { return _scroll; }

  private:
    void refresh();
    void redirect(const char* what, const char* key, const char* fallback);

    DeviceModel& _model;
    // Marks a card whose board has an alarm waiting; none without the shell.
    const alarm::AlarmService* _alarms = nullptr;
    UrlOpener _opener;
    RefreshScheduler* _refresh = nullptr;
    QScrollArea* _scroll = nullptr;
    QLabel* _noDevices = nullptr;
    QLabel* _noDevicesHint = nullptr;
    QWidget* _cardList = nullptr;
    QVBoxLayout* _cardLayout = nullptr;
    std::vector<DeviceCard*> _cards;
};

}  // namespace pravik::ui
