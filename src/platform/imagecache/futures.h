#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <utility>

namespace imagecache {

// Calls `done` with the finished future on the owner's thread, unless the owner is gone by then.
template<typename T, typename F> void whenFinished(QObject *owner, const QFuture<T> &future, F &&done)
{
    auto *watcher = new QFutureWatcher<T>(owner);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, owner, [watcher, done = std::forward<F>(done)]() mutable {
            watcher->deleteLater();
            done(watcher->future());
        });
    watcher->setFuture(future);
}

} // namespace imagecache
