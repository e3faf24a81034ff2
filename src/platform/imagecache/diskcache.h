#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

namespace imagecache {

/// Downloaded picture files in one private folder (0700, files 0600), one file per address, bounded
/// in bytes: past the bound the files read or written least recently go first. A file's
/// modification time is its last use, so the order survives a restart.
///
/// The files are read, written and removed on one worker thread, in the order asked, so a read
/// never sees a file half written and a removal never overtakes the write before it. The index of
/// sizes and last uses lives on the owner's thread.
class DiskCache : public QObject {
    Q_OBJECT
public:
    /// Creates the folder when missing and starts indexing what is in it. Without a usable folder
    /// nothing is kept and every read finds nothing.
    DiskCache(const QString &folder, qint64 maxBytes, QObject *parent = nullptr);
    /// Waits for the reads and writes under way.
    ~DiskCache() override;

    QString folder() const { return m_folder; }
    /// Bytes of the files indexed.
    qint64 bytes() const { return m_bytes; }

    /// False only when the address surely has no file (the folder has been indexed and holds none).
    bool mayHave(const QString &address) const;

    /// The files kept for the addresses, in their order; empty where there is none or it cannot be
    /// read. One task for many files: what a list asks for in one go is read in one go.
    QFuture<QList<QByteArray>> read(const QStringList &addresses);
    /// Keeps the bytes as the address's file, replacing an older one, then trims the folder to its
    /// bound.
    void store(const QString &address, const QByteArray &bytes);
    void remove(const QString &address);

    /// The file name of an address: the hex SHA-256 of its text.
    static QString fileName(const QString &address);

private:
    struct Entry {
        qint64 size = 0;
        qint64 lastUse = 0; // ms since 1970
    };
    void indexed(const QHash<QString, Entry> &found);
    void trim();
    qint64 stamp();

    QString m_folder;
    qint64 m_maxBytes;
    bool m_usable = false;
    bool m_scanned = false;
    QHash<QString, Entry> m_index;
    // Writes not indexed yet, by file; a read queued behind its write finds the file.
    QHash<QString, int> m_writing;
    qint64 m_bytes = 0;
    qint64 m_lastStamp = 0;
    QThreadPool m_io;
};

} // namespace imagecache
