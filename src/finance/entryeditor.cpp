/*
 * Builds and runs the form of one bookkeeping entry. The field handlers write straight into
 * m_entry, a working copy, and write() passes it to the team model. Receipts take a second path:
 * m_tmpUrl and m_tmpImg hold a picked file until saveEntry uploads it, while m_doc mirrors the
 * receipts already bound, and showReceipts picks the face of the receipt box from both. Picking
 * and uploading are coroutines that watch the form through a QPointer, since it may be gone when
 * they resume. m_busy keeps saves and deletions from overlapping.
 */
#include "finance/entryeditor.h"

#include "finance/data/financedata.h"
#include "model/dates.h"
#include "platform/imagecache/imagecache.h"
#include "store/desktoppanels.h"
#include "store/navigator.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/inputfields.h"
#include "ui/modifiers.h"
#include "ui/pickers.h"
#include "ui/popover.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/thumbnailview.h"

#include <QCalendarWidget>
#include <QCursor>
#include <QDebug>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// A receipt row carries just the document's URL, under this role; the delegate looks the picture
// up by it.
constexpr int kUrlRole = Qt::UserRole + 1;
const QString kReplaceSymbol = QStringLiteral("arrow.triangle.2.circlepath.doc.on.clipboard");

QFrame *divider(Qt::Orientation orientation)
{
    auto *line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    return line;
}

ui::ColorRef tint(ui::SystemColor color)
{
    QColor light = ui::systemColor(color);
    light.setAlphaF(0.2);
    return ui::ColorRef::fixed(light);
}

bool askBeforeDeleting(QWidget *parent)
{
    return QMessageBox::question(parent, QStringLiteral("删除记账"), QStringLiteral("确定删除这笔记账？"))
        == QMessageBox::Yes;
}

// A bound receipt: its picture, 135 by 70, and the replace icon at the trailing end.
class ReceiptRowDelegate : public QStyledItemDelegate {
public:
    // The view is the parent, so the delegate goes with the list. images may be null, and then
    // paint draws the placeholder in each row.
    ReceiptRowDelegate(imagecache::ImageCache *images, QListView *view)
        : QStyledItemDelegate(view)
        , m_images(images)
    {
    }

    // Shared by paint and the click handler in receiptBox, so that the icon drawn and the area
    // that reacts stay the same. For a row at 0,0 of 187 by 80, right() is 186 and the centre's y
    // is 39, which puts the 24 by 24 square at 152,27.
    static QRect replaceRect(const QRect &row)
    {
        return QRect(row.right() - 34, row.center().y() - 12, 24, 24);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect frame(option.rect.left() + 8, option.rect.top() + 5, 135, 70);
        const QString url = index.data(kUrlRole).toString();
        // A null picture, as when there is no cache, leads to the placeholder. The imageReady
        // connection in receiptBox repaints the rows once a picture has arrived.
        const QImage picture = m_images ? m_images->image(url, frame.size()) : QImage();
        if (picture.isNull()) {
            QPainterPath clip;
            clip.addRoundedRect(QRectF(frame), 5, 5);
            painter->setClipPath(clip);
            painter->fillRect(frame, ui::namedColor(u"bg"));
            painter->setPen(ui::namedColor(u"black"));
            painter->drawText(frame, Qt::AlignCenter, QStringLiteral("票据"));
            // The icon and the separator below lie outside the picture's frame and would be cut
            // away if the clip stayed on.
            painter->setClipping(false);
        } else {
            // The whole receipt, its head and its total, not a strip cut from its middle.
            ui::paintThumbnail(*painter, frame, picture, false, 5);
        }
        painter->drawPixmap(replaceRect(option.rect),
            ui::symbolPixmap(
                kReplaceSymbol, 20, ui::namedColor(u"black"), painter->device()->devicePixelRatioF()));
        painter->setPen(ui::namedColor(u"bg"));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The picture, the replace icon and their margins: no wider than the box, which never scrolls
        // sideways.
        return QSize(8 + 135 + 44, 80);
    }

private:
    imagecache::ImageCache *m_images;
};

} // namespace

