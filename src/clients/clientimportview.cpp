/*
 * Leads the user through a CSV import of clients on three stacked pages: choosing a file,
 * previewing its rows, and the result. chooseFile has the importer parse the file and then either
 * fills the preview and moves on or reports the faults. startImport awaits the importer's write
 * and shows the count. The importer holds the loaded rows between these two calls, so a file has
 * to be loaded before the start button has anything to write. Progress and outcomes are told
 * through the session's toasts, while the pages are switched by setStage alone.
 */
#include "clients/clientimportview.h"

#include "clients/data/clientimport.h"
#include "clients/data/clientsdata.h"
#include "store/desktoppanels.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/smallviews.h"

#include <QDebug>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Rows as tall as their text wrapped in the list's width: a message is read whole.
class WrappedRows : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The style wraps text at the width of the option's rect, so that rect is set to the
    // viewport's width before the base class measures. A message that needs three lines at that
    // width then gets a row three lines tall. The option is copied because the one passed in is
    // const.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem wrapped(option);
        if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
            wrapped.rect = QRect(0, 0, view->viewport()->width(), option.fontMetrics.height());
        // The style measures a line a little shorter than it draws it.
        return QStyledItemDelegate::sizeHint(wrapped, index) + QSize(0, 6);
    }

protected:
    // The base class calls this both when it measures and when it paints, so the wrap flag set
    // here keeps the two in step. Set in only one of them, the row height and the drawn text would
    // disagree.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features |= QStyleOptionViewItem::WrapText;
    }
};

// The button is made without a parent; adding it to a page's layout gives it one, and with that an
// owner. The object name is how it can be found from outside, since the buttons aren't kept as
// members.
ui::Button3 *stepButton(const QString &title, const QString &name, QSize size)
{
    auto *button = new ui::Button3(title, ui::ColorRef::named(QStringLiteral("bg")), 12, QIcon(), 30, true);
    button->setObjectName(name);
    button->setFixedSize(size);
    return button;
}

} // namespace

