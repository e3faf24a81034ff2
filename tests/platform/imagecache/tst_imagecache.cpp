#include "platform/imagecache/diskcache.h"
#include "platform/imagecache/imagecache.h"
#include "platform/imagecache/thumbnails.h"
#include "support/loopbackserver.h"
#include "support/testmain.h"
#include "support/virtualtimers.h"

#include <QBuffer>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

namespace tst_imagecache {

using namespace std::chrono_literals;
using imagecache::Fetch;
using imagecache::ImageCache;
using testsupport::CannedReply;

namespace {

QByteArray picture(QColor color, QSize size = {200, 100}, const char *format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Writes a JPEG of one colour at `path`, dated `when`: the cache tells versions of a picture apart
// by the file's time.
bool writeJpeg(const QString &path, QColor color, QSize size, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(picture(color, size, "JPEG")) > 0
        && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// A JPEG of a few hundred bytes whose header claims 30000 x 30000 pixels: decoding it would cost
// seconds of work, whatever size it is decoded at.
QByteArray claimingHugeSize()
{
    QByteArray bytes = picture(Qt::red, {16, 16}, "JPEG");
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    const auto put16 = [&](qsizetype at, int value) {
        bytes[at] = char(value >> 8);
        bytes[at + 1] = char(value & 0xff);
    };
    put16(frame + 5, 30000);
    put16(frame + 7, 30000);
    bytes.truncate(bytes.indexOf(QByteArray("\xFF\xDA", 2)) + 24);
    return bytes;
}

CannedReply pictureReply(const QByteArray &bytes)
{
    CannedReply reply;
    reply.headers = {{"Content-Type", "image/png"}};
    reply.body = bytes;
    return reply;
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

int unixMode(const QString &path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

qint64 bytesIn(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        total += file.size();
    return total;
}

} // namespace

// The image cache against the loopback server: what is asked for how often, what is kept where, and
// that nothing broken is kept.
class TestImageCache : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::LoopbackServer> m_server;

    QString folder() const { return m_dir.filePath(QStringLiteral("images")); }
    QString address(const char *path) const { return m_server->origin() + QLatin1String(path); }
    int requestsTo(const char *path) const { return int(m_server->requestsTo("GET", path).size()); }

    imagecache::Options options() const
    {
        imagecache::Options o;
        o.folder = folder();
        return o;
    }

    // Downloads a picture of the test's own through the cache and waits until its file is on disk;
    // the files are written one after another in the order asked, so every write asked for before
    // has ended by then. Gives the file's name in a list, as filesIn() gives names.
    QStringList keepSentinel(ImageCache &cache, const char *path)
    {
        m_server->on("GET", path, pictureReply(picture(Qt::gray)));
        const QString url = address(path);
        const QString name = imagecache::DiskCache::fileName(url);
        if (!QCoro::waitFor(cache.load(url, QSize(10, 10)))) return {QStringLiteral("(not loaded)")};
        if (!QTest::qWaitFor([&] { return QFile::exists(QDir(folder()).filePath(name)); }, 30000))
            return {QStringLiteral("(not kept)")};
        return {name};
    }

    // Waits until the address has an image of that size in memory.
    static QImage awaitImage(
        ImageCache &cache, const QString &address, QSize target, Fetch fetch = Fetch::Cached)
    {
        QImage image = cache.image(address, target, fetch);
        QSignalSpy ready(&cache, &ImageCache::imageReady);
        for (int i = 0; i < 100 && image.isNull() && !cache.hasFailed(address); ++i) {
            ready.wait(50);
            image = cache.image(address, target);
        }
        return image;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        QDir(folder()).removeRecursively();
        m_server = std::make_unique<testsupport::LoopbackServer>();
    }

    void decodedSize_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("landscape covers the frame")
            << QSize(4000, 3000) << QSize(252, 252) << QSize(336, 252);
        QTest::newRow("portrait covers the frame") << QSize(3000, 4000) << QSize(135, 150) << QSize(135, 180);
        QTest::newRow("smaller picture is not enlarged")
            << QSize(100, 80) << QSize(252, 252) << QSize(100, 80);
        QTest::newRow("one side already short enough")
            << QSize(1000, 200) << QSize(300, 300) << QSize(1000, 200);
        QTest::newRow("empty target keeps the full size")
            << QSize(4000, 3000) << QSize() << QSize(4000, 3000);
    }
    void decodedSize()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        QFETCH(QSize, decoded);
        QCOMPARE(imagecache::decodedSize(source, target), decoded);
    }

    void decodeTurnsTheOrientationTagAndRefusesGarbage()
    {
        const QImage image = imagecache::decodeImage(picture(Qt::red, {800, 400}, "JPEG"), QSize(90, 90));
        QCOMPARE(image.size(), QSize(180, 90));
        QVERIFY(imagecache::decodeImage(QByteArray("not a picture"), QSize(90, 90)).isNull());
        // Refused on its header alone.
        QVERIFY(imagecache::decodeImage(claimingHugeSize(), QSize(90, 90)).isNull());
    }

    void askingAgainHitsMemoryAndManyRowsShareOneDownload()
    {
        m_server->on("GET", "/p.png", pictureReply(picture(Qt::blue)).after(50ms));
        ImageCache cache(options());
        QSignalSpy ready(&cache, &ImageCache::imageReady);
        const QString url = address("/p.png");
        // Rows of a list ask while the first download runs, some at other sizes.
        for (int row = 0; row < 50; ++row)
            QVERIFY(cache.image(url, row % 2 ? QSize(30, 30) : QSize(60, 60)).isNull());
        QVERIFY(!cache.hasFailed(url));
        QTRY_VERIFY(!cache.image(url, QSize(30, 30)).isNull() && !cache.image(url, QSize(60, 60)).isNull());
        QCOMPARE(requestsTo("/p.png"), 1);
        QCOMPARE(ready.first().first().toString(), url);
        QCOMPARE(cache.image(url, QSize(60, 60)).size(), QSize(120, 60));
        QCOMPARE(cache.image(url, QSize(60, 60)).pixelColor(5, 5), QColor(Qt::blue));

        // A size not asked for before is decoded from the kept file, not downloaded again.
        const Result<QImage> large = QCoro::waitFor(cache.load(url, QSize()));
        QVERIFY2(large, qPrintable(large.error().message));
        QCOMPARE(large->size(), QSize(200, 100));
        QCOMPARE(requestsTo("/p.png"), 1);
    }

    void aRestartReadsTheDiskCopy()
    {
        m_server->on("GET", "/p.png", pictureReply(picture(Qt::green)));
        const QString url = address("/p.png");
        {
            ImageCache cache(options());
            QVERIFY(QCoro::waitFor(cache.load(url, QSize(50, 50))));
        }
        QCOMPARE(requestsTo("/p.png"), 1);
        const QStringList files = filesIn(folder());
        QCOMPARE(files, QStringList {imagecache::DiskCache::fileName(url)});
        QCOMPARE(unixMode(folder()), 0700);
        QCOMPARE(unixMode(QDir(folder()).filePath(files.first())), 0600);

        ImageCache restarted(options());
        const QImage image = awaitImage(restarted, url, QSize(50, 50));
        QCOMPARE(image.pixelColor(1, 1), QColor(Qt::green));
        QCOMPARE(requestsTo("/p.png"), 1);
    }

    void aBadDiskCopyIsFetchedAgain()
    {
        m_server->on("GET", "/p.png", pictureReply(picture(Qt::green)));
        const QString url = address("/p.png");
        QDir().mkpath(folder());
        QFile copy(QDir(folder()).filePath(imagecache::DiskCache::fileName(url)));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write("half a picture");
        copy.close();
        ImageCache cache(options());
        QVERIFY(!awaitImage(cache, url, QSize(50, 50)).isNull());
        QCOMPARE(requestsTo("/p.png"), 1);
    }

    void refreshFetchesAgainAndReplacesTheCopy()
    {
        QColor served = Qt::red;
        m_server->on("GET", "/item.png",
            [&served](const testsupport::RecordedRequest &) { return pictureReply(picture(served)); });
        const QString url = address("/item.png");
        {
            ImageCache cache(options());
            QCOMPARE(awaitImage(cache, url, QSize(40, 40)).pixelColor(1, 1), QColor(Qt::red));
            served = Qt::yellow;
            // A row whose line item has `refreshImg` set: the old copy is no longer shown.
            QVERIFY(cache.image(url, QSize(40, 40), Fetch::Refresh).isNull());
            QCOMPARE(awaitImage(cache, url, QSize(40, 40)).pixelColor(1, 1), QColor(Qt::yellow));
            QCOMPARE(requestsTo("/item.png"), 2);
            // Painting the row again does not download again.
            QVERIFY(!cache.image(url, QSize(40, 40), Fetch::Refresh).isNull());
            QCOMPARE(requestsTo("/item.png"), 2);
            // A page asking for a refresh always gets one.
            served = Qt::cyan;
            const Result<QImage> fresh = QCoro::waitFor(cache.load(url, QSize(40, 40), Fetch::Refresh));
            QVERIFY(fresh);
            QCOMPARE(fresh->pixelColor(1, 1), QColor(Qt::cyan));
            QCOMPARE(requestsTo("/item.png"), 3);
        }
        ImageCache restarted(options());
        QCOMPARE(awaitImage(restarted, url, QSize(40, 40)).pixelColor(1, 1), QColor(Qt::cyan));
        QCOMPARE(requestsTo("/item.png"), 3);
    }

    void downloadsRunAFewAtATimeNewestFirst()
    {
        // The server keeps every answer back until the test lets one go: what runs at once is what
        // has been asked and not answered.
        int most = 0;
        QList<QByteArray> order;
        for (int i = 0; i < 10; ++i) {
            const QByteArray path = "/p" + QByteArray::number(i) + ".png";
            m_server->on("GET", path, [&, path](const testsupport::RecordedRequest &) {
                order.append(path);
                most = qMax(most, m_server->heldCount() + 1);
                return pictureReply(picture(Qt::magenta)).whenReleased();
            });
        }
        imagecache::Options o = options();
        o.maxDownloads = 4;
        ImageCache cache(o);
        for (int i = 0; i < 10; ++i)
            cache.image(
                address(QByteArray("/p" + QByteArray::number(i) + ".png").constData()), QSize(20, 20));
        QTRY_COMPARE(m_server->requests().size(), 4);
        // Each answer frees one place, taken by the newest row still waiting.
        for (int asked = 5; asked <= 10; ++asked) {
            m_server->release();
            QTRY_COMPARE(m_server->requests().size(), asked);
        }
        m_server->release(4);
        for (int i = 0; i < 10; ++i) {
            const QString url = address(QByteArray("/p" + QByteArray::number(i) + ".png").constData());
            QVERIFY(!awaitImage(cache, url, QSize(20, 20)).isNull());
        }
        QCOMPARE(most, 4);
        QCOMPARE(m_server->requests().size(), 10);
        // The rows asked last are the ones on screen.
        QCOMPARE(order.mid(4, 3), (QList<QByteArray> {"/p9.png", "/p8.png", "/p7.png"}));
    }

    void failuresAreNotKept_data()
    {
        const QByteArray png = picture(Qt::red);
        QTest::addColumn<CannedReply>("reply");
        QTest::newRow("not found") << CannedReply::text("missing", 404);
        QTest::newRow("server error with a picture") << [&] {
            CannedReply r = pictureReply(png);
            r.status = 500;
            return r;
        }();
        QTest::newRow("short body") << CannedReply::garbage(
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size())
            + "\r\nConnection: close\r\n\r\n" + png.left(png.size() / 2));
        QTest::newRow("not a picture") << CannedReply::text("<html>hello</html>");
        QTest::newRow("empty body") << CannedReply::text("");
        QTest::newRow("larger than allowed") << pictureReply(picture(Qt::red, {1500, 1500}, "BMP"));
        QTest::newRow("more pixels than any camera takes") << pictureReply(claimingHugeSize());
        QTest::newRow("no answer before the deadline") << CannedReply::silent();
        QTest::newRow("connection dropped") << CannedReply::drop();
    }
    void failuresAreNotKept()
    {
        QFETCH(CannedReply, reply);
        m_server->on("GET", "/bad.png", reply);
        testsupport::VirtualTimers timers;
        imagecache::Options o = options();
        o.maxDownloadBytes = 1024 * 1024;
        o.deadline = 300ms;
        o.schedule = timers.scheduler();
        ImageCache cache(o);
        QSignalSpy failed(&cache, &ImageCache::imageFailed);
        const QString url = address("/bad.png");
        QCoro::Task<Result<QImage>> loading = cache.load(url, QSize(30, 30));
        if (reply.kind == CannedReply::Kind::Silent) {
            // The server has the request and says nothing; then the deadline passes.
            QTRY_COMPARE(requestsTo("/bad.png"), 1);
            timers.advance(o.deadline);
        }
        const Result<QImage> result = QCoro::waitFor(std::move(loading));
        QVERIFY(!result);
        QCOMPARE(result.error().code, ErrorCode::Unavailable);
        QCOMPARE(failed.count(), 1);
        QVERIFY(cache.hasFailed(url));
        QCOMPARE(cache.memoryBytes(), 0);
        const QStringList sentinel = keepSentinel(cache, "/first.png");
        QCOMPARE(filesIn(folder()), sentinel);

        // Rows painting the failed picture do not ask the server again and again. (Qt itself sends a
        // GET once more when the connection closes before an answer.)
        const int asked = requestsTo("/bad.png");
        QVERIFY(asked >= 1);
        for (int i = 0; i < 20; ++i)
            QVERIFY(cache.image(url, QSize(30, 30)).isNull());
        keepSentinel(cache, "/second.png");
        QCOMPARE(requestsTo("/bad.png"), asked);

        // Once the server is mended, a page's load fetches it.
        m_server->on("GET", "/bad.png", pictureReply(picture(Qt::red)));
        QVERIFY(QCoro::waitFor(cache.load(url, QSize(30, 30))));
        QVERIFY(!cache.hasFailed(url));
        QTRY_VERIFY(filesIn(folder()).contains(imagecache::DiskCache::fileName(url)));
    }