NewTrasactionView::NewTrasactionView(Session &session, FinanceData &data, Navigator &navigator,
    bool createMode, const Transaction &entry, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_createMode(createMode)
    , m_entry(entry)
{
    setObjectName(QStringLiteral("NewTrasactionView"));
    setFont(ui::textFont(ui::TextStyle::subheadline));
    auto *body = new QVBoxLayout(this);
    // The sheet around the editor gives the padding.
    body->setContentsMargins(0, 0, 0, 0);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("交易"));
    title->setFont(ui::textFont(ui::TextStyle::title, true));
    header->addWidget(title);
    header->addStretch();
    // In create mode m_trash stays null, and trashButton() returns null with it.
    if (!createMode) {
        m_trash = new ui::SymbolView(QStringLiteral("trash"), 22);
        m_trash->setObjectName(QStringLiteral("deleteEntry"));
        m_trash->setColor(ui::ColorRef::named(QStringLiteral("red")));
        header->addWidget(m_trash);
        header->addSpacing(20);
        connect(m_trash, &ui::SymbolView::clicked, this, [this] { deleteEntry(); });
    }
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("closeEditor"));
    close->setFixedSize(22, 22);
    header->addWidget(close);
    // Closing goes straight to dismissed without passing through write(), so the changes in
    // m_entry are not saved and a pending file is not uploaded.
    connect(close, &ui::ClosebuttonView::clicked, this, &NewTrasactionView::dismissed);
    body->addLayout(header);
    body->addWidget(divider(Qt::Horizontal));

    auto *main = new QHBoxLayout;
    main->addWidget(fieldColumn(), 0, Qt::AlignTop);
    main->addWidget(divider(Qt::Vertical));
    main->addWidget(dateNoteColumn(), 1, Qt::AlignTop);
    body->addLayout(main);

    m_confirm = new ui::Button3(QStringLiteral("确认"), ui::ColorRef::named(QStringLiteral("black")), 12);
    m_confirm->setObjectName(QStringLiteral("confirmEntry"));
    m_confirm->setFixedHeight(60);
    body->addWidget(m_confirm);
    body->addStretch();
    connect(m_confirm, &ui::Button3::clicked, this, [this] { saveEntry(true); });

    // The entry's own time is the date shown; its month follows it.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(m_entry.timestamp);
    // setSelectedDate emits neither clicked nor activated, so applyDate does not run here and the
    // entry's timestamp stays untouched.
    m_calendar->setSelectedDate(when.date());
    m_entry.fisycalMonth = fiscalMonthString(m_entry.timestamp);
    // With false the coroutine has nothing to wait for, so m_doc is filled before the next line
    // reads it.
    if (!m_createMode) loadBoundDocuments(false);
    // Needed even after the load above, which returns early without showing anything when the
    // session has no team, and is not called at all in create mode.
    showReceipts();
}

QWidget *NewTrasactionView::fieldColumn()
{
    auto *column = new QWidget;
    column->setFixedWidth(200);
    auto *fields = new QVBoxLayout(column);
    fields->setContentsMargins(0, 0, 0, 0);
    m_amount = new ui::currencyTextFieldViewBIG(QStringLiteral("金额"), m_entry.amount);
    m_amount->setObjectName(QStringLiteral("entryAmount"));
    m_amount->setFixedHeight(130);
    connect(m_amount, &ui::currencyTextFieldView::valueChanged, this,
        [this](const Decimal &amount) { m_entry.amount = amount; });
    fields->addWidget(m_amount);
    // The kind buttons get a row of their own so that showKinds can replace them without moving
    // the other fields. The row must exist before showKinds is called.
    m_kindRow = new QHBoxLayout;
    fields->addLayout(m_kindRow);
    showKinds();
    m_category = new ui::Button3(m_entry.category, ui::ColorRef::named(QStringLiteral("bg")), 12);
    m_category->setObjectName(QStringLiteral("entryCategory"));
    m_category->setFixedHeight(40);
    connect(m_category, &ui::Button3::clicked, this, &NewTrasactionView::showCategoryOptions);
    fields->addWidget(m_category);
    fields->addWidget(receiptBox());
    return column;
}

