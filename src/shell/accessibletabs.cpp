/*
 * Makes each tab of a QTabBar visible to assistive tools as its own page tab with a press action.
 * InstallAccessibleTabBars registers TabBarFactory once, and Qt then asks it for an interface for
 * every QTabBar. TTabBarAccessible lists only the visible tabs as children: child position n is
 * the n-th visible tab, not tab index n. It creates TTabAccessible objects on demand, registers
 * them with Qt, keeps their ids in FChildren and deletes them in its destructor.
 */
#include "tavlo/accessibletabs.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTabBar>

namespace {

// Stands for one tab and has no QObject of its own. It knows its bar only through a QPointer and
// its tab index.
class TTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TTabAccessible(QTabBar* bar, int index) : FBar(bar), FIndex(index) {}

    int Index() const { return FIndex; }
    // Becomes invalid when the bar is destroyed, because the QPointer turns null, or when tabs are
    // removed so that FIndex reaches count().
    bool isValid() const override { return FBar && FIndex < FBar->count(); }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FBar.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return QString();
        switch (t) {
        case QAccessible::Name: {
            // Prefers the tab's accessible name and falls back to its visible text. The '&'
            // mnemonic marks are stripped either way, so "&Data" is read as "Data".
            QString text = FBar->accessibleTabName(FIndex);
            if (text.isEmpty())
                text = FBar->tabText(FIndex);
            return text.remove(u'&');
        }
        case QAccessible::Description: return FBar->tabToolTip(FIndex);
        default: return QString();
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    // Tab rectangles are in bar coordinates and are mapped to screen coordinates here. A hidden
    // tab has an empty rectangle.
    QRect rect() const override {
        if (!isValid() || !FBar->isTabVisible(FIndex))
            return QRect();
        const QRect r = FBar->tabRect(FIndex);
        return QRect(FBar->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const bool shown = FBar->isTabVisible(FIndex);
        // A visible tab still counts as invisible while the whole bar is hidden.
        s.invisible = !shown || !FBar->isVisible();
        s.disabled = !FBar->isTabEnabled(FIndex);
        s.selectable = shown;
        s.focusable = shown;
        s.selected = FBar->currentIndex() == FIndex;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Press is offered only for visible, enabled tabs. doAction checks the same conditions again
    // because the tab may have changed since the names were listed.
    QStringList actionNames() const override {
        if (!isValid() || !FBar->isTabVisible(FIndex) || !FBar->isTabEnabled(FIndex))
            return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid() && FBar->isTabVisible(FIndex) && FBar->isTabEnabled(FIndex))
            FBar->setCurrentIndex(FIndex);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> FBar;
    int FIndex;
};

class TTabBarAccessible : public QAccessibleWidget {
public:
    explicit TTabBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    // Deletes every child interface this bar registered, so none outlives the bar's interface.
    ~TTabBarAccessible() override {
        for (QAccessible::Id id : std::as_const(FChildren))
            QAccessible::deleteAccessibleInterface(id);
    }

    QTabBar* Bar() const { return static_cast<QTabBar*>(object()); }

    // Maps child positions to tab indexes. For example, with tabs 0, 1 and 2 and tab 1 hidden this
    // gives [0, 2], so child 1 is tab 2.
    QList<int> ShownTabs() const {
        QList<int> list;
        for (int i = 0; i < Bar()->count(); ++i)
            if (Bar()->isTabVisible(i))
                list << i;
        return list;
    }

    int childCount() const override { return static_cast<int>(ShownTabs().size()); }

    // Reuses the cached interface while Qt still knows its id. Otherwise it creates and registers
    // a new one and overwrites the entry. FChildren is mutable because this lookup runs in a const
    // method.
    QAccessibleInterface* child(int index) const override {
        const QList<int> shown = ShownTabs();
        if (index < 0 || index >= shown.size())
            return nullptr;
        const int tab = shown[index];
        if (const auto found = FChildren.constFind(tab); found != FChildren.constEnd())
            if (QAccessibleInterface* iface = QAccessible::accessibleInterface(found.value()))
                return iface;
        auto* iface = new TTabAccessible(Bar(), tab);
        FChildren.insert(tab, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        // The role and parent checks come before the static cast, so only this bar's own tab
        // interfaces are treated as TTabAccessible. A tab that has been hidden since then gives -1
        // from indexOf.
        if (!child || child->role() != QAccessible::PageTab || child->parent() != this)
            return -1;
        return static_cast<int>(ShownTabs().indexOf(static_cast<const TTabAccessible*>(child)->Index()));
    }

    // x and y are screen coordinates, compared against the global rectangles from
    // TTabAccessible::rect.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* tab = child(i);
            if (tab && tab->rect().contains(x, y))
                return tab;
        }
        return nullptr;
    }

    QString text(QAccessible::Text t) const override {
        // The bar's name is the current tab's name, so the selected tab is announced with the
        // list. When no tab is current, the normal widget text is used.
        if (t == QAccessible::Name && Bar()->currentIndex() >= 0) {
            QString text = Bar()->accessibleTabName(Bar()->currentIndex());
            return text.isEmpty() ? Bar()->tabText(Bar()->currentIndex()).remove(u'&') : text;
        }
        return QAccessibleWidget::text(t);
    }

private:
    mutable QHash<int, QAccessible::Id> FChildren;
};

QAccessibleInterface* TabBarFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QTabBar"))
        if (auto* bar = qobject_cast<QTabBar*>(object))
            return new TTabBarAccessible(bar);
    return nullptr;
}

} // namespace

void InstallAccessibleTabBars() {
    // Guards against installing the factory more than once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(TabBarFactory);
}
