/*
 * Turns picture addresses into decoded images in memory, fetching from disk or the web as needed.
 * image() and load() call request(), which keeps one Job per address; its bytes come from a
 * batched read or a download, are decoded on worker threads, and return through decoded(), which
 * fills the memory cache, emits imageReady() and resumes the waiting tasks. fail() is the other
 * end of a job. Jobs, queues and waiters are touched on the cache's own thread, and workers get
 * copies. Signals and resumed tasks can run foreign code that deletes the cache, so the code
 * checks for that or does nothing more afterwards.
 */
#include "platform/imagecache/imagecache.h"

#include "platform/http/http.h"
#include "platform/imagecache/diskcache.h"
#include "platform/imagecache/futures.h"
#include "platform/imagecache/thumbnails.h"
#include "platform/storage/addresses.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace imagecache {

namespace {

enum class Source { Network, LocalFile, None };

// Addresses are written by any team mate: only the web and the program's own object folder are read.
Source sourceOf(const QString &address, const QString &localFolder)
{
    switch (storage::addressSource(address, localFolder)) {
    case storage::AddressSource::Web:
        return Source::Network;
    case storage::AddressSource::LocalObject:
        return Source::LocalFile;
    case storage::AddressSource::Refused:
        break;
    }
    // Reached by Refused through its break, so an address outside the two readable kinds has no
    // source.
    return Source::None;
}

// Where a failure came from, for the log: the address itself may carry the picture's secret.
QString origin(const QString &address)
{
    const QUrl url(address);
    if (url.isLocalFile()) return QStringLiteral("a local file");
    // Text without a host, such as a bare word, is logged as a fixed phrase and not quoted.
    return url.host().isEmpty() ? QStringLiteral("an address that is no URL") : url.host();
}

// The result has one image per size, in the same order and null where decoding failed; decoded()
// pairs the two lists by index.
QList<QImage> decodeAll(const QByteArray &bytes, const QList<QSize> &sizes)
{
    QList<QImage> images;
    images.reserve(sizes.size());
    for (const QSize size : sizes)
        images.append(decodeImage(bytes, size));
    return images;
}

} // namespace

// A 4000x3000 picture for a 300x300 target becomes 400x300: the shorter side meets the target and
// the longer one overshoots it.
QSize decodedSize(QSize source, QSize target)
{
    if (source.isEmpty() || target.isEmpty()) return source;
    // One side at or below the target already means covering it would take a factor of 1 or more.
    // A 4000x200 picture for 300x300 therefore stays as it is.
    if (source.width() <= target.width() || source.height() <= target.height()) return source;
    QSize scaled = source.scaled(target, Qt::KeepAspectRatioByExpanding);
    // Keeps rounding from giving a side of 0 or one longer than the source.
    return scaled.boundedTo(source).expandedTo(QSize(1, 1));
}

// A size of 20000x10000 is exactly 200,000,000 and still passes. The product is taken in 64 bits
// because 50000x50000 is 2,500,000,000, more than a 32-bit int holds. An invalid size means the
// reader could not tell it from the header, and it passes.
bool isDecodableSize(QSize source)
{
    return !source.isValid() || qint64(source.width()) * qint64(source.height()) <= maxPicturePixels;
}