QWidget *NewTrasactionView::dateNoteColumn()
{
    auto *column = new QWidget;
    auto *fields = new QVBoxLayout(column);
    fields->setContentsMargins(0, 0, 0, 0);
    m_calendar = new QCalendarWidget;
    m_calendar->setObjectName(QStringLiteral("entryDate"));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The column is narrow: longer day names would be cut to "…".
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    // clicked covers a single mouse click, activated the Enter key and a double click. A double
    // click may run applyDate twice, which is harmless because the same date gives the same
    // timestamp.
    connect(m_calendar, &QCalendarWidget::clicked, this, &NewTrasactionView::applyDate);
    connect(m_calendar, &QCalendarWidget::activated, this, &NewTrasactionView::applyDate);
    fields->addWidget(m_calendar);
    fields->addWidget(divider(Qt::Horizontal));
    m_note = new ui::textFieldLong(QStringLiteral("备注"), m_entry.note);
    m_note->setObjectName(QStringLiteral("entryNote"));
    connect(
        m_note, &ui::textFieldLong::textChanged, this, [this](const QString &note) { m_entry.note = note; });
    fields->addWidget(m_note);
    return column;
}

// The order in which the pages are added is their meaning: 0 the add tile, 1 the pending picture,
// 2 the bound receipts. showReceipts selects by these numbers and receiptFace returns them, so a
// new page belongs at the end.
QWidget *NewTrasactionView::receiptBox()
{
    m_receipts = new QStackedWidget;
    m_receipts->setObjectName(QStringLiteral("receiptBox"));
    auto *attach = new ui::Button3(QStringLiteral("单据"), ui::ColorRef::named(QStringLiteral("bg1")), 6,
        ui::symbolIcon(QStringLiteral("plus")), 20);
    attach->setObjectName(QStringLiteral("attachReceipt"));
    attach->setFixedHeight(70);
    connect(attach, &ui::Button3::clicked, this, [this] { attachPickedFile(); });
    m_receipts->addWidget(attach);

    m_pending = new QWidget;
    auto *pendingRow = new QHBoxLayout(m_pending);
    auto *pictureFrame = new ui::Tappable;
    pictureFrame->setObjectName(QStringLiteral("pendingPictureFrame"));
    pictureFrame->setFixedSize(135, 70);
    pictureFrame->setCursor(Qt::PointingHandCursor);
    auto *picture = new QLabel(pictureFrame);
    picture->setObjectName(QStringLiteral("pendingPicture"));
    picture->setFixedSize(135, 70);
    picture->setAlignment(Qt::AlignCenter);
    // The label covers the whole frame; letting the mouse through is what allows the Tappable
    // beneath it to receive the click.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    pendingRow->addWidget(pictureFrame);
    connect(pictureFrame, &ui::Tappable::clicked, this, [this] { presentPendingPicture(); });
    auto *again = new ui::SymbolView(kReplaceSymbol, 20);
    again->setObjectName(QStringLiteral("replacePending"));
    pendingRow->addWidget(again);
    connect(again, &ui::SymbolView::clicked, this, [this] { attachPickedFile(); });
    m_receipts->addWidget(m_pending);

    auto *documents = new QWidget;
    auto *documentColumn = new QVBoxLayout(documents);
    documentColumn->setContentsMargins(0, 0, 0, 0);
    m_receiptModel = new QStandardItemModel(this);
    m_receiptList = new QListView;
    m_receiptList->setObjectName(QStringLiteral("receiptList"));
    m_receiptList->setModel(m_receiptModel);
    m_receiptList->setItemDelegate(new ReceiptRowDelegate(m_session.imageCache(), m_receiptList));
    m_receiptList->setFixedHeight(150);
    m_receiptList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_receiptList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_receiptList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Rows painted before their picture was loaded show the placeholder, so the viewport is
    // repainted when one becomes ready. qOverload<> selects the update() without arguments, and
    // using the viewport as receiver ends the connection with it.
    if (imagecache::ImageCache *images = m_session.imageCache())
        connect(images, &imagecache::ImageCache::imageReady, m_receiptList->viewport(),
            qOverload<>(&QWidget::update));
    // A scroll area gets its mouse events on the viewport, not on the list widget itself.
    m_receiptList->viewport()->installEventFilter(this);
    // clicked carries only the index, so the place of the press comes from m_pressedAt, which
    // eventFilter set just before. Both it and visualRect are in viewport coordinates.
    connect(m_receiptList, &QListView::clicked, this, [this](const QModelIndex &index) {
        // Rows stand in the order of m_doc, so the row number is the index into it. value() copies
        // the document, which keeps it valid when m_doc is reloaded later.
        const Document document = m_doc.value(index.row());
        if (ReceiptRowDelegate::replaceRect(m_receiptList->visualRect(index)).contains(m_pressedAt))
            replaceReceiptDocument(document);
        else
            presentReceiptDocument(document);
    });
    connect(m_receiptList, &QListView::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_receiptList->indexAt(at);
        if (!index.isValid()) return;
        QMenu menu(this);
        QAction *remove = menu.addAction(QStringLiteral("删除票据"));
        // exec() returns null when the menu is dismissed, which never equals remove, so nothing is
        // deleted then.
        if (menu.exec(m_receiptList->viewport()->mapToGlobal(at)) == remove)
            deleteReceiptDocument(m_doc.value(index.row()));
    });
    documentColumn->addWidget(m_receiptList);
    auto *add = new ui::Button3(QStringLiteral("单据"), ui::ColorRef::named(QStringLiteral("bg1")), 6,
        ui::symbolIcon(QStringLiteral("plus")), 20);
    add->setObjectName(QStringLiteral("addReceipts"));
    add->setFixedHeight(40);
    // Unlike the tile on page 0, which keeps one file pending until the entry is saved, this
    // uploads the picked files at once and then saves the entry.
    connect(add, &ui::Button3::clicked, this, [this] { addReceiptDocuments(); });
    documentColumn->addWidget(add);
    m_receipts->addWidget(documents);
    return m_receipts;
}

