/*
 * Keeps one process-wide IUserInteraction pointer in an atomic and falls back to a static headless
 * instance when none is installed. The headless interaction prints to one stream and reads answers
 * from another. The recording one appends every call to lists and answers from queues.
 * TWorkInteraction installs itself over the current interaction, holds information boxes back
 * until Finish, and wraps every question in the before and after callbacks. Scopes and work
 * interactions remember the pointer that was installed before them and put it back, so nested ones
 * must end in reverse order.
 */
#include "tavlo/userinteraction.h"

#include <atomic>

namespace {
// Null means nothing is installed. Installed pointers are not owned.
std::atomic<IUserInteraction*> GInstalled{nullptr};

IUserInteraction& DefaultInteraction() {
    // Built with the defaults, non-interactive and writing to stderr, so its questions answer No
    // and its input boxes cancel.
    static THeadlessUserInteraction headless;
    return headless;
}

// Negative panels are ignored; a higher one grows the list with empty texts, e.g. panel 2 on an
// empty list appends three entries and fills the last.
void SetPanel(QStringList& panels, int panel, const QString& text) {
    if (panel < 0)
        return;
    while (panels.size() <= panel)
        panels.append(QString());
    panels[panel] = text;
}

QString GetPanel(const QStringList& panels, int panel) {
    // A panel never set, or out of range, reads as an empty text.
    return panel >= 0 && panel < panels.size() ? panels.at(panel) : QString();
}
} // namespace

IUserInteraction& UserInteraction() {
    IUserInteraction* ui = GInstalled.load();
    // The pointer is loaded once, so the one checked for null is the one used even if another
    // thread swaps it meanwhile.
    return ui ? *ui : DefaultInteraction();
}

void SetUserInteraction(IUserInteraction* ui) { GInstalled.store(ui); }

THeadlessUserInteraction::THeadlessUserInteraction(bool interactive, FILE* out, FILE* in)
    : FInteractive(interactive), FOut(out), FIn(in) {}

void THeadlessUserInteraction::ShowMessage(const QString& text) {
    std::lock_guard lock(FMutex);
    std::fprintf(FOut, "%s\n", text.toLocal8Bit().constData());
    std::fflush(FOut);
}

bool THeadlessUserInteraction::AskYesNo(const QString& text) {
    std::lock_guard lock(FMutex);
    std::fprintf(FOut, "%s\n", text.toLocal8Bit().constData());
    // Without a stream to read from, the default No is printed and returned, so unattended runs
    // never block.
    if (!FInteractive || !FIn) {
        std::fprintf(FOut, "[Yes/No] No (not interactive)\n");
        std::fflush(FOut);
        return false;
    }
    std::fprintf(FOut, "[y/N] ");
    std::fflush(FOut);
    char line[64];
    // End of input counts as No; only a first character y or Y is Yes, so "yes" is Yes while "n"
    // or an empty line is No.
    if (!std::fgets(line, sizeof line, FIn))
        return false;
    return line[0] == 'y' || line[0] == 'Y';
}

bool THeadlessUserInteraction::InputQuery(const QString& title, const QString& prompt,
                                          QString& value) {
    std::lock_guard lock(FMutex);
    std::fprintf(FOut, "%s: %s\n", title.toLocal8Bit().constData(), prompt.toLocal8Bit().constData());
    if (!FInteractive || !FIn) {
        std::fprintf(FOut, "[input] cancelled (not interactive)\n");
        std::fflush(FOut);
        return false;
    }
    // The proposed value appears in brackets; an empty or blank line keeps it and still counts as
    // accepted, while end of input cancels.
    std::fprintf(FOut, "[%s] ", value.toLocal8Bit().constData());
    std::fflush(FOut);
    char line[256];
    if (!std::fgets(line, sizeof line, FIn))
        return false;
    const QString answer = QString::fromLocal8Bit(line).trimmed();
    if (!answer.isEmpty())
        value = answer;
    return true;
}

void THeadlessUserInteraction::SetStatusText(int panel, const QString& text) {
    std::lock_guard lock(FMutex);
    SetPanel(FStatus, panel, text);
    // Texts are echoed only in verbose mode, and clearing a panel prints nothing.
    if (FVerboseStatus && !text.isEmpty()) {
        std::fprintf(FOut, "[status %d] %s\n", panel, text.toLocal8Bit().constData());
        std::fflush(FOut);
    }
}

QString THeadlessUserInteraction::StatusText(int panel) const {
    std::lock_guard lock(FMutex);
    return GetPanel(FStatus, panel);
}

