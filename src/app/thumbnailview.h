#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace ui {
class ActivityIndicator;
class Popover;
} // namespace ui

// A remote picture as a small rounded thumbnail of a fixed size. The picture is fetched once per
// address and size (reduced to three times the thumbnail's size) and kept in a process-wide cache;
// a placeholder with a spinner stands in meanwhile and when the picture cannot be loaded. With
// `deepView` a click opens the larger view; without it clicks reach the enclosing widget.
class ThumbnailView : public QWidget {
    Q_OBJECT
public:
    ThumbnailView(const QString &url, qreal width, qreal height, bool fill, qreal corner, bool deepView,
        bool small, QWidget *parent = nullptr);

    QString url() const { return m_url; }
    bool hasPicture() const { return !m_picture.isNull(); }
    bool showImage() const { return m_showImage; }

    QSize sizeHint() const override;

    // Makes ui::makeThumbnail build ThumbnailViews.
    static void installAsThumbnailFactory();

Q_SIGNALS:
    void pictureLoaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void load();
    void setShowImage(bool show);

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
    ui::ActivityIndicator *m_spinner;
    QPointer<ui::Popover> m_popover;
};
