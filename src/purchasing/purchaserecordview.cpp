/*
 * Edits one purchase order on a page, with sheets for choosing SKUs, fees and received batches.
 * Page and sheets share one PurchaseRecordModel: each edit copies the model's record, changes the
 * copy and hands it back with setRecord, and recordChanged then redraws whatever is open. Widgets
 * therefore hold little state of their own, chiefly the picked products, the marks for removal and
 * the batch being edited. In creation mode the page has its own confirm and cancel buttons and
 * lacks the right column, so code that touches that column has to allow for its absence.
 */
#include "purchasing/purchaserecordview.h"

#include "model/appset.h"
#include "model/dates.h"
#include "purchasing/data/purchaseitemmodels.h"
#include "purchasing/data/purchaserecordmodel.h"
#include "purchasing/data/purchaserules.h"
#include "purchasing/productrowdelegate.h"
#include "store/navigator.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/inputfields.h"
#include "ui/pickers.h"
#include "ui/rowpictures.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using purchasing::RowTableModel;

namespace {

// Compared literally with the order's payment status in refresh; the deposit field appears only
// when the status has exactly this text.
const QString kDeposit = QStringLiteral("已付定金");

QWidget *title3(const QString &text)
{
    return new ui::SubheaderTitleView(text, ui::textFont(ui::TextStyle::title3));
}

ui::Button3 *plainButton(const QString &title, const QString &colour = QStringLiteral("bg"))
{
    return new ui::Button3(title, ui::ColorRef::named(colour), 12, QIcon(), 30, true);
}

QTableView *makeTable(QAbstractItemModel *model, QWidget *parent)
{
    auto *table = new QTableView(parent);
    // The table does not take over the model, so the model needs a parent of its own.
    table->setModel(model);
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // With all triggers a single click opens the editor, but only in cells that the model's
    // editable function allows.
    table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    return table;
}

QDialog *openSheet(QWidget *parent, QWidget *content, QSize size, const QString &name)
{
    auto *sheet = new QDialog(parent);
    sheet->setObjectName(name);
    // The sheet owns its content through the layout, so closing it destroys both. PurchaseFeesView
    // relies on this to tidy the record in its destructor, and pointers to the content are good
    // only until the sheet closes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->resize(size);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(content);
    // Unlike exec, open returns at once, so callers can still connect the content's signals to the
    // sheet they get back.
    sheet->open();
    return sheet;
}

// A header row: a title, a stretch, an optional add symbol and the close button.
QHBoxLayout *sheetHeader(
    const QString &title, QWidget *owner, std::function<void()> add, std::function<void()> close)
{
    auto *row = new QHBoxLayout;
    row->addWidget(title3(title));
    row->addStretch();
    // An empty function leaves out the add symbol, as the SKU picker does.
    if (add) {
        auto *plus = new ui::CircleButton(QStringLiteral("note.text.badge.plus"));
        plus->setObjectName(QStringLiteral("addButton"));
        plus->setFixedSize(28, 28);
        // The owner is the connection's context, so the callbacks, which mostly capture it, are no
        // longer called once it is gone.
        QObject::connect(plus, &ui::Tappable::clicked, owner, add);
        row->addWidget(plus);
    }
    auto *closeButton = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    QObject::connect(closeButton, &ui::Tappable::clicked, owner, close);
    row->addWidget(closeButton);
    return row;
}

ui::SearchProductRowContent skuRowContent(const PurchaseOrderSku &sku)
{
    return ui::SearchProductRowContent {sku.productMeta, true, sku.size.sizeName, {}};
}

// A picked product: its row, then "移除" (yellow) and "轻点添加SKU" (green) as painted buttons.
class PickedProductDelegate : public purchasing::ProductRowDelegate {
    Q_OBJECT
public:
    PickedProductDelegate(std::function<ui::SearchProductRowContent(int row)> content,
        ui::RowPictures *pictures, QObject *parent)
        : purchasing::ProductRowDelegate(std::move(content), pictures, 64, parent)
    {
    }

    // Shared by paint and editorEvent, so that the painted button and its click area stay the
    // same. With R as the row's right edge, this one runs from R-236 to R-146 and the add button
    // from R-138 to R-8, a gap of 8 between them. In a row 64 high both are 36 high.
    static QRectF removeRect(const QRect &row)
    {
        return QRectF(row.right() - 236, row.top() + 14, 90, row.height() - 28);
    }
    static QRectF addRect(const QRect &row)
    {
        return QRectF(row.right() - 138, row.top() + 14, 130, row.height() - 28);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem left = option;
        // The product row is painted into a narrower rectangle that ends 4 short of the first
        // button, so long names cannot run under the buttons.
        left.rect.setRight(option.rect.right() - 240);
        purchasing::ProductRowDelegate::paint(painter, left, index);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const auto button = [&](const QRectF &rect, const QString &colour, const QString &text) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(ui::ColorRef::named(colour).resolve());
            painter->drawRoundedRect(rect, 12, 12);
            painter->setPen(Qt::white);
            painter->drawText(rect, Qt::AlignCenter, text);
        };
        button(removeRect(option.rect), QStringLiteral("yellow"), QStringLiteral("移除"));
        button(addRect(option.rect), QStringLiteral("green"), QStringLiteral("轻点添加SKU"));
        painter->restore();
    }

    // The buttons are only painted, so the click is worked out here from its position. Only a
    // mouse release counts, which gives one signal per click; a release outside both rectangles is
    // reported as not handled.
    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const QPointF at = static_cast<QMouseEvent *>(event)->position();
        if (removeRect(option.rect).contains(at))
            Q_EMIT removeClicked(index.row());
        else if (addRect(option.rect).contains(at))
            Q_EMIT addClicked(index.row());
        else
            return false;
        return true;
    }

Q_SIGNALS:
    void removeClicked(int row);
    void addClicked(int row);
};

} // namespace

// ---- SKU choice ---------------------------------------------------------------------------------

