#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

class ContentView;
class FirestoreManager;
struct Areas;
class QLabel;

namespace ui {
class SymbolView;
class alertToastModifier;
} // namespace ui

// The root of the window: the sign-in page while nobody is signed in, the onboarding while the user
// has no team, else the main window. Over it the waiting screen while the sign-in loads, and above
// everything the forced-update panel once a newer release must be installed. The store's toasts are
// shown on top.
class LaunchView : public QWidget {
    Q_OBJECT
public:
    enum class Layer { SignIn, Onboarding, Main };

    // `openUpdatePage` runs when the forced-update panel is clicked.
    LaunchView(Areas &areas, std::function<void()> openUpdatePage, QWidget *parent = nullptr);

    Layer layer() const { return m_layer; }
    QWidget *mainLayer() const { return m_main; }
    ContentView *contentView() const;
    bool isWaitingShown() const;
    bool isForcedUpdateShown() const;
    QWidget *forcedUpdatePanel() const { return m_updatePanel; }
    QString waitingText() const;
    ui::alertToastModifier *toasts() const { return m_toasts; }
    // What a member taken off the team is told, until they close it; null when not shown.
    QMessageBox *removalNotice() const { return m_removalNotice; }
    // What a person whose login the administrator shut is told, until they close it; null when not
    // shown.
    QMessageBox *loginClosedNotice() const { return m_loginClosedNotice; }
    // What a person is asked of the changes the team's server refused, until they answer; null when
    // not shown.
    QMessageBox *keptChangesNotice() const { return m_keptChangesNotice; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void buildWaiting();
    void buildForcedUpdate();
    void stack();
    void tellRemoved(const QString &teamName);
    void tellLoginClosed();
    void tellKeptChanges();

    Areas &m_areas;
    FirestoreManager &m_store;
    std::function<void()> m_openUpdatePage;
    Layer m_layer = Layer::SignIn;
    bool m_hasLayer = false;
    QPointer<QWidget> m_main;
    QWidget *m_waiting = nullptr;
    ui::SymbolView *m_waitingDot = nullptr;
    QLabel *m_waitingText = nullptr;
    QWidget *m_forced = nullptr;
    QWidget *m_updatePanel = nullptr;
    ui::alertToastModifier *m_toasts = nullptr;
    QPointer<QMessageBox> m_removalNotice;
    QPointer<QMessageBox> m_loginClosedNotice;
    QPointer<QMessageBox> m_keptChangesNotice;
    // The kept changes asked about in this run: "稍后" leaves them for the next start.
    QSet<qint64> m_keptChangesTold;
    QString m_lastTeamName;
};
