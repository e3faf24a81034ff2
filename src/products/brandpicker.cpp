/*
 * Lets the user bind a brand by typing, picking a match or creating a new one. Typed text enters
 * through setInput(), which works out the matches and the create offer; pick(), clearSelection()
 * and createBrand() all end in bind(), which stores the id and announces a change. The widgets are
 * never switched piecemeal: refresh() derives what shows from m_selecteId, the two show flags and
 * m_options. Whoever changes that state has to call refresh() afterwards.
 */
#include "products/brandpicker.h"

#include "products/data/brandmodel.h"
#include "products/data/productoperations.h"
#include "products/data/productrules.h"
#include "products/data/productsdata.h"
#include "ui/modifiers.h"
#include "ui/predictingtextfield.h"
#include "ui/style.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace products {

// The brands that match the typed text, as rows of the result list.
class BrandOptionsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // A full model reset, so the view drops its selection and any index it held into the old rows.
    void setBrands(const QList<Brand> &brands)
    {
        beginResetModel();
        m_brands = brands;
        endResetModel();
    }
    // The row must exist in the current list; the reference is valid until the next setBrands().
    const Brand &brandAt(int row) const { return m_brands.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A flat list: rows have no children, so a valid parent reports none.
        return parent.isValid() ? 0 : int(m_brands.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
        if (role == Qt::DisplayRole) return m_brands.at(index.row()).name;
        if (role == Qt::UserRole) return m_brands.at(index.row()).id;
        return {};
    }

private:
    QList<Brand> m_brands;
};

namespace {

constexpr int kRowHeight = 40;
// Brands listed at once under the field; more scroll. The forms that hold the picker leave room for
// the field and this much below it (or the create row, never both).
constexpr int kShownOptions = 2;

// "绑定" and the brand's name on a rounded "bg1" row.
class BrandOptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Insets of 2.5 above and below leave 35 of the 40 pixels painted, which makes a gap of 5
        // between neighbouring rows.
        const QRectF row = QRectF(option.rect).adjusted(4, 2.5, -4, -2.5);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ui::namedColor(u"bg1"));
        painter->drawRoundedRect(row, 5, 5);
        painter->setPen(QColor(Qt::gray));
        painter->setFont(ui::textFont(ui::TextStyle::subheadline));
        const QRectF text = row.adjusted(10, 0, -10, 0);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
            QStringLiteral("绑定  ") + index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The height has to stay kRowHeight, because refresh() sizes the list as a multiple of it.
        return QSize(0, kRowHeight);
    }
};

QLabel *caption(int inset)
{
    auto *label = new QLabel(QStringLiteral("品牌："));
    label->setFont(ui::textFont(ui::TextStyle::footnote));
    label->setStyleSheet(QStringLiteral("color: gray"));
    label->setContentsMargins(inset, 0, 0, 0);
    return label;
}

} // namespace

} // namespace products

using products::BrandOptionsModel;