QImage decodeImage(const QByteArray &bytes, QSize target)
{
    // Declared before the reader, which keeps a pointer to it, so it is destroyed after the
    // reader.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize source = reader.size();
    if (!isDecodableSize(source)) return {};
    // For a picture stored as 4000x3000 and turned by 90 degrees, a 300x600 target becomes 600x300
    // here. The picture is then read at 600x450 and turned to 450x600, which covers the target.
    QSize wanted = target;
    // The scaled size applies before the orientation tag turns the picture.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) wanted.transpose();
    if (source.isValid()) {
        const QSize size = decodedSize(source, wanted);
        if (size != source) reader.setScaledSize(size);
    }
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

// The awaitable behind load(). Its Waiter lives in the suspended coroutine's frame and m_waiters
// holds a bare pointer to it, so the pointer must leave that list before the handle is resumed:
// resuming ends the co_await and destroys the Waiter.
class ImageCache::Wait {
public:
    Wait(ImageCache *cache, QString address, QSize target)
        : m_cache(cache)
    {
        m_waiter.address = std::move(address);
        m_waiter.target = target;
    }
    // Always suspends, as load() has looked in memory just before.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_waiter.handle = handle;
        m_cache->m_waiters.append(&m_waiter);
    }
    // The result must be set before the handle is resumed; decoded(), fail() and the destructor do
    // so.
    Result<QImage> await_resume() { return std::move(m_waiter.result); }

private:
    ImageCache *m_cache;
    Waiter m_waiter;
};

// The memory bound is read from m_options, not from the moved-from parameter; this works because
// m_options is declared before m_memory and so is initialized first.
ImageCache::ImageCache(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_memory(m_options.memoryBytes)
{
    if (m_options.folder.isEmpty()) m_options.folder = defaultFolder();
    // The context object ties the call to its lifetime: download() passes the reply, so the
    // deadline goes when the reply is deleted.
    if (!m_options.schedule)
        m_options.schedule
            = [](std::chrono::milliseconds delay, QObject *context, std::function<void()> call) {
                  QTimer::singleShot(delay, context, std::move(call));
              };
    m_disk = new DiskCache(m_options.folder, m_options.diskBytes, this);
    // Half the processor's threads, between 1 and 4: 6 threads give 3, 16 give 4, and a single one
    // gives 1 instead of 0.
    m_decoders.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
}

ImageCache::~ImageCache()
{
    for (Job &job : m_jobs) {
        if (!job.reply) continue;
        // Disconnected first, because abort() emits finished() at once and downloadFinished()
        // would then start queued downloads in the middle of this loop.
        job.reply->disconnect(this);
        job.reply->abort();
        job.reply->deleteLater();
    }
    // The list is emptied before resuming, since each resumed task destroys the Waiter its pointer
    // refers to.
    const QList<Waiter *> waiters = std::exchange(m_waiters, {});
    for (Waiter *waiter : waiters)
        waiter->result = Error {ErrorCode::Cancelled, QStringLiteral("the image cache was closed")};
    resume(waiters);
    m_decoders.waitForDone();
}

QString ImageCache::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
}

// The separator keeps address and size apart: without it, "p1" at 20x20 and "p" at 120x20 would
// share the key "p120x20". dropFromMemory() relies on the same separator to find the sizes of one
// address.
QString ImageCache::memoryKey(const QString &address, QSize target) const
{
    return address + QChar(0x1f) + QString::number(target.width()) + QLatin1Char('x')
        + QString::number(target.height());
}

QImage ImageCache::image(const QString &address, QSize target, Fetch fetch)
{
    // Records without a picture have an empty address; there is nothing to fetch or to report.
    if (address.isEmpty()) return {};
    // The second and later Refresh asks for an address are handled as Cached, so they can be
    // answered from memory and respect a recent failure.
    const bool refresh = fetch == Fetch::Refresh && !m_refreshed.contains(address);
    if (!refresh) {
        if (const QImage *hit = m_memory.object(memoryKey(address, target))) return *hit;
        if (hasFailed(address)) return {};
    }
    // Marked when the refresh is asked for, not when it succeeds, so repeated paints do not
    // restart one that failed.
    if (refresh) m_refreshed.insert(address);
    request(address, target, refresh);
    return {};
}

// An expired entry counts as no failure. It stays in the table until a new request, replaced() or
// another failure changes it.
bool ImageCache::hasFailed(const QString &address) const
{
    if (address.isEmpty()) return true;
    const auto it = m_failed.constFind(address);
    return it != m_failed.cend() && !it->hasExpired();
}

