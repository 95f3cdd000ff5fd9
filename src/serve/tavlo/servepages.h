#pragma once

#include <QByteArray>
#include <QString>

// The web view's pages: plain HTML, one style sheet and one script, all served by the
// program itself. Every shown value is filled in by the script from the JSON interface.
inline const QByteArray ServeCookieName = "tavlo_token";

QByteArray StartPage();
QByteArray MeasurementPage(const QString& id); // id: letters, digits and '_' only
QByteArray LoginPage(bool failed);
QByteArray StyleSheet();
QByteArray Script();
