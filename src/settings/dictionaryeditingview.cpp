/*
 * Shows a dictionary of categories as a list of rows and lets the user add, delete and open them.
 * The map in m_dic is the source, and the list model is rebuilt from it after each change. User
 * edits copy the map, change the copy and hand it to commit(), which stores it, rebuilds the rows
 * and emits dicChanged. A map that comes from the owner through setDic() rebuilds the rows without
 * a signal.
 */
#include "settings/dictionaryeditingview.h"

#include "settings/data/settingsrules.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/sheet.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Carries a row's items beside its key, which sits in the display role; rebuildRows() fills it and
// the delegate reads it.
constexpr int kItemsRole = Qt::UserRole + 1;

// A key in bold with its count, and below it the items as chips in stored order.
class DictionaryManageRow : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws from the top down: the key on the left and the item count on the right of one line,
    // then an arrow and the chips. The vertical distances used here have to agree with sizeHint().
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString key = index.data(Qt::DisplayRole).toString();
        const QStringList items = index.data(kItemsRole).toStringList();
        // The view uses the same painter for its other rows, so font, pen and render hint are put
        // back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect inner = option.rect.adjusted(12, 8, -12, -6);
        const QColor ink = ui::namedColor(u"black");
        QFont headline = ui::textFont(ui::TextStyle::headline, true);
        painter->setFont(headline);
        painter->setPen(ink);
        const int lineHeight = QFontMetrics(headline).height();
        painter->drawText(QRect(inner.left(), inner.top(), inner.width(), lineHeight),
            Qt::AlignLeft | Qt::AlignVCenter, key);
        QFont foot = ui::textFont(ui::TextStyle::footnote);
        painter->setFont(foot);
        painter->setPen(QColor(Qt::gray));
        painter->drawText(QRect(inner.left(), inner.top(), inner.width(), lineHeight),
            Qt::AlignRight | Qt::AlignVCenter, QString::number(items.size()) + QStringLiteral("规格"));
        int x = inner.left();
        const int chipTop = inner.top() + lineHeight + 6;
        const QFontMetrics metrics(foot);
        painter->drawText(QRect(x, chipTop, 20, metrics.height() + 6), Qt::AlignCenter, QStringLiteral("↳"));
        x += 24;
        for (const QString &item : items) {
            const int width = metrics.horizontalAdvance(item) + 16;
            // Stops at the first chip that would pass the right edge, even if a later, shorter one
            // would fit. The count above still covers the items left out.
            if (x + width > inner.right()) break;
            const QRectF chip(x, chipTop, width, metrics.height() + 6);
            QPainterPath path;
            path.addRoundedRect(chip, 6, 6);
            painter->fillPath(path, ui::namedColor(u"bg2"));
            painter->setPen(ink);
            painter->drawText(chip, Qt::AlignCenter, item);
            // A text 40 wide makes a chip of 56, and the next one starts 62 further on.
            x += width + 6;
        }
        painter->setPen(QColor(0, 0, 0, 30));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

    // Adds up what paint() uses: 8 above, the headline, a gap of 6, a chip of the footnote height
    // plus 6, and 10 below. With fonts 20 and 14 high that is 64. Nothing depends on the index, so
    // rows are equally high.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        const int headline = QFontMetrics(ui::textFont(ui::TextStyle::headline, true)).height();
        const int foot = QFontMetrics(ui::textFont(ui::TextStyle::footnote)).height();
        return QSize(300, 8 + headline + 6 + foot + 6 + 10);
    }
};

} // namespace

