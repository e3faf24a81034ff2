/*
 * Shows a document's related records in one flat list, where section titles and records are both
 * rows told apart by HeaderRole. DocumentRelations is the model and also does the work: rowAt()
 * turns a row number into a record, and unbind() and load() change or reread the relations. A
 * click goes to openRecord(), which picks a page by the record's kind, while the context menu
 * unbinds. Each reset of the model decides again whether the list or the notice shows.
 */
#include "documents/receiptrelationview.h"

#include "documents/data/documentrelations.h"
#include "documents/documentpage.h"
#include "store/navigator.h"
#include "store/session.h"
#include "store/storetoasts.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// A section title, or a record: two lines at the leading side, two at the trailing side, its symbol.
class RelationRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A width of 0 is enough, since a QListView in its default list mode stretches rows to the
    // viewport. The heights must match paint(): a record of 46 loses 4 above and 4 below, which
    // leaves 38, or 19 for each of its two lines.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return {0, index.data(DocumentRelations::HeaderRole).toBool() ? 28 : 46};
    }

    // A title is finished early, so it gets neither the selection colour nor the divider. Both
    // ways out must call restore() to match the save() at the top.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        const QRectF row = QRectF(option.rect).adjusted(10, 4, -10, -4);
        if (index.data(DocumentRelations::HeaderRole).toBool()) {
            painter->setFont(ui::textFont(ui::TextStyle::subheadline, true));
            painter->setPen(QColor(Qt::gray));
            painter->drawText(row, Qt::AlignLeft | Qt::AlignBottom, index.data().toString());
            painter->restore();
            return;
        }
        if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, ui::namedColor(u"bg"));
        painter->setFont(ui::textFont(ui::TextStyle::footnote));
        painter->setPen(ui::namedColor(u"black"));
        // A square of 24 at the trailing edge, centred on the row. The inset of 2 on each side
        // leaves 20, the size asked of symbolPixmap().
        const QRectF symbol(row.right() - 24, row.center().y() - 12, 24, 24);
        const QPixmap mark = ui::symbolPixmap(index.data(DocumentRelations::SymbolRole).toString(), 20,
            ui::namedColor(u"black"), painter->device()->devicePixelRatioF());
        // The source rectangle is in the pixmap's own pixels, so the whole symbol is scaled into
        // the target at any device pixel ratio.
        painter->drawPixmap(symbol.adjusted(2, 2, -2, -2), mark, mark.rect());
        // Keeps the texts clear of the symbol: 24 for its square and 8 for the gap.
        const QRectF text = row.adjusted(0, 0, -32, 0);
        const QRectF upper(text.left(), text.top(), text.width(), text.height() / 2);
        const QRectF lower(text.left(), text.center().y(), text.width(), text.height() / 2);
        painter->drawText(upper, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        painter->drawText(lower, Qt::AlignLeft | Qt::AlignVCenter,
            index.data(DocumentRelations::LeadingLowerRole).toString());
        painter->drawText(upper, Qt::AlignRight | Qt::AlignVCenter,
            index.data(DocumentRelations::TrailingUpperRole).toString());
        painter->drawText(lower, Qt::AlignRight | Qt::AlignVCenter,
            index.data(DocumentRelations::TrailingLowerRole).toString());
        painter->setPen(QPen(ui::namedColor(u"bg"), 1));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

// The relations are not owned and must outlive the view, which reads them on each click, menu and
// reset.
ReceiptRelationView::ReceiptRelationView(
    Session &session, DocumentRelations *relations, Navigator &navigator, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_relations(relations)
    , m_navigator(navigator)
    , m_list(new QListView)
    , m_empty(new ui::EmptyListView(QStringLiteral("关联记录"), true, session.team()->team().id))
{
    setObjectName(QStringLiteral("ReceiptRelationView"));
    auto *layout = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    header->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("关联记录"), ui::textFont(ui::TextStyle::title3)), 1);
    layout->addLayout(header);
    m_list->setObjectName(QStringLiteral("relations"));
    m_list->setModel(relations);
    m_list->setItemDelegate(new RelationRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_empty, 1);
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = rowMenu(m_list->indexAt(at).row());
        if (!menu) return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { openRecord(index.row()); });
    connect(relations, &QAbstractItemModel::modelReset, this, &ReceiptRelationView::showState);
    // The relations may have been loaded before this view existed, in which case no reset would
    // come to set the first state.
    showState();
}

// Exactly one of the two widgets is visible, so that one gets the whole stretch of the layout.
void ReceiptRelationView::showState()
{
    m_list->setVisible(!m_relations->isEmpty());
    m_empty->setVisible(m_relations->isEmpty());
}

// Returns null when rowAt() has no record for the row, as for a section title; the caller must
// test for that before showing the menu.
QMenu *ReceiptRelationView::rowMenu(int row)
{
    if (!m_relations->rowAt(row)) return nullptr;
    auto *menu = new QMenu(this);
    // Unbinds at once, as every relation list does.
    menu->addAction(QStringLiteral("取消关联"), this, [this, row] { m_relations->unbind(row); });
    return menu;
}

// Most kinds give a page that is wrapped in a sheet at the end. A finance record leaves early,
// because the navigator opens its editor itself. The result is null when the row has no record,
// the record can't be found or its kind has no page.
QWidget *ReceiptRelationView::openRecord(int row)
{
    const RelationRow *found = m_relations->rowAt(row);
    if (!found) return nullptr;
    QWidget *page = nullptr;
    QSize size(1000, 600);
    switch (found->kind) {
    case FeatureType::order:
    // A line item has no page of its own here: its openId goes to orderPage(), just as an order's
    // does.
    case FeatureType::lineItem:
        page = m_navigator.orderPage(found->openId, nullptr);
        break;
    case FeatureType::client:
        page = m_navigator.clientPage(found->openId, nullptr);
        // The client page gets a narrower sheet than the default of 1000 by 600.
        size = {700, 600};
        break;
    case FeatureType::purchase:
        // The navigator takes the whole purchase, not its id, so it is looked up in the relations
        // first. If it isn't there, page stays null and no sheet opens.
        if (const auto purchase = m_relations->purchase(found->openId))
            page = m_navigator.purchasePage(*purchase, {}, false, nullptr);
        break;
    case FeatureType::finance:
        if (const auto entry = m_relations->entry(found->openId)) {
            QWidget *sheet = m_navigator.openEntryEditor(*entry, this);
            // The entry may have been changed or deleted there.
            if (auto *dialog = qobject_cast<QDialog *>(sheet))
                connect(dialog, &QDialog::finished, m_relations, &DocumentRelations::load);
            return sheet;
        }
        break;
    default:
        break;
    }
    if (!page) return nullptr;
    QDialog *sheet = makeSheet(m_session, this, page, size, QStringLiteral("relatedRecordSheet"));
    // open() does not block, so the caller gets the sheet while it is still showing.
    sheet->open();
    return sheet;
}

#include "moc_receiptrelationview.cpp"
