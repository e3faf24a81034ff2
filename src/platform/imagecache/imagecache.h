#pragma once

#include "model/result.h"

#include <QByteArray>
#include <QCache>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <chrono>
#include <coroutine>
#include <functional>
#include <qcoro/qcorotask.h>

class QNetworkReply;

/// The remote image cache: every picture the program shows from an address (an http or https URL of
/// the object store, or a `file:` address of the local object folder) comes through one instance.
/// Addresses are written by any team mate: any other address (another scheme, a file outside the
/// object folder) has no picture.
///
/// Decoded pictures are kept in memory by address and target size, the downloaded bytes on disk by
/// address; both stores are bounded in bytes and give up their least recently used entries first. At
/// most a few downloads run at a time, one per address however many callers ask; the rest wait, the
/// most recently asked first (the rows on screen). Reading, decoding and downsampling run on worker
/// threads, so asking never blocks the caller. A picture kept on this computer asked for at a size
/// its thumbnail covers is read from the thumbnail kept beside it (thumbnails.h).
///
/// There is no shared instance: the program creates one and hands it to the views that show pictures.
///
/// Use from a list delegate: paint() calls image() with the row's address and the pixel size it draws
/// (three times the frame, times the screen's scale). A null image means "not here yet": the delegate
/// paints its placeholder, and the cache is already fetching. The model (or the view) connects
/// imageReady() once and, for that address, emits dataChanged() for the rows that show it (or updates
/// the viewport); the next paint() finds the picture in memory. hasFailed() tells a placeholder that
/// stays from one that waits. A row whose line item has `refreshImg` set asks with Fetch::Refresh.
namespace imagecache {

/// How a picture is looked up.
enum class Fetch {
    /// Memory, then disk, then the network.
    Cached,
    /// From the network again, replacing the cached copy (a picture replaced under the same address).
    /// image() refetches an address once in the cache's lifetime and then serves the new copy, so a
    /// row painted many times does not download many times; load() refetches on every call.
    Refresh,
};

struct Options {
    /// Disk folder; empty: defaultFolder().
    QString folder;
    /// The program's local object folder, the one place `file:` addresses are read from; empty: none.
    QString localFolder;
    /// Decoded pixels held in memory.
    qint64 memoryBytes = 128 * 1024 * 1024;
    /// Downloaded files held on disk.
    qint64 diskBytes = 512 * 1024 * 1024;
    /// Downloads running at once.
    int maxDownloads = 4;
    /// A body longer than this fails the download.
    qint64 maxDownloadBytes = 32 * 1024 * 1024;
    /// Longest time a download may go without receiving anything.
    std::chrono::milliseconds stallTimeout {15000};
    /// Longest time a download may take in all.
    std::chrono::milliseconds deadline {60000};
    /// Runs a call once after a delay unless the object is gone by then (the deadline); the event
    /// loop's timer when not set.
    std::function<void(std::chrono::milliseconds, QObject *, std::function<void()>)> schedule;
    /// A picture that failed is not asked for again for this long, except by a refresh.
    std::chrono::milliseconds retryAfter {60000};
};

/// The pixel size a picture of `source` pixels is decoded at for `target`: scaled down, aspect kept,
/// just enough to cover the target; never enlarged. An empty target keeps the full size.
QSize decodedSize(QSize source, QSize target);

/// The most pixels a picture may have to be decoded: a 200-megapixel camera's full picture. Decoding
/// costs time in the source's size whatever the target, and a file of a few hundred bytes can claim
/// thousands of pixels each way.
inline constexpr qint64 maxPicturePixels = 200'000'000;
/// Whether a picture of `source` pixels (as its header says) may be decoded.
bool isDecodableSize(QSize source);

/// Decodes a picture (any format Qt reads, turned upright by its orientation tag) at decodedSize().
/// A null image when the bytes are not a picture or claim more than maxPicturePixels; such a
/// picture is refused on its header alone, before any decoding.
QImage decodeImage(const QByteArray &bytes, QSize target);

class DiskCache;

class ImageCache : public QObject {
    Q_OBJECT
public:
    explicit ImageCache(Options options = {}, QObject *parent = nullptr);
    /// Tasks waiting in load() end with Cancelled.
    ~ImageCache() override;

    /// "images" under the user's XDG cache folder of the program.
    static QString defaultFolder();