PurchaseSkuChoiceView::PurchaseSkuChoiceView(PurchaseRecordModel &model, const Product &product,
    const QMap<QString, QStringList> &sizeTable, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_product(product)
    , m_sizeTable(sizeTable)
    , m_items(new RowTableModel(1, {}, this))
    , m_grid(new QListView)
{
    setObjectName(QStringLiteral("purchaseSkuChoice"));
    // The grid shows m_candidates, which rebuild fills, and not the record itself.
    m_items->rows = [this] { return int(m_candidates.size()); };
    m_items->value = [this](int row, int, int role) -> QVariant {
        if (role == Qt::DisplayRole) return m_candidates.at(row).size.sizeName;
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        return {};
    };
    m_grid->setModel(m_items);
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setGridSize(QSize(128, 58));
    m_grid->setUniformItemSizes(true);
    m_grid->setSpacing(6);
    m_grid->setFont(ui::textFont(ui::TextStyle::headline, true));
    m_grid->setStyleSheet(
        QStringLiteral("QListView { background: transparent; border: none; }"
                       "QListView::item { background: %1; border-radius: 12px; min-width: 116px;"
                       " min-height: 50px; }")
            .arg(ui::ColorRef::named(QStringLiteral("bg")).resolve().name()));
    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex &index) { toggle(index.row()); });

    auto *close = new ui::CircleButton(QStringLiteral("xmark"));
    close->setFixedSize(20, 20);
    connect(close, &ui::Tappable::clicked, this, &PurchaseSkuChoiceView::closeRequested);
    auto *done = plainButton(QStringLiteral("完成选择SKU，并移除商品"), QStringLiteral("black"));
    done->setObjectName(QStringLiteral("finishSkuChoice"));
    done->setFixedSize(250, 50);
    // Separate from closeRequested on purpose: after finished the page also drops the product from
    // its picked list, while the cross closes the sheet and leaves the product there.
    connect(done, &ui::Tappable::clicked, this, &PurchaseSkuChoiceView::finished);

    auto *top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addWidget(done, 0, Qt::AlignHCenter);
    // Closes the loop of a tap: toggle changes the record, the model announces it and the
    // candidates are worked out again.
    connect(&m_model, &PurchaseRecordModel::recordChanged, this, &PurchaseSkuChoiceView::rebuild);
    rebuild();
}

void PurchaseSkuChoiceView::rebuild()
{
    // The candidates depend on the product, the size table and the record's present lines, so they
    // go stale with each change of the record. They are assigned before the reload because the
    // rows are read from them.
    m_candidates = purchasing::purchaseSkuCandidates(m_product, m_model.record(), m_sizeTable);
    m_items->reload();
}

void PurchaseSkuChoiceView::toggle(int row)
{
    // The row comes from a click in a list that is rebuilt again and again, so it is checked
    // before use.
    if (row < 0 || row >= m_candidates.size()) return;
    // The usual way to edit here: take a copy, change it, give it back with setRecord. The record
    // itself is never altered in place, so the model sees each change as a whole.
    PurchaseOrder order = m_model.record();
    purchasing::togglePurchaseSku(order, m_candidates.at(row));
    m_model.setRecord(order);
}

// ---- fees -------------------------------------------------------------------------------------------

