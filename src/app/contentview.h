#pragma once

#include "app/helperview.h"
#include "model/enums.h"

#include <QPointer>
#include <QWidget>

class FirestoreManager;
struct Areas;

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class TabItem;

namespace ui {
class ElidedLabel;
class SymbolView;
class Tappable;
} // namespace ui

// The working window: a toolbar with the add button, the tab strip with the "更多" menu, the team's
// settings item and the user area, over a detail area that shows exactly one of the nine screens.
// It follows tab requests through the store's homeTab, presents the help sheet while the store asks
// for it, warns when the network is lost and starts the open-order pool when the order list shows.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(Areas &areas, QWidget *parent = nullptr);
    ~ContentView() override;

    Tab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(Tab tab);
    bool toggleAddButton() const { return m_toggleAddButton; }
    // Flips the add-button flag, as a press of the add button does.
    void pressAddButton();

    QWidget *currentScreen() const { return m_screen; }
    bool isAddButtonShown() const;
    QString teamLabel() const;
    bool isUpdateNoticeShown() const;
    // The lasting mark in the toolbar while the network or the shared server is away.
    bool isOfflineMarkShown() const;
    // What the mark says: offline, or that the person's account no longer reaches the server.
    QString offlineMarkText() const;
    // The quiet notice while the database builds its indexes, or after the build stopped on
    // errors; empty when none shows.
    QString indexNotice() const;
    HelpSheet *helpSheet() const { return m_helpSheet; }
    // The colour a tab item is drawn in now.
    QColor tabItemColor(Tab tab) const;

Q_SIGNALS:
    void selectedTabChanged(Tab tab);
    // Every flip of the add-button flag; screens with a creation form answer it.
    void addButtonToggled(bool value);

private:
    QWidget *buildToolbar();
    void refresh();
    void showScreen();
    void checkOrderPool();
    void syncHelpSheet();
    void onReachabilityChanged(bool reachable);
    void showIndexBuild();

    Areas &m_areas;
    FirestoreManager &m_store;
    Tab m_selectedTab = Tab::first;
    bool m_toggleAddButton = false;
    bool m_lastReachable = true;

    QWidget *m_addSlot = nullptr;
    QToolButton *m_addButton = nullptr;
    QList<TabItem *> m_tabItems;
    TabItem *m_settingsItem = nullptr;
    QWidget *m_updateNotice = nullptr;
    QWidget *m_offlineMark = nullptr;
    QLabel *m_offlineText = nullptr;
    QLabel *m_indexNotice = nullptr;
    QWidget *m_avatarSlot = nullptr;
    QHBoxLayout *m_avatarLayout = nullptr;
    QString m_avatarUrl;
    ui::ElidedLabel *m_userName = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    QPointer<QWidget> m_screen;
    QPointer<HelpSheet> m_helpSheet;
};
