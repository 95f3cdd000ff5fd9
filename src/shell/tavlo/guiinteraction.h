#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "tavlo/userinteraction.h"

// The window's way of talking to the user: message boxes, Yes/No questions (default No),
// input boxes, file and folder dialogs, the busy cursor and the status bar text.
class TGuiUserInteraction : public QObject, public IUserInteraction {
    Q_OBJECT
public:
    explicit TGuiUserInteraction(QObject* parent = nullptr);
    // The window dialogs are centred on.
    void SetDialogParent(QWidget* parent) { FParent = parent; }

    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    bool AskYesNoTitled(const QString& title, const QString& text) override;
    bool InputQuery(const QString& title, const QString& prompt, QString& value) override;
    QString SelectFolder(const QString& title, const QString& startFolder) override;
    QString OpenFileName(const QString& title, const QString& folder, const QString& filter) override;
    QString SaveFileName(const QString& title, const QString& folder, const QString& fileName,
                         const QString& filter) override;
    QString SaveFileNameFiltered(const QString& title, const QString& folder,
                                 const QString& fileName, const QString& filter,
                                 int& filterItem) override;
    void SetStatusText(int panel, const QString& text) override;
    QString StatusText(int panel) const override;
    void SetBusy(bool busy) override;

    // When the program is ending: open questions and messages are dismissed (default
    // answers), later ones are not shown.
    void EndDialogs();

    // "Description|*.ext" as a Qt file dialog filter, "Description (*.ext)".
    static QString QtFilter(const QString& filter);
    // "A|*.a|B|*.b" as the items of a Qt file dialog filter.
    static QStringList QtFilters(const QString& filter);

signals:
    void StatusTextChanged(int panel, const QString& text);

private:
    QPointer<QWidget> FParent;
    bool FEnded = false;
    QStringList FStatus;
};
