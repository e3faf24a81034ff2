/*
 * Edits one line item of an order: a frame that fetches its picture by address, and around it an
 * editor that works on its own copy of the record. The setters bring in the record, order and
 * shipping. Changes from the product part, the notes field and a picture upload pass through
 * edited(), which drops those that change nothing, renews the cost line and emits lineItemEdited.
 * A picture may arrive after setAddress() has returned, because the frame looks again when its
 * source announces the address. Upload and deletion are coroutines, so the editor can be gone when
 * they resume.
 */
#include "orders/singlelineitemdetailview.h"

#include "orders/data/orderlistrules.h"
#include "orders/data/orderoperations.h"
#include "orders/data/orderpictures.h"
#include "orders/data/ordersdata.h"
#include "orders/lineitemdetailmetapart.h"
#include "orders/orderdelegates.h"
#include "orders/singleimagedetailview.h"
#include "store/desktoppanels.h"
#include "store/imageutils.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/inputfields.h"
#include "ui/popover.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/utilities.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The full size of the frame. Half of it is the minimum, its proportion drives heightForWidth(),
// and pictures are requested for this size whatever the frame's current width.
constexpr QSize kPictureFrame {220, 250};

// Encodes in memory. A null picture and a failed encoder both give no value, so the caller has one
// case to handle.
std::optional<QByteArray> jpegBytes(const QImage &picture, int quality)
{
    if (picture.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPEG", quality)) return std::nullopt;
    return bytes;
}

} // namespace

// ---- picture ---------------------------------------------------------------------------------------

LineItemPictureArea::LineItemPictureArea(OrderPictureSource *pictures, QWidget *parent)
    : QWidget(parent)
    , m_pictures(pictures)
{
    setObjectName(QStringLiteral("lineItemPicture"));
    // 110 x 125 is as far as a layout may squeeze the frame.
    setMinimumSize(kPictureFrame / 2);
    setMaximumSize(kPictureFrame);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Without a source there is nothing to wait for, and lookUp() then only repaints.
    if (pictures)
        connect(pictures, &OrderPictureSource::imageReady, this, [this](const QString &address) {
            // The announced address may belong to another picture, or to one this frame has since
            // left, so only the current address leads to a new look-up.
            if (address == m_address) lookUp();
        });
}

QSize LineItemPictureArea::sizeHint() const
{
    return kPictureFrame;
}

int LineItemPictureArea::heightForWidth(int width) const
{
    // Multiplying first keeps the integer division exact enough: 110 gives 27500 / 220 = 125,
    // while 250 / 220 taken first would already be cut to 1.
    return width * kPictureFrame.height() / kPictureFrame.width();
}

void LineItemPictureArea::setAddress(const QString &address, bool refresh)
{
    if (address == m_address && !refresh) return;
    m_address = address;
    m_refresh = refresh;
    // A new address must not show the previous picture while it loads. On a refresh the old
    // picture stays until its replacement is found.
    if (!refresh) m_picture = QImage();
    lookUp();
}

void LineItemPictureArea::setLocalPicture(const QImage &picture)
{
    // The address is left alone and pictureLoaded is not emitted, so a later look-up that finds a
    // picture replaces this one.
    m_picture = picture;
    update();
}

void LineItemPictureArea::lookUp()
{
    // The source is held by a QPointer and reads as null once it has been destroyed.
    if (!m_pictures || m_address.isEmpty()) {
        update();
        return;
    }
    // A null result leaves the current picture in place; when the source announces this address,
    // the connection made in the constructor comes back here.
    const QImage found = m_pictures->image(m_address, pictureTarget(QSizeF(kPictureFrame)), m_refresh);
    if (!found.isNull()) {
        m_picture = found;
        // This can fire inside setAddress() itself when the source already holds the picture, so
        // listeners must be ready before they set an address.
        Q_EMIT pictureLoaded(found);
    }
    update();
}

void LineItemPictureArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintOrderPicture(painter, QRectF(rect()), m_picture, 10);
}

void LineItemPictureArea::mouseDoubleClickEvent(QMouseEvent *)
{
    Q_EMIT doubleClicked();
}

void LineItemPictureArea::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    // The menu only reports the wish; choosing and uploading belong to the editor.
    menu.addAction(QStringLiteral("更换图片"), this, &LineItemPictureArea::changeRequested);
    menu.exec(event->globalPos());
}

// ---- editor ----------------------------------------------------------------------------------------

