/*
 * A Qt tab page that shows the session's device tree and device log and runs device search,
 * validation, saving and loading. The constructor builds the widgets, fills the memo from the
 * lines the session already holds, and connects the session's signals so that log lines and device
 * changes redraw the page. RebuildTree mirrors the session's device nodes into the tree widget,
 * and each item keeps its node index so ShowInfo can look the device up again. SearchDevices and
 * ValidateDevices both go through RunDeviceWork, which shows a modal progress dialog while the
 * session call runs and refreshes the page afterwards.
 */
#include "tavlo/devicespage.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include "tavlo/device.h"
#include "tavlo/folders.h"
#include "tavlo/prologix.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

namespace {
// The item data role that holds a node's index in the session's device tree. It is set in
// RebuildTree and read back in ShowInfo.
constexpr int KIndexRole = Qt::UserRole + 1;
const QString KSetupFilter = QStringLiteral("Tavlo Device configuration|*.tdq");

// Gives the caption shown after "Type" in the info box. ditUndefined, and any value not listed,
// falls through to "Undefined".
QString InterfaceText(TDeviceInterfaceType type) {
    switch (type) {
    case ditGPIB:
        return QStringLiteral("GPIB");
    case ditAPIZ:
        return QStringLiteral("API");
    case ditLAN:
        return QStringLiteral("LAN");
    case ditModbus:
        return QStringLiteral("Modbus");
    case ditUndefined:
        break;
    }
    return QStringLiteral("Undefined");
}
} // namespace

TDevicesPage::TDevicesPage(TTavloSession& session, QWidget* parent)
    : QWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("TabSheetDevices"));
    auto* layout = new QVBoxLayout(this);

    auto* buttons = new QHBoxLayout;
    Search = MakeButton(QStringLiteral("Search"), this);
    Validate = MakeButton(QStringLiteral("Validate"), this);
    Save = MakeButton(QStringLiteral("Save"), this);
    Load = MakeButton(QStringLiteral("Load"), this);
    for (QPushButton* b : {Search, Validate, Save, Load})
        buttons->addWidget(b);
    buttons->addSpacing(20);
    Validated = MakeCheckBox(QStringLiteral("Devices are validated"), this);
    // Mouse events pass through and the box takes no focus, so the user cannot change it. Only
    // ShowState sets its check state.
    Validated->setAttribute(Qt::WA_TransparentForMouseEvents); // read-only
    Validated->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(Validated);
    buttons->addSpacing(20);
    SetupID = new QLabel(this);
    SetupID->setAccessibleName(QStringLiteral("Device setup ID:"));
    SetupID->setTextInteractionFlags(Qt::TextSelectableByMouse);
    buttons->addWidget(SetupID);
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    Tree = new QTreeWidget(splitter);
    Tree->setObjectName(QStringLiteral("TreeViewDevices"));
    Tree->setAccessibleName(QStringLiteral("Devices"));
    Tree->setHeaderHidden(true);
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    splitter->addWidget(Tree);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    QGroupBox* infoGroup = MakeGroup(QStringLiteral("Info on selected device"), right);
    auto* infoLayout = new QVBoxLayout(infoGroup);
    Info = new QLabel(infoGroup);
    Info->setAccessibleName(QStringLiteral("Info on selected device"));
    Info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Info->setFont(FixedPitchFont());
    Info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Keeps room for the five lines ShowInfo writes, plus 6 pixels. With a 15-pixel line spacing
    // that is 81 pixels.
    Info->setMinimumHeight(QFontMetrics(Info->font()).lineSpacing() * 5 + 6); // five lines
    infoLayout->addWidget(Info);
    rightLayout->addWidget(infoGroup);
    Memo = MakeMemo(QStringLiteral("Devices log"), right);
    Memo->setReadOnly(true);
    Memo->setFont(FixedPitchFont());
    rightLayout->addWidget(Memo, 1);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    layout->addWidget(splitter, 1);

    // Log lines written before this page existed come from the session's stored list. Lines
    // written later arrive through DeviceMemoAppended.
    for (const QString& line : session.DeviceMemo())
        Memo->appendPlainText(line);
    // Every new log line also updates the progress label, but only while RunDeviceWork has a
    // dialog open and the line is not blank. RebuildTree returns early when the node texts are
    // unchanged, so most lines cost only a hash.
    connect(&session, &TTavloSession::DeviceMemoAppended, this, [this](const QString& line) {
        Memo->appendPlainText(line);
        if (FProgress && !line.trimmed().isEmpty())
            FProgress->setLabelText(line.trimmed());
        // The tree grows while a search finds devices.
        RebuildTree();
    });
    connect(&session, &TTavloSession::DeviceMemoCleared, Memo, &QPlainTextEdit::clear);
    // Setting the signature to -1 makes RebuildTree redraw even when the node texts are the same,
    // for example after a structural change.
    connect(&session, &TTavloSession::DevicesChanged, this, [this] {
        FShownCount = -1;
        RebuildTree();
        ShowState();
    });
    connect(Tree, &QTreeWidget::currentItemChanged, this, &TDevicesPage::ShowInfo);
    connect(Search, &QPushButton::clicked, this, &TDevicesPage::SearchDevices);
    connect(Validate, &QPushButton::clicked, this, &TDevicesPage::ValidateDevices);
    connect(Save, &QPushButton::clicked, this, &TDevicesPage::SaveSetup);
    connect(Load, &QPushButton::clicked, this, &TDevicesPage::LoadSetup);
    RebuildTree();
    ShowState();
}

