/*
 * Shows one picture scaled to fit, with buttons to close the view and save the picture.
 * m_downloaded holds what is shown: first the image passed in, then whatever lookUp() gets from
 * the picture source, at construction and again whenever the source reports this address ready.
 * Painting, preview and saving all work from that image. pictureRect() gives the area shared by
 * painting, the spinner and double clicks, and depends on where resizeEvent() has put the close
 * button.
 */
#include "orders/singleimagedetailview.h"

#include "orders/data/orderdetailrules.h"
#include "orders/data/orderpictures.h"
#include "orders/orderdelegates.h"
#include "store/desktoppanels.h"
#include "store/imageutils.h"
#include "ui/activityindicator.h"
#include "ui/buttons.h"
#include "ui/style.h"
#include "ui/utilities.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

namespace {

constexpr int kSheetMargin = 16;
constexpr int kSaveHeight = 50;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves an existing file untouched. commit() also returns false after a write error,
    // which is why the result of write() is not checked separately.
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

QString viewerPictureFileName(qint64 nowSeconds)
{
    return cleanFileName(QStringLiteral("ERP-QApic-%1").arg(nowSeconds));
}

std::optional<QString> privatePreviewPath()
{
    // The program's scratch folder is never a link or another user's; empty when none could be made.
    const QString folder = ui::appTemporaryDirectory();
    if (folder.isEmpty()) return std::nullopt;
    return QDir(folder).filePath(QStringLiteral("preview.jpeg"));
}

SingleImageDetailView::SingleImageDetailView(
    OrderPictureSource *pictures, const QString &url, const QImage &downloaded, QWidget *parent)
    : QWidget(parent)
    , m_pictures(pictures)
    , m_url(url)
    , m_downloaded(downloaded)
    , m_chooser(chooseSaveURLForJPEG)
    , m_opener([](const QUrl &file) {
        if (mayOpenWithDesktop(file)) QDesktopServices::openUrl(file);
    })
    , m_close(new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title), this))
    , m_spinner(new ui::ActivityIndicator(24, this))
    , m_save(new ui::Button3(QStringLiteral("保存至本地"), ui::ColorRef::named(QStringLiteral("bg")), 12,
          QIcon(), 30, true, this))
{
    setObjectName(QStringLiteral("SingleImageDetailView"));
    m_close->setObjectName(QStringLiteral("close"));
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setFixedHeight(kSaveHeight);
    connect(qobject_cast<ui::Tappable *>(m_close), &ui::Tappable::clicked, this,
        &SingleImageDetailView::closeRequested);
    connect(m_save, &ui::Tappable::clicked, this, &SingleImageDetailView::savePicture);
    // The source may be null; the view then keeps the image it was given.
    if (pictures)
        connect(pictures, &OrderPictureSource::imageReady, this, [this](const QString &address) {
            if (address == m_url) lookUp();
        });
    lookUp();
}

void SingleImageDetailView::lookUp()
{
    if (m_pictures && !m_url.isEmpty()) {
        const QImage found = m_pictures->image(m_url, pictureTarget(QSizeF(sizeHint())));
        // A null result keeps the current image, so the one passed in stays on screen until the
        // source has its own.
        if (!found.isNull()) m_downloaded = found;
    }
    // The spinner needs an address to wait for; with neither picture nor address, both it and the
    // save button stay hidden.
    m_spinner->setVisible(m_downloaded.isNull() && !m_url.isEmpty());
    m_save->setVisible(!m_downloaded.isNull());
    update();
}

QRectF SingleImageDetailView::pictureRect() const
{
    const int top = m_close->geometry().bottom() + 8;
    // The save button takes room only while visible: at height 600 the picture ends at 600 - 16 -
    // 58 = 526 with it and at 584 without. The height is held at 0 or more for windows too low to
    // fit both buttons.
    const int bottom = height() - kSheetMargin - (m_save->isVisible() ? kSaveHeight + 8 : 0);
    return QRectF(kSheetMargin, top, width() - 2 * kSheetMargin, std::max(0, bottom - top));
}

void SingleImageDetailView::resizeEvent(QResizeEvent *)
{
    // The close button is placed first because pictureRect() measures from its bottom edge, and
    // the spinner is centred in that area.
    m_close->adjustSize();
    m_close->move(kSheetMargin, kSheetMargin);
    const QSize saveSize(std::max(m_save->sizeHint().width(), 120), kSaveHeight);
    m_save->setGeometry(
        QRect(QPoint((width() - saveSize.width()) / 2, height() - kSheetMargin - kSaveHeight), saveSize));
    const QRectF picture = pictureRect();
    m_spinner->adjustSize();
    m_spinner->move(picture.center().toPoint() - QPoint(m_spinner->width() / 2, m_spinner->height() / 2));
}

void SingleImageDetailView::paintEvent(QPaintEvent *)
{
    if (m_downloaded.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = pictureRect();
    // Keeps the proportions and also enlarges small pictures: 1000 x 500 in an area of 400 x 400
    // becomes 400 x 200, centred with 100 free above and below. The corners are rounded on this
    // fitted rectangle, not on the area.
    QSizeF fitted = QSizeF(m_downloaded.size()).scaled(area.size(), Qt::KeepAspectRatio);
    const QRectF target(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    QPainterPath clip;
    clip.addRoundedRect(target, 10, 10);
    painter.setClipPath(clip);
    painter.drawImage(target, m_downloaded);
}

void SingleImageDetailView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (pictureRect().contains(event->position())) openPreview();
}

void SingleImageDetailView::openPreview()
{
    const std::optional<QByteArray> bytes = jpegData(m_downloaded);
    if (!bytes) return;
    const std::optional<QString> path = privatePreviewPath();
    if (!path) return;
    // Each preview replaces the last; a write that fails is not worth a message.
    (void)writeFile(*path, *bytes);
    m_opener(QUrl::fromLocalFile(*path));
}

void SingleImageDetailView::savePicture()
{
    // Encoded before the chooser runs, so a picture arriving in the meantime does not change what
    // is saved.
    const std::optional<QByteArray> bytes = jpegData(m_downloaded);
    if (!bytes) return;
    // The view may be destroyed while the chooser is open, so this pointer is checked before going
    // on; no path chosen also ends the save.
    QPointer<SingleImageDetailView> self(this);
    const std::optional<QString> path = m_chooser(viewerPictureFileName(QDateTime::currentSecsSinceEpoch()));
    if (!self || !path) return;
    if (!writeFile(*path, *bytes)) qWarning().noquote() << "Error saving picture:" << *path;
}

#include "moc_singleimagedetailview.cpp"
