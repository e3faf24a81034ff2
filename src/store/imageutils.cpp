/*
 * Sizes, redraws and JPEG-encodes pictures, and makes images of barcodes and widgets.
 * uploadTargetSize works out dimensions from a limit and a screen scale, in the form resizedImage
 * takes, and jpegData encodes an image to bytes. Unusable input gives an empty optional or an
 * invalid size, so callers must check the result before using it.
 */
#include "store/imageutils.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <memory>
#include <zint.h>

// The longer side becomes limit / scale and the other follows the aspect ratio: 4000x2000 with
// limit 1000 and scale 2 gives 500x250. Smaller pictures are enlarged to the same side.
QSizeF uploadTargetSize(QSizeF imageSize, double limit, double scale)
{
    if (imageSize.width() <= 0 || imageSize.height() <= 0 || scale <= 0) return {};
    const double aspect = imageSize.width() / imageSize.height();
    const double side = limit / scale;
    if (aspect > 1) return {side, side / aspect};
    return {aspect * side, side};
}

double mainScreenScale()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QScreen *screen = app->primaryScreen()) return screen->devicePixelRatio();
    }
    return 1.0;
}

std::optional<QByteArray> jpegData(const QImage &image)
{
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // JPEG has no alpha: flatten onto white rather than the writer's black.
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        // With equal ratios the draw covers the whole canvas; a 200x100 picture at ratio 2 would
        // otherwise fill only 100x50 pixels of it.
        opaque.setDevicePixelRatio(image.devicePixelRatio());
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    if (!writer.write(opaque) || bytes.isEmpty()) return std::nullopt;
    return bytes;
}

std::optional<QImage> resizedImage(const QImage &image, double width, double height)
{
    const int w = int(width);
    const int h = int(height);
    // Tested after the cut to int, so a side of 0.5 counts as 0 and gives none.
    if (image.isNull() || w <= 0 || h <= 0) return std::nullopt;
    QImage target(w, h, QImage::Format_ARGB32);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, w, h), image, image.rect());
    // Painting must end before target is returned, or the painter would still be active on it
    // while the result is built.
    painter.end();
    return target;
}

std::optional<QImage> code128Image(const QString &text)
{
    const QByteArray data = text.toUtf8();
    if (data.isEmpty()) return std::nullopt;
    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(), &ZBarcode_Delete);
    if (!symbol) return std::nullopt;
    symbol->symbology = BARCODE_CODE128;
    symbol->input_mode = DATA_MODE;
    symbol->show_hrt = 0;
    symbol->scale = 1;
    const int rc = ZBarcode_Encode_and_Buffer(
        symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()), 0);
    if (rc >= ZINT_ERROR || !symbol->bitmap || symbol->bitmap_width <= 0 || symbol->bitmap_height <= 0)
        return std::nullopt;
    // bars borrows the symbol's bitmap and must not outlive it. The row length is passed because
    // the rows are packed, while QImage would assume 4-byte alignment: 101 pixels take 303 bytes,
    // not 304.
    const QImage bars(symbol->bitmap, symbol->bitmap_width, symbol->bitmap_height, symbol->bitmap_width * 3,
        QImage::Format_RGB888);
    // Nearest-neighbour keeps the bar edges sharp when stretched.
    return bars.scaled(200, 150, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

std::optional<QImage> snapshotImage(QWidget *widget)
{
    if (!widget || widget->width() <= 0 || widget->height() <= 0) return std::nullopt;
    const QImage image = widget->grab().toImage();
    if (image.isNull()) return std::nullopt;
    return image;
}