    void memoryAndDiskStayWithinTheirBounds()
    {
        const QByteArray png = picture(Qt::darkRed, {100, 100});
        for (int i = 0; i < 8; ++i)
            m_server->on("GET", "/m" + QByteArray::number(i) + ".png", pictureReply(png));
        auto url = [this](int i) {
            return address(QByteArray("/m" + QByteArray::number(i) + ".png").constData());
        };
        auto kept = [this](const QString &url) {
            return QFile::exists(QDir(folder()).filePath(imagecache::DiskCache::fileName(url)));
        };
        const qint64 decoded = 100 * 100 * 4;
        imagecache::Options o = options();
        o.memoryBytes = 2 * decoded + decoded / 2;
        o.diskBytes = 3 * png.size();
        ImageCache cache(o);
        for (int i = 0; i < 3; ++i)
            QVERIFY(QCoro::waitFor(cache.load(url(i), QSize(200, 200))));
        QTRY_COMPARE(cache.diskBytes(), 3 * png.size());
        // Read back from disk at another size, the first file becomes the newest; the second goes next.
        QVERIFY(QCoro::waitFor(cache.load(url(0), QSize(50, 50))));
        QVERIFY(QCoro::waitFor(cache.load(url(3), QSize(200, 200))));
        QTRY_VERIFY(!kept(url(1)));
        QVERIFY(kept(url(0)) && kept(url(2)) && kept(url(3)));
        for (int i = 4; i < 8; ++i) {
            QVERIFY(QCoro::waitFor(cache.load(url(i), QSize(200, 200))));
            QVERIFY(cache.memoryBytes() <= o.memoryBytes);
        }
        QTRY_VERIFY(kept(url(7)));
        QTRY_COMPARE(bytesIn(folder()), 3 * png.size());
        QCOMPARE(cache.diskBytes(), 3 * png.size());
        QVERIFY(kept(url(5)) && kept(url(6)));
        // Out of memory but on disk: read back without the network.
        QVERIFY(cache.image(url(5), QSize(200, 200)).isNull());
        QVERIFY(!awaitImage(cache, url(5), QSize(200, 200)).isNull());
        QCOMPARE(requestsTo("/m5.png"), 1);
    }

