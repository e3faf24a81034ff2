#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class QImage;

// The standard file panels. Cancelling is the only failure: none or an empty list.

enum class SaveFileType { pdf, jpeg };

// A modal save panel ("保存文件", "选择保存路径") for one file type; the extension is added when the
// name lacks it. The chosen file path.
std::optional<QString> chooseSaveURL(const QString &suggestedName, SaveFileType type);
std::optional<QString> chooseSaveURLForPDF(const QString &suggestedName);
std::optional<QString> chooseSaveURLForJPEG(const QString &suggestedName);

// A modal save panel for a folder to export into, named `suggestedName` by default.
std::optional<QString> chooseExportFolder(const QString &suggestedName);

// One picture (PNG, BMP, HEIC, HEIF, JPEG, WebP or any other image); none on cancel or when the file
// is not a readable picture.
QCoro::Task<std::optional<QImage>> pickFile();

// Several pictures or PDFs, in the panel's order; empty on cancel.
QCoro::Task<QList<QUrl>> pickFiles();
