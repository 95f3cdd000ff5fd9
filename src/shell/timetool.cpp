/*
 * Turns a picked date and time of day into a list line of local date-time text and day number. The
 * constructor lays out the pickers, button and list. AddToListClick combines both pickers and goes
 * through the two static helpers, which need no widget.
 */
#include "tavlo/timetool.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>

#include "tavlo/clock.h"
#include "tavlo/numformat.h"
#include "tavlo/widgethelpers.h"

TTimeTool::TTimeTool(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetTimeTool"));
    setAccessibleName(QStringLiteral("Time tool"));
    auto* layout = new QGridLayout(this);
    const QDateTime now = QDateTime::currentDateTime();

    Date = new QDateEdit(now.date(), this);
    Date->setAccessibleName(QStringLiteral("Date"));
    Date->setCalendarPopup(true);
    Date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The picker starts at the current whole minute, with the seconds dropped.
    Time = new QTimeEdit(QTime(now.time().hour(), now.time().minute()), this);
    Time->setAccessibleName(QStringLiteral("Time"));
    Time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // A full date's width in the edit's font plus 60 pixels; the time picker copies it, so both
    // get the same minimum width.
    Date->setMinimumWidth(Date->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 60);
    Time->setMinimumWidth(Date->minimumWidth());
    AddToList = MakeButton(QStringLiteral("Add to list"), this);
    List = new QListWidget(this);
    List->setAccessibleName(QStringLiteral("Date-times and day numbers"));

    auto* dateLabel = new QLabel(QStringLiteral("Date"), this);
    dateLabel->setBuddy(Date);
    auto* timeLabel = new QLabel(QStringLiteral("Time"), this);
    timeLabel->setBuddy(Time);
    layout->addWidget(dateLabel, 0, 0);
    layout->addWidget(Date, 0, 1);
    layout->addWidget(timeLabel, 1, 0);
    layout->addWidget(Time, 1, 1);
    layout->addWidget(AddToList, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("Date-time values to be pasted into expressions "
                                                "(days since 30 December 1899)"),
                                 this),
                      0, 2);
    // The list spans rows 1 to 3 of column 2, and row 3 takes any extra height.
    layout->addWidget(List, 1, 2, 3, 1);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(3, 1);

    connect(AddToList, &QPushButton::clicked, this, &TTimeTool::AddToListClick);
}

double TTimeTool::DayNumber(const QDateTime& dateTime) {
    const double days = static_cast<double>(QDate(1899, 12, 30).daysTo(dateTime.date()));
    const double fraction = dateTime.time().msecsSinceStartOfDay() / (SecondsPerDay * 1000.0);
    // Day 0 and later add the fraction, earlier days subtract it: with f the fraction, 1 January
    // 1900 gives 2 + f and 29 December 1899 gives -1 - f.
    return days >= 0 ? days + fraction : days - fraction;
}

QString TTimeTool::DateTimeText(const QDateTime& dateTime) {
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // A short format without seconds gets them after the minutes, so "HH:mm" becomes "HH:mm:ss"; a
    // format with neither stays as it is.
    if (!timeFormat.contains(QLatin1String("ss")))
        timeFormat.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return locale.toString(dateTime.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(dateTime.time(), timeFormat);
}

void TTimeTool::AddToListClick() {
    const QDateTime dateTime(Date->date(), Time->time());
    List->addItem(DateTimeText(dateTime) + QStringLiteral(" - ") + FloatToStr(DayNumber(dateTime)));
}
