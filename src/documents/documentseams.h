#pragma once

#include <QList>
#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>

// What the documents panel asks of the desktop. Tests put their own in place.
namespace documents {

// Several pictures or PDFs; empty on cancel. The standard open panel when none is set.
using FilePicker = std::function<QCoro::Task<QList<QUrl>>()>;
void setFilePicker(FilePicker picker);
QCoro::Task<QList<QUrl>> pickDocumentFiles();

// Opens a local file in the desktop's default viewer. QDesktopServices when none is set.
using FileOpener = std::function<bool(const QUrl &file)>;
void setFileOpener(FileOpener opener);
bool openWithDesktop(const QUrl &file);

} // namespace documents
