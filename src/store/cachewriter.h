#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

// Writes cached lists off the change path. A key marked dirty is written once the interval has
// passed, however often it changed meanwhile; flush() writes every pending key at once (exit).
class CacheWriter : public QObject {
    Q_OBJECT
public:
    explicit CacheWriter(
        std::chrono::milliseconds interval = std::chrono::seconds(1), QObject *parent = nullptr);
    ~CacheWriter() override;

    // \a write stores the key's current value; a later schedule of the same key replaces it.
    void schedule(const QString &key, std::function<void()> write);
    // Forgets a pending write (the key is being removed).
    void cancel(const QString &key);
    void cancelAll();
    void flush();
    bool isPending(const QString &key) const { return m_pending.contains(key); }

private:
    QHash<QString, std::function<void()>> m_pending;
    QTimer m_timer;
};
