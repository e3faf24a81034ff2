#pragma once

#include "model/productrecords.h"

#include <QImage>
#include <QWidget>

class BrandPickerView;
class ProductsData;
class Session;
class QHBoxLayout;
class QLabel;
class QStackedWidget;

namespace ui {
class FakeButton;
class RealTimeTextField;
class Tappable;
class pickerMac;
} // namespace ui

// The descriptive part of a product, shared by the product page and the new-product form: the
// picture, and the brand, style SKU, name, season, category and supplier. It edits its copy of the
// product and reports each edit; the page that holds it writes the product. The category can only
// be chosen while the product has no sizes (its sizes come from the category's size table).
class ProductMetaPartView : public QWidget {
    Q_OBJECT
public:
    ProductMetaPartView(Session &session, ProductsData &data, bool creationMode, QWidget *parent = nullptr);

    const Product &product() const { return m_product; }
    // Shows the product (the owner's current value); reports nothing.
    void setProduct(const Product &product);
    // A picture chosen here and not stored yet; shown under the stored one.
    void setFeatureImage(const QImage &image);
    bool creationMode() const { return m_creationMode; }
    bool isCategoryLocked() const;

    // As a click on the picture area, and on the locked category.
    void requestPicture();
    void tapLockedCategory();

Q_SIGNALS:
    void productEdited(const Product &product);
    // A click on the picture: the owner lets the user choose one.
    void pictureRequested();

private:
    void edit(const std::function<void(ProductMeta &)> &change);
    void refresh();

    Session &m_session;
    bool m_creationMode;
    Product m_product;
    QImage m_featureImage;
    bool m_updating = false;

    ui::Tappable *m_pictureArea;
    QLabel *m_localPicture;
    QWidget *m_storedPicture = nullptr;
    QString m_storedAddress;
    BrandPickerView *m_brand;
    ui::RealTimeTextField *m_sku;
    ui::RealTimeTextField *m_name;
    ui::pickerMac *m_season;
    QStackedWidget *m_categoryControl;
    ui::pickerMac *m_category;
    ui::FakeButton *m_lockedCategory;
    ui::RealTimeTextField *m_supplier;
};
