/*
 * Edits the three stored web view settings and starts or stops the TWebView server from them. The
 * constructor fills the fields from the settings and shows the server's current state.
 * ApplySettings checks the address, writes all three settings, then either stops the server or
 * calls StartServer, which StartFromSettings and StartForRun also use. StartServer takes the token
 * from the settings, never from the field, so a token typed but not applied is not used.
 */
#include "tavlo/webviewsettings.h"

#include <QFormLayout>
#include <QHBoxLayout>

#include <cstdio>

#include "tavlo/log.h"
#include "tavlo/settingsstore.h"
#include "tavlo/webview.h"
#include "tavlo/widgethelpers.h"

namespace {
const QString OnKey = QStringLiteral("WebViewOn");
const QString AddressKey = QStringLiteral("WebViewAddress");
const QString TokenKey = QStringLiteral("WebViewToken");
// Used whenever the address field or setting is empty; the empty text itself is what gets stored.
const QString DefaultAddress = QStringLiteral("8080");
} // namespace

TWebViewSettings::TWebViewSettings(TWebView& web, QWidget* parent)
    : QGroupBox(QStringLiteral("Web view"), parent), FWeb(web) {
    setObjectName(QStringLiteral("GroupBoxWebView"));
    setAccessibleName(QStringLiteral("Web view"));
    auto* form = new QFormLayout(this);
    Serve = MakeCheckBox(QStringLiteral("Serve a read-only web view of the measurements"), this);
    form->addRow(Serve);
    QLabel* label = nullptr;
    // Each MakeEdit call fills the same label pointer, which is added to the form before the next
    // call overwrites it.
    Address = MakeEdit(QStringLiteral("Address ([ADDRESS:]PORT)"), &label, this);
    Address->setPlaceholderText(DefaultAddress);
    form->addRow(label, Address);
    auto* tokenRow = new QHBoxLayout;
    Token = MakeEdit(QStringLiteral("Access token"), &label, this);
    Token->setPlaceholderText(QStringLiteral("made when needed (any address but loopback)"));
    NewToken = MakeButton(QStringLiteral("New token"), this);
    tokenRow->addWidget(Token, 1);
    tokenRow->addWidget(NewToken);
    form->addRow(label, tokenRow);
    auto* buttons = new QHBoxLayout;
    Apply = MakeButton(QStringLiteral("Apply web view"), this);
    buttons->addWidget(Apply);
    buttons->addStretch();
    form->addRow(buttons);
    Status = new QLabel(this);
    Status->setAccessibleName(QStringLiteral("Web view state"));
    Status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Status->setWordWrap(true);
    form->addRow(Status);
    // A new token only fills the field; it is stored and served once Apply runs.
    connect(NewToken, &QPushButton::clicked, this, [this] { Token->setText(NewAccessToken()); });
    connect(Apply, &QPushButton::clicked, this, &TWebViewSettings::ApplySettings);
    LoadFields();
    ShowState();
}

void TWebViewSettings::LoadFields() {
    // Any stored value other than "1", a missing one included, means off.
    Serve->setChecked(ReadSetting(OnKey) == QLatin1String("1"));
    Address->setText(ReadSetting(AddressKey));
    Token->setText(ReadSetting(TokenKey));
}

void TWebViewSettings::ShowState(const QString& error) {
    // An error shown here stays until the next call without one.
    if (!error.isEmpty())
        Status->setText(error);
    else if (FWeb.Running())
        Status->setText(FWeb.Announcement());
    else
        Status->setText(QStringLiteral("The web view is off."));
}

bool TWebViewSettings::StartServer(const QString& address) {
    const TServeAddress parsed = TServeAddress::Parse(address);
    if (!parsed.Valid) {
        ShowState(parsed.Error);
        return false;
    }
    QString token = ReadSetting(TokenKey).trimmed();
    // A loopback address serves without a token, whatever is stored.
    if (parsed.Loopback())
        token.clear();
    QString error;
    if (!FWeb.Start(address, token, &error)) {
        ShowState(error);
        LogLine(error);
        return false;
    }
    // A token made now is kept, so the browsers' login outlives a restart.
    if (!FWeb.Token().isEmpty() && FWeb.Token() != token) {
        // A failed write is ignored: the server keeps the new token while the setting and the
        // field keep the old one.
        try {
            WriteSetting(TokenKey, FWeb.Token());
            Token->setText(FWeb.Token());
        } catch (const std::exception&) {
        }
    }
    // The announcement goes to stderr as well as to Status.
    std::fprintf(stderr, "%s\n", FWeb.Announcement().toLocal8Bit().constData());
    ShowState();
    return true;
}

bool TWebViewSettings::ApplySettings() {
    const QString address = Address->text().trimmed().isEmpty() ? DefaultAddress : Address->text().trimmed();
    // Only a server about to start needs a valid address; with Serve off, any address text is
    // stored.
    if (Serve->isChecked()) {
        const TServeAddress parsed = TServeAddress::Parse(address);
        if (!parsed.Valid) {
            ShowState(parsed.Error);
            return false;
        }
    }
    // Written before starting, so StartServer reads the token just entered; if a write throws, the
    // server is left as it was.
    try {
        WriteSetting(OnKey, Serve->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        WriteSetting(AddressKey, Address->text().trimmed());
        WriteSetting(TokenKey, Token->text().trimmed());
    } catch (const std::exception& e) {
        ShowState(QString::fromLocal8Bit(e.what()));
        return false;
    }
    if (!Serve->isChecked()) {
        FWeb.Stop();
        ShowState();
        return true;
    }
    return StartServer(address);
}

bool TWebViewSettings::StartFromSettings() {
    // Off in the settings is not a failure: nothing starts and true is returned.
    if (ReadSetting(OnKey) != QLatin1String("1"))
        return true;
    const QString address = ReadSetting(AddressKey).trimmed();
    return StartServer(address.isEmpty() ? DefaultAddress : address);
}

bool TWebViewSettings::StartForRun(const QString& address) { return StartServer(address); }
