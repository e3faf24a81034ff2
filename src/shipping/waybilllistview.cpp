/*
 * Shows one shipment's courier labels as hand-painted rows and runs the actions a click or
 * right-click asks for. Rows have no child widgets: a single geometry function places the text and
 * buttons, painting and hit testing both call it, and a click is turned into an action by where it
 * falls. The view loads labels through the shipping operations into a list model, and the steps
 * that change labels or open the builder read the list again afterwards. Printing and cancelling
 * are coroutines that wait on the courier backend, so they copy what they need first and check
 * that the view still exists before touching it again. The view also keeps its own copy of the
 * shipment's manifests, which linking a final-leg number updates and the builder receives.
 */
#include "shipping/waybilllistview.h"

#include "model/dates.h"
#include "model/enums.h"
#include "model/failurereason.h"
#include "shipping/couriersheet.h"
#include "shipping/data/shippingdata.h"
#include "shipping/data/shippingrules.h"
#include "shipping/labeltrackingview.h"
#include "shipping/waybillbuilderview.h"
#include "store/navigator.h"
#include "store/session.h"
#include "ui/buttons.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Full height of a list item. Painting and hit testing both take 3 px off the top and bottom, so
// the drawn row is 170 px high and neighbours stand 6 px apart.
constexpr int kRowHeight = 176;
constexpr int kLeftWidth = 170;
// Compared character by character with the label's stored status, which is also the text drawn in
// the row. A different spelling would change which buttons and menu entries appear.
const QString kCancelled = QStringLiteral("已取消");
const QString kUnprinted = QStringLiteral("未打印");

// Areas of one row in viewport coordinates. A button that the label doesn't offer keeps a null
// rectangle, which contains no point and is skipped when painting.
struct RowGeometry {
    QRect info;
    QRect print;
    QRect track;
    QRect address;
    QRect right;
};

// Expects the row already inset by 3 px; callers that inset differently would shift the click
// areas away from what is drawn. For a row at x = 0 and 440 px wide, the left column's content
// ends at 170 and the right one runs from 180 for 250 px, leaving a 10 px margin.
RowGeometry geometryOf(const QRect &row, const ShippingLabel &label)
{
    RowGeometry g;
    g.info = QRect(row.left() + 10, row.top() + 12, kLeftWidth - 10, 70);
    const QRect actions(row.left() + 10, row.top() + 96, kLeftWidth - 10, 36);
    int x = actions.left();
    if (ShippingLabelRowDelegate::showsPrint(label)) {
        g.print = QRect(x, actions.top(), 70, actions.height());
        // Moves past the 70 px print button and an 8 px gap. With both buttons shown, tracking
        // starts 88 px from the row's left edge; without print it takes the first place, at 10 px.
        x += 78;
    }
    if (ShippingLabelRowDelegate::showsTrack(label)) g.track = QRect(x, actions.top(), 70, actions.height());
    g.right = QRect(
        row.left() + kLeftWidth + 10, row.top() + 10, row.width() - kLeftWidth - 20, row.height() - 20);
    g.address = QRect(g.right.left(), g.right.top() + 18, g.right.width(), 45);
    return g;
}

void drawChip(QPainter &painter, const QRect &rect, const QString &title)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), 12, 12);
    painter.fillPath(path, ui::namedColor(u"bg"));
    painter.setPen(ui::namedColor(u"black"));
    painter.setFont(ui::textFont(ui::TextStyle::footnote, true));
    painter.drawText(rect, Qt::AlignCenter, title);
}

} // namespace

// ---- ShippingLabelListModel ------------------------------------------------------------------------

ShippingLabelListModel::ShippingLabelListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ShippingLabelListModel::setLabels(const QList<ShippingLabel> &labels)
{
    // The whole list is replaced, so row numbers held from before the reset may point to another
    // label or to none.
    beginResetModel();
    m_labels = labels;
    endResetModel();
}

int ShippingLabelListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent must report zero rows.
    return parent.isValid() ? 0 : int(m_labels.size());
}

QVariant ShippingLabelListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_labels.size()) return {};
    // Gives the number to code that reads the model through its roles. The delegate doesn't use
    // this; it takes the full label from the model by row.
    if (role == Qt::DisplayRole) return m_labels.at(index.row()).waybillNo;
    return {};
}

// ---- ShippingLabelRowDelegate ----------------------------------------------------------------------