// The parameters are taken by value because the coroutine can outlive the caller's arguments.
// Neither m_failed nor m_refreshed is consulted, so a recent failure or an earlier refresh does
// not hold a call back.
QCoro::Task<Result<QImage>> ImageCache::load(QString address, QSize target, Fetch fetch)
{
    if (sourceOf(address, m_options.localFolder) == Source::None)
        co_return Error {ErrorCode::InvalidArgument, QStringLiteral("not a picture address")};
    const bool refresh = fetch == Fetch::Refresh;
    if (!refresh) {
        if (const QImage *hit = m_memory.object(memoryKey(address, target))) co_return *hit;
    }
    // Results arrive through the event loop, so the waiter is registered below before the job
    // started here can end.
    request(address, target, refresh);
    co_return co_await Wait(this, std::move(address), target);
}

void ImageCache::replaced(const QString &address)
{
    if (address.isEmpty()) return;
    dropFromMemory(address);
    m_failed.remove(address);
    // What is being read or decoded now is the old picture: it is read again when it arrives.
    if (auto it = m_jobs.find(address); it != m_jobs.end()) {
        // readDone() and decoded() compare this count with the one noted when their work began: a
        // read begun at 0 that returns when the count is 1 is discarded and repeated.
        ++it->version;
        // Empty bytes also tell decoded() that no newer read has come in yet.
        it->bytes.clear();
    }
    if (sourceOf(address, m_options.localFolder) == Source::LocalFile) {
        const QString folder = m_options.localFolder;
        const qint64 limit = m_options.maxDownloadBytes;
        // The task holds copies of what it needs and does not touch the cache from the worker
        // thread.
        m_decoders.start([address, folder, limit] { remakeThumbnail(address, folder, limit); });
    }
    // Comes last because a slot may ask for the picture again at once or delete the cache.
    Q_EMIT imageReady(address);
}

qint64 ImageCache::memoryBytes() const
{
    return m_memory.totalCost();
}

qint64 ImageCache::diskBytes() const
{
    return m_disk->bytes();
}

// Joins the job already under way for the address or starts one. A joined job keeps its bytes
// where they can serve the new size, so several sizes share one fetch.
void ImageCache::request(const QString &address, QSize target, bool refresh)
{
    if (refresh) {
        // Rows showing the old picture wait for the new one rather than show what was replaced.
        dropFromMemory(address);
        m_failed.remove(address);
    }
    if (auto it = m_jobs.find(address); it != m_jobs.end()) {
        // A size already listed is not added again; it stays listed until decoded, so asking
        // during the decoding adds no work.
        if (!it->wanted.contains(target)) it->wanted.append(target);
        if (!fitsThumbnail(target) && !it->wantsFull) {
            it->wantsFull = true;
            // A thumbnail read already cannot serve this size: the picture itself is read.
            if (it->reduced && !it->bytes.isEmpty()) {
                it->bytes.clear();
                it->reduced = false;
                readFromDisk(address);
            }
        }
        // Also moves a download still in the queue ahead of those asked for earlier.
        it->asked = ++m_asked;
        // A copy read from disk is thrown away when it arrives.
        if (refresh && !it->fresh) it->refresh = true;
        return;
    }
    // A new attempt clears the old failure, so hasFailed() answers false while it runs.
    m_failed.remove(address);
    Job &job = m_jobs[address];
    job.wanted = {target};
    job.wantsFull = !fitsThumbnail(target);
    job.refresh = refresh;
    job.asked = ++m_asked;
    switch (sourceOf(address, m_options.localFolder)) {
    case Source::None:
        // Never from inside the caller's paint.
        QTimer::singleShot(
            0, this, [this, address] { fail(address, QStringLiteral("not a picture address")); });
        return;
    case Source::LocalFile:
        readFromDisk(address);
        return;
    case Source::Network:
        // mayHave() answers false only when the folder surely has no file, so a doubtful case is
        // read first and readDone() downloads if nothing is found.
        if (refresh || !m_disk->mayHave(address))
            enqueueDownload(address);
        else
            readFromDisk(address);
        return;
    }
}

