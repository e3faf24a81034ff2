/*
 * Edits the conditions of one report definition through a grid of buttons, each with a list of
 * options in a popover. ReportSubfilterView holds the conditions and builds its buttons from the
 * fields of the report type; a click opens a ReportFilterOptionView working on its own copy of
 * that field's list. Each accepted tap there sends the whole new list back, which is written into
 * the conditions, shown in the button titles and passed on by subfilterChanged(). setReport() is
 * the way in from outside and emits nothing itself.
 */
#include "reports/reportsubfilterview.h"

#include "reports/data/reporteditorrules.h"
#include "reports/selectablebutton.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/popover.h"
#include "ui/style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// ValueRole keeps the bare value, since the text of a stale chip carries a "× " in front and
// cannot be used for toggling.
enum Roles { ChosenRole = Qt::UserRole + 1, StaleRole, ValueRole };

// Paints each option as a chip with its dot.
class ChipDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        paintSelectableChip(*painter, QRectF(option.rect).adjusted(2, 2, -2, -2), index.data().toString(),
            index.data(ChosenRole).toBool(), ui::textFont(ui::TextStyle::subheadline));
    }
    // The chip is drawn 2 inside this size, at 126 by 40; the view's grid of 132 by 46 leaves 2
    // more between items.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {130, 44}; }
};

} // namespace

// Selection and options are held as members, and the options stay fixed for the life of the view;
// fresh options need a new view.
ReportFilterOptionView::ReportFilterOptionView(
    const QStringList &selection, const QStringList &data, QWidget *parent)
    : QWidget(parent)
    , m_selection(selection)
    , m_data(data)
    , m_model(new QStandardItemModel(this))
    , m_view(new QListView)
{
    setObjectName(QStringLiteral("ReportFilterOptionView"));
    auto *layout = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    header->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("选择过滤"), ui::textFont(ui::TextStyle::title3)));
    header->addStretch();
    auto *limit = new QLabel(QStringLiteral("条件最多10项"));
    limit->setFont(ui::textFont(ui::TextStyle::footnote));
    header->addWidget(limit);
    layout->addLayout(header);

    m_view->setObjectName(QStringLiteral("optionChips"));
    m_view->setViewMode(QListView::IconMode);
    m_view->setFlow(QListView::LeftToRight);
    m_view->setWrapping(true);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setGridSize(QSize(132, 46));
    m_view->setMovement(QListView::Static);
    // What is chosen lives in ChosenRole, so the view's own selection is switched off. Clicks
    // still arrive through clicked().
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setItemDelegate(new ChipDelegate(m_view));
    m_view->setModel(m_model);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex &index) { toggle(index.row()); });
    layout->addWidget(m_view, 1);

    auto *close = new ui::Button3(QStringLiteral("关闭"), ui::ColorRef::named(QStringLiteral("black")), 12);
    close->setObjectName(QStringLiteral("closeOptions"));
    close->setFixedHeight(50);
    connect(close, &ui::Tappable::clicked, this, &ReportFilterOptionView::closeRequested);
    layout->addWidget(close);
    rebuild();
}

// Fills the model anew from the selection and the options. With "A" and "X" chosen and "A" and "B"
// on offer, the chips read "× X", "A", "B", the first two marked as chosen.
void ReportFilterOptionView::rebuild()
{
    m_stale = reports::staleValues(m_selection, m_data);
    // This deletes the items, so pointers and indexes taken before a rebuild must not be used
    // after it.
    m_model->clear();
    for (const QString &value : std::as_const(m_stale)) {
        auto *item = new QStandardItem(QStringLiteral("× ") + value);
        item->setData(true, ChosenRole);
        item->setData(true, StaleRole);
        item->setData(value, ValueRole);
        item->setToolTip(QStringLiteral("已不在选项中，点此移除"));
        m_model->appendRow(item);
    }
    for (const QString &value : std::as_const(m_data)) {
        auto *item = new QStandardItem(value);
        item->setData(m_selection.contains(value), ChosenRole);
        item->setData(false, StaleRole);
        item->setData(value, ValueRole);
        m_model->appendRow(item);
    }
}

// `row` must be an existing row, as item() gives null for others. When toggleCondition() returns
// false the tap ends without a rebuild or a signal. The rebuild comes before the signal, so a
// receiver that asks for chipTexts() gets the new state.
void ReportFilterOptionView::toggle(int row)
{
    const QString value = m_model->item(row)->data(ValueRole).toString();
    if (!reports::toggleCondition(m_selection, value)) return;
    rebuild();
    Q_EMIT selectionChanged(m_selection);
}

// The text compared is the one shown, so a stale "X" is tapped as "× X". True means that a chip
// was found, even if toggle() then refused the change. The loop must end there, because the rows
// may have been rebuilt.
bool ReportFilterOptionView::tapOption(const QString &text)
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->item(row)->text() == text) {
            toggle(row);
            return true;
        }
    return false;
}

