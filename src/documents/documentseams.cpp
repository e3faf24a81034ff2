/*
 * Routes file picking and opening through replaceable functions kept in function-local statics for
 * the whole run. While none is set, an empty std::function tests false and the call goes to
 * pickFiles() or QDesktopServices.
 */
#include "documents/documentseams.h"

#include "store/filepanels.h"

#include <QDesktopServices>

namespace documents {

namespace {

FilePicker &filePicker()
{
    static FilePicker picker;
    return picker;
}

FileOpener &fileOpener()
{
    static FileOpener opener;
    return opener;
}

} // namespace

void setFilePicker(FilePicker picker)
{
    filePicker() = std::move(picker);
}

QCoro::Task<QList<QUrl>> pickDocumentFiles()
{
    if (filePicker()) co_return co_await filePicker()();
    co_return co_await pickFiles();
}

void setFileOpener(FileOpener opener)
{
    fileOpener() = std::move(opener);
}

bool openWithDesktop(const QUrl &file)
{
    if (fileOpener()) return fileOpener()(file);
    return QDesktopServices::openUrl(file);
}

} // namespace documents
