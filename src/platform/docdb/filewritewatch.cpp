/*
 * Turns inotify's modify events on one file into the written() signal; a socket notifier wakes the
 * event loop when the descriptor has something to read.
 */
#include "platform/docdb/filewritewatch.h"

#include <QFile>
#include <QSocketNotifier>
#include <sys/inotify.h>
#include <unistd.h>

namespace docdb {

FileWriteWatch::FileWriteWatch(const QString &filePath, QObject *parent)
    : QObject(parent)
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) return;
    if (inotify_add_watch(m_fd, QFile::encodeName(filePath).constData(), IN_MODIFY) < 0) {
        ::close(m_fd);
        // Without a notifier isWatching() stays false, and the destructor must not close the
        // descriptor again.
        m_fd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FileWriteWatch::readEvents);
}

FileWriteWatch::~FileWriteWatch()
{
    // The notifier goes first, while its descriptor is still open.
    delete m_notifier;
    if (m_fd >= 0) ::close(m_fd);
}

void FileWriteWatch::setPaused(bool paused)
{
    m_paused = paused;
    if (m_notifier) m_notifier->setEnabled(!paused);
}

void FileWriteWatch::readEvents()
{
    // Only that something was written matters: drain every event, then tell once.
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    // The descriptor is non-blocking: with the queue empty, read() returns -1 and the loop ends.
    while (::read(m_fd, buffer, sizeof buffer) > 0)
        any = true;
    if (any) Q_EMIT written();
}

} // namespace docdb

#include "moc_filewritewatch.cpp"