PurchaseFeesView::PurchaseFeesView(PurchaseRecordModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_items(new RowTableModel(
          2, {QStringLiteral("费用名"), QStringLiteral("金额") + model.balanceSymbol()}, this))
{
    setObjectName(QStringLiteral("purchaseFees"));
    m_items->rows = [this] { return int(m_model.record().fees.size()); };
    m_items->value = [this](int row, int column, int role) -> QVariant {
        // Other roles get nothing, so the same text serves both for display and as the start value
        // of the editor.
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        const GeneralFees &fee = m_model.record().fees.at(row);
        return column == 0 ? fee.title : fee.fee.toString();
    };
    m_items->editable = [](int) { return true; };
    m_items->edit = [this](int row, int column, const QVariant &value) {
        PurchaseOrder order = m_model.record();
        GeneralFees &fee = order.fees[row];
        if (column == 0) {
            fee.title = value.toString();
        } else {
            // An amount that cannot be read as a number returns false before setRecord, so the
            // copy is thrown away and the record keeps its old fee. Surrounding spaces are trimmed
            // first.
            const std::optional<Decimal> amount = Decimal::fromString(value.toString().trimmed());
            if (!amount) return false;
            fee.fee = *amount;
        }
        m_model.setRecord(order);
        return true;
    };
    m_table = makeTable(m_items, this);
    // No fees yet: the header and the add symbol above an empty table.
    m_table->setProperty("blankWhenEmpty", true);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->setColumnWidth(1, 120);
    // This also brings a new row onto the screen after addFee, which does not touch the table
    // itself.
    connect(&m_model, &PurchaseRecordModel::recordChanged, m_items, &RowTableModel::reload);

    auto *hint = new QLabel(QStringLiteral("删除：费用留成0，点击保存即可"));
    hint->setStyleSheet(QStringLiteral("color: gray"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(sheetHeader(
        QStringLiteral("采购费用"), this, [this] { addFee(); }, [this] { Q_EMIT closeRequested(); }));
    layout->addWidget(m_table, 1);
    layout->addWidget(hint);
}

// Runs when the sheet closes and clears out the fees left at 0, as the hint under the table
// promises. Doing it only now lets a fee stay at 0 while the user is still filling in the table.
// With fees of 0 and 15, the one of 15 remains. The comparison avoids handing back a record in
// which nothing was dropped.
PurchaseFeesView::~PurchaseFeesView()
{
    PurchaseOrder order = m_model.record();
    purchasing::dropZeroFees(order);
    if (order != m_model.record()) m_model.setRecord(order);
}

void PurchaseFeesView::addFee()
{
    PurchaseOrder order = m_model.record();
    purchasing::appendFee(order);
    m_model.setRecord(order);
}

// ---- receiving batch -------------------------------------------------------------------------------

PurchaseReceiveSingleView::PurchaseReceiveSingleView(
    Session &session, PurchaseRecordModel &model, const QString &batchId, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_items(new RowTableModel(
          4, {QString(), QStringLiteral("总订"), QStringLiteral("未入"), QStringLiteral("本次收到")}, this))
    , m_body(new QStackedWidget)
    , m_pictures(new ui::RowPictures(session.imageCache(), this))
{
    setObjectName(QStringLiteral("purchaseReceiveSingle"));
    // The sheet works on its own copy of the batch, found by id; change writes it back. If no
    // batch has this id, m_batch stays as constructed.
    for (const PurchaseReceiveOrder &each : model.record().receive)
        if (each.id == batchId) {
            m_batch = each;
            break;
        }
    m_items->rows = [this] { return int(m_batch.receivedItem.size()); };
    m_items->value = [this](int row, int column, int role) -> QVariant {
        const PurchaseReceiveItem &item = m_batch.receivedItem.at(row);
        const PurchaseOrderSku *line = purchasing::skuLine(m_model.record(), item.idbindSku);
        // An item refers to its order line by SKU id. If the order has no such line, the cells
        // stay blank instead of reading a null pointer.
        if (!line) return {};
        // In a purchase order size.sold counts the pieces received. With 10 ordered and 12
        // received this gives -2, and both the ordered and the outstanding number turn red; at 0
        // or above they are black.
        const qint64 outstanding = line->size.qty - line->size.sold;
        if (role == Qt::ForegroundRole && (column == 1 || column == 2))
            return ui::ColorRef::named(outstanding < 0 ? QStringLiteral("red") : QStringLiteral("black"))
                .resolve();
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        if (column == 1) return line->size.qty;
        if (column == 2) return outstanding;
        if (column == 3) return item.qty;
        return {};
    };
    m_items->editable = [](int column) { return column == 3; };
    m_items->edit = [this](int row, int, const QVariant &value) {
        // toLongLong gives 0 for text that is not a whole number, so such an entry counts as 0 and
        // is not refused.
        setQuantity(row, value.toString().trimmed().toLongLong());
        return true;
    };
    m_table = makeTable(m_items, this);
    m_table->setItemDelegateForColumn(0,
        new purchasing::ProductRowDelegate(
            [this](int row) {
                const PurchaseOrderSku *line
                    = purchasing::skuLine(m_model.record(), m_batch.receivedItem.at(row).idbindSku);
                // The delegate needs some content for each row it paints, so a missing line yields
                // an empty one.
                return line ? skuRowContent(*line) : ui::SearchProductRowContent {};
            },
            m_pictures, 56, m_table));
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column)
        m_table->setColumnWidth(column, column == 3 ? 76 : 48);
    m_table->verticalHeader()->setDefaultSectionSize(56);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_table->indexAt(at);
        if (!index.isValid()) return;
        QMenu menu;
        // The wording follows removeItem: with two or more items the row is deleted, while for the
        // last one the entry only leads back to the list of batches.
        menu.addAction(
            m_batch.receivedItem.size() >= 2 ? QStringLiteral("删除") : QStringLiteral("回上级删除采购单"),
            this, [this, row = index.row()] { removeItem(row); });
        menu.exec(m_table->viewport()->mapToGlobal(at));
    });

    auto *placeholder = plainButton(QStringLiteral("＋ 选择采购单未交货的SKU"), QStringLiteral("bg1"));
    placeholder->setObjectName(QStringLiteral("pickPlaceholder"));
    placeholder->setFixedHeight(50);
    connect(placeholder, &ui::Tappable::clicked, this, [this] { openPicker(); });
    auto *empty = new QWidget;
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addWidget(placeholder);
    emptyLayout->addStretch();
    m_body->addWidget(empty);
    m_body->addWidget(m_table);
    // Page 0 is the placeholder and page 1 the table; change makes the same choice after each
    // edit.
    m_body->setCurrentIndex(m_batch.receivedItem.isEmpty() ? 0 : 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(sheetHeader(
        QStringLiteral("入库详情"), this, [this] { openPicker(); }, [this] { Q_EMIT closeRequested(); }));
    layout->addWidget(m_body, 1);
    // The ordered and outstanding numbers come from the record, so they have to be read again when
    // it changes, even though the items come from m_batch.
    connect(&m_model, &PurchaseRecordModel::recordChanged, m_items, &RowTableModel::reload);
}

QList<PurchaseOrderSku> PurchaseReceiveSingleView::offered() const
{
    // Works from the sheet's own batch, so a SKU picked a moment ago already counts as taken.
    return purchasing::offeredReceiveSkus(m_model.record(), m_batch);
}

// The one way by which edits of the batch reach the record: picking, quantities and removal each
// prepare a copy and pass it here. The copy is normalised against the order, kept as m_batch and
// then written into the record.
void PurchaseReceiveSingleView::change(PurchaseReceiveOrder batch)
{
    // m_batch has to be set before setRecord, because the recordChanged handler reloads the table
    // from it.
    m_batch = purchasing::normaliseBatch(m_model.record(), std::move(batch));
    PurchaseOrder order = m_model.record();
    purchasing::writeBackBatch(order, m_batch);
    m_model.setRecord(order);
    m_body->setCurrentIndex(m_batch.receivedItem.isEmpty() ? 0 : 1);
    // Shows the normalised batch without depending on whether setRecord announced a change.
    m_items->reload();
}

void PurchaseReceiveSingleView::pick(const QString &skuId)
{
    PurchaseReceiveOrder batch = m_batch;
    purchasing::addReceiveItem(batch, skuId);
    change(batch);
}

void PurchaseReceiveSingleView::setQuantity(int row, qint64 qty)
{
    if (row < 0 || row >= m_batch.receivedItem.size()) return;
    // The quantity is changed in a copy, since change still has to normalise it against the order;
    // the value shown afterwards may therefore differ from the one passed in.
    PurchaseReceiveOrder batch = m_batch;
    batch.receivedItem[row].qty = qty;
    change(batch);
}

// A batch is not emptied from here. With one item left the sheet asks to be closed and the record
// stays as it is, and the whole batch can then be deleted in the list above. With two items for
// different SKUs, one remains.
void PurchaseReceiveSingleView::removeItem(int row)
{
    if (row < 0 || row >= m_batch.receivedItem.size()) return;
    if (m_batch.receivedItem.size() < 2) {
        Q_EMIT closeRequested();
        return;
    }
    PurchaseReceiveOrder batch = m_batch;
    // Copied out of the list, because a reference to the item would no longer hold while removeIf
    // moves the items.
    const QString sku = batch.receivedItem.at(row).idbindSku;
    batch.receivedItem.removeIf([&](const PurchaseReceiveItem &item) { return item.idbindSku == sku; });
    change(batch);
}

QDialog *PurchaseReceiveSingleView::openPicker()
{
    auto *content = new QWidget;
    auto *items = new RowTableModel(3, {}, content);
    // One shared list for the model's functions and the click handler: when the handler replaces
    // its contents, the table sees the new ones. It lives as long as one of these functions holds
    // it.
    auto offeredNow = std::make_shared<QList<PurchaseOrderSku>>(offered());
    items->rows = [offeredNow] { return int(offeredNow->size()); };
    items->value = [offeredNow](int row, int column, int role) -> QVariant {
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        if (role != Qt::DisplayRole) return {};
        const PurchaseOrderSku &line = offeredNow->at(row);
        if (column == 1) return QStringLiteral("订购 %1").arg(line.size.qty);
        // The same sum as in the batch table, ordered less received: 10 ordered and 4 received
        // shows 6.
        if (column == 2) return QStringLiteral("未入 %1").arg(line.size.qty - line.size.sold);
        return {};
    };
    QTableView *table = makeTable(items, content);
    table->setObjectName(QStringLiteral("receiveSkuPicker"));
    // With every SKU received, or already in the batch, there is nothing to offer: the list stays
    // empty under its header, without a note.
    table->setProperty("blankWhenEmpty", true);
    table->horizontalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setItemDelegateForColumn(0,
        new purchasing::ProductRowDelegate(
            [offeredNow](int row) { return skuRowContent(offeredNow->at(row)); }, m_pictures, 60, table));
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->setColumnWidth(1, 64);
    table->setColumnWidth(2, 64);
    table->verticalHeader()->setDefaultSectionSize(60);
    auto *layout = new QVBoxLayout(content);
    QDialog *sheet = nullptr;
    layout->addLayout(sheetHeader(QStringLiteral("选择可入库SKU"), content, {}, [&sheet] {}));
    layout->addWidget(table, 1);
    sheet = openSheet(this, content, QSize(450, 500), QStringLiteral("receiveSkuPickerSheet"));
    // The sheet does not exist yet when the header is built, so the close button is looked up by
    // name and connected afterwards.
    if (auto *close = content->findChild<ui::ClosebuttonView *>(QStringLiteral("closeButton")))
        connect(close, &ui::Tappable::clicked, sheet, &QDialog::close);
    // A click adds the SKU to the batch, works out the offer again and leaves the picker open, so
    // several SKUs can be taken one after another.
    connect(table, &QTableView::clicked, sheet, [this, items, offeredNow](const QModelIndex &index) {
        // Guards against an index from before the offered list became shorter.
        if (index.row() >= offeredNow->size()) return;
        pick(offeredNow->at(index.row()).id);
        *offeredNow = offered();
        items->reload();
    });
    return sheet;
}

// ---- receiving batches ------------------------------------------------------------------------------

PurchaseReceiveListView::PurchaseReceiveListView(
    Session &session, PurchaseRecordModel &model, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_model(model)
    , m_items(new RowTableModel(1, {}, this))
    , m_list(new QListView)
    , m_header(new QLabel)
{
    setObjectName(QStringLiteral("purchaseReceiveList"));
    m_items->rows = [this] { return int(m_model.record().receive.size()); };
    m_items->value = [this](int row, int, int role) -> QVariant {
        // Read from the record at each query and not copied, so an edit in an open batch sheet
        // shows here after the next reload.
        const PurchaseReceiveOrder &batch = m_model.record().receive.at(row);
        if (role == Qt::DisplayRole)
            return QStringLiteral("%1    入库%2件")
                .arg(shortDateString(batch.timeStamp))
                .arg(purchasing::batchTotal(batch));
        if (role == Qt::SizeHintRole) return QSize(0, 40);
        return {};
    };
    m_list->setModel(m_items);
    // An order without deliveries yet shows its header over an empty list.
    m_list->setProperty("blankWhenEmpty", true);
    m_list->setFont(ui::textFont(ui::TextStyle::subheadline));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { openBatch(index.row()); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        if (!index.isValid()) return;
        QMenu menu;
        menu.addAction(QStringLiteral("删除入库单"), this, [this, row = index.row()] { removeBatch(row); });
        menu.exec(m_list->viewport()->mapToGlobal(at));
    });
    m_header->setStyleSheet(QStringLiteral("color: gray"));
    auto *layout = new QVBoxLayout(this);
    auto *top = sheetHeader(
        QStringLiteral("入库单"), this, [this] { addBatch(); }, [this] { Q_EMIT closeRequested(); });
    // Position 1 lies between the title and the stretch, so the totals stand right beside the
    // title.
    top->insertWidget(1, m_header);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    // The header texts come from the record's summary and the rows from its batches, so one
    // handler renews both. It is also called once by hand, since no signal has come at that point.
    const auto refresh = [this] {
        m_header->setText(headerTexts().join(QStringLiteral("  ")));
        m_items->reload();
    };
    connect(&m_model, &PurchaseRecordModel::recordChanged, this, refresh);
    refresh();
}

QStringList PurchaseReceiveListView::headerTexts() const
{
    return purchasing::receiveHeaderTexts(m_model.record().summary);
}

void PurchaseReceiveListView::addBatch()
{
    PurchaseOrder order = m_model.record();
    purchasing::appendBatch(order);
    m_model.setRecord(order);
}

void PurchaseReceiveListView::removeBatch(int row)
{
    // The row was taken when the menu opened, so it is checked against the record as it is now.
    if (row < 0 || row >= m_model.record().receive.size()) return;
    PurchaseOrder order = m_model.record();
    purchasing::removeBatch(order, order.receive.at(row).id);
    m_model.setRecord(order);
}

PurchaseReceiveSingleView *PurchaseReceiveListView::openBatch(int row)
{
    // Gives null for a row without a batch; callers have to check for it.
    if (row < 0 || row >= m_model.record().receive.size()) return nullptr;
    // The editor gets the batch's id and not the batch, because setRecord may replace the record's
    // list while the sheet is open.
    auto *editor = new PurchaseReceiveSingleView(m_session, m_model, m_model.record().receive.at(row).id);
    QDialog *sheet = openSheet(this, editor, QSize(450, 550), QStringLiteral("purchaseReceiveSingleSheet"));
    connect(editor, &PurchaseReceiveSingleView::closeRequested, sheet, &QDialog::close);
    return editor;
}

// ---- the page -------------------------------------------------------------------------------------

PurchaseRecordView::PurchaseRecordView(Session &session, PurchasingData &data, Navigator &navigator,
    const PurchaseOrder &record, const QList<Product> &tmpProductList, bool creatMode, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_navigator(navigator)
    , m_model(new PurchaseRecordModel(data, record, creatMode, this))
    , m_tmpProductList(tmpProductList)
    , m_pictures(new ui::RowPictures(session.imageCache(), this))
{
    setObjectName(QStringLiteral("PurchaseRecordView"));
    setFont(ui::textFont(ui::TextStyle::footnote));
    auto *layout = new QVBoxLayout(this);
    // Creation mode adds the title with cancel and confirm. Both end in dismissRequested, cancel
    // at once and confirm only after the order has been created.
    if (creatMode) {
        auto *row = new QHBoxLayout;
        // The header's 50 points hold the title and the buttons; the page keeps its own margins.
        row->setContentsMargins(0, 0, 0, 0);
        auto *heading
            = new ui::SubheaderTitleView(QStringLiteral("采购单"), ui::textFont(ui::TextStyle::title3));
        row->addWidget(heading);
        row->addStretch();
        m_createControls = new QWidget;
        m_createControls->setFixedWidth(100);
        auto *controls = new QHBoxLayout(m_createControls);
        controls->setContentsMargins(0, 0, 0, 0);
        auto *cancel = new ui::CircleButton(QStringLiteral("xmark"));
        cancel->setObjectName(QStringLiteral("cancelCreate"));
        auto *confirm = new ui::CircleButton(QStringLiteral("checkmark"));
        confirm->setObjectName(QStringLiteral("confirmCreate"));
        for (auto *button : {cancel, confirm}) {
            button->setFixedSize(34, 34);
            controls->addWidget(button);
        }
        connect(cancel, &ui::Tappable::clicked, this, &PurchaseRecordView::dismissRequested);
        connect(confirm, &ui::Tappable::clicked, this, [this] { createPurchaseOrder(); });
        row->addWidget(m_createControls);
        auto *header = new QWidget;
        header->setFixedHeight(50);
        header->setLayout(row);
        layout->addWidget(header);
    }
    layout->addWidget(buildHeader());
    auto *body = new QHBoxLayout;
    body->addWidget(buildSkuSection(), 1);
    // A new order has no fees, receiving or deletion yet. Without this call the fee and receive
    // buttons are not made, which refresh and the title getters check for.
    if (!creatMode) body->addWidget(buildRightColumn());
    layout->addLayout(body, 1);
    // Connected and first run only after the sections are built, because refresh uses their
    // widgets without checking most of them.
    connect(m_model, &PurchaseRecordModel::recordChanged, this, &PurchaseRecordView::refresh);
    // A deleted order may still be on screen until its owner removes the page; disabling it stops
    // further edits.
    connect(m_model, &PurchaseRecordModel::deleted, this, [this] { setEnabled(false); });
    refresh();
}

PurchaseRecordView::~PurchaseRecordView()
{
    // The last chance to flush: the model is a child of the page and still exists here, but is
    // destroyed with the page's other children right after.
    m_model->flush();
}

void PurchaseRecordView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Flushes when the application hides the page, for example by switching screens. Spontaneous
    // events, such as minimising the window, are left out.
    if (!event->spontaneous()) m_model->flush();
}

QWidget *PurchaseRecordView::buildHeader()
{
    const AppTeam &team = m_session.team()->team();
    const PurchaseOrder &order = m_model->record();
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("purchaseHeader"));
    section->setFixedHeight(190);
    auto *row = new QHBoxLayout(section);
    row->setAlignment(Qt::AlignTop);

    auto *status = new QVBoxLayout;
    status->addWidget(title3(QStringLiteral("状态")));
    // The initial values are set here. Later changes of status, payment, currency and rate come
    // back through refresh, which sets each picker from the record.
    m_status = new ui::pickerMac(QStringLiteral("状态"), order.meta.status, AppSet::purchaseStatus(), false);
    m_status->setObjectName(QStringLiteral("statusPicker"));
    m_status->setFixedHeight(40);
    connect(m_status, &ui::pickerMac::selectionChanged, this, &PurchaseRecordView::setStatus);
    status->addWidget(m_status);
    m_ref = new QLabel;
    m_ref->setObjectName(QStringLiteral("refLine"));
    m_ref->setStyleSheet(QStringLiteral("color: gray"));
    status->addWidget(m_ref);
    status->addStretch();

    auto *payment = new QVBoxLayout;
    payment->addWidget(title3(QStringLiteral("付款")));
    auto *paymentRow = new QHBoxLayout;
    m_payment = new ui::pickerMac(
        QStringLiteral("付款状态"), order.meta.paymentStatus, team.preference.paymentStatus, false);
    m_payment->setObjectName(QStringLiteral("paymentPicker"));
    connect(m_payment, &ui::pickerMac::selectionChanged, this, &PurchaseRecordView::setPaymentStatus);
    const AppCurrency &symbols = team.preference.CurrencySymbol;
    // An order can be in one of two currencies only, the team's balance currency or its purchase
    // currency.
    m_currency = new ui::pickerMac(
        QStringLiteral("采购币种"), order.meta.currency, {symbols.balance, symbols.purchase}, false);
    m_currency->setObjectName(QStringLiteral("currencyPicker"));
    connect(m_currency, &ui::pickerMac::selectionChanged, this, &PurchaseRecordView::setCurrency);
    paymentRow->addWidget(m_payment);
    paymentRow->addWidget(m_currency);
    payment->addLayout(paymentRow);
    auto *rateRow = new QHBoxLayout;
    // The order stores its rate as text, so the team's rates are offered as text too and compared
    // in that form.
    QStringList rates;
    for (const Decimal &rate : team.preference.rates)
        rates.append(rate.toString());
    m_rate = new ui::pickerMac(QStringLiteral("汇率"), order.meta.rate, rates, false);
    m_rate->setObjectName(QStringLiteral("ratePicker"));
    connect(m_rate, &ui::pickerMac::selectionChanged, this, &PurchaseRecordView::setRate);
    rateRow->addWidget(m_rate);
    rateRow->addStretch();
    // Receipts belong to an order that exists already; openReceipts refuses in creation mode for
    // the same reason.
    if (!m_model->creatMode()) {
        m_receiptButton
            = new ui::Button3(QStringLiteral("采购票据"), ui::ColorRef::named(QStringLiteral("bg")), 12);
        m_receiptButton->setObjectName(QStringLiteral("receiptButton"));
        m_receiptButton->setFixedHeight(40);
        connect(m_receiptButton, &ui::Tappable::clicked, this, [this] { openReceipts(); });
        rateRow->addWidget(m_receiptButton);
    }
    payment->addLayout(rateRow);
    // The caption contains the currency, so setCurrency has to rewrite it. The amount is set only
    // here: refresh shows or hides this field but does not write into it.
    m_downPayment = new ui::currencyTextFieldView(
        QStringLiteral("定金已付") + order.meta.currency, order.meta.downPayment);
    m_downPayment->setObjectName(QStringLiteral("downPayment"));
    m_downPayment->setFixedHeight(40);
    connect(m_downPayment, &ui::currencyTextFieldView::valueChanged, this, [this](const Decimal &value) {
        PurchaseOrder edited = m_model->record();
        edited.meta.downPayment = value;
        m_model->setRecord(edited);
    });
    payment->addWidget(m_downPayment);
    payment->addStretch();

    auto *note = new QVBoxLayout;
    note->addWidget(title3(QStringLiteral("备注")));
    // Filled once from the record. refresh leaves the note alone, so redrawing the page does not
    // disturb what is being typed.
    m_note = new ui::textFieldLong(QStringLiteral("备注"), order.meta.note);
    m_note->setObjectName(QStringLiteral("noteField"));
    connect(m_note, &ui::textFieldLong::textChanged, this, &PurchaseRecordView::setNote);
    note->addWidget(m_note, 1);

    const auto divider = [] {
        auto *line = new QFrame;
        line->setFrameShape(QFrame::VLine);
        line->setStyleSheet(QStringLiteral("color: #d0d0d0"));
        return line;
    };
    row->addStretch();
    row->addLayout(status, 2);
    row->addWidget(divider());
    row->addLayout(payment, 3);
    row->addWidget(divider());
    row->addLayout(note, 3);
    return section;
}

QWidget *PurchaseRecordView::buildSkuSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("skuSection"));
    auto *layout = new QVBoxLayout(section);
    auto *header = new QHBoxLayout;
    header->addWidget(title3(QStringLiteral("采购商品")));
    header->addStretch();
    m_editButton = new ui::CircleButton(QStringLiteral("cursorarrow.and.square.on.square.dashed"));
    m_editButton->setObjectName(QStringLiteral("editSkus"));
    m_trashButton = new ui::CircleButton(QStringLiteral("trash"));
    m_trashButton->setObjectName(QStringLiteral("removeMarked"));
    m_leaveEdit = new ui::CircleButton(QStringLiteral("xmark"));
    m_leaveEdit->setObjectName(QStringLiteral("leaveEdit"));
    auto *plus = new ui::CircleButton(QStringLiteral("plus"));
    plus->setObjectName(QStringLiteral("searchProducts"));
    for (auto *button : {m_editButton, m_trashButton, m_leaveEdit, plus}) {
        button->setFixedSize(30, 30);
        header->addWidget(button);
    }
    // The edit and the trash button share one slot: refresh shows only one of them at a time, and
    // pressEditButton decides by the mode what a press means.
    connect(m_editButton, &ui::Tappable::clicked, this, &PurchaseRecordView::pressEditButton);
    connect(m_trashButton, &ui::Tappable::clicked, this, &PurchaseRecordView::pressEditButton);
    connect(m_leaveEdit, &ui::Tappable::clicked, this, &PurchaseRecordView::leaveEditMode);
    connect(plus, &ui::Tappable::clicked, this, [this] { openSearch(); });
    layout->addLayout(header);

    // The picked products: "移除" on the left of a row, "轻点添加SKU" anywhere else.
    m_picked = new RowTableModel(1, {}, this);
    m_picked->rows = [this] { return int(m_tmpProductList.size()); };
    // No cell data is needed, as the delegate gets the product from m_tmpProductList by row.
    m_picked->value = [](int, int, int) { return QVariant(); };
    m_pickedView = new QListView;
    m_pickedView->setObjectName(QStringLiteral("pickedProducts"));
    m_pickedView->setModel(m_picked);
    auto *pickedRows = new PickedProductDelegate(
        [this](int row) {
            return ui::SearchProductRowContent {m_tmpProductList.at(row).meta, false, QString(), {}};
        },
        m_pictures, m_pickedView);
    m_pickedView->setItemDelegate(pickedRows);
    // The delegate reports a row number, which is turned into a product here, while the list is
    // still the one that was clicked.
    connect(pickedRows, &PickedProductDelegate::removeClicked, this,
        [this](int row) { removeProduct(m_tmpProductList.at(row).id); });
    connect(pickedRows, &PickedProductDelegate::addClicked, this,
        [this](int row) { openSkuChoice(m_tmpProductList.at(row)); });
    layout->addWidget(m_pickedView);

    m_skus = new RowTableModel(4, {QString(), QString(), QStringLiteral("数量"), QString()}, this);
    m_skus->rows = [this] { return int(m_model->record().sku.size()); };
    // Column 0 holds the mark for removal, column 1 is painted by the product delegate and has no
    // text, column 2 is the quantity and column 3 the unit cost.
    m_skus->value = [this](int row, int column, int role) -> QVariant {
        const PurchaseOrderSku &sku = m_model->record().sku.at(row);
        if (column == 0) {
            if (role == Qt::DisplayRole)
                return m_deletionList.contains(sku.id) ? QStringLiteral("●") : QStringLiteral("○");
            if (role == Qt::ForegroundRole)
                return ui::ColorRef::named(
                    m_deletionList.contains(sku.id) ? QStringLiteral("red") : QStringLiteral("black"))
                    .resolve();
            if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
            return {};
        }
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        if (column == 2) return sku.size.qty;
        // A converted cost is kept whole; it shows to the cent.
        if (column == 3) return sku.size.cost.rounded(2).toString();
        return {};
    };
    // While lines are being marked a click has to toggle the mark, so quantity and cost are locked
    // for that time.
    m_skus->editable = [this](int column) { return !m_editSkuList && (column == 2 || column == 3); };
    m_skus->edit = [this](int row, int column, const QVariant &value) {
        const QString text = value.toString().trimmed();
        if (column == 2) {
            setQuantity(row, text.toLongLong());
            return true;
        }
        // Unreadable text is refused and the old cost stays. A cost of 3.3333 shows as 3.33:
        // committing 3.33 equals the rounded value and keeps 3.3333, while 3.34 differs and is
        // stored as 3.34. Without the comparison, merely opening and leaving the cell would cut
        // off the further digits.
        const std::optional<Decimal> cost = Decimal::fromString(text);
        if (!cost) return false;
        // The cost as shown, committed unchanged: the whole cost it stands for stays.
        if (*cost == m_model->record().sku.at(row).size.cost.rounded(2)) return true;
        setCost(row, *cost);
        return true;
    };
    m_skuTable = makeTable(m_skus, section);
    m_skuTable->setObjectName(QStringLiteral("skuTable"));
    m_skuTable->setItemDelegateForColumn(1,
        new purchasing::ProductRowDelegate(
            [this](int row) { return skuRowContent(m_model->record().sku.at(row)); }, m_pictures, 52,
            m_skuTable));
    m_skuTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_skuTable->setColumnWidth(0, 22);
    m_skuTable->setColumnWidth(2, 56);
    m_skuTable->setColumnWidth(3, 90);
    m_skuTable->verticalHeader()->setDefaultSectionSize(52);
    m_skuTable->setFont(ui::textFont(ui::TextStyle::caption));
    connect(m_skuTable, &QTableView::clicked, this, [this](const QModelIndex &index) {
        // Outside edit mode a click only opens the cell's editor.
        if (m_editSkuList) toggleMark(index.row());
    });
    layout->addWidget(m_skuTable, 1);

    auto *tile = plainButton(QStringLiteral("＋ 选择商品，返回在本页选择采购Sku"), QStringLiteral("bg1"));
    tile->setObjectName(QStringLiteral("emptyTile"));
    tile->setFixedHeight(200);
    // The tile does the same as the plus symbol; refresh shows it only while the order has no
    // lines and no product is picked.
    connect(tile, &ui::Tappable::clicked, this, [this] { openSearch(); });
    m_emptyTile = tile;
    layout->addWidget(tile);
    layout->addStretch();
    return section;
}

