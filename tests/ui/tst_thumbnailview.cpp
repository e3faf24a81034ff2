/*
 * Runs the thumbnail widget against a real image cache, with pictures served by a loopback server
 * or read from files in a temporary folder. Each test makes its own cache and declares it before
 * the widgets that hold its pointer, so the cache outlives them. Loading is asynchronous, so the
 * tests wait for a signal or retry before they look at the picture. The pictures are plain
 * colours, which lets a single pixel tell which one is on screen.
 */
#include "platform/imagecache/imagecache.h"
#include "support/eventloop.h"
#include "support/loopbackserver.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/modifiers.h"
#include "ui/popover.h"
#include "ui/style.h"
#include "ui/thumbnailview.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace tst_thumbnailview {

using namespace std::chrono_literals;
using testsupport::CannedReply;

namespace {

// Encodes a one-colour picture into memory through a buffer that writes to bytes. PNG is lossless
// and RGB32 has no transparency, so a colour grabbed from the widget can be compared exactly.
QByteArray png(QColor color, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

CannedReply pictureReply(const QByteArray &bytes)
{
    CannedReply reply;
    reply.headers = {{"Content-Type", "image/png"}};
    reply.body = bytes;
    return reply;
}

} // namespace

// The thumbnail over the image cache and a loopback server: placeholder, picture, failure and clicks.
class TestThumbnailView : public QObject {
    Q_OBJECT
private:
    // Holds the cache's folder as well as the local pictures, and is deleted together with the
    // test object.
    QTemporaryDir m_dir;

    // The local folder is the temporary directory itself, so the pictures the tests write there
    // lie inside it; the cache's own files go to a subfolder, apart from them.
    imagecache::Options options() const
    {
        imagecache::Options o;
        o.folder = m_dir.filePath(QStringLiteral("images"));
        o.localFolder = m_dir.path();
        return o;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Moves the QStandardPaths locations to test folders, away from the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        ui::installAppStyle();
    }

    void servedPictureReplacesThePlaceholder()
    {
        testsupport::LoopbackServer server;
        // The 100 ms delay holds the picture back, so the loading state can be seen first.
        server.on("GET", "/avatar.png", pictureReply(png(Qt::darkCyan, {400, 300})).after(100ms));
        imagecache::ImageCache cache(options());
        const QString url = server.origin() + QStringLiteral("/avatar.png");
        ui::ThumbnailView view(&cache, url, 28, 28, true, 5, false, false);
        view.show();
        QVERIFY(view.isLoading());
        QVERIFY(!view.hasPicture());
        // Set up before the wait below turns the event loop, so the signal cannot slip by
        // uncounted.
        QSignalSpy loaded(&view, &ui::ThumbnailView::pictureLoaded);
        QVERIFY(testsupport::waitForSignals(loaded));
        QVERIFY(!view.isLoading());
        // The frame keeps its size whatever the picture's. In the cache the 400x300 picture
        // shrinks until it just covers 84x84 (28 * 3): 84 high and 84 * 4 / 3 = 112 wide.
        QCOMPARE(view.size(), QSize(28, 28));
        // Asked at three times the frame, reduced to cover it.
        QCOMPARE(cache.image(url, QSize(84, 84)).size(), QSize(112, 84));
        QCOMPARE(view.grab().toImage().pixelColor(14, 14), QColor(Qt::darkCyan));

        // Another thumbnail of the same picture finds it in memory.
        ui::ThumbnailView second(&cache, url, 28, 28, false, 5, false, false);
        // The event loop has not run since the constructor, so the picture must have been there at
        // once. The single request confirms that nothing was fetched twice.
        QVERIFY(second.hasPicture());
        QCOMPARE(server.requests().size(), 1);
    }