    /// The picture at `address` decoded for `target` (see decodedSize()) if it is in memory; otherwise
    /// a null image, and the picture is fetched unless it failed within Options::retryAfter. An empty
    /// address has no picture and fetches nothing.
    /// imageReady() or imageFailed() follows. Never waits.
    QImage image(const QString &address, QSize target, Fetch fetch = Fetch::Cached);

    /// True while the last fetch of the address failed and is not to be retried yet, and for an empty
    /// address.
    bool hasFailed(const QString &address) const;

    /// The picture at `address` decoded for `target`, fetched as needed, also when it failed lately (a
    /// page asks once, unlike a paint). A picture larger than the memory bound is given here only.
    /// Fails with InvalidArgument for an address that is neither http(s) nor `file:` inside the local
    /// object folder, Unavailable when
    /// it cannot be read or downloaded (no answer, a status outside 2xx, a short or oversized body, the
    /// deadline) or is not a picture, and Cancelled when the cache goes away first.
    QCoro::Task<Result<QImage>> load(QString address, QSize target, Fetch fetch = Fetch::Cached);

    /// The program wrote a new picture under `address` (the local object folder keeps one file per
    /// record, so a replaced picture keeps its address): the copies in memory go, a failure is
    /// forgotten, a picture kept on this computer gets its thumbnail made (thumbnails.h), and
    /// imageReady() tells whatever shows it to ask again.
    void replaced(const QString &address);
    /// Decoded bytes in memory and file bytes on disk.
    qint64 memoryBytes() const;
    qint64 diskBytes() const;

Q_SIGNALS:
    /// One or more sizes of the picture at the address are now in memory.
    void imageReady(const QString &address);
    /// The picture at the address could not be fetched.
    void imageFailed(const QString &address);

private:
    // Everything under way for one address.
    struct Job {
        // Sizes asked for and not decoded yet.
        QList<QSize> wanted;
        // The kept copy must not be used; set by a refresh.
        bool refresh = false;
        // `bytes` came from the source (the network or the local file), not from the disk cache.
        bool fresh = false;
        bool stored = false;
        // A picture kept on this computer: a size larger than its thumbnail was asked for.
        bool wantsFull = false;
        // `bytes` are the thumbnail of a picture kept on this computer.
        bool reduced = false;
        // Counts replaced(): a read or a decoding begun before the last one brings the old picture.
        quint64 version = 0;
        QByteArray bytes;
        // When the address was last asked for: the newest download goes first.
        quint64 asked = 0;
        QPointer<QNetworkReply> reply;
        QString problem;
    };
    // A task suspended in load().
    struct Waiter {
        QString address;
        QSize target;
        Result<QImage> result;
        std::coroutine_handle<> handle;
    };
    class Wait;
    struct Decoding {
        QByteArray bytes;
        QList<QSize> sizes;
        quint64 version = 0;
    };

    void request(const QString &address, QSize target, bool refresh);
    void readFromDisk(const QString &address);
    void readPending();
    void readDone(const QStringList &addresses, const QList<quint64> &versions, const QList<QByteArray> &files,
        const QList<bool> &reduced = {});
    QList<quint64> versionsOf(const QStringList &addresses) const;
    void readAgain(const QString &address);
    void enqueueDownload(const QString &address);
    void startDownloads();
    void download(const QString &address);
    void downloadFinished(const QString &address, QNetworkReply *reply);
    void decode(const QString &address);
    void decodePending();
    void decoded(const QString &address, const Decoding &work, const QList<QImage> &images);
    void fail(const QString &address, const QString &problem);
    void dropFromMemory(const QString &address);
    QString memoryKey(const QString &address, QSize target) const;
    void resume(QList<Waiter *> waiters);

    Options m_options;
    DiskCache *m_disk;
    QThreadPool m_decoders;
    QCache<QString, QImage> m_memory;
    QHash<QString, Job> m_jobs;
    // Addresses to read or decode on the next turn of the event loop, in one task each.
    QStringList m_toRead;
    QStringList m_toDecode;
    // Addresses with a download waiting for a free slot.
    QSet<QString> m_queue;
    int m_downloading = 0;
    quint64 m_asked = 0;
    QHash<QString, QDeadlineTimer> m_failed;
    QSet<QString> m_refreshed;
    QList<Waiter *> m_waiters;
};

} // namespace imagecache
