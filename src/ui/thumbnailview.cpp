/*
 * Shows pictures from an image cache as rounded thumbnails of fixed size and, on a click, one of
 * them larger in a popover. Loading never blocks: a view asks the cache once, shows a placeholder
 * or preview, and asks again when the cache signals its address as ready or failed. The cache
 * arrives through the constructor or, later, from the control context in showEvent, and both ways
 * go through watchCache. Painting is a free function, so that code without a widget can draw the
 * same thumbnail.
 */
#include "ui/thumbnailview.h"

#include "platform/imagecache/imagecache.h"
#include "ui/activityindicator.h"
#include "ui/colors.h"
#include "ui/controlcontext.h"
#include "ui/popover.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace ui {

namespace {

// Scales up as well as down. A 200 x 100 picture in a 50 x 50 frame at the origin becomes 50 x 25,
// placed at (0, 12.5).
QRectF fittedRect(QSizeF picture, const QRectF &frame)
{
    const QSizeF fitted = picture.scaled(frame.size(), Qt::KeepAspectRatio);
    return QRectF(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

// Uses the parent's size at the time of the call and does not follow later changes, so the parent
// must have its fixed size first.
ActivityIndicator *centredSpinner(QWidget *parent, int size)
{
    auto *spinner = new ActivityIndicator(size, parent);
    spinner->move((parent->width() - size) / 2, (parent->height() - size) / 2);
    return spinner;
}

// The larger view: the picture fitted into 450 x 600, loaded at that size.
class LargerPicture : public QWidget {
public:
    LargerPicture(imagecache::ImageCache *cache, const QString &url, const QImage &preview)
        : m_cache(cache)
        , m_url(url)
        , m_picture(preview)
    {
        setFixedSize(450, 600);
        m_spinner = centredSpinner(this, 24);
        const qreal scale = mainScreenScale();
        // In device pixels: at a scale of 2 this asks for 900 x 1200.
        const QSize target(qRound(450 * scale), qRound(600 * scale));
        if (!m_cache) {
            m_spinner->hide();
            return;
        }
        // Returns true once there is nothing more to wait for, either because the picture came or
        // because it failed. Until then, and after a failure, the preview stays. It is copied into
        // the connections below, so it holds the target by value.
        auto look = [this, target] {
            const QImage large = m_cache->image(m_url, target);
            if (!large.isNull()) m_picture = large;
            const bool done = !large.isNull() || m_cache->hasFailed(m_url);
            m_spinner->setVisible(!done);
            update();
            return done;
        };
        if (look()) return;
        connect(m_cache, &imagecache::ImageCache::imageReady, this, [this, look](const QString &address) {
            // Drops both connections at once, so the open view keeps this picture even if the
            // cache later replaces it.
            if (address == m_url && look()) m_cache->disconnect(this);
        });
        connect(m_cache, &imagecache::ImageCache::imageFailed, this, [this, look](const QString &address) {
            if (address == m_url && look()) m_cache->disconnect(this);
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_picture.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The clip follows the picture, not the widget, so the picture's own corners are rounded.
        // A square picture takes 450 x 450, starting 75 down.
        const QRectF target = fittedRect(m_picture.size(), rect());
        QPainterPath clip;
        clip.addRoundedRect(target, 10, 10);
        painter.setClipPath(clip);
        painter.drawImage(target, m_picture);
    }

private:
    QPointer<imagecache::ImageCache> m_cache;
    QString m_url;
    QImage m_picture;
    ActivityIndicator *m_spinner;
};

} // namespace

qreal mainScreenScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QSize thumbnailTarget(QSizeF frame)
{
    const qreal scale = mainScreenScale();
    return QSize(qRound(frame.width() * 3 * scale), qRound(frame.height() * 3 * scale));
}

void paintThumbnail(QPainter &painter, const QRectF &frame, const QImage &picture, bool fill, qreal corner)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(frame, corner, corner);
    // Intersecting keeps a clip the caller has already set, such as a list's visible area.
    painter.setClipPath(clip, Qt::IntersectClip);
    // Shows beside a fitted picture of another aspect and through transparent pixels.
    painter.fillRect(frame, QColor(0, 0, 0, 51));
    if (picture.isNull()) {
        painter.fillRect(frame, namedColor(u"bg1"));
    } else if (fill) {
        // Cropped to the frame's aspect, then stretched over it.
        QRectF source = picture.rect();
        // For a 100 x 50 frame the aspect is 2. A 300 x 100 picture is too wide and loses 50 on
        // each side; a 100 x 100 one is too tall and loses 25 at top and bottom.
        const qreal frameAspect = frame.width() / frame.height();
        if (source.width() / source.height() > frameAspect) {
            const qreal w = source.height() * frameAspect;
            source = QRectF((source.width() - w) / 2, 0, w, source.height());
        } else {
            const qreal h = source.width() / frameAspect;
            source = QRectF(0, (source.height() - h) / 2, source.width(), h);
        }
        painter.drawImage(frame, picture, source);
    } else {
        painter.drawImage(fittedRect(picture.size(), frame), picture);
    }
    painter.restore();
}

ThumbnailView::ThumbnailView(imagecache::ImageCache *cache, const QString &url, qreal width, qreal height,
    bool fill, qreal corner, bool deepView, bool small, QWidget *parent)
    : QWidget(parent)
    , m_cache(cache)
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
    // Three fifths of the shorter side, at most 16: a 20 x 40 thumbnail gets 12, a 40 x 40 one 16.
    // It must exist before watchCache, whose lookup shows or hides it.
    m_spinner = centredSpinner(this, int(qMin<qreal>(16, qMin(width, height) * 0.6)));
    watchCache();
}

// Call once for each cache, as every call adds connections. The lookup comes first so that a
// picture already cached is there without waiting for a signal, and so that the spinner is hidden
// when there is no cache.
void ThumbnailView::watchCache()
{
    lookUp();
    if (!m_cache) return;
    // Kept after the picture came: a picture replaced under its address is told the same way.
    connect(m_cache, &imagecache::ImageCache::imageReady, this, [this](const QString &address) {
        if (address == m_url) lookUp();
    });
    connect(m_cache, &imagecache::ImageCache::imageFailed, this, [this](const QString &address) {
        if (address == m_url) lookUp();
    });
}

QSize ThumbnailView::sizeHint() const
{
    return QSize(qRound(m_width), qRound(m_height));
}

Popover *ThumbnailView::largerView() const
{
    return m_popover;
}

bool ThumbnailView::isLoading() const
{
    // Not isVisible, which would also be false while the thumbnail itself is not on screen.
    return !m_spinner->isHidden();
}

// Brings picture and spinner in line with the cache. It may run inside the constructor, where
// nobody can be connected to pictureLoaded yet, so an owner should check hasPicture first.
void ThumbnailView::lookUp()
{
    const QImage found
        = m_cache ? m_cache->image(m_url, thumbnailTarget(QSizeF(m_width, m_height))) : QImage();
    // A replaced picture stays until its new one is here.
    if (found.isNull() && !m_picture.isNull()) return;
    m_picture = found;
    const bool done = !m_picture.isNull() || !m_cache || m_cache->hasFailed(m_url);
    m_spinner->setVisible(!done);
    if (m_picture.isNull()) return;
    update();
    Q_EMIT pictureLoaded();
}

void ThumbnailView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintThumbnail(painter, QRectF(0, 0, m_width, m_height), m_picture, m_fill, m_corner);
}

void ThumbnailView::mousePressEvent(QMouseEvent *event)
{
    // Only reached with the larger view: the click is the thumbnail's own.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ThumbnailView::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the thumbnail cancels the click; one inside toggles the larger view.
    if (m_pressed && rect().contains(event->position().toPoint())) setShowImage(!m_showImage);
    m_pressed = false;
    event->accept();
}

// Keeps m_showImage in step with the popover, which can also close without this method. The closed
// handler then resets the flag, so the next click opens a new popover instead of trying to close
// the old one.
void ThumbnailView::setShowImage(bool show)
{
    if (m_showImage == show) return;
    m_showImage = show;
    if (!show) {
        if (m_popover) m_popover->close();
        return;
    }
    m_popover = new Popover(this);
    // The popover deletes itself, and the QPointer m_popover turns null with it.
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    // The thumbnail's picture serves as preview until the larger one is loaded.
    m_popover->setContent(new LargerPicture(m_cache, m_url, m_picture));
    connect(m_popover, &Popover::closed, this, [this] { m_showImage = false; });
    m_popover->showAnchored();
}

ThumbnailView *makeThumbnail(
    const QString &url, int width, int height, bool fill, qreal corner, bool deepView, bool small)
{
    auto *view = new ThumbnailView(nullptr, url, width, height, fill, corner, deepView, small);
    // Set after construction, when watchCache has already returned for want of a cache; showEvent
    // completes the setup.
    view->m_cacheFromContext = true;
    return view;
}

void ThumbnailView::showEvent(QShowEvent *event)
{
    // With no cache found the flag stays set, so the next show tries again. Once one is found it
    // is cleared, and later shows do not connect a second time.
    QWidget::showEvent(event);
    // Placed under a window by now: the nearest control context names the cache.
    if (!m_cacheFromContext || m_cache) return;
    const ControlContext *context = ControlContext::find(this);
    if (!context || !context->images) return;
    m_cache = context->images;
    m_cacheFromContext = false;
    watchCache();
}

} // namespace ui

#include "moc_thumbnailview.cpp"