void THeadlessUserInteraction::SetBusy(bool busy) {
    std::lock_guard lock(FMutex);
    // Only the nesting depth is kept; nothing is printed.
    FBusy += busy ? 1 : -1;
}

void TRecordingUserInteraction::ShowMessage(const QString& text) {
    std::lock_guard lock(FMutex);
    FMessages.append(text);
}

// The question is recorded before the queue is checked, so Questions also lists those that got the
// empty-queue default No.
bool TRecordingUserInteraction::AskYesNo(const QString& text) {
    std::lock_guard lock(FMutex);
    FQuestions.append(text);
    if (FAnswers.empty())
        return false;
    const bool answer = FAnswers.front();
    FAnswers.pop_front();
    return answer;
}

bool TRecordingUserInteraction::InputQuery(const QString& title, const QString& prompt,
                                           QString& value) {
    std::lock_guard lock(FMutex);
    FInputs.append(title + QStringLiteral(": ") + prompt);
    if (FInputAnswers.empty())
        return false;
    value = FInputAnswers.front();
    FInputAnswers.pop_front();
    return true;
}

bool TRecordingUserInteraction::AskYesNoTitled(const QString& title, const QString& text) {
    {
        // The title is added in its own block so the lock is released before AskYesNo takes it
        // again.
        std::lock_guard lock(FMutex);
        FQuestionTitles.append(title);
    }
    return AskYesNo(text);
}

// Every dialog is recorded, answered or not; an empty queue yields an empty path, read as cancel.
// SaveFileName("Save", "/d", "a.txt", …) records "Save: /d/a.txt".
QString TRecordingUserInteraction::NextPath(const QString& dialog) {
    std::lock_guard lock(FMutex);
    FDialogs.append(dialog);
    if (FPaths.empty())
        return QString();
    const QString path = FPaths.front();
    FPaths.pop_front();
    return path;
}

QString TRecordingUserInteraction::SelectFolder(const QString& title, const QString& startFolder) {
    return NextPath(title + QStringLiteral(": ") + startFolder);
}

QString TRecordingUserInteraction::OpenFileName(const QString& title, const QString& folder,
                                                const QString& filter) {
    (void)filter;
    return NextPath(title + QStringLiteral(": ") + folder);
}

QString TRecordingUserInteraction::SaveFileName(const QString& title, const QString& folder,
                                                const QString& fileName, const QString& filter) {
    (void)filter;
    return NextPath(title + QStringLiteral(": ") + folder + u'/' + fileName);
}

QString TRecordingUserInteraction::SaveFileNameFiltered(const QString& title,
                                                        const QString& folder,
                                                        const QString& fileName,
                                                        const QString& filter, int& filterItem) {
    // SaveFileName locks by itself, so it runs before this lock is taken. filterItem keeps its
    // value when no item is queued.
    const QString path = SaveFileName(title, folder, fileName, filter);
    std::lock_guard lock(FMutex);
    if (!FFilterItems.empty()) {
        filterItem = FFilterItems.front();
        FFilterItems.pop_front();
    }
    return path;
}

void TRecordingUserInteraction::QueueFilterItem(int item) {
    std::lock_guard lock(FMutex);
    FFilterItems.push_back(item);
}

void TRecordingUserInteraction::QueuePath(const QString& path) {
    std::lock_guard lock(FMutex);
    FPaths.push_back(path);
}

QStringList TRecordingUserInteraction::Dialogs() const {
    std::lock_guard lock(FMutex);
    return FDialogs;
}

QStringList TRecordingUserInteraction::QuestionTitles() const {
    std::lock_guard lock(FMutex);
    return FQuestionTitles;
}

void TRecordingUserInteraction::SetStatusText(int panel, const QString& text) {
    std::lock_guard lock(FMutex);
    SetPanel(FStatus, panel, text);
    // Only panel 0 enters the history, empty texts included.
    if (panel == 0)
        FStatusHistory.append(text);
}

QString TRecordingUserInteraction::StatusText(int panel) const {
    std::lock_guard lock(FMutex);
    return GetPanel(FStatus, panel);
}

void TRecordingUserInteraction::SetBusy(bool busy) {
    std::lock_guard lock(FMutex);
    FBusy += busy ? 1 : -1;
    // E.g. busy, busy, not busy, not busy leaves depth 0 and maximum 2.
    if (FBusy > FMaxBusy)
        FMaxBusy = FBusy;
}