QWidget *PurchaseRecordView::buildRightColumn()
{
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("rightColumn"));
    column->setFixedWidth(440);
    auto *layout = new QVBoxLayout(column);
    layout->addWidget(title3(QStringLiteral("费用与入库")));
    // Both titles stay empty until refresh fills them with the fee total and the receiving status.
    m_feeButton = plainButton(QString());
    m_feeButton->setObjectName(QStringLiteral("feesButton"));
    m_receiveButton = plainButton(QString());
    m_receiveButton->setObjectName(QStringLiteral("receiveButton"));
    for (auto *button : {m_feeButton, m_receiveButton}) {
        button->setFixedHeight(80);
        layout->addWidget(button);
    }
    connect(m_feeButton, &ui::Tappable::clicked, this, [this] { openFees(); });
    connect(m_receiveButton, &ui::Tappable::clicked, this, [this] { openReceiving(); });
    layout->addWidget(title3(QStringLiteral("删除")));
    auto *remove = plainButton(QStringLiteral("删除采购单"));
    remove->setObjectName(QStringLiteral("deleteButton"));
    remove->setFixedSize(100, 40);
    connect(remove, &ui::Tappable::clicked, this, [this] { askDeletion(); });
    layout->addWidget(remove);
    layout->addWidget(title3(QStringLiteral("统计")));
    m_summary = new QWidget;
    m_summary->setObjectName(QStringLiteral("summaryBlock"));
    // Only an empty row is made here; refresh throws its contents away and fills it again on each
    // run.
    m_summaryRow = new QHBoxLayout(m_summary);
    m_summaryRow->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_summary);
    layout->addStretch();
    return column;
}