    void localFilesAreReadWhereTheyAre()
    {
        const QString path = m_dir.filePath(QStringLiteral("local.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(picture(Qt::darkGreen));
        file.close();
        imagecache::Options o = options();
        o.localFolder = m_dir.path();
        ImageCache cache(o);
        const Result<QImage> image
            = QCoro::waitFor(cache.load(QUrl::fromLocalFile(path).toString(), QSize(30, 30)));
        QVERIFY(image);
        QCOMPARE(image->pixelColor(1, 1), QColor(Qt::darkGreen));
        const QStringList sentinel = keepSentinel(cache, "/sentinel.png");
        QCOMPARE(filesIn(folder()), sentinel);

        const Result<QImage> missing = QCoro::waitFor(
            cache.load(QUrl::fromLocalFile(m_dir.filePath("none.png")).toString(), QSize(30, 30)));
        QCOMPARE(missing.error().code, ErrorCode::Unavailable);
        // The object folder itself is no file in it.
        const Result<QImage> folderItself
            = QCoro::waitFor(cache.load(QUrl::fromLocalFile(m_dir.path()).toString(), QSize(30, 30)));
        QCOMPARE(folderItself.error().code, ErrorCode::InvalidArgument);
        const QString subfolder = m_dir.filePath(QStringLiteral("sub.png"));
        QVERIFY(QDir().mkpath(subfolder));
        QCOMPARE(
            QCoro::waitFor(cache.load(QUrl::fromLocalFile(subfolder).toString(), QSize(30, 30))).error().code,
            ErrorCode::Unavailable);
    }

    // A picture the program replaces in its object folder keeps its address: told so, the cache lets
    // the old copy go and what shows the address gets the new picture.
    void aReplacedLocalPictureIsReadAgain()
    {
        const QString path = m_dir.filePath(QStringLiteral("replaced.png"));
        const auto write = [&](Qt::GlobalColor color) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(picture(color));
        };
        write(Qt::darkGreen);
        imagecache::Options o = options();
        o.localFolder = m_dir.path();
        ImageCache cache(o);
        const QString address = QUrl::fromLocalFile(path).toString();
        QCOMPARE(awaitImage(cache, address, QSize(30, 30)).pixelColor(1, 1), QColor(Qt::darkGreen));

        write(Qt::red);
        QCOMPARE(cache.image(address, QSize(30, 30)).pixelColor(1, 1), QColor(Qt::darkGreen));
        QSignalSpy ready(&cache, &ImageCache::imageReady);
        cache.replaced(address);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().first().toString(), address);
        QVERIFY(cache.image(address, QSize(30, 30)).isNull());
        QCOMPARE(awaitImage(cache, address, QSize(30, 30)).pixelColor(1, 1), QColor(Qt::red));
    }