// The importer is given the session's team as it stands when the view is built. It and the two
// item models are children of the view and are deleted with it.
ClientImportView::ClientImportView(Session &session, ClientsData &data, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_importer(new ClientImportModel(&data.model(), session.team()->team(), this))
    , m_errors(new QStringListModel(this))
    , m_previewRows(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("ClientImportView"));
    // The click handlers call these through the members, so a function assigned after construction
    // is used from the next click on. An empty result means that no path was chosen, and the
    // callers then do nothing.
    openPanel = [this] { return m_session.panels().pickCsvFile(this); };
    savePanel = [this](const QString &proposed) {
        return m_session.panels().chooseSaveURL(proposed, SaveFileType::csv);
    };

    auto *column = new QVBoxLayout(this);
    column->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("客户导入"), ui::textFont(ui::TextStyle::title3)), 0,
        Qt::AlignHCenter);
    // The step scrolls when the window is too low for it (the error list below the instructions),
    // rather than squeezing the instructions.
    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addStretch();
    auto *steps = new QWidget;
    // The pages are added below in the order of the stage numbers: 0 for the file choice, 1 for
    // the preview, 2 for the result. setStage uses the number directly as the page index, so a
    // page inserted between them shifts the stages.
    m_steps = new QStackedLayout(steps);

    auto *templateStep = new QWidget;
    auto *t = new QVBoxLayout(templateStep);
    t->addWidget(new ui::StepView(QStringLiteral("doc.plaintext"), QStringLiteral("导入模版表格"), 60), 0,
        Qt::AlignHCenter);
    auto *instructions = new QLabel(
        QStringLiteral("请先下载CSV客户导入模版文件，电脑编辑后在此导入。\n注意事项:\n1."
                       "表格中要求只接受数字的栏目\n2.cash和credit分别为客户储值余额与赠金，如无，需填0\n3."
                       "（重点）表格中，id等于客户的clientId（为必填项，否则导入很多没有ID的客户），导入前请"
                       "自检没有重复，在导入时，如此客户id不存在，将新建客户。如客户Id已存在，表格中的数据将"
                       "覆盖现有的客户，并将客户的消费统计、客户等级清零"));
    instructions->setFont(ui::textFont(ui::TextStyle::subheadline));
    instructions->setWordWrap(true);
    instructions->setMaximumWidth(560);
    // Centred by stretches rather than by alignment, so the layout gives the wrapped text the height
    // it needs at the width it gets.
    auto *instructionsRow = new QHBoxLayout;
    instructionsRow->addStretch();
    // The label's large stretch factor lets it grow first, up to its maximum of 560; only then do
    // the two stretches share what is left. In a row 700 wide the text gets 560 and about 70 stays
    // free on each side, while in a narrow row the text takes nearly everything.
    instructionsRow->addWidget(instructions, 100);
    instructionsRow->addStretch();
    t->addLayout(instructionsRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *download
        = stepButton(QStringLiteral("下载模版"), QStringLiteral("downloadTemplate"), QSize(150, 50));
    auto *choose = stepButton(QStringLiteral("选择csv文件"), QStringLiteral("chooseFile"), QSize(150, 50));
    buttons->addWidget(download);
    buttons->addWidget(choose);
    buttons->addStretch();
    t->addLayout(buttons);
    m_errorList = new QListView;
    m_errorList->setObjectName(QStringLiteral("importErrors"));
    m_errorList->setModel(m_errors);
    m_errorList->setFixedWidth(560);
    m_errorList->setMaximumHeight(180);
    // A long message (the columns a file lacks) takes more lines, never a sideways scroll or a "…".
    m_errorList->setWordWrap(true);
    m_errorList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_errorList->setItemDelegate(new WrappedRows(m_errorList));
    m_errorList->setStyleSheet(QStringLiteral("QListView { color: #c0392b; }"));
    // Hidden until chooseFile has messages to show, so an empty list takes no space under the
    // buttons.
    m_errorList->setVisible(false);
    t->addWidget(m_errorList, 0, Qt::AlignHCenter);
    m_steps->addWidget(templateStep);

    auto *previewStep = new QWidget;
    auto *p = new QVBoxLayout(previewStep);
    p->addWidget(new ui::StepView(QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("预处理"), 60),
        0, Qt::AlignHCenter);
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("importPreview"));
    m_preview->setAlignment(Qt::AlignCenter);
    p->addWidget(m_preview, 0, Qt::AlignHCenter);
    m_previewTable = new QTableView;
    m_previewTable->setObjectName(QStringLiteral("importPreviewRows"));
    m_previewTable->setModel(m_previewRows);
    // The table is for display only: its items hold copies of the row texts, and the import works
    // from the importer's own rows, so an edit made here would never reach it.
    m_previewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_previewTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_previewTable->verticalHeader()->setVisible(false);
    m_previewTable->setFixedSize(640, 220);
    p->addWidget(m_previewTable, 0, Qt::AlignHCenter);
    auto *start = stepButton(QStringLiteral("开始导入"), QStringLiteral("startImport"), QSize(150, 50));
    p->addWidget(start, 0, Qt::AlignHCenter);
    m_steps->addWidget(previewStep);

    auto *doneStep = new QWidget;
    auto *d = new QVBoxLayout(doneStep);
    d->addWidget(new ui::StepView(QStringLiteral("checkmark.circle.fill"), QStringLiteral("导入完成"), 60), 0,
        Qt::AlignHCenter);
    m_doneText = new QLabel;
    m_doneText->setObjectName(QStringLiteral("importDone"));
    m_doneText->setAlignment(Qt::AlignCenter);
    d->addWidget(m_doneText, 0, Qt::AlignHCenter);
    auto *another
        = stepButton(QStringLiteral("导入其他文件"), QStringLiteral("importAnother"), QSize(150, 50));
    d->addWidget(another, 0, Qt::AlignHCenter);
    m_steps->addWidget(doneStep);
    bodyColumn->addWidget(steps);
    bodyColumn->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("importSteps"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body grow to the viewport's size, which gives the stretches above and below the
    // steps room to centre them vertically. Only when the body's minimum height exceeds the
    // viewport does it scroll.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    connect(download, &ui::Tappable::clicked, this, &ClientImportView::downloadTemplate);
    connect(choose, &ui::Tappable::clicked, this, [this] {
        if (const std::optional<QString> path = openPanel()) chooseFile(*path);
    });
    // QCoro tasks start at once and keep running when the returned task is dropped, so the handler
    // needn't hold on to it.
    connect(start, &ui::Tappable::clicked, this, [this] { startImport(); });
    // Clearing m_url matters: chooseFile ignores a path equal to it, so without this the file just
    // imported could not be chosen again.
    connect(another, &ui::Tappable::clicked, this, [this] {
        m_url.clear();
        m_errors->setStringList({});
        m_errorList->setVisible(false);
        setStage(0);
    });
    // Blocks a second click while a write is running. The button is the connection's context, so
    // the lambda can't run after the button is gone.
    connect(m_importer, &ClientImportModel::importingChanged, start,
        [this, start] { start->setEnabled(!m_importer->isImporting()); });
}

// Builds the text from the importer's current counts, so it is meaningful only after a load. With
// 12 rows of which 3 match stored clients, it gives the record count of 12, the warning about
// number columns, and a last line with the 3; with no matches that last line is left out.
QString ClientImportView::previewText() const
{
    QString text = QStringLiteral("文件含有%1条记录\n请留意：如模版只接受数字的栏目填写了文字，导入会失败")
                       .arg(m_importer->rowCount());
    if (m_importer->replacedCount() > 0)
        text += QStringLiteral("\n其中%1位客户的客户号已存在，导入将覆盖这些客户")
                    .arg(m_importer->replacedCount());
    return text;
}

void ClientImportView::setStage(int stage)
{
    m_stage = stage;
    m_steps->setCurrentIndex(stage);
}