ShippingLabelRowDelegate::ShippingLabelRowDelegate(ShippingLabelListModel &model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

bool ShippingLabelRowDelegate::showsPrint(const ShippingLabel &label)
{
    // Printing needs a waybill number and a courier result of exactly "confirmed", besides not
    // being cancelled. The label's printed state plays no part, so a printed label can be printed
    // again.
    return label.status != kCancelled && !label.waybillNo.isEmpty()
        && label.sfResult == QLatin1String("confirmed");
}

bool ShippingLabelRowDelegate::showsTrack(const ShippingLabel &label)
{
    // Tracking is offered once the status is neither cancelled nor unprinted. A confirmed,
    // unprinted label therefore shows print alone.
    return label.status != kCancelled && label.status != kUnprinted;
}

ShippingLabelRowDelegate::Zone ShippingLabelRowDelegate::zoneAt(
    const QRect &row, const ShippingLabel &label, const QPoint &point)
{
    // The geometry depends on the label as well as the row, since a missing print button moves
    // tracking to the left.
    const RowGeometry g = geometryOf(row, label);
    if (g.print.contains(point)) return Zone::print;
    if (g.track.contains(point)) return Zone::track;
    if (g.info.contains(point)) return Zone::info;
    if (g.address.contains(point)) return Zone::address;
    return Zone::none;
}

QSize ShippingLabelRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Only the height is fixed here; painting takes the actual width from the rectangle the view
    // hands it.
    return {0, kRowHeight};
}

void ShippingLabelRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ShippingLabel &label = m_model.labelAt(index.row());
    // Must match the inset in rowClicked, or clicks near the edges of an area would land in a
    // different one from what the user sees.
    const QRect row = option.rect.adjusted(0, 3, 0, -3);
    const RowGeometry g = geometryOf(row, label);
    // The view reuses one painter for its rows, so the pen, font and render hint set here have to
    // be undone at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor back = ui::namedColor(u"bg4");
    back.setAlphaF(0.1);
    painter->fillRect(row, back);
    const QColor ink = ui::namedColor(u"black");
    painter->setPen(ink);

    const QFont headline = ui::textFont(ui::TextStyle::headline);
    const int line = QFontMetrics(headline).height();
    painter->setFont(headline);
    painter->drawText(
        QRect(g.info.left(), g.info.top(), g.info.width(), line), Qt::AlignLeft, labelServiceText(label));
    // Elided to the left column's width, because a long number would otherwise be cut off without
    // any sign that part of it is missing.
    painter->drawText(QRect(g.info.left(), g.info.top() + line, g.info.width(), line), Qt::AlignLeft,
        QFontMetrics(headline).elidedText(label.waybillNo, Qt::ElideRight, g.info.width()));
    painter->drawText(QRect(g.info.left(), g.info.top() + 2 * line, g.info.width(), line), Qt::AlignLeft,
        label.status + QStringLiteral(" ▦"));
    if (!g.print.isNull()) drawChip(*painter, g.print, QStringLiteral("打印"));
    if (!g.track.isNull()) drawChip(*painter, g.track, QStringLiteral("追踪"));

    const QFont bold = ui::textFont(ui::TextStyle::footnote, true);
    const QFont footnote = ui::textFont(ui::TextStyle::footnote);
    const int small = QFontMetrics(footnote).height();
    const QRect r = g.right;
    painter->setFont(bold);
    painter->drawText(QRect(r.left(), r.top(), r.width(), small), Qt::AlignLeft, QStringLiteral("地址"));
    painter->setFont(footnote);
    painter->drawText(
        g.address, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, labelAddressText(label.shippingAddress));
    // From here the right column is laid out downwards with a running y, starting from the fixed
    // address area. Font height therefore moves every later block, while the row height stays the
    // same.
    int y = g.address.bottom() + 2;
    const QColor rule = ui::namedColor(u"bg1");
    painter->fillRect(QRect(r.left(), y, r.width(), 1), rule);
    y += 4;
    painter->setFont(bold);
    painter->drawText(QRect(r.left(), y, r.width(), small), Qt::AlignLeft, QStringLiteral("内件"));
    y += small;
    painter->setFont(footnote);
    const QRect contents(r.left(), y, r.width(), 2 * small);
    painter->drawText(contents, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, labelContentsText(label));
    y = contents.bottom() + 4;
    painter->fillRect(QRect(r.left(), y, r.width(), 1), rule);
    y += 4;
    painter->setFont(bold);
    painter->drawText(QRect(r.left(), y, r.width(), small), Qt::AlignLeft, QStringLiteral("创建日期"));
    painter->setFont(footnote);
    painter->setPen(Qt::gray);
    painter->drawText(QRect(r.left(), y, r.width(), small), Qt::AlignRight, shortDateString(label.timeStamp));
    y += small + 2;
    // The remark gets whatever height is left in the right column. With a 13 px footnote line it
    // starts 129 px below the column's top and has 20 px; each extra pixel of line height takes 4
    // px from that.
    if (!label.sfRemark.isEmpty()) {
        painter->setPen(ui::namedColor(u"red"));
        painter->drawText(
            QRect(r.left(), y, r.width(), r.bottom() - y), Qt::AlignLeft | Qt::TextWordWrap, label.sfRemark);
    }
    painter->restore();
}

