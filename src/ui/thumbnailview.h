#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;

namespace imagecache {
class ImageCache;
}

namespace ui {

class ActivityIndicator;
class Popover;

// Backing scale of the primary screen; 1 when there is none (offscreen, tests).
qreal mainScreenScale();

// The pixel size a thumbnail of `frame` points asks the image cache for: three times the frame at the
// main screen's scale.
QSize thumbnailTarget(QSizeF frame);

// Draws a thumbnail into `frame`: black at 20 % behind, clipped to a rounded rectangle of radius
// `corner`, the picture filling (cropped to the frame's aspect) or fitting it. A null picture draws
// the "bg1" placeholder. List delegates paint their pictures with it.
void paintThumbnail(QPainter &painter, const QRectF &frame, const QImage &picture, bool fill, qreal corner);

// A remote picture as a small rounded thumbnail of a fixed size, loaded through the image cache at
// thumbnailTarget(). A placeholder with a spinner stands in meanwhile (without the spinner once the
// picture cannot be loaded). With `deepView` a click opens the larger view; without it clicks reach
// the enclosing widget. `small` is kept but changes nothing.
class ThumbnailView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString url READ url CONSTANT)
public:
    // Not owning the cache; without one only the placeholder is shown.
    ThumbnailView(imagecache::ImageCache *cache, const QString &url, qreal width, qreal height, bool fill,
        qreal corner, bool deepView, bool small, QWidget *parent = nullptr);

    QString url() const { return m_url; }
    bool hasPicture() const { return !m_picture.isNull(); }
    bool isLoading() const;
    bool showImage() const { return m_showImage; }
    Popover *largerView() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void pictureLoaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend ThumbnailView *makeThumbnail(const QString &, int, int, bool, qreal, bool, bool);
    void lookUp();
    void watchCache();
    void setShowImage(bool show);

    QPointer<imagecache::ImageCache> m_cache;
    // Made by makeThumbnail: the cache comes from the control context once the view is shown.
    bool m_cacheFromContext = false;
    QString m_url;
    qreal m_width;
    qreal m_height;
    bool m_fill;
    qreal m_corner;
    bool m_deepView;
    bool m_small;
    bool m_showImage = false;
    bool m_pressed = false;
    QImage m_picture;
    ActivityIndicator *m_spinner;
    QPointer<Popover> m_popover;
};

// A thumbnail that takes its picture cache from the nearest ControlContext once shown; without one it
// shows its placeholder and loads nothing.
ThumbnailView *makeThumbnail(const QString &url, int width, int height, bool fill, qreal corner,
    bool deepView = false, bool small = false);

} // namespace ui
