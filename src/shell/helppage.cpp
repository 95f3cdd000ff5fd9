/*
 * Builds a help page with a link label to the online manual and a short note under it. Activating
 * the link opens a URL made from the web host and a fixed path.
 */
#include <QDesktopServices>
#include <QVBoxLayout>

#include "tavlo/helppages.h"
#include "tavlo/settingsstore.h"

THelpPage::THelpPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetHelp"));
    auto* layout = new QVBoxLayout(this);
    OnlineManual = new QLabel(QStringLiteral("<a href=\"manual\">Online manual</a>"), this);
    OnlineManual->setAccessibleName(QStringLiteral("Online manual"));
    OnlineManual->setCursor(Qt::PointingHandCursor);
    layout->addWidget(OnlineManual);
    auto* note = new QLabel(QStringLiteral("Using the online manual is the easiest way to access most "
                                           "up-to-date information."),
                            this);
    layout->addWidget(note);
    layout->addStretch();
    // The link target "manual" in the label is never read: the lambda ignores the activated link
    // and always opens ManualUrl().
    connect(OnlineManual, &QLabel::linkActivated, this,
            [this] { QDesktopServices::openUrl(ManualUrl()); });
}

// WebHost() is joined to the path with no separator, so WebHost() must not end with a slash.
QUrl THelpPage::ManualUrl() const { return QUrl(WebHost() + QStringLiteral("/Tavlo/Tavlo.html")); }