// The first address put in the empty list starts the timer and later ones ride along;
// readPending() empties the list, so the next address starts a new round.
void ImageCache::readFromDisk(const QString &address)
{
    m_toRead.append(address);
    if (m_toRead.size() == 1) QTimer::singleShot(0, this, &ImageCache::readPending);
}

void ImageCache::readPending()
{
    // Starting a task costs more on the caller's side than finding a picture in memory, so the asks of
    // one turn of the event loop (the rows of one frame) share a task.
    QStringList local;
    // Parallel to `local`: whether the thumbnail may serve. It is settled here because the worker
    // must not look into m_jobs.
    QList<bool> small;
    QStringList cached;
    for (const QString &address : std::exchange(m_toRead, {})) {
        if (sourceOf(address, m_options.localFolder) == Source::LocalFile) {
            local.append(address);
            const auto job = m_jobs.constFind(address);
            small.append(job != m_jobs.cend() && !job->wantsFull);
        } else {
            cached.append(address);
        }
    }
    if (!local.isEmpty()) {
        const qint64 limit = m_options.maxDownloadBytes;
        const QString folder = m_options.localFolder;
        using Read = std::pair<QList<QByteArray>, QList<bool>>;
        whenFinished(this,
            QtConcurrent::run(&m_decoders,
                [local, small, folder, limit] {
                    Read read;
                    for (qsizetype i = 0; i < local.size(); ++i) {
                        if (small.at(i)) {
                            const std::optional<SmallPicture> picture
                                = readSmallPicture(local.at(i), folder, limit);
                            // A file that cannot be read still adds an empty entry, so the results
                            // stay aligned with the addresses.
                            read.first.append(picture ? picture->bytes : QByteArray());
                            read.second.append(picture && picture->reduced);
                        } else {
                            read.first.append(
                                storage::readLocalObject(local.at(i), folder, limit).value_or(QByteArray()));
                            read.second.append(false);
                        }
                    }
                    return read;
                }),
            [this, local, versions = versionsOf(local)](const QFuture<Read> &read) {
                const Read files = read.result();
                readDone(local, versions, files.first, files.second);
            });
    }
    if (!cached.isEmpty()) {
        whenFinished(this, m_disk->read(cached),
            [this, cached, versions = versionsOf(cached)](const QFuture<QList<QByteArray>> &files) {
                readDone(cached, versions, files.result());
            });
    }
}

// One entry per address, with 0 for one that has no job, so readDone() can compare by index. It is
// called as the read is started, before the event loop can deliver a replaced().
QList<quint64> ImageCache::versionsOf(const QStringList &addresses) const
{
    QList<quint64> versions;
    versions.reserve(addresses.size());
    for (const QString &address : addresses) {
        const auto job = m_jobs.constFind(address);
        versions.append(job == m_jobs.cend() ? 0 : job->version);
    }
    return versions;
}

// For a web address the disk cache is passed over, since its copy may be the picture that was
// replaced.
void ImageCache::readAgain(const QString &address)
{
    if (sourceOf(address, m_options.localFolder) == Source::LocalFile)
        readFromDisk(address);
    else
        enqueueDownload(address);
}

