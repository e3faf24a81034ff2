#pragma once

#include <QDialog>
#include <QObject>
#include <QUrl>
#include <qcoro/qcorotask.h>

class QAction;

namespace updater {
class Updater;
struct ReleaseCheck;
} // namespace updater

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

// What a finished check found: a newer release with what is new and how to install it, this version
// being the newest, or why nothing could be trusted.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    UpdateDialog(
        const updater::ReleaseCheck &check, const QString &currentVersion, QWidget *parent = nullptr);
};

// Runs the check the updater started against its feed, ends it and shows the outcome over `parent`.
QCoro::Task<void> runUpdateCheck(
    updater::Updater &updater, QUrl feed, QString downloadFolder, QWidget *parent);