QStringList ReportFilterOptionView::chipTexts() const
{
    QStringList texts;
    for (int row = 0; row < m_model->rowCount(); ++row)
        texts.append(m_model->item(row)->text());
    return texts;
}

ReportSubfilterView::ReportSubfilterView(Options preference, Brands brands, QWidget *parent)
    : QWidget(parent)
    , m_preference(std::move(preference))
    , m_brands(std::move(brands))
{
    setObjectName(QStringLiteral("ReportSubfilterView"));
    // rebuild() casts the view's layout to this type, so the grid has to be installed first and
    // stay in place.
    new QGridLayout(this);
    rebuild();
}

// A new type needs other buttons, and an open option list would belong to a field of the old one.
// With the same type the popover stays open, so an owner may answer subfilterChanged() by handing
// the conditions back while the user goes on tapping.
void ReportSubfilterView::setReport(ReportType type, const ReportSubFilter &subfilter)
{
    const bool typeChanged = type != m_type;
    m_type = type;
    m_subfilter = subfilter;
    if (typeChanged) {
        closeOptions();
        rebuild();
    } else {
        refreshTitles();
    }
}

// Deletes the buttons at once, so it must not be called from a button's own click. A deleted
// widget leaves the grid by itself.
void ReportSubfilterView::rebuild()
{
    auto *grid = static_cast<QGridLayout *>(layout());
    qDeleteAll(m_buttons);
    m_buttons.clear();
    const QList<reports::ConditionField> fields = reports::conditionFields(m_type);
    for (int i = 0; i < fields.size(); ++i) {
        auto *button = new SelectebleButton(fields.at(i).word);
        const QString word = fields.at(i).word;
        connect(button, &ui::Tappable::clicked, this, [this, word] { openOptions(word); });
        // Three to a row: the fifth field, i = 4, lands in row 1, column 1.
        grid->addWidget(button, i / 3, i % 3);
        m_buttons.append(button);
    }
    refreshTitles();
}

// Pairs buttons and fields by position, which holds as long as the buttons were built for the
// current m_type. The field's `list` is a pointer to member that picks its list out of
// m_subfilter.
void ReportSubfilterView::refreshTitles()
{
    const QList<reports::ConditionField> fields = reports::conditionFields(m_type);
    for (int i = 0; i < fields.size() && i < m_buttons.size(); ++i) {
        const QStringList &list = m_subfilter.*fields.at(i).list;
        m_buttons.at(i)->setTitle(reports::conditionButtonTitle(fields.at(i).word, list));
        m_buttons.at(i)->setShowDot(!list.isEmpty());
    }
}

void ReportSubfilterView::closeOptions()
{
    // The popover deletes itself on closing, after which the QPointer is null and this does
    // nothing.
    if (m_popover) m_popover->close();
    m_openWord.clear();
}

void ReportSubfilterView::openOptions(const QString &word)
{
    // This has to be read before closeOptions() hides the popover. If one was open, for whichever
    // word, the call ends after closing it.
    const bool wasOpen = m_popover && m_popover->isVisible();
    closeOptions();
    if (wasOpen) return;
    QStringList ReportSubFilter::*list = nullptr;
    for (const reports::ConditionField &field : reports::conditionFields(m_type))
        if (field.word == word) list = field.list;
    // A word that is not a condition of the current type leaves the pointer null, and nothing
    // opens.
    if (!list) return;
    const QStringList options
        = reports::conditionOptions(m_type, word, m_preference(), m_brands(), m_subfilter);
    auto *content = new ReportFilterOptionView(m_subfilter.*list, options);
    content->setFixedSize(300, 500);
    // The handler captures the member pointer, not the list, so it writes to the right field of
    // m_subfilter even after setReport() has replaced the conditions.
    connect(
        content, &ReportFilterOptionView::selectionChanged, this, [this, list](const QStringList &chosen) {
            // Categories are emptied before the titles and the signal, so both see the reduced
            // conditions. Tapping a status in a transaction report with two categories leaves that
            // status list and no category.
            const bool statusChanged = list == &ReportSubFilter::status;
            m_subfilter.*list = chosen;
            // A bookkeeping report's categories depend on its statuses.
            if (statusChanged && m_type == ReportType::transaction) m_subfilter.category.clear();
            refreshTitles();
            Q_EMIT subfilterChanged(m_subfilter);
        });
    m_popover = new ui::Popover(this);
    m_popover->setObjectName(QStringLiteral("reportOptionsPopover"));
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    m_popover->setContent(content);
    connect(content, &ReportFilterOptionView::closeRequested, m_popover.data(), &QWidget::close);
    m_options = content;
    m_openWord = word;
    m_popover->showAnchored();
}

#include "moc_reportsubfilterview.cpp"