// Sorts each result into one of three ways on: decode it, fetch it again, or fail. `reduced` is
// left empty for disk cache reads, and value(i) then gives false.
void ImageCache::readDone(const QStringList &addresses, const QList<quint64> &versions,
    const QList<QByteArray> &files, const QList<bool> &reduced)
{
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QString &address = addresses[i];
        auto it = m_jobs.find(address);
        // The job may have ended while the read was under way.
        if (it == m_jobs.end()) continue;
        if (it->version != versions[i]) {
            readAgain(address);
            continue;
        }
        if (sourceOf(address, m_options.localFolder) == Source::LocalFile) {
            if (files[i].isEmpty()) {
                // fail() emits a signal and resumes tasks, and either may delete the cache, so the
                // loop stops when that has happened.
                QPointer<ImageCache> self(this);
                fail(address, QStringLiteral("cannot read the file"));
                if (!self) return;
                continue;
            }
            // A larger size was asked for while the thumbnail was read.
            if (reduced.value(i) && it->wantsFull) {
                readFromDisk(address);
                continue;
            }
            it->reduced = reduced.value(i);
            it->fresh = true;
        } else if (files[i].isEmpty() || it->refresh) {
            enqueueDownload(address);
            continue;
        }
        it->bytes = files[i];
        decode(address);
    }
}

// The queue is a set, so an address put in twice still waits for one slot.
void ImageCache::enqueueDownload(const QString &address)
{
    m_queue.insert(address);
    startDownloads();
}

// Called when an address is queued and when a download ends. The queue is searched each time
// because `asked` changes while addresses wait: with 5, 9 and 7 the address at 9 goes first. Each
// queued address must have a job, as the comparison reads it unchecked; fail() removes both
// together.
void ImageCache::startDownloads()
{
    while (m_downloading < m_options.maxDownloads && !m_queue.isEmpty()) {
        // The most recently asked first: while a list scrolls, those are the rows on screen.
        const auto newest
            = std::max_element(m_queue.cbegin(), m_queue.cend(), [this](const QString &a, const QString &b) {
                  return m_jobs.constFind(a)->asked < m_jobs.constFind(b)->asked;
              });
        // Copied, because erasing the entry ends the string the iterator points to.
        const QString address = *newest;
        m_queue.erase(newest);
        download(address);
    }
}

void ImageCache::download(const QString &address)
{
    Job &job = m_jobs[address];
    // Clears the reason left by an earlier attempt, which downloadFinished() would take for this
    // one's.
    job.problem.clear();
    // Balanced by the decrement in downloadFinished(), which also runs after abort().
    ++m_downloading;
    QNetworkRequest request {QUrl(address)};
    request.setTransferTimeout(int(m_options.stallTimeout.count()));
    QNetworkReply *reply = http::networkManager().get(request);
    job.reply = reply;
    const qint64 limit = m_options.maxDownloadBytes;
    connect(reply, &QNetworkReply::downloadProgress, this,
        [this, address, reply, limit](qint64 received, qint64 total) {
            // An unknown total is reported as -1 and passes, so such a body is stopped by the
            // bytes received. A known total over the limit stops the download without waiting for
            // the body.
            if (received <= limit && total <= limit) return;
            // Written before abort(), which runs downloadFinished() before it returns; that method
            // reads the reason.
            m_jobs[address].problem = QStringLiteral("the picture is larger than %1 bytes").arg(limit);
            reply->abort();
        });
    // Limits the whole download, whereas the transfer timeout above starts over whenever data
    // moves: a slow trickle passes that one and ends here.
    m_options.schedule(m_options.deadline, reply, [self = QPointer(this), address, reply] {
        if (!self) return;
        self->m_jobs[address].problem = QStringLiteral("the download took too long");
        reply->abort();
    });
    connect(
        reply, &QNetworkReply::finished, this, [this, address, reply] { downloadFinished(address, reply); });
}

