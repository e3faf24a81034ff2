#include "app/checkforupdates.h"

#include "platform/updater/updater.h"

#include <QAction>

CheckForUpdatesViewModel::CheckForUpdatesViewModel(updater::Updater &updater, QObject *parent)
    : QObject(parent)
{
    setCanCheckForUpdates(updater.canCheckForUpdates());
    connect(&updater, &updater::Updater::canCheckForUpdatesChanged, this,
        &CheckForUpdatesViewModel::setCanCheckForUpdates);
}

void CheckForUpdatesViewModel::setCanCheckForUpdates(bool canCheck)
{
    if (m_canCheckForUpdates == canCheck) return;
    m_canCheckForUpdates = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

QAction *makeCheckForUpdatesAction(updater::Updater &updater, QObject *parent)
{
    auto *action = new QAction(QStringLiteral("Check for Updates…"), parent);
    action->setObjectName(QStringLiteral("checkForUpdates"));
    auto *model = new CheckForUpdatesViewModel(updater, action);
    action->setEnabled(model->canCheckForUpdates());
    QObject::connect(
        model, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, action, &QAction::setEnabled);
    QObject::connect(action, &QAction::triggered, &updater, &updater::Updater::checkForUpdates);
    return action;
}
