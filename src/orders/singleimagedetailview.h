#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class OrderPictureSource;

namespace ui {
class ActivityIndicator;
class Button3;
} // namespace ui

// The suggested name of a picture saved from the viewer: "ERP-QApic-" and the time in whole seconds,
// without "/" or control characters.
QString viewerPictureFileName(qint64 nowSeconds);
// The preview file in the program's private scratch folder; none when that folder is not the
// user's own.
std::optional<QString> privatePreviewPath();

// One picture shown large: the close mark, the picture fitted into the view (a spinner while it
// loads; a double click opens it in the default viewer), and "保存至本地" once it is here.
class SingleImageDetailView : public QWidget {
    Q_OBJECT
public:
    // The save panel and the default viewer; tests put their own in place.
    using SaveChooser = std::function<std::optional<QString>(const QString &suggestedName)>;
    using FileOpener = std::function<void(const QUrl &file)>;

    // `downloaded` is the picture as the caller already holds it (may be null). Not owning `pictures`.
    SingleImageDetailView(OrderPictureSource *pictures, const QString &url, const QImage &downloaded,
        QWidget *parent = nullptr);

    QString url() const { return m_url; }
    QImage downloadedImg() const { return m_downloaded; }
    ui::Button3 *saveButton() const { return m_save; }
    void setSaveChooser(SaveChooser chooser) { m_chooser = std::move(chooser); }
    void setFileOpener(FileOpener opener) { m_opener = std::move(opener); }

    // Writes the preview file and opens it; nothing before the picture is here.
    void openPreview();
    // Asks where to save and writes the JPEG there.
    void savePicture();

    QSize sizeHint() const override { return {450, 600}; }

Q_SIGNALS:
    // The close mark was clicked.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void lookUp();
    QRectF pictureRect() const;

    QPointer<OrderPictureSource> m_pictures;
    QString m_url;
    QImage m_downloaded;
    SaveChooser m_chooser;
    FileOpener m_opener;
    QWidget *m_close;
    ui::ActivityIndicator *m_spinner;
    ui::Button3 *m_save;
};