// The buttons are created anew to change their tint: for an expense 支出 is green and 收入 plain, for
// income 收入 is red and 支出 plain. Deleting a widget also takes it out of m_kindRow. On the first
// call both pointers are null, and deleting null does nothing.
void NewTrasactionView::showKinds()
{
    delete m_income;
    delete m_expense;
    const bool expense = m_entry.isExpense;
    const ui::ColorRef bg = ui::ColorRef::named(QStringLiteral("bg"));
    m_income = new ui::Button3(QStringLiteral("收入"), expense ? bg : tint(ui::SystemColor::red), 12);
    m_expense = new ui::Button3(QStringLiteral("支出"), expense ? tint(ui::SystemColor::green) : bg, 12);
    m_income->setObjectName(QStringLiteral("incomeKind"));
    m_expense->setObjectName(QStringLiteral("expenseKind"));
    for (ui::Button3 *button : {m_income, m_expense}) {
        button->setFixedHeight(40);
        m_kindRow->addWidget(button);
    }
    // The old connections went with the old buttons, so each rebuild has to connect again.
    connect(m_income, &ui::Button3::clicked, this, [this] { selectKind(false); });
    connect(m_expense, &ui::Button3::clicked, this, [this] { selectKind(true); });
}

void NewTrasactionView::setAmount(const Decimal &amount)
{
    m_amount->setValue(amount);
    // Read back from the field, so the entry holds the value the field kept rather than the one
    // passed in.
    m_entry.amount = m_amount->value();
}

void NewTrasactionView::selectKind(bool expense)
{
    // Pressing the kind already chosen must not clear the category.
    if (expense == m_entry.isExpense) return;
    // The other kind has other categories.
    m_entry.category.clear();
    m_entry.isExpense = expense;
    m_category->setTitle(m_entry.category);
    // Rebuilt after the click that asked for it has been delivered.
    QMetaObject::invokeMethod(this, &NewTrasactionView::showKinds, Qt::QueuedConnection);
}

void NewTrasactionView::selectCategory(const QString &category)
{
    m_entry.category = category;
    m_category->setTitle(category);
    // The popover deletes itself on closing, which sets the QPointer to null; a category can
    // therefore be set without the list being open.
    if (m_categoryPopover) m_categoryPopover->close();
}

// The choices come from the team's preference and depend on m_entry.isExpense, so they are read
// afresh each time the list opens.
QStringList NewTrasactionView::categoryOptions() const
{
    const TeamPreference &preference = m_session.team()->team().preference;
    return m_entry.isExpense ? preference.expenseType : preference.incomeType;
}