// The first problem found is the one reported: the reason set before an abort, then the HTTP
// status, the network error, and last the body's length. A 404 thus reads "status 404" and not the
// name of a network error.
void ImageCache::downloadFinished(const QString &address, QNetworkReply *reply)
{
    // Deleted later because this runs inside the reply's own signal.
    reply->deleteLater();
    --m_downloading;
    auto it = m_jobs.find(address);
    it->reply = nullptr;
    QString problem = it->problem;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer came; the network error below then gives the reason.
    if (problem.isEmpty() && status != 0 && (status < 200 || status > 299))
        problem = QStringLiteral("status %1").arg(status);
    // Not errorString(): it spells out the address, and with it the picture's secret.
    if (problem.isEmpty() && reply->error() != QNetworkReply::NoError)
        problem = QString::fromLatin1(
            QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()));
    const QByteArray body = problem.isEmpty() ? reply->readAll() : QByteArray();
    const QByteArray length = reply->rawHeader("Content-Length");
    // Qt decompresses an encoded body, after which the length header no longer matches.
    if (problem.isEmpty() && !length.isEmpty() && !reply->hasRawHeader("Content-Encoding")
        && length.toLongLong() != body.size())
        problem = QStringLiteral("%1 of %2 bytes arrived").arg(body.size()).arg(QString::fromLatin1(length));
    if (problem.isEmpty() && body.isEmpty()) problem = QStringLiteral("an empty body");
    if (problem.isEmpty() && body.size() > m_options.maxDownloadBytes)
        problem = QStringLiteral("the picture is larger than %1 bytes").arg(m_options.maxDownloadBytes);

    // The free slot is filled before fail() is called, since that may delete the cache.
    startDownloads();
    if (!problem.isEmpty()) return fail(address, problem);
    it = m_jobs.find(address);
    it->bytes = body;
    it->fresh = true;
    // The refresh is met by these bytes, so decoded() need not download again.
    it->refresh = false;
    decode(address);
}

void ImageCache::decode(const QString &address)
{
    m_toDecode.append(address);
    if (m_toDecode.size() == 1) QTimer::singleShot(0, this, &ImageCache::decodePending);
}

void ImageCache::decodePending()
{
    QStringList addresses;
    QList<Decoding> work;
    for (const QString &address : std::exchange(m_toDecode, {})) {
        const auto job = m_jobs.constFind(address);
        // No bytes: the picture itself is being read again for a size its thumbnail cannot serve.
        if (job == m_jobs.cend() || job->bytes.isEmpty()) continue;
        addresses.append(address);
        // Takes the sizes wanted at this moment. One asked for during the decoding stays in the
        // job, and decoded() starts another round for it.
        work.append(Decoding {job->bytes, job->wanted, job->version});
    }
    if (work.isEmpty()) return;
    // Each picture is a separate item for the pool, and the results keep the order of `work`, so
    // one index serves the three lists.
    whenFinished(this,
        QtConcurrent::mapped(
            &m_decoders, work, [](const Decoding &d) { return decodeAll(d.bytes, d.sizes); }),
        [this, addresses, work](const QFuture<QList<QImage>> &done) {
            const QList<QList<QImage>> images = done.results();
            QPointer<ImageCache> self(this);
            for (qsizetype i = 0; i < addresses.size() && self; ++i)
                decoded(addresses[i], work[i], images.value(i));
        });
}

