#pragma once

#include <QDateEdit>
#include <QDateTime>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QWidget>

// "Time tool": turns a date and a time of day into the day number that expressions use.
class TTimeTool : public QWidget {
    Q_OBJECT
public:
    explicit TTimeTool(QWidget* parent = nullptr);

    QDateEdit* Date;
    QTimeEdit* Time;
    QPushButton* AddToList;
    QListWidget* List;

    // Adds the line "date-time text - day number" for the two pickers.
    void AddToListClick();

    // Days since 30 December 1899, the time of day as fraction (for days before it, as the
    // date-time format has it: the whole days count back, the fraction counts forward).
    static double DayNumber(const QDateTime& dateTime);
    // The date-time as the user's locale writes it, with seconds.
    static QString DateTimeText(const QDateTime& dateTime);
};
