/*
 * Builds the save and open dialogs and returns the chosen paths. The make functions only configure
 * a panel; the choose functions run it in a blocking loop through runModal(), and openPanel()
 * shows it without blocking and hands the answer to a coroutine. Each path first finds a fitting
 * parent window and uses Qt's own dialog with a proxy that rewrites sizes and dates. A cancelled
 * panel gives no value or an empty list.
 */
#include "ui/filepanels.h"

#include "ui/pickers.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace {

const QString kPictureFilter
    = QStringLiteral("图片 (*.png *.bmp *.heic *.heif *.jpg *.jpeg *.webp *.gif *.tif *.tiff)");
const QString kPdfFilter = QStringLiteral("PDF (*.pdf)");

// Where a saved copy goes unless the user moves elsewhere.
QString saveFolder()
{
    // The download location is reported even when the folder does not exist, hence the check
    // before it is used.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QDir(downloads).exists()) return downloads;
    return QDir::homePath();
}

// Qt's file list writes sizes and dates in the desktop's language ("0 bytes", "18 Dec 2026"),
// whatever the program's: those columns are written again in the interface's own.
class PanelFigures : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only the displayed text of two columns changes; icons, other roles and columns pass through.
    // A folder's size cell also keeps the model's own text.
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Null while the proxy has no file model behind it; everything then passes through.
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (files && role == Qt::DisplayRole) {
            const QModelIndex file = mapToSource(index);
            if (index.column() == kSizeColumn && !files->isDir(file))
                return QLocale().formattedDataSize(files->size(file));
            if (index.column() == kDateColumn)
                return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    // Column positions in QFileSystemModel: name, size, type, date.
    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;
};

void ourOwnPanel(QFileDialog *panel)
{
    // Qt's dialog everywhere: the desktop's would show none of these texts, and a test drives the
    // same panel the user sees.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    // The proxy works only in Qt's own dialog, so it depends on the option above. The panel owns
    // it.
    panel->setProxyModel(new PanelFigures(panel));
}

// Tells the awaiting task the panel's answer once, whether it was given or the panel went first.
class PanelAnswer : public QObject {
    Q_OBJECT
public:
    void give(const QStringList &files)
    {
        if (m_given) return;
        // Set before the signal goes out, so that a second call made during it is already ignored.
        m_given = true;
        Q_EMIT answered(files);
    }

Q_SIGNALS:
    void answered(const QStringList &files);

private:
    bool m_given = false;
};

} // namespace

// Finds the window a panel should belong to. Popups are skipped because a panel owned by one would
// be deleted with it. For a button in a popup over the main window, window() gives the popup and
// the next step the main window. A popup without a parent ends the search with null, and the panel
// then has no owner.
QWidget *panelParent(QWidget *from)
{
    QWidget *window = from ? from->window() : QApplication::activeWindow();
    while (window && window->windowType() == Qt::Popup)
        window = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    return window;
}

// The caller owns the panel and has to run it. Without a type no branch below applies, so there is
// neither a filter nor an added suffix.
QFileDialog *makeSavePanel(QWidget *parent, const QString &suggestedName, std::optional<SaveFileType> type)
{
    auto *panel = new QFileDialog(parent, QStringLiteral("保存文件"));
    panel->setObjectName(QStringLiteral("savePanel"));
    ourOwnPanel(panel);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setLabelText(QFileDialog::LookIn, QStringLiteral("选择保存路径"));
    // Only the save panel names its field; the open panel keeps Qt's own label.
    panel->setLabelText(QFileDialog::FileName, QStringLiteral("Name:"));
    if (type == SaveFileType::pdf) {
        panel->setNameFilter(kPdfFilter);
        // The suffix is added only to a name typed without one: "report" becomes "report.pdf".
        panel->setDefaultSuffix(QStringLiteral("pdf"));
    } else if (type == SaveFileType::jpeg) {
        panel->setNameFilter(QStringLiteral("JPEG (*.jpg *.jpeg)"));
        panel->setDefaultSuffix(QStringLiteral("jpeg"));
    } else if (type == SaveFileType::csv) {
        panel->setNameFilter(QStringLiteral("CSV 文件 (*.csv)"));
        panel->setDefaultSuffix(QStringLiteral("csv"));
    }
    // The folder comes first, so that the suggested name is selected within it.
    panel->setDirectory(saveFolder());
    panel->selectFile(suggestedName);
    return panel;
}

