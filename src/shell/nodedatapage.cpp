/*
 * Shows a node's points as read-only fixed-pitch text and lets the user save them as raw data or
 * delete a range of points. The text is rebuilt only while the page is visible: on SetNode, on a
 * non-spontaneous show, and when the session reports a change to the node's measurement. Releasing
 * a key or mouse button in the text turns the selected lines into the From and To index fields.
 * DeleteDataClick then passes those fields to DeleteData, together with the Keep every 2nd box.
 */
#include "tavlo/nodedatapage.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QShowEvent>
#include <QTextBlock>
#include <QVBoxLayout>

#include "tavlo/datadeletion.h"
#include "tavlo/datapages.h"
#include "tavlo/datatables.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/rawexport.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

namespace {
// Returns a spin box that allows -1000000000 to 1000000000 and starts at 1. A buddy label for it
// is returned through label, so the caller can add both as one form row.
QSpinBox* MakeIndexEdit(const QString& caption, QLabel** label, QWidget* parent) {
    auto* edit = new QSpinBox(parent);
    edit->setAccessibleName(caption);
    edit->setRange(-1000000000, 1000000000);
    edit->setValue(1);
    *label = new QLabel(caption, parent);
    (*label)->setBuddy(edit);
    return edit;
}
} // namespace

TNodeDataPage::TNodeDataPage(TTavloSession& session, QWidget* parent)
    : QWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("TabSheetNodeData"));
    setAccessibleName(QStringLiteral("Node data"));
    auto* layout = new QVBoxLayout(this);
    Memo = MakeMemo(QStringLiteral("Node data"), this);
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setFont(FixedPitchFont());
    // Rows are selected with the mouse or the keyboard.
    Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Two filters are needed because key releases reach the edit itself, while mouse releases
    // reach its viewport.
    Memo->installEventFilter(this);
    Memo->viewport()->installEventFilter(this);
    layout->addWidget(Memo, 1);

    auto* bottom = new QHBoxLayout;
    SaveRawData = MakeButton(QStringLiteral("Save raw data"), this);
    bottom->addWidget(SaveRawData, 0, Qt::AlignTop);
    QGroupBox* group = MakeGroup(QStringLiteral("Delete points"), this);
    auto* groupLayout = new QHBoxLayout(group);
    auto* fields = new QFormLayout;
    QLabel* label = nullptr;
    FromIndex = MakeIndexEdit(QStringLiteral("From index"), &label, group);
    fields->addRow(label, FromIndex);
    ToIndex = MakeIndexEdit(QStringLiteral("To index"), &label, group);
    fields->addRow(label, ToIndex);
    groupLayout->addLayout(fields);
    auto* actions = new QVBoxLayout;
    KeepEvery2nd = MakeCheckBox(QStringLiteral("Keep every 2nd"), group);
    actions->addWidget(KeepEvery2nd);
    DeleteData = MakeButton(QStringLiteral("Delete data"), group);
    actions->addWidget(DeleteData);
    groupLayout->addLayout(actions);
    groupLayout->addWidget(new QLabel(QStringLiteral("Field variables DF1 DF2 DF3"), group));
    groupLayout->addStretch();
    bottom->addWidget(group, 1);
    layout->addLayout(bottom);

    // Other pages and tools change the node's points and announce it.
    connect(&session, &TTavloSession::MeasurementChanged, this, [this](TMeasurement* m) {
        // A hidden page skips the refill and catches up in showEvent when it is shown again.
        if (FNode && FNode->Measurement == m && isVisible())
            Refill();
    });
    connect(SaveRawData, &QPushButton::clicked, this, &TNodeDataPage::SaveRawDataClick);
    connect(DeleteData, &QPushButton::clicked, this, &TNodeDataPage::DeleteDataClick);
}

// While hidden, the page only stores the node; the text is built on the next show.
void TNodeDataPage::SetNode(TMeasurementNode* node) {
    FNode = node;
    if (isVisible())
        Refill();
}

TMeasurementNode* TNodeDataPage::Node() const { return FNode; }

void TNodeDataPage::Refill() {
    if (!FNode) {
        Memo->clear();
        return;
    }
    // A changed node's text replaces the memo completely, which also resets any selection in it.
    Memo->setPlainText(MakeNodeRawData(*FNode).join(u'\n'));
}

void TNodeDataPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Not when the window merely comes back from being minimised.
    if (!event->spontaneous())
        Refill();
}

// The filter only observes. The event continues to the base handler, so typing and selecting still
// work as usual.
bool TNodeDataPage::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == Memo && event->type() == QEvent::KeyRelease) ||
        (watched == Memo->viewport() && event->type() == QEvent::MouseButtonRelease))
        SelectionToRange();
    return QWidget::eventFilter(watched, event);
}

void TNodeDataPage::SelectionToRange() {
    const QTextDocument* document = Memo->document();
    const int lineCount = document->blockCount();
    // With no node, or fewer than two text lines, the index fields are left unchanged.
    if (!FNode || lineCount < 2)
        return;
    const QTextCursor cursor = Memo->textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const int firstLine = document->findBlock(start).blockNumber();
    const QTextBlock lastBlock = document->findBlock(end);
    int lastLine = lastBlock.blockNumber();
    // A selection of whole lines ends at the start of the line after them.
    if (end > start && end == lastBlock.position() && lastLine > firstLine)
        --lastLine;
    // For a drag over the whole third and fourth lines, firstLine is 2 and lastLine is 3 by the
    // time SelectionToDeleteRange converts them, given the total line count.
    const TDeleteRange range = SelectionToDeleteRange(lineCount, firstLine, lastLine);
    FromIndex->setValue(range.FromIndex);
    ToIndex->setValue(range.ToIndex);
}

void TNodeDataPage::SaveRawDataClick() {
    if (!FNode)
        return;
    const TRawDataDialog dialog = RawDataDialogFor(*FNode);
    // The filter entry starts at the first one. Afterwards it selects both the extension that may
    // be appended and the format passed to SaveRawDataFromDialog.
    int item = 1;
    QString path = UserInteraction().SaveFileNameFiltered(QStringLiteral("Save raw data"),
                                                          dialog.InitialFolder, dialog.FileName,
                                                          dialog.Filter, item);
    // The node may have gone while the dialog was open.
    if (path.isEmpty() || !FNode)
        return;
    // A file name typed without an extension gets the one of the chosen format. If the entry maps
    // to no format, the path is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        if (const std::optional<TRawDataFormat> format = RawDataFormatOfFilterItem(item))
            path += RawDataExtension(*format);
    SaveRawDataFromDialog(*FNode, item, path);
}

void TNodeDataPage::DeleteDataClick() {
    TMeasurementNode* node = FNode;
    // waited records whether DeleteData's callback put progress text in the memo. The node's real
    // points are then shown again even when nothing was deleted.
    bool waited = false;
    const TDeleteDataResult result =
        ::DeleteData(FSession, node,
                     TDeleteDataRequest{FromIndex->value(), ToIndex->value(),
                                        KeepEvery2nd->isChecked()},
                     [this, &waited](const QString& text) {
                         waited = true;
                         Memo->setPlainText(text);
                     });
    // From index always takes the value DeleteData returns. To index changes only after a
    // deletion.
    FromIndex->setValue(result.FromIndex);
    if (result.Outcome == TDeleteDataOutcome::Deleted) {
        ToIndex->setValue(result.ToIndex);
        Refill();
        // DataDeleted is emitted only if a node is still set once the text has been refilled.
        if (FNode)
            emit DataDeleted(FNode);
    } else if (waited) {
        Refill();
    }
}
