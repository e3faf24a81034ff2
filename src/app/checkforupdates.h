#pragma once

#include <QObject>

class QAction;

namespace updater {
class Updater;
}

// Follows the updater's can-check flag, from its value at creation on.
class CheckForUpdatesViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    explicit CheckForUpdatesViewModel(updater::Updater &updater, QObject *parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void setCanCheckForUpdates(bool canCheck);

    bool m_canCheckForUpdates = false;
};

// The menu item "Check for Updates…": enabled while a check is possible; choosing it starts a
// user-initiated check.
QAction *makeCheckForUpdatesAction(updater::Updater &updater, QObject *parent);
