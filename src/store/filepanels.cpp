/*
 * Shows the save and open dialogs and turns the answer into paths, addresses or a picture. Saving
 * is modal and returns once the dialog closes; opening is a coroutine that waits for the dialog's
 * finished signal while the event loop goes on. The public functions choose the filter and suffix
 * for two shared helpers, and a cancel gives none or an empty list.
 */
#include "store/filepanels.h"

#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace {

const QString kImageFilter
    = QStringLiteral("图片 (*.png *.bmp *.heic *.heif *.jpg *.jpeg *.webp *.gif *.tif *.tiff)");
const QString kPdfFilter = QStringLiteral("PDF (*.pdf)");

std::optional<QString> runSavePanel(
    const QString &suggestedName, const QString &filter, const QString &suffix)
{
    QFileDialog panel(nullptr, QStringLiteral("保存文件"));
    panel.setAcceptMode(QFileDialog::AcceptSave);
    // Accepts a name that does not exist yet, as a new file or export folder needs.
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setLabelText(QFileDialog::LookIn, QStringLiteral("选择保存路径"));
    panel.setLabelText(QFileDialog::FileName, QStringLiteral("Name:"));
    if (!filter.isEmpty()) panel.setNameFilter(filter);
    // Added only to a name without one: with "pdf", "label" becomes "label.pdf".
    if (!suffix.isEmpty()) panel.setDefaultSuffix(suffix);
    panel.selectFile(suggestedName);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
    return panel.selectedFiles().first();
}

QCoro::Task<QStringList> runOpenPanel(bool several, const QString &filter)
{
    // The dialog deletes itself after closing; the guarded pointer then turns null instead of
    // dangling.
    QPointer<QFileDialog> panel = new QFileDialog(nullptr, QStringLiteral("Select File"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Select File"));
    panel->setNameFilter(filter);
    panel->open();
    const int result = co_await qCoro(panel.data(), &QDialog::finished);
    if (!panel || result != QDialog::Accepted) co_return QStringList();
    co_return panel->selectedFiles();
}

} // namespace

std::optional<QString> chooseSaveURL(const QString &suggestedName, SaveFileType type)
{
    if (type == SaveFileType::pdf) return runSavePanel(suggestedName, kPdfFilter, QStringLiteral("pdf"));
    return runSavePanel(suggestedName, QStringLiteral("JPEG (*.jpg *.jpeg)"), QStringLiteral("jpeg"));
}

std::optional<QString> chooseSaveURLForPDF(const QString &suggestedName)
{
    return chooseSaveURL(suggestedName, SaveFileType::pdf);
}

std::optional<QString> chooseSaveURLForJPEG(const QString &suggestedName)
{
    return chooseSaveURL(suggestedName, SaveFileType::jpeg);
}

std::optional<QString> chooseExportFolder(const QString &suggestedName)
{
    // No filter and no suffix: the name comes back without an extension added, and no folder is
    // created here.
    return runSavePanel(suggestedName, QString(), QString());
}

QCoro::Task<std::optional<QImage>> pickFile()
{
    const QStringList files = co_await runOpenPanel(false, kImageFilter);
    if (files.isEmpty()) co_return std::nullopt;
    QImageReader reader(files.first());
    // Turns a photo upright by the orientation stored in it, which read() would otherwise ignore.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) co_return std::nullopt;
    co_return image;
}

QCoro::Task<QList<QUrl>> pickFiles()
{
    // Two semicolons part the filters, so the panel offers pictures first and PDFs as a second
    // choice.
    const QStringList files = co_await runOpenPanel(true, kImageFilter + QStringLiteral(";;") + kPdfFilter);
    QList<QUrl> urls;
    for (const QString &file : files)
        urls.append(QUrl::fromLocalFile(file));
    co_return urls;
}