    // Replaced while its old bytes are being read: what arrives late is the old picture, and the new one
    // is read in its place.
    void aPictureReplacedWhileBeingReadIsReadAgain()
    {
        QTemporaryDir objects;
        const QString path = objects.filePath(QStringLiteral("busy.jpg"));
        QVERIFY(writeJpeg(path, Qt::blue, {900, 600}, QDateTime::currentDateTimeUtc().addSecs(-3600)));
        imagecache::Options o = options();
        o.localFolder = objects.path();
        ImageCache cache(o);
        const QString address = QUrl::fromLocalFile(path).toString();
        QVERIFY(cache.image(address, QSize(50, 50)).isNull());
        // The read starts on the next turn; once the thumbnail it makes is kept, the worker holds the old
        // bytes. The loop below runs no event, so their arrival waits until after the replacement.
        QCoreApplication::processEvents();
        const QString thumbnail = imagecache::thumbnailPath(path);
        QDeadlineTimer deadline(30s);
        while (!QFile::exists(thumbnail) && !deadline.hasExpired())
            QThread::msleep(1);
        QVERIFY(QFile::exists(thumbnail));
        QVERIFY(writeJpeg(path, Qt::red, {900, 600}, QDateTime::currentDateTimeUtc()));
        cache.replaced(address);
        const QImage shown = awaitImage(cache, address, QSize(50, 50));
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2).red() > 200, true);
    }

    // A large picture kept on this computer gets a thumbnail beside it the first time it is drawn
    // small; small sizes come from the thumbnail after that (also in the next run of the program), large
    // ones from the picture, and a picture written again gets a new thumbnail.
    void aLocalPictureIsDrawnSmallFromItsThumbnail()
    {
        QTemporaryDir objects;
        const QString path = objects.filePath(QStringLiteral("big.jpg"));
        const auto write = [&](Qt::GlobalColor color, const QDateTime &when) {
            QVERIFY(writeJpeg(path, color, {1800, 1200}, when));
        };
        const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-3600);
        write(Qt::blue, past);
        imagecache::Options o = options();
        o.localFolder = objects.path();
        const QString address = QUrl::fromLocalFile(path).toString();
        const QString thumbnail = imagecache::thumbnailPath(path);
        const auto colourAt = [&](QSize target) {
            ImageCache cache(o);
            const Result<QImage> image = QCoro::waitFor(cache.load(address, target));
            return image ? image->pixelColor(image->width() / 2, image->height() / 2) : QColor();
        };
        QCOMPARE(colourAt(QSize(50, 50)).blue() > 200, true);
        QVERIFY(QFile::exists(thumbnail));
        QCOMPARE(QImageReader(thumbnail).size(), QSize(480, 320));

        // Rewritten with its old time: only the thumbnail tells which picture a size is drawn from.
        write(Qt::red, past);
        QCOMPARE(colourAt(QSize(50, 50)).blue() > 200, true);
        QCOMPARE(colourAt(QSize(600, 600)).red() > 200, true);

        // Written again: the thumbnail is older than the picture and made anew.
        write(Qt::red, QDateTime::currentDateTimeUtc());
        QCOMPARE(colourAt(QSize(50, 50)).red() > 200, true);
        QCOMPARE(QImage(thumbnail).pixelColor(10, 10).red() > 200, true);

        // A thumbnail made from the picture before it was written again but kept after it (a remake
        // that read the old bytes and finished late) is newer than the picture and still stale.
        QFile kept(thumbnail);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QByteArray redThumbnail = kept.readAll();
        kept.close();
        write(Qt::blue, QDateTime::currentDateTimeUtc().addSecs(-60));
        QVERIFY(kept.open(QIODevice::WriteOnly | QIODevice::Truncate));
        kept.write(redThumbnail);
        kept.close();
        QCOMPARE(colourAt(QSize(50, 50)).blue() > 200, true);
    }

    // The program stores a picture and says so: its thumbnail is made then, not when first drawn. A
    // picture no larger than a thumbnail is its own.
    void aStoredPictureGetsItsThumbnailAtOnce()
    {
        QTemporaryDir objects;
        imagecache::Options o = options();
        o.localFolder = objects.path();
        ImageCache cache(o);
        const QString large = objects.filePath(QStringLiteral("large.jpg"));
        const QString small = objects.filePath(QStringLiteral("small.jpg"));
        for (const auto &[path, size] :
            {std::pair {large, QSize(900, 900)}, std::pair {small, QSize(300, 200)}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(picture(Qt::darkCyan, size, "JPEG"));
        }
        cache.replaced(QUrl::fromLocalFile(small).toString());
        cache.replaced(QUrl::fromLocalFile(large).toString());
        QVERIFY(
            QTest::qWaitFor([&] { return QImageReader(imagecache::thumbnailPath(large)).size().isValid(); }));
        QCOMPARE(QImageReader(imagecache::thumbnailPath(large)).size(), QSize(320, 320));
        QVERIFY(QCoro::waitFor(cache.load(QUrl::fromLocalFile(small).toString(), QSize(50, 50))));
        QVERIFY(!QFile::exists(imagecache::thumbnailPath(small)));
    }

    // Asked for small and large in the same turn, a picture is read whole: the large size is never
    // drawn from the thumbnail.
    void aLargeSizeIsNeverDrawnFromTheThumbnail()
    {
        QTemporaryDir objects;
        const QString path = objects.filePath(QStringLiteral("both.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(picture(Qt::darkYellow, {1800, 1200}, "JPEG"));
        file.close();
        imagecache::Options o = options();
        o.localFolder = objects.path();
        ImageCache cache(o);
        const QString address = QUrl::fromLocalFile(path).toString();
        QCoro::Task<Result<QImage>> small = cache.load(address, QSize(50, 50));
        QCoro::Task<Result<QImage>> large = cache.load(address, QSize(900, 900));
        const Result<QImage> smallImage = QCoro::waitFor(std::move(small));
        const Result<QImage> largeImage = QCoro::waitFor(std::move(large));
        QVERIFY(smallImage && largeImage);
        QCOMPARE(largeImage->size(), QSize(1350, 900));
        QCOMPARE(smallImage->size(), QSize(75, 50));
    }

    // A "file:" address is read only inside the program's object folder: any other file of the
    // machine, a device or a link out of the folder is no picture, and nothing waits on it.
    void localFilesOnlyFromTheObjectFolder()
    {
        QTemporaryDir objects;
        QFile outside(m_dir.filePath(QStringLiteral("outside.png")));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write(picture(Qt::darkRed));
        outside.close();
        QVERIFY(QFile::link(outside.fileName(), objects.filePath(QStringLiteral("link.png"))));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), objects.filePath(QStringLiteral("zero.png"))));
        imagecache::Options o = options();
        o.localFolder = objects.path();
        ImageCache cache(o);
        const auto load
            = [&](const QString &address) { return QCoro::waitFor(cache.load(address, QSize(30, 30))); };
        QCOMPARE(load(QUrl::fromLocalFile(outside.fileName()).toString()).error().code,
            ErrorCode::InvalidArgument);
        QCOMPARE(load(QStringLiteral("file:///dev/zero")).error().code, ErrorCode::InvalidArgument);
        QCOMPARE(load(QUrl::fromLocalFile(objects.filePath("link.png")).toString()).error().code,
            ErrorCode::Unavailable);
        QCOMPARE(load(QUrl::fromLocalFile(objects.filePath("zero.png")).toString()).error().code,
            ErrorCode::Unavailable);
        // Without an object folder no local file is read at all.
        ImageCache none(options());
        QCOMPARE(QCoro::waitFor(none.load(QUrl::fromLocalFile(outside.fileName()).toString(), QSize(30, 30)))
                     .error()
                     .code,
            ErrorCode::InvalidArgument);
    }

    void addressesThatAreNoPicture()
    {
        ImageCache cache(options());
        QSignalSpy failed(&cache, &ImageCache::imageFailed);
        QCOMPARE(QCoro::waitFor(cache.load(QStringLiteral("ftp://h/p.png"), QSize(9, 9))).error().code,
            ErrorCode::InvalidArgument);
        QVERIFY(cache.image(QString(), QSize(9, 9)).isNull());
        QVERIFY(cache.hasFailed(QString()));
        QVERIFY(cache.image(QStringLiteral("no address"), QSize(9, 9)).isNull());
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("no address"));
    }

    void closingEndsWaitingTasks()
    {
        m_server->on("GET", "/slow.png", CannedReply::silent());
        auto cache = std::make_unique<ImageCache>(options());
        std::optional<Result<QImage>> outcome;
        auto task
            = [](ImageCache *cache, QString url, std::optional<Result<QImage>> &out) -> QCoro::Task<void> {
            out = co_await cache->load(url, QSize(10, 10));
        }(cache.get(), address("/slow.png"), outcome);
        QTRY_COMPARE(m_server->requests().size(), 1);
        cache.reset();
        QVERIFY(outcome.has_value());
        QCOMPARE(outcome->error().code, ErrorCode::Cancelled);
        // The network's own thread ends the aborted download; the program ending before it has done so
        // leaves that download's objects behind, which the leak checker reports.
        QTRY_COMPARE(m_server->openConnections(), 0);
    }
};

VEMOR_TEST_MAIN(TestImageCache)

} // namespace tst_imagecache

#include "tst_imagecache.moc"
