#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>

// How core code talks to the user. Core code never opens a dialog: the GUI implements this
// with real dialogs, the headless runner with the terminal.
class IUserInteraction {
public:
    virtual ~IUserInteraction() = default;
    // An information box.
    virtual void ShowMessage(const QString& text) = 0;
    // A Yes/No question whose default is No; No changes nothing.
    virtual bool AskYesNo(const QString& text) = 0;
    // An input box with a title and a prompt; value holds the proposed text and receives
    // the answer. False when the user cancels (or nobody can answer).
    virtual bool InputQuery(const QString& title, const QString& prompt, QString& value) {
        (void)title;
        (void)prompt;
        (void)value;
        return false;
    }
    // A Yes/No question with a window title (default No).
    virtual bool AskYesNoTitled(const QString& title, const QString& text) {
        (void)title;
        return AskYesNo(text);
    }
    // Folder and file dialogs; an empty result means the user cancelled (or nobody can
    // answer). filter is of the form "Description|*.ext".
    virtual QString SelectFolder(const QString& title, const QString& startFolder) {
        (void)title;
        (void)startFolder;
        return QString();
    }
    virtual QString OpenFileName(const QString& title, const QString& folder, const QString& filter) {
        (void)title;
        (void)folder;
        (void)filter;
        return QString();
    }
    virtual QString SaveFileName(const QString& title, const QString& folder,
                                 const QString& fileName, const QString& filter) {
        (void)title;
        (void)folder;
        (void)fileName;
        (void)filter;
        return QString();
    }
    // A save dialog whose filter has several items ("A|*.a|B|*.b"); filterItem is the 1-based
    // item offered first and receives the one the user chose.
    virtual QString SaveFileNameFiltered(const QString& title, const QString& folder,
                                         const QString& fileName, const QString& filter,
                                         int& filterItem) {
        (void)filterItem;
        return SaveFileName(title, folder, fileName, filter);
    }
    // The text of a status panel (panel 0 is the progress text of long operations).
    virtual void SetStatusText(int panel, const QString& text) = 0;
    virtual QString StatusText(int panel) const = 0;
    // The hourglass cursor; calls nest.
    virtual void SetBusy(bool busy) = 0;
};

// The process-wide implementation; a headless one until the program installs its own.
IUserInteraction& UserInteraction();
// Installs an implementation (not owned); nullptr restores the headless default.
void SetUserInteraction(IUserInteraction* ui);

// Terminal implementation: messages go to the error stream; questions are asked on the
// terminal when interactive, otherwise answered with the default No.
class THeadlessUserInteraction : public IUserInteraction {
public:
    explicit THeadlessUserInteraction(bool interactive = false, FILE* out = stderr,
                                      FILE* in = stdin);
    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    // Asked on the terminal when interactive, otherwise cancelled.
    bool InputQuery(const QString& title, const QString& prompt, QString& value) override;
    void SetStatusText(int panel, const QString& text) override;
    QString StatusText(int panel) const override;
    void SetBusy(bool busy) override;
    void SetVerboseStatus(bool verbose) { FVerboseStatus = verbose; }

private:
    mutable std::mutex FMutex;
    bool FInteractive;
    bool FVerboseStatus = false;
    FILE* FOut;
    FILE* FIn;
    QStringList FStatus;
    int FBusy = 0;
};

// Records everything and answers questions from a queue (default No); for tests and for
// callers that must decide answers in advance.
class TRecordingUserInteraction : public IUserInteraction {
public:
    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    // Answered from the queue of texts; cancelled when it is empty.
    bool InputQuery(const QString& title, const QString& prompt, QString& value) override;
    bool AskYesNoTitled(const QString& title, const QString& text) override;
    // Dialogs are answered from the queue of paths; cancelled when it is empty.
    QString SelectFolder(const QString& title, const QString& startFolder) override;
    QString OpenFileName(const QString& title, const QString& folder, const QString& filter) override;
    QString SaveFileName(const QString& title, const QString& folder, const QString& fileName,
                         const QString& filter) override;
    // The filter item chosen comes from its own queue (unchanged when it is empty).
    QString SaveFileNameFiltered(const QString& title, const QString& folder,
                                 const QString& fileName, const QString& filter,
                                 int& filterItem) override;
    void SetStatusText(int panel, const QString& text) override;
    QString StatusText(int panel) const override;
    void SetBusy(bool busy) override;

    void QueuePath(const QString& path);
    void QueueFilterItem(int item);
    // Every dialog: its title, ": ", its starting folder and, for a save, "/" + proposed name.
    QStringList Dialogs() const;
    QStringList QuestionTitles() const;
    void QueueAnswer(bool yes);
    void QueueInput(const QString& text);
    QStringList Messages() const;
    QStringList Questions() const;
    QStringList Inputs() const; // title + ": " + prompt of every input box
    QStringList StatusHistory() const; // every text given to panel 0
    int BusyDepth() const;
    int MaxBusyDepth() const;

private:
    mutable std::mutex FMutex;
    QString NextPath(const QString& dialog);
    QStringList FMessages, FQuestions, FInputs, FStatusHistory, FStatus, FDialogs, FQuestionTitles;
    std::deque<bool> FAnswers;
    std::deque<QString> FPaths;
    std::deque<int> FFilterItems;
    std::deque<QString> FInputAnswers;
    int FBusy = 0;
    int FMaxBusy = 0;
};

// Installs an implementation for the lifetime of the scope.
class TUserInteractionScope {
public:
    explicit TUserInteractionScope(IUserInteraction& ui);
    ~TUserInteractionScope();
    TUserInteractionScope(const TUserInteractionScope&) = delete;
    TUserInteractionScope& operator=(const TUserInteractionScope&) = delete;

private:
    IUserInteraction* FPrevious;
};

// The interaction of work that holds something back while it runs (the engine timer): it
// installs itself over the current one for its lifetime. Information boxes met on the way
// wait until Finish (or the end of the scope); questions and dialogs call BeforeWait and
// AfterWait around the time a person needs to answer, so the work holds nothing back then.
class TWorkInteraction : public IUserInteraction {
public:
    explicit TWorkInteraction(std::function<void()> beforeWait = {},
                              std::function<void()> afterWait = {});
    ~TWorkInteraction() override;
    TWorkInteraction(const TWorkInteraction&) = delete;
    TWorkInteraction& operator=(const TWorkInteraction&) = delete;
    // Puts the previous interaction back and shows the boxes held back (once).
    void Finish();
    QStringList HeldBack() const { return FHeld; }

    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    bool InputQuery(const QString& title, const QString& prompt, QString& value) override;
    bool AskYesNoTitled(const QString& title, const QString& text) override;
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

private:
    template <class F>
    auto Waiting(F ask);
    IUserInteraction* FPrevious;
    IUserInteraction& FInner;
    std::function<void()> FBeforeWait, FAfterWait;
    QStringList FHeld;
    bool FFinished = false;
};

// The hourglass cursor for the lifetime of the scope.
class TBusyCursor {
public:
    TBusyCursor() { UserInteraction().SetBusy(true); }
    ~TBusyCursor() { UserInteraction().SetBusy(false); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};