SingleLineItemDetailView::SingleLineItemDetailView(
    Session &session, OrdersData &data, Navigator &navigator, OrderPictureSource *pictures, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_picture(new LineItemPictureArea(pictures))
    , m_part(new LineItemDetailMetaPart(session, data, navigator, false))
    , m_notes(new ui::textFieldView4(QStringLiteral("备注"), QString()))
    , m_summary(new QLabel)
    , m_pictures(pictures)
{
    setObjectName(QStringLiteral("SingleLineItemDetailView"));
    // The picture, product part, notes and summary were created without a parent. They get one
    // when their layouts are attached to the content widget.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);

    auto *top = new QHBoxLayout;
    top->addWidget(m_picture, 0, Qt::AlignTop);
    top->addStretch(1);
    top->addWidget(m_part, 0, Qt::AlignTop);
    top->addSpacing(2);
    column->addLayout(top);

    column->addSpacing(15);
    m_notes->setMinimumHeight(80);
    m_notes->setObjectName(QStringLiteral("notes"));
    // The caption already says "备注"; the same word again inside the empty box reads as a doubled label.
    m_notes->lineEdit()->setPlaceholderText(QString());
    column->addWidget(m_notes);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_summary->setObjectName(QStringLiteral("costSummary"));
    m_summary->setFont(ui::textFont(ui::TextStyle::footnote));
    bottom->addWidget(m_summary);
    auto *trash = new ui::SymbolView(QStringLiteral("trash.slash"), 17);
    trash->setObjectName(QStringLiteral("deleteButton"));
    trash->setColor(ui::ColorRef::named(QStringLiteral("red")));
    trash->setCursor(Qt::PointingHandCursor);
    connect(trash, &ui::Tappable::clicked, this, &SingleLineItemDetailView::showSettingAction);
    bottom->addWidget(trash);
    column->addLayout(bottom);
    column->addStretch(1);

    connect(m_part, &LineItemDetailMetaPart::lineItemEdited, this, &SingleLineItemDetailView::edited);
    connect(m_notes, &ui::CaptionedLineField::textChanged, this, [this](const QString &text) {
        // setLineItem() also writes this field. It stores the record first, so the text it sets is
        // equal here and is not reported as a user's edit.
        if (text == m_lineItem.notes) return;
        OrderLineItem item = m_lineItem;
        item.notes = text;
        edited(item);
    });
    connect(
        m_picture, &LineItemPictureArea::pictureLoaded, this, &SingleLineItemDetailView::keepLoadedPicture);
    connect(m_picture, &LineItemPictureArea::doubleClicked, this, &SingleLineItemDetailView::openImageViewer);
    // The shipping is read at the moment of the request, so the latest one set is sent.
    connect(m_part, &LineItemDetailMetaPart::shipmentRequested, this,
        [this] { Q_EMIT shipmentRequested(m_shipping); });
    connect(m_part, &LineItemDetailMetaPart::receiptPickerRequested, this,
        &SingleLineItemDetailView::receiptPickerRequested);
    connect(
        m_part, &LineItemDetailMetaPart::tellerRequested, this, &SingleLineItemDetailView::tellerRequested);
    connect(m_picture, &LineItemPictureArea::changeRequested, this, &SingleLineItemDetailView::choosePicture);
    // The cost line depends on the team's currency setting.
    connect(session.team(), &TeamModel::teamChanged, this, &SingleLineItemDetailView::refresh);
    refresh();
}

void SingleLineItemDetailView::setLineItem(const OrderLineItem &item)
{
    // Must come before the record is replaced, since it compares the ids, and before setAddress(),
    // which may fill m_kept again at once through pictureLoaded.
    if (item.id != m_lineItem.id) m_kept = QImage();
    m_lineItem = item;
    m_part->setLineItem(item);
    // Equal text is not written again, which leaves the field undisturbed when the notes come back
    // unchanged.
    if (m_notes->text() != item.notes) m_notes->setText(item.notes);
    m_picture->setAddress(item.image, item.refreshImg.value_or(false));
    refresh();
}

void SingleLineItemDetailView::setOrder(const Order &order)
{
    m_order = order;
    // The product part needs only the rate; the whole order is kept for the deletion.
    m_part->setRate(order.rate);
    refresh();
}

void SingleLineItemDetailView::setOrderItems(const QList<OrderLineItem> &items)
{
    // Nothing on show depends on these items; they are handed on when the line item is deleted.
    m_orderItems = items;
}

void SingleLineItemDetailView::setShipping(const Shipping &shipping)
{
    m_shipping = shipping;
    m_part->setShipping(shipping, true);
    refresh();
}

void SingleLineItemDetailView::setReceipts(const QList<Document> &receipts)
{
    m_receipts = receipts;
}

void SingleLineItemDetailView::edited(const OrderLineItem &item)
{
    // Stops an unchanged record from being reported, and so from being saved for nothing.
    if (item == m_lineItem) return;
    // Stored before the signal, so a listener that reads lineItem() sees the new record.
    m_lineItem = item;
    refresh();
    Q_EMIT lineItemEdited(m_lineItem);
}

QString SingleLineItemDetailView::costSummaryText() const
{
    return lineItemCostSummary(m_lineItem, m_order.rate, m_shipping,
        int(m_session.team()->team().preference.CurrencySymbol.percition));
}

void SingleLineItemDetailView::refresh()
{
    m_summary->setText(costSummaryText());
}

void SingleLineItemDetailView::choosePicture()
{
    // The editor may be destroyed while the panel is open, so it is checked before any member is
    // used.
    QPointer<SingleLineItemDetailView> self(this);
    const std::optional<QImage> picture = m_session.panels().pickPicture(this);
    if (!self || !picture) return;
    uploadNewPicture(*picture);
}

// The picture is taken by value because the coroutine goes on after the caller's image is gone.
QCoro::Task<void> SingleLineItemDetailView::uploadNewPicture(QImage picture)
{
    if (m_session.team()->team().id == QLatin1String("demo")) {
        m_session.presentToast(ToastState::alert, QStringLiteral("演示模式"), QStringLiteral("无法更改图片"));
        co_return;
    }
    QPointer<SingleLineItemDetailView> self(this);
    // The new picture is kept and shown at once, ahead of the upload.
    m_kept = picture;
    m_picture->setLocalPicture(picture);
    const OrderLineItem item = m_lineItem;
    const std::optional<QString> address = co_await m_data.operations().uploadLineItemPicture(picture, item);
    if (!self || !address) co_return;
    // Taken from the member again and not from the copy given to the upload, so notes typed during
    // the wait survive.
    OrderLineItem changed = m_lineItem;
    // The new picture may be stored under the address of the old one: the kept copy must go.
    const bool sameAddress = *address == changed.image;
    changed.image = *address;
    // With an equal address setAddress() would return early, hence the refresh flag. A different
    // address empties the frame first.
    m_picture->setAddress(*address, sameAddress);
    // If the source has no picture for the new address yet, the local one fills the gap.
    if (m_picture->picture().isNull()) m_picture->setLocalPicture(picture);
    edited(changed);
}

void SingleLineItemDetailView::keepLoadedPicture(const QImage &picture)
{
    const std::optional<QByteArray> bytes = jpegBytes(picture, 100);
    // The kept copy is decoded from the JPEG, so it carries no transparency. A failed encoding
    // clears it.
    m_kept = bytes ? QImage::fromData(*bytes, "JPEG") : QImage();
}

void SingleLineItemDetailView::openPicturePreview()
{
    if (isStockItem(m_lineItem) || m_kept.isNull()) return;
    const std::optional<QByteArray> bytes = jpegData(m_kept);
    if (!bytes) return;
    const std::optional<QString> preview = privatePreviewPath();
    if (!preview) return;
    const QString path = *preview;
    QFile file(path);
    // Truncating removes the tail of a longer earlier preview, and comparing the byte count
    // catches a short write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*bytes) != bytes->size()) return;
    // Closing flushes the buffered bytes before another program reads the file.
    file.close();
    m_session.panels().openWithDesktop(QUrl::fromLocalFile(path));
}

SingleImageDetailView *SingleLineItemDetailView::openImageViewer()
{
    // While a viewer is open it is returned as it is, not built a second time.
    if (m_viewer) return m_viewer;
    const QImage shown = m_picture->picture().isNull() ? m_kept : m_picture->picture();
    // An address alone is enough, since the viewer can look the picture up itself.
    if (m_lineItem.image.isEmpty() && shown.isNull()) return nullptr;
    auto *popover = new ui::Popover(m_picture);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *viewer = new SingleImageDetailView(m_pictures, m_lineItem.image, shown);
    DesktopPanels &panels = m_session.panels();
    // The callbacks hold the session's panels by reference and not the editor, so the panels must
    // outlive the viewer.
    viewer->setSaveChooser(
        [&panels](const QString &name) { return panels.chooseSaveURL(name, SaveFileType::jpeg); });
    viewer->setFileOpener([&panels](const QUrl &file) { panels.openWithDesktop(file); });
    viewer->setFixedSize(450, 600);
    popover->setContent(viewer);
    connect(viewer, &SingleImageDetailView::closeRequested, popover, &QWidget::close);
    m_viewer = viewer;
    popover->showAnchored();
    return viewer;
}

void SingleLineItemDetailView::showSettingAction()
{
    // The QPointer clears when the closed dialog is deleted, which allows the next one.
    if (m_dialog) return;
    auto *dialog = new QMessageBox(this);
    dialog->setObjectName(QStringLiteral("settingAction"));
    dialog->setWindowTitle(QStringLiteral("订单操作"));
    dialog->setText(QStringLiteral("订单操作"));
    dialog->setInformativeText(QStringLiteral("1.删除此子订单和与其相关的单据、图片，运单\n"
                                              "建议通过更改财务月份，或订单状态而非直接删除记录"));
    QPushButton *remove = dialog->addButton(QStringLiteral("删除此子订单"), QMessageBox::DestructiveRole);
    dialog->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    QPointer<SingleLineItemDetailView> self(this);
    // Only the remembered button deletes; cancelling falls through.
    connect(dialog, &QMessageBox::buttonClicked, this, [self, remove](QAbstractButton *button) {
        if (self && button == remove) self->deleteThisLineItem();
    });
    // Returns at once, so the answer arrives through buttonClicked.
    dialog->open();
}

// Callers may drop the task: the coroutine runs on by itself and touches no member after its wait.
QCoro::Task<void> SingleLineItemDetailView::deleteThisLineItem()
{
    // The store reports refusals and progress; the page follows the stored records.
    (void)co_await m_data.operations().deleteLineItem(
        m_lineItem, m_order, m_orderItems, m_receipts, m_shipping);
}

#include "moc_singlelineitemdetailview.cpp"
