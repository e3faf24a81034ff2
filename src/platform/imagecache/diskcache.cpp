/*
 * Keeps byte arrays as files in one folder, named by a hash of their address, and deletes the
 * least recently used when their total size passes a limit. Reads, writes and deletions run as
 * jobs on the pool m_io; these work on copies and never touch the members. The index, the byte
 * total and the table of running writes change outside the jobs, when a request is made or its
 * result comes back. The constructor queues a scan of the folder, which indexed() merges with
 * whatever was stored meanwhile.
 */
#include "platform/imagecache/diskcache.h"

#include "model/config.h"
#include "platform/imagecache/futures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdio>

namespace imagecache {

namespace {

const QString kPartSuffix = QStringLiteral(".part");

// Accepts just the form fileName() gives, 64 lower-case hex digits. Other files in the folder are
// not indexed, so trim() neither counts nor deletes them.
bool isCacheFileName(const QString &name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    return pattern.match(name).hasMatch();
}

// Written beside the final name and renamed over it, so a reader sees the old file or the new one.
// QTemporaryFile creates its file 0600.
qint64 writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    // The part lies in the target's own folder because a rename cannot cross file systems.
    QTemporaryFile part(folder + QStringLiteral("/XXXXXX") + kPartSuffix);
    // Writes are buffered, so a full disk may show only at the flush. On each early return the
    // destructor deletes the part file.
    if (!part.open() || part.write(bytes) != bytes.size() || !part.flush()) return -1;
    const QByteArray target = QFile::encodeName(folder + QLatin1Char('/') + name);
    if (std::rename(QFile::encodeName(part.fileName()).constData(), target.constData()) != 0) return -1;
    part.setAutoRemove(false);
    return bytes.size();
}

} // namespace

DiskCache::DiskCache(const QString &folder, qint64 maxBytes, QObject *parent)
    : QObject(parent)
    , m_folder(QDir::cleanPath(folder))
    , m_maxBytes(maxBytes)
{
    // With one thread the jobs run in the order they were queued: the scan comes before any write,
    // and a read asked for after a store finds the stored file.
    m_io.setMaxThreadCount(1);
    m_usable = makePrivateFolder(m_folder);
    if (!m_usable) {
        qWarning().noquote() << "imagecache: no disk cache in" << m_folder;
        m_scanned = true;
        return;
    }
    const QString where = m_folder;
    whenFinished(this,
        QtConcurrent::run(&m_io,
            [where] {
                QHash<QString, Entry> found;
                const QFileInfoList files
                    = QDir(where).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
                for (const QFileInfo &file : files) {
                    // Parts are what a write left behind when the program stopped in its middle.
                    if (file.fileName().endsWith(kPartSuffix))
                        QFile::remove(file.filePath());
                    else if (isCacheFileName(file.fileName()))
                        found.insert(
                            file.fileName(), Entry {file.size(), file.lastModified().toMSecsSinceEpoch()});
                }
                return found;
            }),
        [this](const QFuture<QHash<QString, Entry>> &found) { indexed(found.result()); });
}

DiskCache::~DiskCache()
{
    // Blocks until the queued jobs are done, so writes already asked for still reach the disk.
    m_io.waitForDone();
}

QString DiskCache::fileName(const QString &address)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// True is no promise: until the scan is merged every address may be there, and a write still
// running may fail. False after the scan means the name is neither indexed nor being written.
bool DiskCache::mayHave(const QString &address) const
{
    if (!m_usable) return false;
    const QString name = fileName(address);
    return !m_scanned || m_index.contains(name) || m_writing.contains(name);
}