void TRecordingUserInteraction::QueueAnswer(bool yes) {
    std::lock_guard lock(FMutex);
    FAnswers.push_back(yes);
}

void TRecordingUserInteraction::QueueInput(const QString& text) {
    std::lock_guard lock(FMutex);
    FInputAnswers.push_back(text);
}

QStringList TRecordingUserInteraction::Inputs() const {
    std::lock_guard lock(FMutex);
    return FInputs;
}

QStringList TRecordingUserInteraction::Messages() const {
    std::lock_guard lock(FMutex);
    return FMessages;
}

QStringList TRecordingUserInteraction::Questions() const {
    std::lock_guard lock(FMutex);
    return FQuestions;
}

QStringList TRecordingUserInteraction::StatusHistory() const {
    std::lock_guard lock(FMutex);
    return FStatusHistory;
}

int TRecordingUserInteraction::BusyDepth() const {
    std::lock_guard lock(FMutex);
    return FBusy;
}

int TRecordingUserInteraction::MaxBusyDepth() const {
    std::lock_guard lock(FMutex);
    return FMaxBusy;
}

TUserInteractionScope::TUserInteractionScope(IUserInteraction& ui)
    : FPrevious(GInstalled.load()) {
    SetUserInteraction(&ui);
}

TUserInteractionScope::~TUserInteractionScope() { SetUserInteraction(FPrevious); }

TWorkInteraction::TWorkInteraction(std::function<void()> beforeWait, std::function<void()> afterWait)
    : FPrevious(GInstalled.load()), FInner(UserInteraction()), FBeforeWait(std::move(beforeWait)),
      FAfterWait(std::move(afterWait)) {
    SetUserInteraction(this);
}

TWorkInteraction::~TWorkInteraction() { Finish(); }

void TWorkInteraction::Finish() {
    if (FFinished)
        return;
    FFinished = true;
    // An interaction installed later and still in place is left alone.
    if (GInstalled.load() == this)
        SetUserInteraction(FPrevious);
    // FFinished is already set, so any ShowMessage from now on goes straight to FInner. Held boxes
    // go out in arrival order.
    for (const QString& text : FHeld)
        FInner.ShowMessage(text);
    FHeld.clear();
}

template <class F>
auto TWorkInteraction::Waiting(F ask) {
    // The callbacks bracket only the time a person needs to answer, so what the work holds back is
    // let go meanwhile.
    if (FBeforeWait)
        FBeforeWait();
    auto answer = ask();
    if (FAfterWait)
        FAfterWait();
    return answer;
}

void TWorkInteraction::ShowMessage(const QString& text) {
    if (FFinished)
        FInner.ShowMessage(text);
    else
        FHeld.append(text);
}

bool TWorkInteraction::AskYesNo(const QString& text) {
    return Waiting([&] { return FInner.AskYesNo(text); });
}

bool TWorkInteraction::InputQuery(const QString& title, const QString& prompt, QString& value) {
    return Waiting([&] { return FInner.InputQuery(title, prompt, value); });
}

bool TWorkInteraction::AskYesNoTitled(const QString& title, const QString& text) {
    return Waiting([&] { return FInner.AskYesNoTitled(title, text); });
}

QString TWorkInteraction::SelectFolder(const QString& title, const QString& startFolder) {
    return Waiting([&] { return FInner.SelectFolder(title, startFolder); });
}

QString TWorkInteraction::OpenFileName(const QString& title, const QString& folder,
                                       const QString& filter) {
    return Waiting([&] { return FInner.OpenFileName(title, folder, filter); });
}

QString TWorkInteraction::SaveFileName(const QString& title, const QString& folder,
                                       const QString& fileName, const QString& filter) {
    return Waiting([&] { return FInner.SaveFileName(title, folder, fileName, filter); });
}

QString TWorkInteraction::SaveFileNameFiltered(const QString& title, const QString& folder,
                                               const QString& fileName, const QString& filter,
                                               int& filterItem) {
    return Waiting(
        [&] { return FInner.SaveFileNameFiltered(title, folder, fileName, filter, filterItem); });
}

void TWorkInteraction::SetStatusText(int panel, const QString& text) {
    // Status and busy calls need no answer, so they pass straight through without the wait
    // callbacks.
    FInner.SetStatusText(panel, text);
}

QString TWorkInteraction::StatusText(int panel) const { return FInner.StatusText(panel); }

void TWorkInteraction::SetBusy(bool busy) { FInner.SetBusy(busy); }
