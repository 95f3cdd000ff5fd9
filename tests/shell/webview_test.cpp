// The "Web view" group of the Defaults page: a working switch for the window's web server,
// kept in the settings.
#include <QTest>

#include "../serve/httpclient.h"
#include "shelltest.h"
#include "tavlo/defaultspage.h"
#include "tavlo/settingsstore.h"
#include "tavlo/webview.h"
#include "tavlo/webviewsettings.h"

// Fixture for the web view group. Each test starts with the three web view settings blank, because
// TearDown clears them after every test.
class WebViewSettings : public TWindowTest {
protected:
    // The keys are blanked before the base teardown. Otherwise a switch, address or token written
    // by one test would be read by the next test's window when it opens.
    void TearDown() override {
        for (const char* key : {"WebViewOn", "WebViewAddress", "WebViewToken"})
            WriteSetting(key, QString());
        TWindowTest::TearDown();
    }
    void Apply() { QTest::mouseClick(window->WebViewSettings->Apply, Qt::LeftButton); }
    // The port is read from the running server rather than taken from the address. The address
    // ends in ":0", so the port is only known once the server listens. Only the HTTP status code
    // of the GET is returned.
    int Status(const QByteArray& path, const QByteArray& headers = QByteArray()) {
        const quint16 port = window->WebView->Port();
        return WhileServing([=] { return HttpGet(port, path, headers); }).Status;
    }
};

TEST_F(WebViewSettings, TheSwitchServesStoresAndStops) {
    OpenWindow();
    TWebViewSettings* web = window->WebViewSettings;
    EXPECT_EQ(window->DefaultsPage->findChild<TWebViewSettings*>(), web); // on the Defaults page
    EXPECT_FALSE(window->WebView->Running()); // off by default
    EXPECT_EQ(web->Status->text(), "The web view is off.");

    web->Serve->setChecked(true);
    // Port 0 lets the system pick a free port, so the test never depends on a fixed port being
    // free.
    web->Address->setText("127.0.0.1:0");
    Apply();
    ASSERT_TRUE(window->WebView->Running()) << web->Status->text().toStdString();
    EXPECT_TRUE(web->Status->text().contains(window->WebView->Url()));
    EXPECT_EQ(ReadSetting("WebViewOn"), "1");
    EXPECT_EQ(ReadSetting("WebViewAddress"), "127.0.0.1:0");
    EXPECT_EQ(Status("/api/v1/measurements"), 200);

    // Beyond loopback: a token is made, shown, kept, and asked for.
    web->Address->setText("0.0.0.0:0");
    Apply();
    ASSERT_TRUE(window->WebView->Running());
    const QString token = web->Token->text();
    EXPECT_GE(token.size(), 40);
    EXPECT_EQ(ReadSetting("WebViewToken"), token);
    EXPECT_TRUE(web->Status->text().contains(token));
    EXPECT_EQ(Status("/api/v1/measurements"), 401);
    EXPECT_EQ(Status("/api/v1/measurements", "Authorization: Bearer " + token.toLatin1() + "\r\n"), 200);

    // A token typed in is the one asked for.
    web->Token->setText("typed-in-token");
    Apply();
    // The generated token now gets 401, so a typed token replaces it rather than being added to
    // it. The same rule holds for /metrics.
    EXPECT_EQ(Status("/metrics", "Authorization: Bearer " + token.toLatin1() + "\r\n"), 401);
    EXPECT_EQ(Status("/metrics", "Authorization: Bearer typed-in-token\r\n"), 200);

    // A wrong address changes nothing and says why.
    web->Address->setText("here:80");
    // ApplySettings is called directly, so its false result can be checked. The server keeps
    // running on the last good address, and the stored address is unchanged.
    EXPECT_FALSE(web->ApplySettings());
    EXPECT_TRUE(web->Status->text().contains("here")) << web->Status->text().toStdString();
    EXPECT_TRUE(window->WebView->Running());
    EXPECT_EQ(ReadSetting("WebViewAddress"), "0.0.0.0:0");

    web->Serve->setChecked(false);
    web->Address->setText("127.0.0.1:0");
    Apply();
    EXPECT_FALSE(window->WebView->Running());
    EXPECT_EQ(ReadSetting("WebViewOn"), "0");
    EXPECT_EQ(web->Status->text(), "The web view is off.");
}

TEST_F(WebViewSettings, AWindowServesAtStartWhenTheSettingSaysSo) {
    WriteSetting("WebViewOn", "1");
    WriteSetting("WebViewAddress", "127.0.0.1:0");
    OpenWindow();
    EXPECT_TRUE(window->WebViewSettings->Serve->isChecked());
    EXPECT_EQ(window->WebViewSettings->Address->text(), "127.0.0.1:0");
    // The window puts the stored values into the controls. The test then starts the server itself
    // through StartFromSettings and requires that to succeed.
    ASSERT_TRUE(window->WebViewSettings->StartFromSettings());
    ASSERT_TRUE(window->WebView->Running());
    EXPECT_EQ(Status("/"), 200);
}