// Brings the whole page into line with the record and the page's own state, the picked products
// and the edit mode. It runs on each recordChanged, and methods that change only the page's own
// state call it themselves.
void PurchaseRecordView::refresh()
{
    const PurchaseOrder &order = m_model->record();
    const QString balance = m_model->balanceSymbol();
    m_ref->setText(
        QStringLiteral("Ref#:%1 创建: %2").arg(order.meta.poNum, shortDateString(order.meta.timeStamp)));
    m_status->setSelection(order.meta.status);
    m_payment->setSelection(order.meta.paymentStatus);
    m_currency->setSelection(order.meta.currency);
    m_rate->setSelection(order.meta.rate);
    // An order in the balance currency needs no conversion, so its rate is hidden. A rate of 1 on
    // an order in the other currency stands out in red.
    m_rate->setVisible(order.meta.currency != balance);
    m_rate->setStyleSheet(order.meta.rate == QStringLiteral("1") ? QStringLiteral("color: red") : QString());
    m_downPayment->setVisible(order.meta.paymentStatus == kDeposit);
    const bool hasSkus = !order.sku.isEmpty();
    // With lines present the edit button gives way to the trash button in edit mode. The cross
    // depends on the mode alone, so the mode can be left even when the order has no lines.
    m_editButton->setVisible(hasSkus && !m_editSkuList);
    m_trashButton->setVisible(hasSkus && m_editSkuList);
    m_leaveEdit->setVisible(m_editSkuList);
    m_skuTable->setColumnHidden(0, !m_editSkuList);
    m_skuTable->setVisible(hasSkus);
    m_pickedView->setVisible(!m_tmpProductList.isEmpty());
    // At most three rows are visible and the rest scroll: 2 products give 132, and 5 give 196. The
    // 64 has to equal the row height that PickedProductDelegate passes to its base class.
    m_pickedView->setFixedHeight(int(qMin<qsizetype>(m_tmpProductList.size(), 3)) * 64 + 4);
    m_emptyTile->setVisible(!hasSkus && m_tmpProductList.isEmpty());
    // The cost column names the order's currency, so its title is renewed with each change.
    m_skus->setHeader(3, QStringLiteral("单价") + order.meta.currency);
    m_skus->reload();
    m_picked->reload();
    // In creation mode there is no right column, and what follows would use widgets that were not
    // made.
    if (!m_feeButton) return;
    m_feeButton->setTitle(
        QStringLiteral("费用 ") + purchasing::feeText(order.fees, balance, m_model->places()));
    m_receiveButton->setTitle(QStringLiteral("入库 ") + purchasing::receivingStatusText(order.summary));
    // takeAt hands over the layout item but not its widget, so both are deleted. A stretch has no
    // widget; deleting the null pointer does nothing.
    while (QLayoutItem *item = m_summaryRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<purchasing::SummaryColumn> columns
        = purchasing::summaryColumns(order, m_model->places(), balance);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0) m_summaryRow->addStretch();
        // The label is rich text, so the value is escaped to keep characters such as < from being
        // read as markup. Both texts go into one arg call, which keeps a percent sign and digit in
        // the first from being taken for a placeholder.
        auto *cell = new QLabel(
            QStringLiteral("<b>%1</b><br>%2").arg(columns[i].label, columns[i].value.toHtmlEscaped()));
        cell->setAlignment(Qt::AlignCenter);
        m_summaryRow->addWidget(cell);
    }
}