QFileDialog *makeOpenPanel(QWidget *parent, OpenFileType type, bool several)
{
    auto *panel = new QFileDialog(parent, QStringLiteral("选择文件"));
    panel->setObjectName(QStringLiteral("openPanel"));
    ourOwnPanel(panel);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Select File"));
    switch (type) {
    case OpenFileType::documents:
        // The first filter is the one active at the start, so pictures and PDFs show together
        // until the user narrows the list.
        panel->setNameFilters({QStringLiteral("图片或PDF (*.png *.bmp *.heic *.heif *.jpg *.jpeg *.webp "
                                              "*.gif *.tif *.tiff *.pdf)"),
            kPictureFilter, kPdfFilter});
        panel->setDirectory(ui::pictureFolder());
        break;
    case OpenFileType::picture:
        panel->setNameFilter(kPictureFilter);
        panel->setDirectory(ui::pictureFolder());
        break;
    case OpenFileType::csv:
        // Replaces the title given above. This type sets no folder and leaves the start to the
        // dialog.
        panel->setWindowTitle(QStringLiteral("选择csv文件"));
        panel->setNameFilters({QStringLiteral("CSV 文件 (*.csv)"), QStringLiteral("所有文件 (*)")});
        break;
    }
    return panel;
}

namespace {

// Takes ownership of the panel and deletes it on each way out; the path is copied before that.
// exec() blocks the caller but keeps handling events.
std::optional<QString> runModal(QFileDialog *made)
{
    const std::unique_ptr<QFileDialog> panel(made);
    if (panel->exec() != QDialog::Accepted || panel->selectedFiles().isEmpty()) return std::nullopt;
    return panel->selectedFiles().constFirst();
}

} // namespace

std::optional<QString> chooseSaveURL(const QString &suggestedName, SaveFileType type, QWidget *parent)
{
    return runModal(makeSavePanel(panelParent(parent), suggestedName, type));
}

std::optional<QString> chooseSaveURLForPDF(const QString &suggestedName)
{
    return chooseSaveURL(suggestedName, SaveFileType::pdf);
}

std::optional<QString> chooseSaveURLForJPEG(const QString &suggestedName)
{
    return chooseSaveURL(suggestedName, SaveFileType::jpeg);
}

// Runs the save panel in any-file mode, so the result is a path under a name of the user's choice
// that need not exist yet. Nothing is created here.
std::optional<QString> chooseExportFolder(const QString &suggestedName, QWidget *parent)
{
    return runModal(makeSavePanel(panelParent(parent), suggestedName, std::nullopt));
}

std::optional<QString> chooseFile(OpenFileType type, QWidget *parent)
{
    return runModal(makeOpenPanel(panelParent(parent), type, false));
}

// The panel's answer arrives by one of two ways: `finished` after a choice or a cancel, or
// `destroyed` when its parent goes first. Both lead to PanelAnswer, which passes on only the
// first. The later deletion of a finished panel therefore does not overwrite the choice with an
// empty list.
QCoro::Task<QStringList> openPanel(OpenFileType type, bool several, QWidget *parent)
{
    QPointer<QFileDialog> panel = makeOpenPanel(panelParent(parent), type, several);
    // Lives in the coroutine's frame and is the context of both connections, so they end with it
    // and no late signal reaches a dead object.
    PanelAnswer answer;
    // The panel is deleted only after its choice is read: awaiting `finished` of a panel that deletes
    // itself on close would never resume.
    QObject::connect(panel, &QDialog::finished, &answer, [&answer, panel](int result) {
        const QStringList files
            = result == QDialog::Accepted && panel ? panel->selectedFiles() : QStringList();
        // Deferred, because the panel is still sending its own signal at this point.
        if (panel) panel->deleteLater();
        // Comes last, as the waiting coroutine may go on from here.
        answer.give(files);
    });
    QObject::connect(panel, &QObject::destroyed, &answer, [&answer] { answer.give({}); });
    // Made before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<QStringList> answering = qCoro(&answer, &PanelAnswer::answered);
    // Opened only once the wait is set up, so that no answer can be missed. The call returns at
    // once.
    panel->open();
    const QStringList files = co_await std::move(answering);
    co_return files;
}

#include "filepanels.moc"