// Rebuilds the tree widget only when the hash of all node texts differs from the one last shown.
// An empty tree widget is always rebuilt.
void TDevicesPage::RebuildTree() {
    const TDeviceTree& devices = FSession.DeviceTree;
    QStringList texts;
    for (const TDeviceTree::TNode& n : devices.Nodes())
        texts << n.Text;
    // The hash of the texts joined by newlines serves as a change signature and is stored in
    // FShownCount.
    const int signature = static_cast<int>(qHash(texts.join(u'\n')));
    if (signature == FShownCount && Tree->topLevelItemCount() > 0)
        return;
    FShownCount = signature;
    Tree->clear();
    QList<QTreeWidgetItem*> items;
    // Each node's parent must come before it in the node order. items.at(n.Parent) reads an item
    // that was created earlier in this loop.
    for (int i = 0; i < devices.Count(); ++i) {
        const TDeviceTree::TNode& n = devices.Node(i);
        auto* item = n.Parent < 0 ? new QTreeWidgetItem(Tree)
                                  : new QTreeWidgetItem(items.at(n.Parent));
        item->setText(0, n.Text);
        item->setData(0, KIndexRole, i);
        items.append(item);
    }
    Tree->expandAll();
}

void TDevicesPage::ShowState() {
    Validated->setChecked(FSession.DevicesValidated());
    SetupID->setText(QStringLiteral("Device setup ID: ") + FSession.DeviceSetupID());
}

// Shows the device behind the current item. Clearing the tree makes the current item null, and the
// info box is then emptied.
void TDevicesPage::ShowInfo() {
    QTreeWidgetItem* item = Tree->currentItem();
    if (!item) {
        Info->clear();
        return;
    }
    const int index = item->data(0, KIndexRole).toInt();
    // An index outside the current device count leaves the old text in place, so a stale item
    // cannot read past the end of the tree.
    if (index < 0 || index >= FSession.DeviceTree.Count())
        return;
    const TDevice d = FSession.DeviceTree.DeviceFromTreeNode(index);
    Info->setText(QStringLiteral("Type      : ") + InterfaceText(d.InterfaceType) +
                  QStringLiteral("\nID        : ") + d.IDString +
                  QStringLiteral("\nPort      : ") + d.Port +
                  QStringLiteral("\nAddress   : ") + QString::number(d.Address) +
                  QStringLiteral("\nTerminator: ") + TerminatorName(d.EOS));
}

// Runs one piece of session device work while a modal progress dialog is shown, then returns the
// work's result. If device work is already running, it returns false without showing anything.
template <class F> bool TDevicesPage::RunDeviceWork(const QString& caption, bool stoppable, F work) {
    if (FSession.DeviceWorkRunning())
        return false;
    // The dialog is parented to FWindow when that is set, otherwise to this page's top-level
    // window.
    QWidget* owner = FWindow ? FWindow : this->window();
    // The window takes no command while the work runs; the progress dialog is modal.
    QProgressDialog progress(caption, stoppable ? QStringLiteral("Stop search") : QString(), 0, 0,
                             owner);
    progress.setWindowTitle(caption);
    // Minimum and maximum are both 0, so QProgressDialog shows a busy indicator rather than a
    // percentage. Application modality blocks input to every window.
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    // With auto close and auto reset off, the dialog stays up until the hide call below, whatever
    // progress value is set.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    if (!stoppable)
        progress.setCancelButton(nullptr);
    // Stopping is forwarded to the session. The button only exists for a stoppable search.
    connect(&progress, &QProgressDialog::canceled, this, [this] { FSession.StopDeviceSearch(); });
    // FProgress points at this stack dialog only while work() runs. That lets the memo handler
    // write the latest log line into the dialog label.
    FProgress = &progress;
    emit DeviceWorkStarted();
    progress.show();
    const bool ok = work();
    // It is cleared before the dialog goes out of scope, so the memo handler cannot reach a
    // destroyed dialog.
    FProgress = nullptr;
    progress.hide();
    RebuildTree();
    ShowState();
    emit DeviceWorkFinished();
    return ok;
}

bool TDevicesPage::SearchDevices() {
    return RunDeviceWork(QStringLiteral("Searching for instruments"), true,
                         [this] { return FSession.SearchDevices(); });
}

bool TDevicesPage::ValidateDevices() {
    return RunDeviceWork(QStringLiteral("Validating instruments"), false,
                         [this] { return FSession.ValidateDevices(); });
}

// The proposed file name is the setup ID plus ".tdq", in the "Device Setups" data folder. An empty
// path means the user cancelled.
void TDevicesPage::SaveSetup() {
    const QString path = UserInteraction().SaveFileName(
        QStringLiteral("Save Tavlo Device Configuration"), DataPath(QStringLiteral("Device Setups")),
        FSession.DeviceSetupID() + QStringLiteral(".tdq"), KSetupFilter);
    if (path.isEmpty())
        return;
    // The extension is added only when it is missing, compared without case: "rig" becomes
    // "rig.tdq", while "rig.TDQ" is kept as it is.
    FSession.SaveDeviceSetup(path.endsWith(QLatin1String(".tdq"), Qt::CaseInsensitive)
                                 ? path
                                 : path + QStringLiteral(".tdq"));
}

void TDevicesPage::LoadSetup() {
    const QString path = UserInteraction().OpenFileName(QStringLiteral("Load Tavlo Device Configuration"),
                                                        DataPath(QStringLiteral("Device Setups")),
                                                        KSetupFilter);
    if (path.isEmpty())
        return;
    FSession.LoadDeviceSetup(path);
    // The signature is reset so the loaded setup is redrawn even if its node texts match the ones
    // shown.
    FShownCount = -1;
    RebuildTree();
    ShowState();
}
