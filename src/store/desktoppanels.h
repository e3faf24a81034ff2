#pragma once

#include "store/filepanels.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// What screens ask of the desktop: file panels and opening a file in its own application. The
// composition root hands every screen the same one through the session; tests hand in their own.
class DesktopPanels {
public:
    virtual ~DesktopPanels() = default;

    // A save panel for one file type; none on cancel.
    virtual std::optional<QString> chooseSaveURL(const QString &suggestedName, SaveFileType type);
    // A folder to export into; none on cancel.
    virtual std::optional<QString> chooseExportFolder(const QString &suggestedName);
    // One picture, modal over \a parent; none on cancel or when the file is not a readable picture.
    virtual std::optional<QImage> pickPicture(QWidget *parent);
    // Several pictures or PDFs; empty on cancel.
    virtual QCoro::Task<QList<QUrl>> pickFiles();
    // Opens a local file in the desktop's default application; false when none took it.
    virtual bool openWithDesktop(const QUrl &file);
};
