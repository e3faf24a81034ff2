#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace docdb {

/**
 * Tells when a file is written, by any process (inotify). Where the system gives no watch (none left,
 * or no such file), isWatching() is false and nothing is ever told: callers keep a slower poll.
 */
class FileWriteWatch final : public QObject {
    Q_OBJECT

public:
    explicit FileWriteWatch(const QString &filePath, QObject *parent = nullptr);
    ~FileWriteWatch() override;

    bool isWatching() const { return m_notifier != nullptr; }

    /**
     * While paused, writes wake nobody; those made meanwhile are told once on resuming (the system
     * keeps them, folded into one).
     */
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

Q_SIGNALS:
    /** The file was written; several writes close together may give one signal. */
    void written();

private:
    void readEvents();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    bool m_paused = false;
};

} // namespace docdb
