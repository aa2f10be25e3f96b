#pragma once

#include <QObject>
#include <QString>

namespace pravik {

// The one owner of every open port and all per-board state. Lives on the GUI thread only, so it
// needs no locks; views learn of every change through changed() and refresh on their own pace.
class DeviceModel : public QObject {
    Q_OBJECT
  public:
    explicit DeviceModel(QObject* parent = nullptr);
    ~DeviceModel() override;

    // Preference fields; pages read them directly. These are the values until loadSettings().
    QString decimalSeparator = QStringLiteral(",");
    QString csvDelimiter = QStringLiteral(";");
    int chartTimeWindowSeconds = 66;
    bool devModeEnabled = false;
    bool showSerialTimestamps = true;
    bool navCollapsedByDefault = false;
    bool rememberWindowSize = true;

    void loadSettings();
    void setDecimalSeparator(const QString& value);
    void setCsvDelimiter(const QString& value);
    void setChartTimeWindowSeconds(int value);
    void setDevModeEnabled(bool value);
    void setShowSerialTimestamps(bool value);
    void setNavCollapsedByDefault(bool value);
    void setRememberWindowSize(bool value);

    // A short message for the user; the window shows it as a message bar.
    void showSnackBar(const QString& message);

  signals:
    void changed();
    void snackBarRequested(const QString& message);

  private:
    void notifyListeners() { emit changed(); }
};

}  // namespace pravik
