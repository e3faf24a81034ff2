#pragma once

#include "ui/filepanels.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// What may be handed to the desktop's opener: a web address (http or https with a host), or a local
// regular file of a picture or PDF the program wrote. Nothing else: a `file:` address of a record
// names any file a team mate chose.
bool mayOpenWithDesktop(const QUrl &url);

// What screens ask of the desktop: file panels and opening a file in its own application. The
// composition root hands every screen the same one through the session; tests hand in their own.
class DesktopPanels {
public:
    using Teller = std::function<void(const QString &title, const QString &subtitle)>;

    virtual ~DesktopPanels() = default;

    // Where a chosen file that cannot be read is told (the session's failure toast); nowhere unset.
    void setTeller(Teller tell) { m_tell = std::move(tell); }

    // A save panel for one file type; none on cancel.
    virtual std::optional<QString> chooseSaveURL(const QString &suggestedName, SaveFileType type);
    // A folder to export into; none on cancel.
    virtual std::optional<QString> chooseExportFolder(const QString &suggestedName);
    // One picture, modal over \a parent; none on cancel, and when the file is not a readable picture
    // (told).
    virtual std::optional<QImage> pickPicture(QWidget *parent);
    // One CSV file, modal over \a parent; none on cancel.
    virtual std::optional<QString> pickCsvFile(QWidget *parent);
    // Several pictures or PDFs, in the panel's order; empty on cancel. Files that cannot be read are
    // left out and told.
    virtual QCoro::Task<QList<QUrl>> pickFiles();
    // Opens a web address or a local picture or PDF in the desktop's default application; false when
    // none took it, when the desktop has no application for the file, and for anything
    // mayOpenWithDesktop() refuses.
    virtual bool openWithDesktop(const QUrl &file);

protected:
    void tell(const QString &title, const QString &subtitle) const;

private:
    Teller m_tell;
};