// Gives one array per address, in the order asked, and an empty one where the file cannot be
// opened. Each file read also gets a new modification time, which the next run's scan takes as its
// last use.
QFuture<QList<QByteArray>> DiskCache::read(const QStringList &addresses)
{
    QStringList paths;
    paths.reserve(addresses.size());
    for (const QString &address : addresses) {
        const QString name = fileName(address);
        // Stamped when asked for rather than when read, so a trim() in between already sees the
        // entry as recent.
        if (auto it = m_index.find(name); it != m_index.end()) it->lastUse = stamp();
        paths.append(m_folder + QLatin1Char('/') + name);
    }
    return QtConcurrent::run(&m_io, [paths] {
        QList<QByteArray> files;
        files.reserve(paths.size());
        for (const QString &path : paths) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                files.append(QByteArray());
                continue;
            }
            files.append(file.readAll());
            // The same moment in UTC: the local time would look the time zone up for every file.
            file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        }
        return files;
    });
}

void DiskCache::store(const QString &address, const QByteArray &bytes)
{
    if (!m_usable) return;
    const QString name = fileName(address);
    const QString where = m_folder;
    // A count, not a flag: two stores of one address may overlap, and the name must stay until the
    // second is done.
    ++m_writing[name];
    whenFinished(this,
        QtConcurrent::run(&m_io, [where, name, bytes] { return writeFile(where, name, bytes); }),
        [this, name](const QFuture<qint64> &done) {
            const qint64 written = done.result();
            if (--m_writing[name] == 0) m_writing.remove(name);
            if (written < 0) {
                qWarning().noquote() << "imagecache: cannot write to" << m_folder;
                return;
            }
            // A new name starts as an empty entry, so the difference fits both cases: 500 bytes
            // add 500 when new, but 200 when they replace 300.
            Entry &entry = m_index[name];
            m_bytes += written - entry.size;
            entry = Entry {written, stamp()};
            trim();
        });
}

void DiskCache::remove(const QString &address)
{
    const QString name = fileName(address);
    if (auto it = m_index.find(name); it != m_index.end()) {
        m_bytes -= it->size;
        m_index.erase(it);
    }
    // Queued whether or not an entry existed, as the index may not know the file yet.
    const QString path = m_folder + QLatin1Char('/') + name;
    m_io.start([path] { QFile::remove(path); });
}

// If the last stamp and the clock both read 1000, this gives 1001. A clock set back also continues
// from the last stamp.
qint64 DiskCache::stamp()
{
    // Strictly increasing, so uses within one millisecond keep their order.
    m_lastStamp = qMax(m_lastStamp + 1, QDateTime::currentMSecsSinceEpoch());
    return m_lastStamp;
}

void DiskCache::indexed(const QHash<QString, Entry> &found)
{
    // Files written since the scan started are indexed already and newer than what it saw.
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (m_index.contains(it.key())) continue;
        m_index.insert(it.key(), it.value());
        m_bytes += it->size;
        // Keeps new stamps above the newest file time found, even one ahead of the clock.
        m_lastStamp = qMax(m_lastStamp, it->lastUse);
    }
    m_scanned = true;
    // Earlier files count only from here on, so the total may pass the limit at this moment.
    trim();
}

void DiskCache::trim()
{
    if (m_bytes <= m_maxBytes) return;
    QList<std::pair<qint64, QString>> byAge;
    byAge.reserve(m_index.size());
    for (auto it = m_index.cbegin(); it != m_index.cend(); ++it)
        byAge.append({it->lastUse, it.key()});
    // Pairs sort by last use first, oldest in front; the name decides between equal times.
    std::sort(byAge.begin(), byAge.end());
    QStringList doomed;
    for (const auto &[lastUse, name] : std::as_const(byAge)) {
        if (m_bytes <= m_maxBytes) break;
        // The total drops at once, before the files are gone. With a limit of 100 and files of 40,
        // 50 and 30 from oldest to newest, 120 becomes 80 after the first and the loop stops.
        m_bytes -= m_index.take(name).size;
        doomed.append(m_folder + QLatin1Char('/') + name);
    }
    m_io.start([doomed] {
        for (const QString &path : doomed)
            QFile::remove(path);
    });
}

} // namespace imagecache

#include "moc_diskcache.cpp"