// ---- SFwayBillListView -----------------------------------------------------------------------------

SFwayBillListView::SFwayBillListView(
    Session &session, ShippingData &data, Navigator &navigator, const Shipping &shipping, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_shippingId(shipping.id)
    , m_manifests(shipping.manifest)
    , m_model(new ShippingLabelListModel(this))
    , m_list(new QListView)
{
    setObjectName(QStringLiteral("SFwayBillListView"));
    setFont(ui::textFont(ui::TextStyle::footnote));
    auto *layout = new QVBoxLayout(this);
    auto *close
        = couriersheet::addHeader(layout, new QLabel(QStringLiteral("SF")), QStringLiteral("顺丰 电子面单"));
    auto *build = new QLabel(QStringLiteral("构建"));
    build->setFont(ui::textFont(ui::TextStyle::title3, true));
    layout->addWidget(build);
    auto *builder
        = new ui::Button3(QStringLiteral("批量构建面单"), ui::ColorRef::named(QStringLiteral("bg")));
    builder->setObjectName(QStringLiteral("openBuilder"));
    builder->setFixedHeight(70);
    layout->addWidget(builder);
    auto *listRow = new QHBoxLayout;
    auto *listTitle = new QLabel(QStringLiteral("面单列表"));
    listTitle->setFont(ui::textFont(ui::TextStyle::title3, true));
    auto *hint = new QLabel(QStringLiteral("右键取消/关联单号/删除"));
    hint->setStyleSheet(QStringLiteral("color: gray"));
    listRow->addWidget(listTitle);
    listRow->addWidget(hint);
    listRow->addStretch();
    layout->addLayout(listRow);

    m_list->setModel(m_model);
    // The view doesn't take ownership of a delegate, so the list is made its parent to have it
    // deleted along with the list.
    m_list->setItemDelegate(new ShippingLabelRowDelegate(*m_model, m_list));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_stack = couriersheet::listOrNotice(m_list, QStringLiteral("已创建的顺丰面单"));
    layout->addLayout(m_stack, 1);

    connect(close, &ui::Tappable::clicked, this, &SFwayBillListView::finished);
    connect(builder, &ui::Tappable::clicked, this, [this] { openBuilder(); });
    // The clicked signal carries only the index, so the position inside the row is taken from the
    // cursor and mapped to the viewport, the coordinates visualRect uses.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        rowClicked(index, m_list->viewport()->mapFromGlobal(QCursor::pos()));
    });
    // For a scroll area this point is already in viewport coordinates, so it goes straight to
    // indexAt and is mapped to the screen through the viewport. Right-clicks below the last row
    // have no index and open nothing.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        const QModelIndex index = m_list->indexAt(point);
        if (!index.isValid()) return;
        contextMenu(index.row())->popup(m_list->viewport()->mapToGlobal(point));
    });
    // Comes last because loading fills the model and switches the stack, which must both exist by
    // then.
    loadLabels();
}

bool SFwayBillListView::showsEmptyNotice() const
{
    return m_stack->currentIndex() == 0;
}

void SFwayBillListView::loadLabels()
{
    const Result<QList<ShippingLabel>> labels = m_data.operations().fetchLabels(m_shippingId);
    // A failed read leaves the previous rows in place. The page is then chosen from the row count,
    // 0 for the notice and 1 for the list, so a failure with rows present doesn't show the empty
    // notice.
    if (labels) m_model->setLabels(*labels);
    m_stack->setCurrentIndex(m_model->rowCount() ? 1 : 0);
}

void SFwayBillListView::rowClicked(const QModelIndex &index, const QPoint &point)
{
    const ShippingLabel &label = m_model->labelAt(index.row());
    // Repeats the inset used in painting. An item at y = 0 gives a row from y = 3, whose info area
    // covers y 15 to 84.
    switch (ShippingLabelRowDelegate::zoneAt(m_list->visualRect(index).adjusted(0, 3, 0, -3), label, point)) {
    case ShippingLabelRowDelegate::Zone::info:
        copyWaybillNo(index.row());
        break;
    case ShippingLabelRowDelegate::Zone::address:
        copyShippingAddress(index.row());
        break;
    case ShippingLabelRowDelegate::Zone::print: {
        // The coroutine starts at once and keeps running after the task object is destroyed at the
        // end of this block, so the click handler returns without waiting for the courier.
        auto task = printLabel(index.row());
        Q_UNUSED(task)
        break;
    }
    case ShippingLabelRowDelegate::Zone::track:
        openTracking(index.row());
        break;
    case ShippingLabelRowDelegate::Zone::none:
        break;
    }
}

