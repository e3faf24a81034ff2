/*
 * Edits the descriptive half of a product on a private copy. The fields' change signals go through
 * edit(), which alters a copy of the held product, drops it when nothing differs, and otherwise
 * stores it and emits productEdited, leaving the write to the owner. In the other direction
 * setProduct(), setFeatureImage() and a team change lead to refresh(), which pushes the held
 * product into the widgets. The flag m_updating keeps the two directions apart: while refresh()
 * fills the fields, their change signals are ignored, so showing a product is not reported as an
 * edit.
 */
#include "products/productmetapartview.h"

#include "products/brandpicker.h"
#include "products/data/productrules.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/pickers.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Shared by the picture area and both pictures in it. The height also fixes the block of fields
// beside it, so the two columns end level.
constexpr int kPictureWidth = 200;
constexpr int kPictureHeight = 240;

// The picture area's face: black at 20 % with rounded corners.
class PictureArea : public ui::Tappable {
public:
    using ui::Tappable::Tappable;

protected:
    // An alpha of 51 out of 255 gives the 20 %.
    void paintEvent(QPaintEvent *) override { ui::paintRoundedFill(this, 10, QColor(0, 0, 0, 51)); }
};

// The text starts empty because refresh() fills it. The scanner option is on for the style SKU and
// off for name and supplier.
ui::RealTimeTextField *textField(const QString &title, bool scanner)
{
    auto *field = new ui::RealTimeTextField(
        title, QString(), ui::RealTimeTextField::Options {scanner, QString(), QString(), QString()});
    field->setFixedHeight(40);
    return field;
}

} // namespace

// Members are initialised in the order the header declares them, so m_pictureArea has to stay
// declared before m_localPicture, which takes it as its parent.
ProductMetaPartView::ProductMetaPartView(
    Session &session, ProductsData &data, bool creationMode, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_creationMode(creationMode)
    , m_pictureArea(new PictureArea)
    , m_localPicture(new QLabel(m_pictureArea))
    , m_brand(new BrandPickerView(data))
    , m_sku(textField(QStringLiteral("款式SKU"), true))
    , m_name(textField(QStringLiteral("名称"), false))
    , m_season(new ui::pickerMac(QStringLiteral("季节"), QString(), {}, false))
    , m_categoryControl(new QStackedWidget)
    , m_category(new ui::pickerMac(QStringLiteral("分类"), QString(), {}, false))
    , m_lockedCategory(new ui::FakeButton(QStringLiteral("分类"), QString()))
    , m_supplier(textField(QStringLiteral("供应商"), false))
{
    setObjectName(QStringLiteral("ProductMetaPartView"));
    m_pictureArea->setObjectName(QStringLiteral("pictureArea"));
    m_pictureArea->setFixedSize(kPictureWidth, kPictureHeight);
    m_pictureArea->setCursor(Qt::PointingHandCursor);
    m_localPicture->setGeometry(0, 0, kPictureWidth, kPictureHeight);
    m_localPicture->setAlignment(Qt::AlignCenter);
    // The label covers the whole area; mouse events pass through it so that the area beneath gets
    // the click.
    m_localPicture->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_pictureArea, &ui::Tappable::clicked, this, &ProductMetaPartView::requestPicture);

    m_sku->setObjectName(QStringLiteral("styleSku"));
    m_name->setObjectName(QStringLiteral("productName"));
    m_season->setObjectName(QStringLiteral("season"));
    m_category->setObjectName(QStringLiteral("category"));
    m_lockedCategory->setObjectName(QStringLiteral("lockedCategory"));
    m_lockedCategory->setCursor(Qt::PointingHandCursor);
    m_supplier->setObjectName(QStringLiteral("supplier"));
    // The order counts: refresh() picks the page by number, 0 for the picker and 1 for the locked
    // button.
    m_categoryControl->addWidget(m_category);
    m_categoryControl->addWidget(m_lockedCategory);
    m_categoryControl->setFixedHeight(40);
    m_season->setFixedHeight(40);

    // These handlers just name the field to set; the guard against refresh(), the comparison and
    // the signal are all in edit().
    connect(m_brand, &BrandPickerView::selecteIdChanged, this,
        [this](const QString &id) { edit([&](ProductMeta &meta) { meta.bindBrand = id; }); });
    connect(m_sku, &ui::CaptionedLineField::textChanged, this,
        [this](const QString &text) { edit([&](ProductMeta &meta) { meta.sku = text; }); });
    connect(m_name, &ui::CaptionedLineField::textChanged, this,
        [this](const QString &text) { edit([&](ProductMeta &meta) { meta.name = text; }); });
    connect(m_season, &ui::pickerMac::selectionChanged, this,
        [this](const QString &text) { edit([&](ProductMeta &meta) { meta.season = text; }); });
    connect(m_category, &ui::pickerMac::selectionChanged, this,
        [this](const QString &text) { edit([&](ProductMeta &meta) { meta.category = text; }); });
    connect(m_supplier, &ui::CaptionedLineField::textChanged, this,
        [this](const QString &text) { edit([&](ProductMeta &meta) { meta.purchaseSource = text; }); });
    connect(m_lockedCategory, &ui::Tappable::clicked, this, &ProductMetaPartView::tapLockedCategory);
    // The season and category choices come from the team's preference, so a changed team means
    // filling them again.
    connect(session.team(), &TeamModel::teamChanged, this, &ProductMetaPartView::refresh);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->addWidget(m_brand, 0, 0, Qt::AlignTop);
    fields->addWidget(m_sku, 0, 1, Qt::AlignTop);
    fields->addWidget(m_name, 1, 0, Qt::AlignTop);
    fields->addWidget(m_season, 1, 1, Qt::AlignTop);
    fields->addWidget(m_categoryControl, 2, 0, Qt::AlignTop);
    fields->addWidget(m_supplier, 2, 1, Qt::AlignTop);
    fields->setColumnStretch(0, 1);
    fields->setColumnStretch(1, 1);
    // The rows keep together at the top; the brand's result list opens into the space below them.
    fields->setRowStretch(3, 1);
    auto *fieldArea = new QWidget;
    fieldArea->setLayout(fields);
    fieldArea->setFixedHeight(kPictureHeight);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_pictureArea, 0, Qt::AlignVCenter);
    row->addWidget(fieldArea, 1);
    // Needed even with no product yet: setProduct() returns early for a product equal to the
    // initial empty one, and the option lists would then stay unfilled.
    refresh();
}