// Settles one decoding: discards it if outdated, retries from the source if a disk copy was bad,
// or else stores the images and informs whoever asked.
void ImageCache::decoded(const QString &address, const Decoding &work, const QList<QImage> &images)
{
    auto it = m_jobs.find(address);
    if (it == m_jobs.end()) return;
    // Replaced meanwhile: read again, unless a read since has brought the new bytes already.
    if (it->version != work.version) {
        if (it->bytes.isEmpty()) readAgain(address);
        return;
    }
    const QList<QSize> &sizes = work.sizes;
    const bool network = sourceOf(address, m_options.localFolder) == Source::Network;
    // A refresh came in after this disk copy was read, so its images are dropped and the source is
    // asked.
    if (network && !it->fresh && it->refresh) return enqueueDownload(address);
    if (images.size() != sizes.size()) return fail(address, QStringLiteral("the decoding was cut short"));
    const bool undecodable
        = std::all_of(images.cbegin(), images.cend(), [](const QImage &i) { return i.isNull(); });
    if (undecodable && network && !it->fresh) {
        // The kept copy went bad; the source may still be fine.
        m_disk->remove(address);
        it->bytes.clear();
        return enqueueDownload(address);
    }
    if (std::any_of(images.cbegin(), images.cend(), [](const QImage &i) { return i.isNull(); }))
        return fail(address, QStringLiteral("not a picture Qt can read"));

    // Bytes reach the disk only after they have decoded, so a body that is no picture is not kept.
    // `stored` prevents a second write when further sizes are decoded from the same bytes.
    if (network && it->fresh && !it->stored) {
        m_disk->store(address, it->bytes);
        it->stored = true;
    }
    bool tooLarge = false;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        it->wanted.removeOne(sizes[i]);
        // The cache owns the image from here on. When its cost exceeds the whole bound, insert()
        // deletes it and returns false; `images` still has the picture for the waiters.
        if (!m_memory.insert(memoryKey(address, sizes[i]), new QImage(images[i]), images[i].sizeInBytes()))
            tooLarge = true;
    }
    // Only load() can have a picture that memory cannot hold; paints would ask for it forever.
    if (tooLarge) m_failed.insert(address, QDeadlineTimer(m_options.retryAfter));
    // If 90x90 was decoded and 300x300 was asked for meanwhile, the job stays and its bytes are
    // decoded once more. With empty bytes, a read under way will call decode() itself. This is
    // settled before the signal, as a slot may call image() and change m_jobs.
    if (it->wanted.isEmpty())
        m_jobs.erase(it);
    else if (!it->bytes.isEmpty())
        decode(address);

    QPointer<ImageCache> self(this);
    Q_EMIT imageReady(address);
    if (!self) return;
    // Matching waiters are taken out first and resumed after the loop, because a resumed task may
    // call load() and append to the list being walked.
    QList<Waiter *> done;
    for (auto w = m_waiters.begin(); w != m_waiters.end();) {
        const qsizetype index = (*w)->address == address ? sizes.indexOf((*w)->target) : -1;
        if (index < 0) {
            ++w;
            continue;
        }
        (*w)->result = images[index];
        done.append(*w);
        w = m_waiters.erase(w);
    }
    resume(done);
}

// Ends the job for every size at once, so waiters are matched by address alone. The failure is
// recorded before the signal, so hasFailed() already answers true in a slot.
void ImageCache::fail(const QString &address, const QString &problem)
{
    qWarning().noquote() << "imagecache: cannot load a picture from" << origin(address) + QLatin1Char(':')
                         << problem;
    m_jobs.remove(address);
    m_queue.remove(address);
    m_failed.insert(address, QDeadlineTimer(m_options.retryAfter));

    QPointer<ImageCache> self(this);
    Q_EMIT imageFailed(address);
    if (!self) return;
    QList<Waiter *> done;
    for (auto w = m_waiters.begin(); w != m_waiters.end();) {
        if ((*w)->address != address) {
            ++w;
            continue;
        }
        (*w)->result = Error {ErrorCode::Unavailable, problem};
        done.append(*w);
        w = m_waiters.erase(w);
    }
    resume(done);
}

void ImageCache::dropFromMemory(const QString &address)
{
    // Ending the prefix with the separator spares a longer address that merely begins with this
    // one.
    const QString prefix = address + QChar(0x1f);
    // A copy of the keys, since removing entries would disturb a walk over the cache itself.
    const QList<QString> keys = m_memory.keys();
    for (const QString &key : keys) {
        if (key.startsWith(prefix)) m_memory.remove(key);
    }
}

// Works on its own copy of the list and uses no member, because a resumed task may delete the
// cache. A Waiter must not be touched once its handle has been resumed.
void ImageCache::resume(QList<Waiter *> waiters)
{
    for (Waiter *waiter : waiters)
        waiter->handle.resume();
}

} // namespace imagecache

#include "moc_imagecache.cpp"