QMenu *SFwayBillListView::contextMenu(int row)
{
    // A copy is enough to choose the entries. The actions capture just the row and read the label
    // again when triggered, after checking that the row is in range.
    const ShippingLabel label = m_model->labelAt(row);
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A live courier order would be orphaned by deleting its record: only cancelled labels go.
    if (label.status == kCancelled)
        menu->addAction(QStringLiteral("删除"), this, [this, row] { deleteLabel(row); });
    if (label.status != kCancelled)
        menu->addAction(QStringLiteral("取消下单"), this, [this, row] {
            auto task = cancelLabel(row);
            Q_UNUSED(task)
        });
    menu->addAction(QStringLiteral("关联终程运单号"), this, [this, row] { linkFinalLegNumber(row); });
    return menu;
}

QCoro::Task<void> SFwayBillListView::cancelLabel(int row)
{
    if (row < 0 || row >= m_model->rowCount()) co_return;
    // Copied rather than referenced, because the model may be reset while the coroutine waits and
    // a reference into its list would dangle.
    const ShippingLabel label = m_model->labelAt(row);
    QPointer<SFwayBillListView> self(this);
    CourierRequests &courier = m_data.couriers();
    if (courier.refuseWithoutBackend()) co_return;
    co_await courier.cancelSFWayBill(label.id, m_shippingId);
    // Reloads whatever the courier answered, so the row shows the stored status instead of an
    // assumed cancellation. If the view was closed during the wait, no member may be touched.
    if (self) loadLabels();
}

// Runs in two passes: the first opens a confirmation and returns, the second, with confirmed set,
// deletes. Both check the range and the cancelled status, so a label whose status changed while
// the question was open is left alone.
void SFwayBillListView::deleteLabel(int row, bool confirmed)
{
    if (row < 0 || row >= m_model->rowCount()) return;
    const ShippingLabel label = m_model->labelAt(row);
    if (label.status != kCancelled) return;
    if (!confirmed) {
        auto *ask = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("删除面单"),
            QStringLiteral("删除面单记录 %1？").arg(label.waybillNo), QMessageBox::NoButton, this);
        ask->setObjectName(QStringLiteral("confirmLabelDeletion"));
        ask->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton *remove = ask->addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
        ask->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        QPointer<SFwayBillListView> self(this);
        // The question doesn't block, so the list may be reloaded before the answer and the row
        // number may be stale. The id finds the label's current row, and nothing happens if it is
        // gone.
        const QString id = label.id;
        connect(remove, &QPushButton::clicked, this, [this, id] {
            for (int at = 0; at < m_model->rowCount(); ++at)
                if (m_model->labelAt(at).id == id) deleteLabel(at, true);
        });
        ask->open();
        return;
    }
    const Result<void> deleted = m_data.operations().deleteLabel(label);
    // Offline, the operation's own alert says why.
    if (!deleted && deleted.error().code != ErrorCode::Unavailable
        && deleted.error().code != ErrorCode::FailedPrecondition)
        m_session.presentToast(ToastState::faild, QStringLiteral("删除失败"), failureReason(deleted.error()));
    // Also runs after a failed deletion, so the rows follow the store in either case.
    loadLabels();
}

void SFwayBillListView::linkFinalLegNumber(int row)
{
    if (row < 0 || row >= m_model->rowCount()) return;
    const ShippingLabel &label = m_model->labelAt(row);
    // The change is made on a copy, so the view's manifests stay as they were until each write
    // succeeds.
    QList<Manifest> linked = m_manifests;
    // The leading colons are needed to reach the free function, which this method's own name
    // hides. A false result ends here with no write and no toast.
    if (!::linkFinalLegNumber(linked, label)) return;
    ShippingOperations &operations = m_data.operations();
    for (qsizetype i = 0; i < linked.size(); ++i) {
        // Compares old and new by position, which requires the list to keep its order and length.
        // Only manifests that really changed are written.
        if (linked.at(i) == m_manifests.at(i)) continue;
        if (const Result<void> written = operations.updateManifest(linked.at(i)); !written) {
            m_session.presentToast(
                ToastState::faild, QStringLiteral("保存失败"), failureReason(written.error()));
            return;
        }
        // Recorded after each write, not at the end. If the first and third manifests change and
        // the third write fails, the first is already up to date here, so a retry with the same
        // values writes only the third.
        m_manifests[i] = linked.at(i);
    }
    m_session.presentToast(ToastState::ok, QStringLiteral("设置终程单号成功"), QString());
}