DictionaryEditingView::DictionaryEditingView(
    const QMap<QString, QStringList> &dic, const QString &title, const QString &description, QWidget *parent)
    : QWidget(parent)
    , m_dic(dic)
{
    setObjectName(QStringLiteral("DictionaryEditingView"));
    auto *column = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    header->addWidget(new ui::SubheaderTitleView(title, ui::textFont(ui::TextStyle::title3)));
    header->addStretch();
    auto *add = new ui::SymbolView(QStringLiteral("note.text.badge.plus"), 22);
    add->setObjectName(QStringLiteral("addKey"));
    add->setToolTip(QStringLiteral("新增分类"));
    connect(add, &ui::Tappable::clicked, this, &DictionaryEditingView::addKey);
    header->addWidget(add);
    column->addLayout(header);

    m_model = new QStandardItemModel(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("dictionaryRows"));
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate, so the list is made its parent and deletes
    // it.
    m_list->setItemDelegate(new DictionaryManageRow(m_list));
    // Text typed into a row would change the model but not m_dic; a click opens the category's
    // items instead.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setStyleSheet(QStringLiteral("QListView { border-radius: 10px; background: white; }"));
    connect(m_list, &QListView::clicked, this,
        [this](const QModelIndex &index) { openItems(index.data(Qt::DisplayRole).toString()); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_list->indexAt(at);
        if (!index.isValid()) return;
        // The key is copied out as text, because the rows may be rebuilt while the menu is open
        // and the index would then be stale.
        const QString key = index.data(Qt::DisplayRole).toString();
        QMenu menu;
        menu.addAction(ui::symbolIcon(QStringLiteral("xmark.bin")), QStringLiteral("删除"), this,
            [this, key] { deleteKey(key); });
        // Blocks until the menu closes, which is why the menu can live on the stack. The point is
        // relative to the viewport, not to the list's frame.
        menu.exec(m_list->viewport()->mapToGlobal(at));
    });
    column->addWidget(m_list, 1);
    auto *footer = new QLabel(description);
    footer->setObjectName(QStringLiteral("dictionaryDescription"));
    footer->setWordWrap(true);
    footer->setFont(ui::textFont(ui::TextStyle::footnote));
    footer->setStyleSheet(QStringLiteral("color: gray"));
    column->addWidget(footer);
    // Comes last because it fills m_model, which must exist by then.
    rebuildRows();
}

void DictionaryEditingView::setDic(const QMap<QString, QStringList> &dic)
{
    // An owner that answers dicChanged by handing the same map back ends here, since commit() has
    // already stored it; the rows are not built a second time.
    if (m_dic == dic) return;
    m_dic = dic;
    rebuildRows();
}

QStringList DictionaryEditingView::rowKeys() const
{
    QStringList keys;
    for (int row = 0; row < m_model->rowCount(); ++row)
        keys << m_model->item(row)->text();
    return keys;
}

// The new category starts without items, named "新分类" or, when that is taken, with the first free
// number from 1 to 100. When those are used up, nothing is added and no signal is sent.
void DictionaryEditingView::addKey()
{
    const std::optional<QString> key = settings::newCategoryKey(m_dic);
    if (!key) return;
    QMap<QString, QStringList> dic = m_dic;
    dic.insert(*key, {});
    commit(dic);
}

void DictionaryEditingView::deleteKey(const QString &key)
{
    // The key may have gone while the context menu was open; then nothing changes and the owner
    // hears nothing.
    if (!m_dic.contains(key)) return;
    QMap<QString, QStringList> dic = m_dic;
    dic.remove(key);
    commit(dic);
}

// Opens the sheet without blocking and returns it. The editor starts from the key's list as it is
// now, and a later setDic() does not reach it from here.
QDialog *DictionaryEditingView::openItems(const QString &key)
{
    m_showingKey = key;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    column->addWidget(close, 0, Qt::AlignRight);
    auto *editor = new ui::ArrayEditingView(m_dic.value(key), key);
    editor->setObjectName(QStringLiteral("itemEditor"));
    column->addWidget(editor, 1);
    // Every edit stores the key's whole list, and creates the key again had it gone meanwhile.
    connect(editor, &ui::ArrayEditingView::arrayChanged, this, [this, key](const QStringList &items) {
        // Taken from m_dic at the time of the edit, not when the sheet opened, so changes made to
        // other categories meanwhile are kept.
        QMap<QString, QStringList> dic = m_dic;
        dic.insert(key, items);
        commit(dic);
    });
    QDialog *sheet = ui::makeSheet(this, content, QSize(500, 650), QStringLiteral("dictionaryItemsSheet"));
    connect(close, &ui::Tappable::clicked, sheet, &QDialog::close);
    sheet->open();
    return sheet;
}

// The signal goes out last, so a slot that asks this view for its rows or calls setDic() already
// meets the new state.
void DictionaryEditingView::commit(const QMap<QString, QStringList> &dic)
{
    m_dic = dic;
    rebuildRows();
    Q_EMIT dicChanged(m_dic);
}

void DictionaryEditingView::rebuildRows()
{
    // Clearing deletes the former items, so model indexes held from before a rebuild are no longer
    // valid.
    m_model->clear();
    // The map's own ascending key order is not used: rows follow categoryKeyOrder(), and rowKeys()
    // returns them in that order.
    for (const QString &key : settings::categoryKeyOrder(m_dic.keys())) {
        auto *item = new QStandardItem(key);
        item->setData(m_dic.value(key), kItemsRole);
        m_model->appendRow(item);
    }
}

#include "moc_dictionaryeditingview.cpp"
