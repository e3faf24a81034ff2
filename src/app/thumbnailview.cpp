/*
 * Shows a picture from a local file or web address in a rounded frame of fixed size, with an
 * optional larger view in a popover. The constructor starts load(), which awaits fetchPicture;
 * that takes the picture from a cache shared by all thumbnails or reads, reduces and stores it.
 * The result goes into m_picture, and a repaint replaces the placeholder drawn until then. Clicks
 * matter only with the larger view enabled, where a press and release toggles the popover.
 */
#include "app/thumbnailview.h"

#include "platform/http/http.h"
#include "store/imageutils.h"
#include "ui/activityindicator.h"
#include "ui/colors.h"
#include "ui/popover.h"
#include "ui/smallviews.h"

#include <QCache>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Decoded pictures by address and requested size; about 64 MB of pixels.
QCache<QString, QImage> &pictureCache()
{
    // The limit is measured in the cost given at insertion, which is bytes: at 4 bytes per pixel,
    // 16 pictures of 1000 x 1000 fit, and a further one pushes out the least recently used.
    static QCache<QString, QImage> cache(64 * 1024 * 1024);
    return cache;
}

QImage decodeReduced(const QByteArray &bytes, QSize target)
{
    QImage image = QImage::fromData(bytes);
    if (image.isNull() || target.isEmpty()) return image;
    // The reduced picture still covers the target, so it can be cropped to that shape without
    // being enlarged: 4000 x 3000 for a 300 x 300 target becomes 400 x 300.
    if (image.width() > target.width() || image.height() > target.height())
        image = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image;
}

QCoro::Task<QImage> fetchPicture(QString address, QSize target)
{
    const QString key = address + QLatin1Char('@') + QString::number(target.width()) + QLatin1Char('x')
        + QString::number(target.height());
    // Returns a copy, which shares the pixels and stays valid if the cache later drops its entry.
    if (const QImage *cached = pictureCache().object(key)) co_return *cached;
    const QUrl url(address);
    // Stays empty for an unreadable file, another scheme or a reply outside 200 to 299; decoding
    // then gives a null image, which is not cached, so a later request tries again.
    QByteArray bytes;
    if (url.isLocalFile()) {
        QFile file(url.toLocalFile());
        if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        http::Request request;
        request.url = url;
        request.timeout = std::chrono::seconds(30);
        const Result<http::Response> reply = co_await http::send(request);
        if (reply && reply->status >= 200 && reply->status < 300) bytes = reply->body;
    }
    const QImage image = decodeReduced(bytes, target);
    if (!image.isNull())
        pictureCache().insert(key, new QImage(image), int(qMin<qsizetype>(image.sizeInBytes(), INT_MAX)));
    co_return image;
}

} // namespace

ThumbnailView::ThumbnailView(const QString &url, qreal width, qreal height, bool fill, qreal corner,
    bool deepView, bool small, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_width(width)
    , m_height(height)
    , m_fill(fill)
    , m_corner(corner)
    , m_deepView(deepView)
    , m_small(small)
{
    setFixedSize(sizeHint());
    // Without the larger view, clicks belong to the enclosing widget.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_deepView);
    // Six tenths of the shorter side, at most 16: a 20 x 40 thumbnail gets 12.
    m_spinner = new ui::ActivityIndicator(int(qMin<qreal>(16, qMin(width, height) * 0.6)), this);
    m_spinner->move(
        (int(width) - m_spinner->sizeHint().width()) / 2, (int(height) - m_spinner->sizeHint().height()) / 2);
    // Comes last because a cached picture arrives within this very call, and load() then hides the
    // spinner at once.
    load();
}

QSize ThumbnailView::sizeHint() const
{
    return QSize(qRound(m_width), qRound(m_height));
}

void ThumbnailView::installAsThumbnailFactory()
{
    ui::setThumbnailFactory(
        [](const QString &url, int width, int height, bool fill, qreal corner) -> QWidget * {
            return new ThumbnailView(url, width, height, fill, corner, false, false);
        });
}

void ThumbnailView::load()
{
    const qreal scale = mainScreenScale();
    const QSize target(qRound(m_width * 3 * scale), qRound(m_height * 3 * scale));
    // The lambda captures nothing: it is a temporary, and captures would die with it at the first
    // suspension, while parameters are copied into the coroutine. The QPointer shows whether the
    // widget was deleted during the load.
    [](QPointer<ThumbnailView> self, QString url, QSize target) -> QCoro::Task<void> {
        const QImage picture = co_await fetchPicture(url, target);
        if (!self) co_return;
        // A picture that cannot be loaded keeps the placeholder, without the spinner.
        if (picture.isNull()) {
            self->m_spinner->hide();
            co_return;
        }
        self->m_spinner->hide();
        self->m_picture = picture;
        self->update();
        Q_EMIT self->pictureLoaded();
    }(QPointer<ThumbnailView>(this), m_url, target);
}

void ThumbnailView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, m_width, m_height);
    QPainterPath clip;
    clip.addRoundedRect(frame, m_corner, m_corner);
    painter.setClipPath(clip);
    painter.fillRect(frame, QColor(0, 0, 0, 51));
    if (m_picture.isNull()) {
        painter.fillRect(frame, ui::namedColor(u"bg1"));
        return;
    }
    // The picture is stretched over the frame; fill mode crops it to the frame's aspect first.
    QRectF source = m_picture.rect();
    if (m_fill) {
        const qreal frameAspect = m_width / m_height;
        const qreal pictureAspect = source.width() / source.height();
        if (pictureAspect > frameAspect) {
            // A 400 x 300 picture in a square frame keeps its full height and the middle 300
            // columns, starting at x = 50.
            const qreal w = source.height() * frameAspect;
            source = QRectF((source.width() - w) / 2, 0, w, source.height());
        } else {
            const qreal h = source.width() / frameAspect;
            source = QRectF(0, (source.height() - h) / 2, source.width(), h);
        }
        painter.drawImage(frame, m_picture, source);
    } else {
        const QSizeF fitted = source.size().scaled(frame.size(), Qt::KeepAspectRatio);
        painter.drawImage(
            QRectF(QPointF((m_width - fitted.width()) / 2, (m_height - fitted.height()) / 2), fitted),
            m_picture, source);
    }
}

void ThumbnailView::mousePressEvent(QMouseEvent *event)
{
    // Only reached with the larger view: the click is the thumbnail's own.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ThumbnailView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed && rect().contains(event->position().toPoint())) setShowImage(!m_showImage);
    m_pressed = false;
    event->accept();
}

void ThumbnailView::setShowImage(bool show)
{
    // Without this return a repeated call with true would open a second popover.
    if (m_showImage == show) return;
    m_showImage = show;
    if (!show) {
        if (m_popover) m_popover->close();
        return;
    }
    // The larger view: the picture fitted into 450 x 600.
    m_popover = new ui::Popover(this);
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *content = new QLabel;
    content->setFixedSize(450, 600);
    content->setAlignment(Qt::AlignCenter);
    if (!m_picture.isNull())
        content->setPixmap(
            QPixmap::fromImage(m_picture.scaled(450, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_popover->setContent(content);
    // Resets the flag when the popover closes by other means than setShowImage(false), so the next
    // click opens it again instead of only clearing the flag.
    connect(m_popover, &ui::Popover::closed, this, [this] { m_showImage = false; });
    m_popover->showAnchored();
}