QCoro::Task<void> SFwayBillListView::printLabel(int row)
{
    if (row < 0 || row >= m_model->rowCount()) co_return;
    const ShippingLabel label = m_model->labelAt(row);
    QPointer<SFwayBillListView> self(this);
    CourierRequests &courier = m_data.couriers();
    // Checked before the loading toast appears, so a refusal doesn't leave that toast on screen.
    if (courier.refuseWithoutBackend()) co_return;
    m_session.presentToast(ToastState::loading, QStringLiteral("请稍等"), QStringLiteral("获取顺丰面单中"));
    const std::optional<QString> file = co_await courier.fetchSFWayBillLabel(
        label.id, label.waybillNo, phoneTail(label.shippingAddress.phone, 6));
    if (!self) co_return;
    // Without a file the alert is presented in turn and the label keeps its status, so it still
    // counts as unprinted.
    if (!file) {
        m_session.presentToast(
            ToastState::alert, QStringLiteral("暂不可用"), QStringLiteral("重试，或让快递员打印面单"));
        co_return;
    }
    // Has to be set before showLabelFile, which takes the file from this member for both its
    // signal and the viewer.
    m_labelFile = *file;
    // Only a label whose PDF was really stored counts as printed.
    if (label.status == kUnprinted) (void)m_data.operations().markLabelPrinted(label);
    m_session.hideToast();
    showLabelFile(row);
}

void SFwayBillListView::showLabelFile(int row)
{
    Q_EMIT labelShown(m_labelFile);
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("labelPdf"));
    sheet->setWindowTitle(QStringLiteral("顺丰面单 %1").arg(m_model->labelAt(row).waybillNo));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(sheet);
    // The viewer is created without a parent; adding it to the layout gives it to the dialog,
    // which deletes it on closing.
    layout->addWidget(m_navigator.pdfViewer(receiptType::shippingLabel, m_labelFile, nullptr));
    sheet->resize(280, 160);
    sheet->open();
}

// Doesn't check the range, so the row must be a current one, as it is when it comes from a click.
void SFwayBillListView::copyWaybillNo(int row)
{
    const QString number = m_model->labelAt(row).waybillNo;
    QGuiApplication::clipboard()->setText(number);
    m_session.presentToast(ToastState::ok, QStringLiteral("复制单号成功"), number);
}

void SFwayBillListView::copyShippingAddress(int row)
{
    const QString text = labelAddressText(m_model->labelAt(row).shippingAddress);
    QGuiApplication::clipboard()->setText(text);
    m_session.presentToast(ToastState::ok, QStringLiteral("复制收货地址"), text);
}

// Wraps any widget in a dialog that owns it and deletes itself on closing. The returned pointer is
// for immediate use, such as naming or connecting, and mustn't be kept past the close.
QDialog *SFwayBillListView::sheet(QWidget *content, QSize size)
{
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(ui::namedColor(u"bg").name()));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(content);
    // The content is known here only as a QWidget, so its finished() signal is looked up by name
    // and connected with the string form. Content without that signal gets no connection and is
    // closed through the dialog itself.
    if (content->metaObject()->indexOfSignal("finished()") >= 0)
        connect(content, SIGNAL(finished()), dialog, SLOT(accept()));
    dialog->setFixedSize(size);
    dialog->open();
    return dialog;
}

QDialog *SFwayBillListView::openTracking(int row)
{
    const ShippingLabel &label = m_model->labelAt(row);
    auto *tracking = new LabelTrackingView(m_session, m_data, label.waybillNo, QStringLiteral("3"),
        phoneTail(label.shippingAddress.phone, 4), QString());
    return sheet(tracking, QSize(500, 600));
}

QDialog *SFwayBillListView::openBuilder()
{
    // The builder takes the manifests by value, so numbers linked later don't reach a builder that
    // is already open.
    auto *builder = new SFWayBillView(m_session, m_data, m_manifests);
    QDialog *dialog = sheet(builder, QSize(440, 560));
    dialog->setObjectName(QStringLiteral("builderSheet"));
    QPointer<SFwayBillListView> self(this);
    // The dialog's own signal covers both ways out, the builder finishing and the user dismissing
    // it. The reload is needed in both, since some labels may have been placed before the user
    // closed it.
    connect(dialog, &QDialog::finished, this, [self](int) {
        if (self) self->loadLabels();
    });
    return dialog;
}

#include "moc_waybilllistview.cpp"
