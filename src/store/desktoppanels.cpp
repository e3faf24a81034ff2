#include "store/desktoppanels.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QImageReader>
#include <QStandardPaths>

std::optional<QString> DesktopPanels::chooseSaveURL(const QString &suggestedName, SaveFileType type)
{
    return ::chooseSaveURL(suggestedName, type);
}

std::optional<QString> DesktopPanels::chooseExportFolder(const QString &suggestedName)
{
    return ::chooseExportFolder(suggestedName);
}

std::optional<QImage> DesktopPanels::pickPicture(QWidget *parent)
{
    const QString file = QFileDialog::getOpenFileName(parent, QStringLiteral("Select File"),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QStringLiteral("Images (*.png *.bmp *.heic *.heif *.jpg *.jpeg *.webp *.gif *.tif *.tiff)"));
    if (file.isEmpty()) return std::nullopt;
    QImageReader reader(file);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

QCoro::Task<QList<QUrl>> DesktopPanels::pickFiles()
{
    co_return co_await ::pickFiles();
}

bool DesktopPanels::openWithDesktop(const QUrl &file)
{
    return QDesktopServices::openUrl(file);
}