void PurchaseRecordView::setTmpProductList(const QList<Product> &products)
{
    // Replaces the whole list. The lines already in the order are not touched, as picked products
    // are only a source for choosing SKUs.
    m_tmpProductList = products;
    refresh();
}

QWidget *PurchaseRecordView::openSearch()
{
    // The search may call back after the page is gone; the guarded pointer then is null and the
    // result is dropped.
    QPointer<PurchaseRecordView> self(this);
    return m_navigator.openProductSearch(
        m_tmpProductList,
        [self](const QList<Product> &picked) {
            if (self) self->setTmpProductList(picked);
        },
        this);
}

PurchaseSkuChoiceView *PurchaseRecordView::openSkuChoice(const Product &product)
{
    auto *choice = new PurchaseSkuChoiceView(*m_model, product, m_session.team()->team().preference.sizeType);
    QDialog *sheet = openSheet(this, choice, QSize(450, 500), QStringLiteral("skuChoiceSheet"));
    sheet->setStyleSheet(QStringLiteral("QDialog { background: %1; }")
                             .arg(ui::ColorRef::named(QStringLiteral("bg1")).resolve().name()));
    connect(choice, &PurchaseSkuChoiceView::closeRequested, sheet, &QDialog::close);
    // The product is captured by value, because the argument may refer to an element of
    // m_tmpProductList, which this handler removes. The chosen SKUs are in the record by now, so
    // only the picked entry goes before the sheet closes.
    connect(choice, &PurchaseSkuChoiceView::finished, sheet, [this, sheet, product] {
        m_tmpProductList.removeIf([&](const Product &each) { return each == product; });
        refresh();
        sheet->close();
    });
    return choice;
}

