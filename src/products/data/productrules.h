#pragma once

#include "model/brandrecords.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/teamrecords.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The pure rules of the product screens: texts of stock figures, the sizes of a new product, the
// record a new product is saved as, the corrections an edit of a product gets before it is
// written, and how the brand picker matches. Names sort by Unicode code point, not by locale.
namespace products {

// "M,XL": the part before the first "/" of every size with pieces left (qty - sold > 0), in list
// order; empty when no size has any.
QString availableSizesText(const QList<ProductSize> &sizes);

// The bookkeeping symbol and the summary's stock value rounded to `places`: "¥1200.5".
QString stockValueText(const ProductSummary &summary, const QString &symbol, int places);

// "M(3)": the size name and the pieces left, negative when more were sold than taken in.
QString sizeSegmentLabel(const ProductSize &size);

// A related sale's three lines: date and status; brand with its category, description and size; the
// sale price and the cost, each at the team's precision.
QStringList relatedSaleLines(const OrderLineItem &item, const AppCurrency &currency);

// The keys of the team's size tables in code point order ("其他", "包包与配饰", "女士服装").
QStringList sortedCategoryNames(const QMap<QString, QStringList> &sizeType);

// The size names of the product's category that it does not have yet, in the table's order.
QStringList addableSizeNames(const Product &product, const QMap<QString, QStringList> &sizeType);

// The product with a new size of that name (one piece, zero prices, new id), the sizes then in code
// point order of their names, equal names keeping their order ("10" before "9").
Product withAddedSize(Product product, const QString &sizeName);

// The name of the first brand with that id; empty when none has it.
QString brandNameForId(const QList<Brand> &brands, const QString &brandId);

// The brand binding of a product's picture record: the product's brand when the team's brand list
// has a brand of that name (exactly, as stored), else one empty id, as older records have it.
QStringList pictureBrandBinding(const Product &product, const QList<Brand> &brands);

// The record a new product is written as: each size's stock value (cost × qty) and SKU in capitals,
// the summary summed over the sizes, the brand name looked up, selfId, the style SKU in capitals,
// creator, modifier and team. Nothing is rounded.
Product completedNewProduct(
    Product product, const QString &teamId, const QString &userId, const QList<Brand> &brands);

// What an edit of the product page becomes before it is written. A brand changed by id brings its
// name; a style SKU in small letters becomes capitals. `write` is false when either product is not
// loaded (empty id), so loading and switching products write nothing.
struct ProductEdit {
    Product product;
    bool write = false;
};
ProductEdit correctedEdit(const Product &previous, const Product &next, const QList<Brand> &brands);

// The sizes, most pieces taken in first; equal quantities keep their order.
QList<ProductSize> sizesByQuantity(QList<ProductSize> sizes);

// The brands whose upper-cased name holds the upper-cased query, in list order; none for an empty query.
QList<Brand> matchingBrands(const QList<Brand> &brands, const QString &query);
// The create row is offered when nothing matches and at least two characters are typed.
bool offersBrandCreation(const QString &input, const QList<Brand> &matches);

} // namespace products
