#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TWebView;

// "Web view" on the Defaults page: the read-only web server of the window, its address and
// access token, kept in the settings ("WebViewOn", "WebViewAddress", "WebViewToken").
class TWebViewSettings : public QGroupBox {
    Q_OBJECT
public:
    explicit TWebViewSettings(TWebView& web, QWidget* parent = nullptr);

    QCheckBox* Serve;
    QLineEdit* Address;
    QLineEdit* Token;
    QPushButton* NewToken;
    QPushButton* Apply;
    QLabel* Status;

    // Stores the fields and starts, restarts or stops the server; false (with the reason in
    // Status) when the address is wrong or cannot be listened on.
    bool ApplySettings();
    // At start: serves as the settings say.
    bool StartFromSettings();
    // Serves on address for this run only (tavlo --serve), the token from the settings.
    bool StartForRun(const QString& address);

private:
    void LoadFields();
    bool StartServer(const QString& address);
    void ShowState(const QString& error = QString());
    TWebView& FWeb;
};