// The view keeps a reference to `data`, which must outlive it. Widgets created here without a
// parent get one when they are put into a layout or stack.
BrandPickerView::BrandPickerView(ProductsData &data, const QString &selecteId, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
    , m_selecteId(selecteId)
    , m_rows(new QStackedWidget)
    , m_selectedLabel(new QLabel)
    , m_results(new QListView)
    , m_optionsModel(new BrandOptionsModel(this))
    , m_createRow(new ui::Tappable)
    , m_createLabel(new QLabel)
{
    setObjectName(QStringLiteral("BrandPickerView"));
    QStringList names;
    for (const Brand &brand : data.brand()->brandList())
        names.append(brand.name);
    m_field = new ui::PredictingTextField(names, QString(), QString(), 0.1);
    m_field->setObjectName(QStringLiteral("brandInput"));
    m_field->setFont(ui::textFont(ui::TextStyle::subheadline));

    auto *selectedRow = new ui::Tappable;
    selectedRow->setObjectName(QStringLiteral("brandSelectedRow"));
    selectedRow->setCursor(Qt::PointingHandCursor);
    auto *selectedLayout = new QHBoxLayout(selectedRow);
    selectedLayout->setContentsMargins(0, 0, 8, 0);
    selectedLayout->addWidget(products::caption(12));
    m_selectedLabel->setObjectName(QStringLiteral("brandName"));
    m_selectedLabel->setFont(ui::textFont(ui::TextStyle::subheadline, true));
    selectedLayout->addWidget(m_selectedLabel, 1);
    // The whole bound row is the button for undoing the choice, so there is no separate clear
    // control.
    connect(selectedRow, &ui::Tappable::clicked, this, &BrandPickerView::clearSelection);

    auto *inputRow = new QWidget;
    auto *inputLayout = new QHBoxLayout(inputRow);
    inputLayout->setContentsMargins(0, 0, 8, 0);
    inputLayout->addWidget(products::caption(13));
    inputLayout->addWidget(m_field, 1);
    connect(m_field, &ui::PredictingTextField::textFieldInputChanged, this, &BrandPickerView::setInput);

    // The order matters: refresh() selects page 0 for typing and page 1 for the bound brand.
    m_rows->addWidget(inputRow);
    m_rows->addWidget(selectedRow);
    auto *frame = new ui::PickerModifier1(m_rows);
    frame->setFixedHeight(products::kRowHeight);

    m_results->setObjectName(QStringLiteral("brandResults"));
    m_results->setModel(m_optionsModel);
    m_results->setItemDelegate(new products::BrandOptionDelegate(m_results));
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setStyleSheet(QStringLiteral("QListView { background: %1; border-radius: 10px; }")
                                 .arg(ui::namedColor(u"bg").name()));
    connect(m_results, &QListView::clicked, this,
        [this](const QModelIndex &index) { pick(m_optionsModel->brandAt(index.row())); });

    m_createRow->setObjectName(QStringLiteral("createBrandRow"));
    m_createRow->setCursor(Qt::PointingHandCursor);
    m_createRow->setFixedHeight(50);
    auto *createLayout = new QHBoxLayout(m_createRow);
    createLayout->setContentsMargins(14, 5, 14, 5);
    m_createLabel->setFont(ui::textFont(ui::TextStyle::subheadline));
    m_createLabel->setStyleSheet(
        QStringLiteral("color: gray; background: %1; border-radius: 5px; padding: 0 10px")
            .arg(ui::namedColor(u"bg1").name()));
    createLayout->addWidget(m_createLabel, 1);
    connect(m_createRow, &ui::Tappable::clicked, this, &BrandPickerView::createBrand);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(frame);
    column->addWidget(m_results);
    column->addWidget(m_createRow);

    // The brand list can change after the form is built. Predictions are filled only while there
    // are none, but refresh() always runs, since the name of the bound id may be known only now.
    connect(data.brand(), &BrandModel::brandListChanged, this, [this] {
        if (m_field->predictableValues().isEmpty()) {
            QStringList brandNames;
            for (const Brand &brand : m_data.brand()->brandList())
                brandNames.append(brand.name);
            m_field->setPredictableValues(brandNames);
        }
        refresh();
    });
    refresh();
}

void BrandPickerView::setSelecteId(const QString &id, const QString &knownName)
{
    // The record's own name is remembered with its id as the last fallback of selectedName(). A
    // new name for the same id must still get past the next check, or the row would keep its old
    // text.
    const bool named = !knownName.isEmpty() && (!m_selectedBrand || m_selectedBrand->name != knownName);
    if (named) m_selectedBrand = Brand {id, knownName, true};
    if (m_selecteId == id && !named) return;
    m_selecteId = id;
    refresh();
}

void BrandPickerView::setInput(const QString &text)
{
    // Both copies must match before the call is skipped, so text set from code still reaches a
    // field that shows something else. If the field reports back the text just written to it, that
    // second call ends here.
    if (m_input == text && m_field->text() == text) return;
    m_input = text;
    m_field->setTextFieldInput(text);
    // The text is only matched while it is being typed, not when the bound row resets it.
    if (m_selecteId.isEmpty()) {
        // m_options is kept beside the model's copy because selectedName() looks names up in it
        // and refresh() takes the list height from its size.
        m_options = products::matchingBrands(m_data.brand()->brandList(), text);
        m_showResultView = !m_options.isEmpty();
        m_showCreatBrandButton = products::offersBrandCreation(text, m_options);
        m_optionsModel->setBrands(m_options);
    }
    refresh();
}

QString BrandPickerView::selectedName() const
{
    // While matches from the last typing remain, the name is looked up in them alone. Otherwise
    // the team's list comes first, then the remembered brand, which covers an id the list does not
    // hold.
    if (!m_options.isEmpty()) return products::brandNameForId(m_options, m_selecteId);
    for (const Brand &brand : m_data.brand()->brandList()) {
        if (brand.id == m_selecteId) return brand.name;
    }
    if (m_selectedBrand && m_selectedBrand->id == m_selecteId) return m_selectedBrand->name;
    return QStringLiteral("none");
}

void BrandPickerView::pick(const Brand &brand)
{
    m_showResultView = false;
    // Remembered before bind(), whose refresh() already asks for the name.
    m_selectedBrand = brand;
    bind(brand.id);
}

void BrandPickerView::clearSelection()
{
    // The remembered name becomes empty, so any name later given to setSelecteId() counts as new.
    m_selectedBrand = Brand {QString(), QString(), true};
    m_showResultView = false;
    m_showCreatBrandButton = false;
    bind(QString());
    // Emptied before the field, so that a change reported by the field finds both texts equal in
    // setInput() and starts no new matching.
    m_input.clear();
    m_field->setTextFieldInput(QString());
    m_options.clear();
    m_optionsModel->setBrands({});
    // bind() refreshed with the old options and text still in place; this second pass brings the
    // list height and create label in line with the emptied state.
    refresh();
}

void BrandPickerView::createBrand()
{
    QPointer<BrandPickerView> self(this);
    const QString input = m_input;
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // whereas captures would live in `task`, which is gone once createBrand() returns while the
    // coroutine may still be waiting.
    auto task = [](QPointer<BrandPickerView> self, ProductsData *data, QString input) -> QCoro::Task<void> {
        const std::optional<Brand> brand = co_await products::createBrand(*data, input);
        // The view may have been destroyed during the wait. Without a resulting brand nothing
        // changes, and the create row stays for another try.
        if (!self || !brand) co_return;
        self->m_showCreatBrandButton = false;
        self->m_selectedBrand = brand;
        self->bind(brand->id);
    };
    task(self, &m_data, input);
}

void BrandPickerView::bind(const QString &id)
{
    // Unlike setSelecteId(), this reports the change. The signal comes last, so slots see the new
    // id and the updated widgets, and binding the same id again is silent.
    const bool changed = m_selecteId != id;
    m_selecteId = id;
    refresh();
    if (changed) Q_EMIT selecteIdChanged(id);
}

void BrandPickerView::refresh()
{
    const bool bound = !m_selecteId.isEmpty();
    m_rows->setCurrentIndex(bound ? 1 : 0);
    if (bound) m_selectedLabel->setText(selectedName());
    m_results->setVisible(!bound && m_showResultView);
    // One match gives 40 pixels, five give 2 * 40 = 80 with the rest scrolled, and none gives 0.
    m_results->setFixedHeight(
        products::kRowHeight * int(std::min<qsizetype>(m_options.size(), products::kShownOptions)));
    m_createRow->setVisible(!bound && m_showCreatBrandButton);
    m_createLabel->setText(QStringLiteral("创建品牌：") + m_input.toUpper());
}

#include "moc_brandpicker.cpp"
