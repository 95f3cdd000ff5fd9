/*
 * Carries out user prompts with Qt dialogs parented to FParent, and holds per-panel status texts
 * that it announces through StatusTextChanged. EndDialogs sets a flag and closes any open message,
 * input and file dialogs. From then on every prompt returns at once with its negative or empty
 * answer, and ShowMessage writes to stderr. Status updates from other threads are queued back onto
 * the object's thread, while busy-cursor requests from other threads are dropped.
 */
#include "tavlo/guiinteraction.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

namespace {
bool OnMainThread() { return QThread::currentThread() == qApp->thread(); }
} // namespace

TGuiUserInteraction::TGuiUserInteraction(QObject* parent) : QObject(parent) {}

void TGuiUserInteraction::EndDialogs() {
    // The flag is set before the rejections, so code that resumes after a rejected dialog and
    // prompts again gets no new dialog.
    FEnded = true;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible() &&
            (qobject_cast<QMessageBox*>(w) || qobject_cast<QInputDialog*>(w) || qobject_cast<QFileDialog*>(w)))
            dialog->reject();
    }
}

void TGuiUserInteraction::ShowMessage(const QString& text) {
    if (FEnded) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    QMessageBox::information(FParent, QStringLiteral("Tavlo 2"), text);
}

bool TGuiUserInteraction::AskYesNo(const QString& text) {
    return AskYesNoTitled(QStringLiteral("Tavlo 2"), text);
}

bool TGuiUserInteraction::AskYesNoTitled(const QString& title, const QString& text) {
    if (FEnded)
        return false;
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, FParent);
    // With No as the default, pressing Enter does not confirm.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool TGuiUserInteraction::InputQuery(const QString& title, const QString& prompt, QString& value) {
    if (FEnded)
        return false;
    bool ok = false;
    const QString answer =
        QInputDialog::getText(FParent, title, prompt, QLineEdit::Normal, value, &ok);
    // On cancel, value keeps its previous text.
    if (ok)
        value = answer;
    return ok;
}

QString TGuiUserInteraction::SelectFolder(const QString& title, const QString& startFolder) {
    if (FEnded)
        return QString();
    return QFileDialog::getExistingDirectory(FParent, title, startFolder);
}

QString TGuiUserInteraction::QtFilter(const QString& filter) {
    const qsizetype bar = filter.indexOf(u'|');
    if (bar < 0)
        return filter;
    // Splits only at the first bar: "Text files|*.txt" becomes "Text files (*.txt)".
    return filter.left(bar) + QStringLiteral(" (") + filter.mid(bar + 1) + u')';
}

QString TGuiUserInteraction::OpenFileName(const QString& title, const QString& folder,
                                          const QString& filter) {
    if (FEnded)
        return QString();
    return QFileDialog::getOpenFileName(FParent, title, folder, QtFilter(filter));
}

QString TGuiUserInteraction::SaveFileName(const QString& title, const QString& folder,
                                          const QString& fileName, const QString& filter) {
    if (FEnded)
        return QString();
    return QFileDialog::getSaveFileName(FParent, title, folder + u'/' + fileName, QtFilter(filter));
}

QStringList TGuiUserInteraction::QtFilters(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList items;
    // Pairs description and pattern: "Text|*.txt|All|*.*" gives "Text (*.txt)" and "All (*.*)". A
    // trailing unpaired part is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        items << parts.at(i) + QStringLiteral(" (") + parts.at(i + 1) + u')';
    return items;
}

QString TGuiUserInteraction::SaveFileNameFiltered(const QString& title, const QString& folder,
                                                  const QString& fileName, const QString& filter,
                                                  int& filterItem) {
    if (FEnded)
        return QString();
    const QStringList items = QtFilters(filter);
    // filterItem counts from 1. A value of 2 preselects the second item, while 0 or an
    // out-of-range value falls back to the first item.
    QString selected = items.value(filterItem - 1, items.value(0));
    const QString path = QFileDialog::getSaveFileName(FParent, title, folder + u'/' + fileName,
                                                      items.join(QStringLiteral(";;")), &selected);
    // filterItem is written back only when a path was chosen and the chosen filter is one of the
    // items.
    if (!path.isEmpty() && items.contains(selected))
        filterItem = static_cast<int>(items.indexOf(selected)) + 1;
    return path;
}

void TGuiUserInteraction::SetStatusText(int panel, const QString& text) {
    if (!OnMainThread()) {
        // Re-queues the same call so that FStatus is only touched by the object's own thread.
        QMetaObject::invokeMethod(this, [this, panel, text] { SetStatusText(panel, text); },
                                  Qt::QueuedConnection);
        return;
    }
    if (panel < 0)
        return;
    // Grows the list with empty texts as needed. Panel 3 on an empty list yields four entries.
    while (FStatus.size() <= panel)
        FStatus.append(QString());
    FStatus[panel] = text;
    emit StatusTextChanged(panel, text);
}

QString TGuiUserInteraction::StatusText(int panel) const {
    return panel >= 0 && panel < FStatus.size() ? FStatus.at(panel) : QString();
}

void TGuiUserInteraction::SetBusy(bool busy) {
    if (!OnMainThread())
        return;
    // The override cursor stacks in Qt, so each busy call must be matched by one non-busy call.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