// Nothing in here is awaited, so the whole load runs before the call returns, and the caller finds
// the stage and the messages already updated.
QCoro::Task<void> ClientImportView::chooseFile(QString path)
{
    if (path == m_url) co_return;
    m_url = path;
    m_session.presentToast(ToastState::loading, QStringLiteral("处理中"), QStringLiteral("请稍等"));
    m_importer->loadCSV(path);
    QStringList errors;
    for (const ImportRowError &error : m_importer->rowErrors())
        errors.append(QStringLiteral("第%1行：%2").arg(error.line).arg(error.reason));
    // The importer's list can hold fewer faults than it counted. If it lists 50 of 120, a closing
    // line gives the total of 120, so the list isn't taken for complete.
    if (m_importer->errorCount() > m_importer->rowErrors().size())
        errors.append(QStringLiteral("……共%1行有误").arg(m_importer->errorCount()));
    // The general load error is used only when there are neither row messages nor rows, which is
    // when the list would otherwise be empty with nothing to explain the failure.
    if (errors.isEmpty() && m_importer->rowCount() == 0 && !m_importer->loadError().isEmpty())
        errors.append(m_importer->loadError());
    if (m_importer->rowCount() > 0) {
        // Rows that replace stored clients are listed with their lines before anything is written.
        for (const ImportRowError &row : m_importer->replacedRows())
            errors.append(QStringLiteral("第%1行：%2").arg(row.line).arg(row.reason));
        if (m_importer->replacedCount() > m_importer->replacedRows().size())
            errors.append(QStringLiteral("……共%1位客户将被覆盖").arg(m_importer->replacedCount()));
    }
    m_errors->setStringList(errors);
    m_errorList->setVisible(!errors.isEmpty());
    // The row count decides the outcome: with at least one row the preview is filled before its
    // page is shown, and the loading toast is taken down. With none, the page stays as it is and
    // the failure toast replaces the loading one.
    if (m_importer->rowCount() > 0) {
        m_preview->setText(previewText());
        fillPreview();
        setStage(1);
        m_session.hideToast();
        co_return;
    }
    m_session.presentToast(ToastState::faild, QStringLiteral("导入失败"),
        m_importer->errorCount() == 0
            ? QStringLiteral("请检查文件内容")
            : QStringLiteral("请检查文件内容（%1处错误）").arg(m_importer->errorCount()));
}

void ClientImportView::fillPreview()
{
    const QStringList columns {QStringLiteral("客户号"), QStringLiteral("姓名"), QStringLiteral("电话"),
        QStringLiteral("省"), QStringLiteral("市"), QStringLiteral("地址"), QStringLiteral("储值"),
        QStringLiteral("赠金")};
    // clear() drops the header labels along with the rows, so the labels have to be set again
    // after it, on each load.
    m_previewRows->clear();
    m_previewRows->setHorizontalHeaderLabels(columns);
    for (const CsvClient &row : m_importer->previewRows()) {
        QList<QStandardItem *> items;
        // These fields must stay in the order of the column titles above, since only the position
        // ties a value to its header. appendRow then hands the items to the model, which deletes
        // them at the next clear().
        for (const QString &text :
            {row.id, row.name, row.phone, row.province, row.city, row.address, row.cash, row.credit})
            items.append(new QStandardItem(text));
        m_previewRows->appendRow(items);
    }
    m_previewTable->resizeColumnsToContents();
}

QCoro::Task<void> ClientImportView::startImport()
{
    // Guards calls that don't come from the button, which is itself disabled during an import.
    if (m_importer->isImporting()) co_return;
    QPointer<ClientImportView> self(this);
    QPointer<Session> session(&m_session);
    m_session.presentToast(ToastState::loading, QStringLiteral("处理中"), QStringLiteral("请稍等"));
    const bool imported = co_await m_importer->importClients();
    // The session may be gone once the coroutine resumes, so from here on it is reached through
    // the guarded pointer and not through m_session.
    if (!session) co_return;
    if (imported) {
        session->presentToast(ToastState::ok, QStringLiteral("成功"), QStringLiteral("导入成功"));
        // The success toast belongs to the session and is shown even if the view was closed during
        // the import; the result page needs the view to be alive.
        if (!self) co_return;
        // Done: the start button goes, so the same file is not imported twice by a second tap.
        m_doneText->setText(QStringLiteral("已导入%1位客户").arg(m_importer->importedCount()));
        setStage(2);
    } else {
        session->presentToast(ToastState::faild, QStringLiteral("失败"),
            m_importer->loadError().isEmpty() ? QStringLiteral("导入失败，请检查文件")
                                              : m_importer->loadError());
    }
}

void ClientImportView::downloadTemplate()
{
    const std::optional<QString> path = savePanel(templateFileName(QStringLiteral("客户导入模版")));
    // No path means the save panel was left without a choice, which is not reported as a failure.
    if (!path) return;
    const Result<void> saved = saveCSVTemplate(clientImportTemplate(), *path);
    if (!saved) {
        // The detailed reason goes to the log, while the user gets a fixed message about the
        // chosen location.
        qWarning().noquote() << "template:" << saved.error().message;
        m_session.presentToast(
            ToastState::faild, QStringLiteral("保存失败"), QStringLiteral("无法写入所选位置"));
    }
}

#include "moc_clientimportview.cpp"