void NewTrasactionView::showCategoryOptions()
{
    // A second press on the category button closes the list instead of opening another one over
    // it.
    if (m_categoryPopover && m_categoryPopover->isVisible()) {
        m_categoryPopover->close();
        return;
    }
    const QStringList options = categoryOptions();
    m_categoryPopover = new ui::Popover(m_category);
    m_categoryPopover->setAttribute(Qt::WA_DeleteOnClose);
    auto *list = new QListView;
    list->setObjectName(QStringLiteral("categoryOptions"));
    list->setModel(new QStringListModel(options, list));
    // The height grows by 38 for each option because the scroll bar is switched off: five options
    // make 190.
    list->setFixedSize(200, 38 * int(options.size()));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(list, &QListView::clicked, this,
        [this](const QModelIndex &index) { selectCategory(index.data().toString()); });
    m_categoryPopover->setContent(list);
    m_categoryPopover->showAnchored();
}

// Moves the entry to another day but keeps its time of day. An entry of 3 March, 14:30 local time,
// becomes 5 April, 14:30 when 5 April is picked. The fiscal month is derived from the timestamp,
// so it has to be computed again after the timestamp changes.
void NewTrasactionView::applyDate(const QDate &date)
{
    QDateTime when = QDateTime::fromSecsSinceEpoch(m_entry.timestamp);
    when.setDate(date);
    m_entry.timestamp = when.toSecsSinceEpoch();
    m_entry.fisycalMonth = fiscalMonthString(m_entry.timestamp);
    // When the date comes from code rather than from a click, the calendar still shows the old day
    // and has to follow.
    if (m_calendar->selectedDate() != date) m_calendar->setSelectedDate(date);
}

void NewTrasactionView::setNote(const QString &note)
{
    m_note->setText(note);
    m_entry.note = note;
}

bool NewTrasactionView::eventFilter(QObject *watched, QEvent *event)
{
    // Where a receipt row was pressed decides between opening it and replacing it.
    if (watched == m_receiptList->viewport() && event->type() == QEvent::MouseButtonPress)
        m_pressedAt = static_cast<QMouseEvent *>(event)->position().toPoint();
    // The press is only noted, not consumed: the view still needs it to emit clicked.
    return QWidget::eventFilter(watched, event);
}

int NewTrasactionView::receiptFace() const
{
    return m_receipts->currentIndex();
}