void ProductMetaPartView::setProduct(const Product &product)
{
    // An owner that answers productEdited by handing the same product back stops here, since
    // edit() has already stored it; the fields are not rewritten under the user's typing.
    if (m_product == product) return;
    m_product = product;
    refresh();
}

void ProductMetaPartView::setFeatureImage(const QImage &image)
{
    m_featureImage = image;
    refresh();
}

// One size record is enough to lock, even with no pieces left, because the test is on the list and
// not on quantities.
bool ProductMetaPartView::isCategoryLocked() const
{
    return !m_product.size.isEmpty();
}

void ProductMetaPartView::requestPicture()
{
    Q_EMIT pictureRequested();
}

void ProductMetaPartView::tapLockedCategory()
{
    m_session.presentToast(
        ToastState::faild, QStringLiteral("已强制类别"), QStringLiteral("更改分类需先清空尺码库存"));
}

// The change is made on a copy so that old and new can be compared. m_product is replaced before
// the signal goes out, so a slot that calls product() or setProduct() already meets the new value.
void ProductMetaPartView::edit(const std::function<void(ProductMeta &)> &change)
{
    if (m_updating) return;
    Product edited = m_product;
    change(edited.meta);
    if (edited == m_product) return;
    m_product = edited;
    Q_EMIT productEdited(m_product);
}

// m_updating has to be set before the first widget is touched and cleared after the last. An early
// return added in between would leave it set, and edit() would then drop the user's input.
void ProductMetaPartView::refresh()
{
    m_updating = true;
    const TeamPreference &preference = m_session.team()->team().preference;
    m_brand->setSelecteId(m_product.meta.bindBrand);
    m_sku->setText(m_product.meta.sku);
    m_name->setText(m_product.meta.name);
    // The options go in before the selection, here and for the category, so the selection is set
    // against the team's current list.
    m_season->setOptions(preference.fashionSeason);
    m_season->setSelection(m_product.meta.season);
    m_category->setOptions(products::sortedCategoryNames(preference.sizeType));
    m_category->setSelection(m_product.meta.category);
    m_lockedCategory->setValue(m_product.meta.category);
    m_categoryControl->setCurrentIndex(isCategoryLocked() ? 1 : 0);
    m_supplier->setText(m_product.meta.purchaseSource);

    // Scaling keeps the proportions: a 1000 x 600 picture becomes 200 x 120 and the label centres
    // it. A null image clears the label.
    m_localPicture->setPixmap(m_featureImage.isNull()
            ? QPixmap()
            : QPixmap::fromImage(m_featureImage.scaled(
                kPictureWidth, kPictureHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // The stored picture lies over a newly chosen one until the product's address changes.
    if (m_storedAddress != m_product.meta.image) {
        // Deleting a null pointer does nothing, so the first picture needs no special case.
        // Comparing addresses spares the thumbnail from being rebuilt on each refresh().
        delete m_storedPicture;
        m_storedPicture = nullptr;
        m_storedAddress = m_product.meta.image;
        if (!m_storedAddress.isEmpty()) {
            m_storedPicture = ui::makeThumbnail(m_storedAddress, kPictureWidth, kPictureHeight, true, 5);
            // setParent() leaves a widget hidden, hence the show() below. As the later child it is
            // stacked above m_localPicture.
            m_storedPicture->setParent(m_pictureArea);
            m_storedPicture->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_storedPicture->move(0, 0);
            m_storedPicture->show();
        }
    }
    m_updating = false;
}

#include "moc_productmetapartview.cpp"