    // A picture of the local object folder replaced under its address: the thumbnail keeps the old
    // one until the new one is read, then shows the new one.
    void replacedPictureIsShownAnew()
    {
        const QString path = m_dir.filePath(QStringLiteral("product.png"));
        // The file is closed when the lambda ends, so its bytes are on disk before the cache is
        // asked to read them.
        const auto write = [&](QColor color) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(png(color, {60, 60}));
        };
        write(Qt::darkCyan);
        imagecache::ImageCache cache(options());
        ui::ThumbnailView view(&cache, QUrl::fromLocalFile(path).toString(), 28, 28, true, 0, false, false);
        view.show();
        QTRY_VERIFY(view.hasPicture());
        QCOMPARE(view.grab().toImage().pixelColor(14, 14), QColor(Qt::darkCyan));
        write(Qt::darkMagenta);
        // The cache is told of the change under the same address the view was given. The check
        // after it runs before the event loop turns, so the old picture must still be there.
        cache.replaced(QUrl::fromLocalFile(path).toString());
        QVERIFY(view.hasPicture());
        QTRY_COMPARE(view.grab().toImage().pixelColor(14, 14), QColor(Qt::darkMagenta));
    }

    // Three thumbnails that end without a picture: an address the server has no reply for, an
    // empty address, and no cache at all. The last two must not be loading even right after
    // construction.
    void failedPictureKeepsThePlaceholderWithoutSpinner()
    {
        testsupport::LoopbackServer server;
        imagecache::ImageCache cache(options());
        ui::ThumbnailView view(
            &cache, server.origin() + QStringLiteral("/gone.png"), 40, 40, true, 5, false, false);
        QTRY_VERIFY(!view.isLoading());
        QVERIFY(!view.hasPicture());
        ui::ThumbnailView empty(&cache, QString(), 40, 40, true, 5, false, false);
        QVERIFY(!empty.isLoading());
        ui::ThumbnailView uncached(
            nullptr, server.origin() + QStringLiteral("/p.png"), 40, 40, true, 5, false, false);
        QVERIFY(!uncached.isLoading());
        // A request of the test's own comes after any the thumbnails made.
        QVERIFY(!QCoro::waitFor(cache.load(server.origin() + QStringLiteral("/sentinel.png"), QSize(9, 9))));
        // The two requests are /gone.png and the sentinel, so the thumbnail without a cache sent
        // none for /p.png.
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().constLast().path, QByteArray("/sentinel.png"));
    }

    void clicks_data()
    {
        QTest::addColumn<bool>("deepView");
        QTest::newRow("plain thumbnail leaves the click to its container") << false;
        QTest::newRow("deep view opens the larger view") << true;
    }
    void clicks()
    {
        QFETCH(bool, deepView);
        const QString path = m_dir.filePath(QStringLiteral("p.png"));
        QImage picture(1200, 800, QImage::Format_RGB32);
        picture.fill(Qt::darkYellow);
        QVERIFY(picture.save(path));
        imagecache::ImageCache cache(options());
        ui::Tappable container;
        container.resize(100, 100);
        // The container owns the thumbnail and is declared after the cache, so it is destroyed
        // first.
        auto *thumbnail = new ui::ThumbnailView(
            &cache, QUrl::fromLocalFile(path).toString(), 28, 28, true, 5, deepView, false, &container);
        // The frame then covers 10 to 37 in both directions, so the container's point (20, 20)
        // lies inside it.
        thumbnail->move(10, 10);
        container.show();
        QTRY_VERIFY(thumbnail->hasPicture());
        // Which widget a click on the picture reaches.
        QCOMPARE(container.childAt(QPoint(20, 20)), deepView ? thumbnail : nullptr);
        // childAt() passes over widgets that are transparent to the mouse, hence the null expected
        // for a plain thumbnail. It has no larger view to check.
        if (!deepView) return;
        // The position is in the thumbnail's own coordinates, the same spot as (20, 20) in the
        // container.
        QTest::mouseClick(thumbnail, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(thumbnail->showImage());
        QVERIFY(thumbnail->largerView());
        QWidget *larger = thumbnail->largerView()->content();
        QCOMPARE(larger->size(), QSize(450, 600));
        // The larger view loads the picture at its own size, not the thumbnail's.
        QTRY_VERIFY(!cache.image(QUrl::fromLocalFile(path).toString(), QSize(450, 600)).isNull());
        QVERIFY(testsupport::saveScreenshot(larger, QStringLiteral("thumbnail-larger-view")));
        // Closes the popover directly instead of through the thumbnail, whose showImage() must
        // still follow.
        thumbnail->largerView()->close();
        QVERIFY(!thumbnail->showImage());
    }
};

VEMOR_TEST_MAIN(TestThumbnailView)

} // namespace tst_thumbnailview

#include "tst_thumbnailview.moc"