// Brings the receipt box in line with m_doc and m_tmpImg; call it after changing either. The rows
// are rebuilt in the order of m_doc, which the click and menu handlers rely on.
void NewTrasactionView::showReceipts()
{
    m_receiptModel->clear();
    for (const Document &document : std::as_const(m_doc)) {
        auto *row = new QStandardItem;
        row->setData(document.url, kUrlRole);
        row->setEditable(false);
        m_receiptModel->appendRow(row);
    }
    auto *picture = m_pending->findChild<QLabel *>(QStringLiteral("pendingPicture"));
    if (!m_tmpImg.isNull())
        picture->setPixmap(
            QPixmap::fromImage(m_tmpImg.scaled(135, 70, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // Bound receipts take precedence over a pending picture: with two in m_doc and a file picked,
    // the face is 2. With m_doc empty it is 1 while a picture is pending, otherwise 0.
    m_receipts->setCurrentIndex(!m_doc.isEmpty() ? 2 : m_tmpImg.isNull() ? 0 : 1);
}

// Reads the bound receipts again and makes the first one the entry's picture. With thenSave the
// entry is stored afterwards, so that its new picture reference is kept, and the form stays open.
// In create mode, or without a team, it neither reads nor saves.
QCoro::Task<void> NewTrasactionView::loadBoundDocuments(bool thenSave)
{
    if (m_session.teamId().isEmpty() || m_createMode) co_return;
    m_doc = m_data.receipts(m_entry.id);
    if (!m_doc.isEmpty()) m_entry.image = m_doc.constFirst().url;
    showReceipts();
    if (thenSave) co_await saveEntry(false);
}

namespace {

// The demo's refusal says why in the user's words; other errors are for the log.
QString userReason(const Error &error)
{
    if (error.code == ErrorCode::PermissionDenied) return error.message;
    qWarning().noquote() << "ledger entry:" << error.message;
    return QStringLiteral("数据库未接受此修改");
}

} // namespace

// New and edited entries both go through addTransaction. On failure the toast set here replaces
// the loading one, so the caller only has to stop.
bool NewTrasactionView::write()
{
    const Result<void> written = m_data.model()->addTransaction(m_entry);
    if (!written) {
        m_session.setToast(ToastState::faild, QStringLiteral("保存失败"), userReason(written.error()));
        return false;
    }
    return true;
}

// Uploads a pending file first, then writes the entry, because the entry must refer to the URL
// that the upload returns. With close the form ends through dismissed; otherwise it stays and
// shows its receipts again.
QCoro::Task<void> NewTrasactionView::saveEntry(bool close)
{
    if (m_busy) co_return;
    // Set before the first co_await, so a second press during the upload returns at the check
    // above. Each later exit with the form still alive has to clear it.
    m_busy = true;
    QPointer<NewTrasactionView> self(this);
    m_session.setToast(ToastState::loading, QStringLiteral("请稍等"), QString());
    m_entry.teamId = m_session.teamId();
    if (m_tmpUrl) {
        QCoro::Task<Result<QList<Document>>> uploading = m_data.addReceipts({*m_tmpUrl}, m_entry.id);
        const Result<QList<Document>> stored = co_await std::move(uploading);
        // Once the form is gone no member may be touched, not even m_busy.
        if (!self) co_return;
        if (!stored || stored->isEmpty()) {
            // Nothing is written: the entry and its pending file stay for another try.
            m_busy = false;
            m_session.setToast(ToastState::faild, QStringLiteral("票据上传失败"), QStringLiteral("请重试"));
            co_return;
        }
        // The entry refers to the receipt just stored.
        m_entry.image = stored->constFirst().url;
        // Cleared before write(): if the write fails, the next press finds no pending file and
        // does not upload the same one again, while m_entry.image already holds its URL.
        m_tmpUrl.reset();
        m_tmpImg = QImage();
        if (!m_createMode) m_doc = m_data.receipts(m_entry.id);
    }
    const bool written = write();
    m_busy = false;
    if (!written) co_return;
    m_session.hideToast();
    if (close)
        Q_EMIT dismissed();
    else
        showReceipts();
}

QCoro::Task<void> NewTrasactionView::deleteEntry()
{
    if (m_busy || m_createMode) co_return;
    // An unset std::function tests as false, which selects the dialog.
    const bool confirmed = m_confirm_delete ? m_confirm_delete(this) : askBeforeDeleting(this);
    if (!confirmed) co_return;
    m_busy = true;
    m_session.setToast(ToastState::alert, QStringLiteral("删除中"), QStringLiteral("请稍等"));
    // The entry goes first and its receipts are unbound afterwards, so a refused deletion leaves
    // the bindings as they were.
    const Result<void> removed = m_data.model()->deleteTransaction(m_entry.id);
    m_busy = false;
    if (!removed) {
        m_session.setToast(ToastState::faild, QStringLiteral("删除失败"), userReason(removed.error()));
        co_return;
    }
    // Before the unbinding: a receipt that stays bound says so through its own toast.
    m_session.hideToast();
    // The receipts stay, bound to whatever else they belong to.
    for (const Document &document : std::as_const(m_doc))
        (void)m_data.unbindReceipt(document, m_entry.id);
    Q_EMIT dismissed();
}

// Only the first picked file is used. It is read here just for the preview; the upload in
// saveEntry works from the URL.
QCoro::Task<void> NewTrasactionView::attachPickedFile()
{
    QPointer<NewTrasactionView> self(this);
    QCoro::Task<QList<QUrl>> picking = m_session.panels().pickFiles();
    const QList<QUrl> files = co_await std::move(picking);
    // The form may have closed while the panel was open, and a cancelled panel gives an empty
    // list. Either way the pending file stays unchanged.
    if (!self || files.isEmpty()) co_return;
    const QUrl file = files.constFirst();
    QFile in(file.toLocalFile());
    if (!in.open(QIODevice::ReadOnly)) {
        m_session.setToast(ToastState::faild, QStringLiteral("无法读取文件"), file.fileName());
        co_return;
    }
    const QByteArray bytes = in.readAll();
    QImage picture;
    if (file.path().endsWith(QStringLiteral(".pdf"))) {
        // A PDF shows as a sheet with its name until it is stored.
        picture = QImage(270, 140, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined content, so it is filled before drawing. At 270 by 140 the
        // sheet is twice the tile's 135 by 70 in both directions, and showReceipts scales it down
        // to fill the tile exactly.
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.setPen(Qt::black);
        painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("PDF\n") + file.fileName());
    } else {
        picture = QImage::fromData(bytes);
    }
    // A file that gives no picture leaves the pending one as it was.
    if (picture.isNull()) {
        m_session.setToast(ToastState::faild, QStringLiteral("无法读取图片"), file.fileName());
        co_return;
    }
    // The picture and the URL change together: showReceipts and presentPendingPicture go by
    // m_tmpImg, saveEntry by m_tmpUrl.
    m_tmpImg = picture;
    m_tmpUrl = file;
    showReceipts();
}

QCoro::Task<void> NewTrasactionView::addReceiptDocuments()
{
    QPointer<NewTrasactionView> self(this);
    QCoro::Task<QList<QUrl>> picking = m_session.panels().pickFiles();
    const QList<QUrl> files = co_await std::move(picking);
    // A cancelled panel stores and saves nothing.
    if (!self || files.isEmpty()) co_return;
    QCoro::Task<Result<QList<Document>>> uploading = m_data.addReceipts(files, m_entry.id);
    (void)co_await std::move(uploading);
    if (!self) co_return;
    // The list is read back from m_data instead of being pieced together from the upload's result.
    // The entry is saved as well, since its first receipt, and so its picture, may have changed.
    co_await loadBoundDocuments(true);
}

// Takes the document by value because a coroutine outlives the call that started it: the click
// handler's local copy is gone by the time a file has been picked.
QCoro::Task<void> NewTrasactionView::replaceReceiptDocument(Document document)
{
    QPointer<NewTrasactionView> self(this);
    QCoro::Task<QList<QUrl>> picking = m_session.panels().pickFiles();
    const QList<QUrl> files = co_await std::move(picking);
    if (!self || files.isEmpty()) co_return;
    QCoro::Task<Result<QList<Document>>> uploading
        = m_data.replaceReceipt(files.constFirst(), document, m_entry.id);
    (void)co_await std::move(uploading);
    if (!self) co_return;
    co_await loadBoundDocuments(true);
}

QWidget *NewTrasactionView::presentReceiptDocument(const Document &document)
{
    QWidget *sheet = m_navigator.openDocumentViewer(document, this);
    // The viewer may have replaced what the receipt says; the entry's picture follows the first one.
    if (auto *dialog = qobject_cast<QDialog *>(sheet))
        connect(dialog, &QDialog::finished, this, [this] { loadBoundDocuments(false); });
    return sheet;
}

// Works as a toggle: with the popover open it closes it and returns null, the same result as when
// no picture is pending.
ui::Popover *NewTrasactionView::presentPendingPicture()
{
    if (m_picturePopover && m_picturePopover->isVisible()) {
        m_picturePopover->close();
        return nullptr;
    }
    if (m_tmpImg.isNull()) return nullptr;
    m_picturePopover = new ui::Popover(m_receipts);
    m_picturePopover->setObjectName(QStringLiteral("pendingPicturePopover"));
    m_picturePopover->setAttribute(Qt::WA_DeleteOnClose);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    column->addWidget(close, 0, Qt::AlignLeft);
    auto *picture = new QLabel;
    picture->setAlignment(Qt::AlignCenter);
    // Fits the picture into 400 by 400 with its proportions kept, enlarging small ones too: 800 by
    // 400 becomes 400 by 200, and the 270 by 140 PDF sheet grows to about 400 by 207.
    picture->setPixmap(
        QPixmap::fromImage(m_tmpImg.scaled(QSize(400, 400), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    column->addWidget(picture, 1);
    connect(close, &ui::Tappable::clicked, m_picturePopover, &QWidget::close);
    m_picturePopover->setContent(content);
    m_picturePopover->showAnchored();
    return m_picturePopover;
}

// The row disappears only once the deletion has succeeded. Pass a copy, as the context menu does,
// not a reference into m_doc: removeIf moves the elements while it still compares with
// document.id. When the last receipt goes, showReceipts returns to the add tile or the pending
// picture.
void NewTrasactionView::deleteReceiptDocument(const Document &document)
{
    const Result<void> removed = m_data.deleteReceipt(document);
    if (!removed) return;
    m_doc.removeIf([&](const Document &listed) { return listed.id == document.id; });
    showReceipts();
}

#include "moc_entryeditor.cpp"