void PurchaseRecordView::removeProduct(const QString &productId)
{
    // Takes the product out of the picked list only; SKUs of it that are already in the order stay
    // there.
    setTmpProductList(purchasing::removeProductsWithId(m_tmpProductList, productId));
}

void PurchaseRecordView::pressEditButton()
{
    // The first press enters edit mode and changes nothing in the order; the second, by then on
    // the trash button, removes the marked lines and leaves the mode.
    if (!m_editSkuList) {
        m_editSkuList = true;
        refresh();
        return;
    }
    PurchaseOrder order = m_model->record();
    purchasing::removeMarkedSkus(order, m_deletionList);
    // Marks and mode are reset before setRecord, because the recordChanged handler runs refresh,
    // which reads both and would otherwise still draw edit mode.
    m_deletionList.clear();
    m_editSkuList = false;
    m_model->setRecord(order);
    // Needed as well when no line was marked: the record is then the same, but the buttons and the
    // mark column still have to change.
    refresh();
}

void PurchaseRecordView::leaveEditMode()
{
    m_editSkuList = false;
    refresh();
}

void PurchaseRecordView::toggleMark(int row)
{
    if (!m_editSkuList || row < 0 || row >= m_model->record().sku.size()) return;
    // Marks are kept by SKU id and not by row, so they stay with their line if the rows move. A
    // second click on the line takes the mark off.
    purchasing::toggleMark(m_deletionList, m_model->record().sku.at(row).id);
    refresh();
}

void PurchaseRecordView::setQuantity(int row, qint64 qty)
{
    PurchaseOrder order = m_model->record();
    // A row outside the order's lines is ignored. The quantity is passed on as given, with 0 and
    // negative numbers included.
    if (row < 0 || row >= order.sku.size()) return;
    order.sku[row].size.qty = qty;
    m_model->setRecord(order);
}

void PurchaseRecordView::setCost(int row, const Decimal &cost)
{
    PurchaseOrder order = m_model->record();
    if (row < 0 || row >= order.sku.size()) return;
    // The cost counts in the order's own currency, the one named in the column title, and is not
    // rounded here.
    order.sku[row].size.cost = cost;
    m_model->setRecord(order);
}

void PurchaseRecordView::setStatus(const QString &status)
{
    PurchaseOrder order = m_model->record();
    order.meta.status = status;
    m_model->setRecord(order);
}

void PurchaseRecordView::setCurrency(const QString &currency)
{
    PurchaseOrder order = m_model->record();
    order.meta.currency = currency;
    m_model->setRecord(order);
    // The caption names the order's currency.
    if (auto *caption = m_downPayment->findChild<QLabel *>())
        caption->setText(QStringLiteral("定金已付") + currency);
}

void PurchaseRecordView::setRate(const QString &rate)
{
    PurchaseOrder order = m_model->record();
    order.meta.rate = rate;
    m_model->setRecord(order);
}

void PurchaseRecordView::setPaymentStatus(const QString &status)
{
    PurchaseOrder order = m_model->record();
    order.meta.paymentStatus = status;
    // The deposit field follows by itself: recordChanged leads to refresh, which compares the new
    // status with kDeposit.
    m_model->setRecord(order);
}

void PurchaseRecordView::setNote(const QString &note)
{
    PurchaseOrder order = m_model->record();
    order.meta.note = note;
    m_model->setRecord(order);
}

bool PurchaseRecordView::ratePickerShown() const
{
    // isHidden tells whether the picker itself was hidden. isVisible would also be false while the
    // page is not on screen, whatever refresh had decided.
    return !m_rate->isHidden();
}

bool PurchaseRecordView::createControlsShown() const
{
    // The controls exist only in creation mode; for an existing order the null check answers
    // false.
    return m_createControls && !m_createControls->isHidden();
}

bool PurchaseRecordView::createPurchaseOrder()
{
    // If the model does not create the order, the page stays open with what was entered. On
    // success dismissRequested lets the sheet around it close.
    if (!m_model->create()) return false;
    Q_EMIT dismissRequested();
    return true;
}

QString PurchaseRecordView::feeButtonTitle() const
{
    // Empty in creation mode, where the button does not exist.
    return m_feeButton ? m_feeButton->title() : QString();
}

QString PurchaseRecordView::receiveButtonTitle() const
{
    return m_receiveButton ? m_receiveButton->title() : QString();
}

QStringList PurchaseRecordView::summaryTexts() const
{
    // Worked out from the record and not read from the labels, so it also gives an answer in
    // creation mode, where there is no summary block. Label and value are joined without a space.
    QStringList texts;
    for (const purchasing::SummaryColumn &column :
        purchasing::summaryColumns(m_model->record(), m_model->places(), m_model->balanceSymbol()))
        texts.append(column.label + column.value);
    return texts;
}

PurchaseFeesView *PurchaseRecordView::openFees()
{
    // The view works directly on the page's model, so there is nothing to hand back on closing.
    // The returned pointer is good until the sheet closes.
    auto *fees = new PurchaseFeesView(*m_model);
    QDialog *sheet = openSheet(this, fees, QSize(400, 650), QStringLiteral("feesSheet"));
    connect(fees, &PurchaseFeesView::closeRequested, sheet, &QDialog::close);
    return fees;
}

PurchaseReceiveListView *PurchaseRecordView::openReceiving()
{
    // Shares the page's model too: a batch changed there goes through recordChanged and renews the
    // receiving title and the totals on this page.
    auto *list = new PurchaseReceiveListView(m_session, *m_model);
    QDialog *sheet = openSheet(this, list, QSize(450, 650), QStringLiteral("receiveSheet"));
    connect(list, &PurchaseReceiveListView::closeRequested, sheet, &QDialog::close);
    return list;
}

QWidget *PurchaseRecordView::openReceipts()
{
    if (m_model->creatMode()) return nullptr;
    // The order matters: the model is flushed and its receipts are loaded before both the record
    // and the receipts are passed to the navigator.
    m_model->flush();
    m_model->loadReceipts();
    // The callback needs only the model, so it guards that one and not the page; if the model is
    // gone, the changed receipts are dropped.
    QPointer<PurchaseRecordModel> model(m_model);
    return m_navigator.openPurchaseReceipts(
        m_model->record(), m_model->receipts(),
        [model](const QList<Document> &receipts) {
            if (model) model->setReceipts(receipts);
        },
        this);
}

QString PurchaseRecordView::deletionMessage()
{
    return QStringLiteral("提醒：删除采购单将回撤所有增加单库存与费用");
}

bool PurchaseRecordView::askDeletion()
{
    QMessageBox box(
        QMessageBox::Warning, QStringLiteral("删除采购单"), deletionMessage(), QMessageBox::NoButton, this);
    QPushButton *remove = box.addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.exec();
    // Only the delete button goes on. Cancelling, pressing Escape or closing the box returns false
    // and leaves the order alone.
    if (box.clickedButton() != remove) return false;
    confirmDeletion();
    // True means that the deletion was started, not that it is done: confirmDeletion does not wait
    // for the model.
    return true;
}

void PurchaseRecordView::confirmDeletion()
{
    // Starts the asynchronous deletion, with the page as the context of its callback. The result
    // is not used here, because the page reacts to the model's deleted signal, which disables it.
    QCoro::connect(m_model->deletePurchase(), this, [](bool) {});
}

#include "purchaserecordview.moc"

QDialog *openNewPurchaseSheet(Session &session, PurchasingData &data, Navigator &navigator,
    const QList<Product> &picked, QSize size, QWidget *parent)
{
    auto *sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("createPurchaseSheet"));
    // Closing the sheet destroys the page with it, so the returned pointer, and a page looked up
    // inside it, are good only until then.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->resize(size);
    auto *layout = new QVBoxLayout(sheet);
    // An empty order in creation mode; the products handed in appear as picked ones, from which
    // the user still has to choose the SKUs.
    auto *page = new PurchaseRecordView(session, data, navigator, PurchaseOrder {}, picked, true);
    layout->addWidget(page);
    // Cancelling and a successful creation both send dismissRequested, so this one connection
    // closes the sheet in either case.
    QObject::connect(page, &PurchaseRecordView::dismissRequested, sheet, &QDialog::close);
    sheet->open();
    return sheet;
}

#include "moc_purchaserecordview.cpp"
