/*
 * Computes the texts, orders and corrections of product records from its arguments alone; nothing
 * is written here, and callers get a changed copy to store or show. completedNewProduct prepares a
 * form's record for its first write, while correctedEdit compares an edit with the product before
 * it and tells whether to write. Texts about what is left count qty minus sold, whereas the size
 * order and a new product's totals go by qty. The brand helpers work as a pair: matchingBrands
 * finds candidates, and offersBrandCreation looks at that result.
 */
#include "products/data/productrules.h"

#include "model/dates.h"
#include "model/moneyformat.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace products {

namespace {

// Plain code point order (QString's operator< compares UTF-16 units, which puts surrogates wrongly).
bool codePointLess(const QString &a, const QString &b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

// Counts graphemes, not UTF-16 units: a letter with a combining accent is one character.
// toNextBoundary() gives -1 past the end, which stops the loop.
qsizetype userCharacters(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

} // namespace

QString availableSizesText(const QList<ProductSize> &sizes)
{
    QStringList pieces;
    for (const ProductSize &size : sizes) {
        if (size.qty - size.sold <= 0) continue;
        // Only the part before the first slash is shown, so "M/38" gives "M". Empty parts are
        // skipped, so "/38" gives "38"; a name without any part still adds an empty piece.
        const QStringList parts = size.sizeName.split(u'/', Qt::SkipEmptyParts);
        pieces.append(parts.isEmpty() ? QString() : parts.constFirst());
    }
    return pieces.join(u',');
}

QString stockValueText(const ProductSummary &summary, const QString &symbol, int places)
{
    return moneyText(symbol, summary.stockValue, places);
}

QStringList relatedSaleLines(const OrderLineItem &item, const AppCurrency &currency)
{
    // simplified() closes the gaps that empty fields leave in the second line. Both amounts go
    // into one arg() call, so a percent sign and digit inside the first could not be taken for the
    // second's place.
    return {shortDateString(item.timeStamp) + QStringLiteral("  ") + item.status,
        QStringList {item.brand, item.sizeType, item.description, item.size}.join(u' ').simplified(),
        QStringLiteral("售%1  原%2")
            .arg(balanceText(currency, item.unitPrice), purchaseText(currency, item.unitCost))};
}

// A size "M" with qty 5 and sold 2 reads "M(3)".
QString sizeSegmentLabel(const ProductSize &size)
{
    return size.sizeName + u'(' + QString::number(size.qty - size.sold) + u')';
}

QStringList sortedCategoryNames(const QMap<QString, QStringList> &sizeType)
{
    QStringList names = sizeType.keys();
    std::sort(names.begin(), names.end(), codePointLess);
    return names;
}

// A category missing from the map offers no names. Names are compared exactly, so a difference in
// case counts as another size.
QStringList addableSizeNames(const Product &product, const QMap<QString, QStringList> &sizeType)
{
    QStringList names;
    for (const QString &name : sizeType.value(product.meta.category)) {
        const bool present = std::any_of(product.size.cbegin(), product.size.cend(),
            [&](const ProductSize &size) { return size.sizeName == name; });
        if (!present) names.append(name);
    }
    return names;
}

// The new size starts with one piece and a fresh id. The whole list is then put in name order,
// with equal names keeping their places.
Product withAddedSize(Product product, const QString &sizeName)
{
    ProductSize size;
    size.id = newUuidText();
    size.sizeName = sizeName;
    size.qty = 1;
    product.size.append(size);
    std::stable_sort(product.size.begin(), product.size.end(),
        [](const ProductSize &a, const ProductSize &b) { return codePointLess(a.sizeName, b.sizeName); });
    return product;
}

// An unknown id gives an empty name, so a product whose brand is not in the list ends up without a
// brand name.
QString brandNameForId(const QList<Brand> &brands, const QString &brandId)
{
    const auto brand = std::find_if(
        brands.cbegin(), brands.cend(), [&](const Brand &candidate) { return candidate.id == brandId; });
    return brand == brands.cend() ? QString() : brand->name;
}

QStringList pictureBrandBinding(const Product &product, const QList<Brand> &brands)
{
    const bool known = std::any_of(brands.cbegin(), brands.cend(),
        [&](const Brand &brand) { return brand.name == product.meta.bindBrand; });
    return {known ? product.meta.bindBrand : QString()};
}

Product completedNewProduct(
    Product product, const QString &teamId, const QString &userId, const QList<Brand> &brands)
{
    // The totals are built afresh, replacing any summary the form carried. One size with cost 10,
    // price 25 and qty 3 adds 3 pieces, a stock value of 30 and a retail value of 75.
    ProductSummary summary;
    for (ProductSize &size : product.size) {
        size.stockValue = size.cost * Decimal(size.qty);
        size.sku = size.sku.toUpper();
        summary.totalQty += size.qty;
        summary.stockValue += size.stockValue;
        summary.retailValue += size.price * Decimal(size.qty);
    }
    product.meta.brandName = brandNameForId(brands, product.meta.bindBrand);
    product.meta.selfId = product.id;
    product.meta.sku = product.meta.sku.toUpper();
    product.createdBy = userId;
    product.modifiedBy = userId;
    product.teamId = teamId;
    product.summary = summary;
    return product;
}

ProductEdit correctedEdit(const Product &previous, const Product &next, const QList<Brand> &brands)
{
    ProductEdit edit {next, false};
    // An edit without an id, or of another product, comes back uncorrected and marked as not to be
    // written.
    if (previous.id.isEmpty() || next.id.isEmpty() || previous.id != next.id) return edit;
    if (previous.meta.bindBrand != next.meta.bindBrand)
        edit.product.meta.brandName = brandNameForId(brands, next.meta.bindBrand);
    edit.product.meta.sku = next.meta.sku.toUpper();
    // Compared after the correction: typing "ab1" over a stored "AB1" is no change and causes no
    // write.
    edit.write = edit.product != previous;
    return edit;
}

// Largest qty first, sold pieces included; the stable sort keeps sizes of equal qty in their given
// order.
QList<ProductSize> sizesByQuantity(QList<ProductSize> sizes)
{
    std::stable_sort(
        sizes.begin(), sizes.end(), [](const ProductSize &a, const ProductSize &b) { return a.qty > b.qty; });
    return sizes;
}

// Finds the text anywhere in the name, whatever the case; an empty query gives no brands rather
// than the whole list.
QList<Brand> matchingBrands(const QList<Brand> &brands, const QString &query)
{
    QList<Brand> matches;
    if (query.isEmpty()) return matches;
    const QString wanted = query.toUpper();
    for (const Brand &brand : brands) {
        if (brand.name.toUpper().contains(wanted)) matches.append(brand);
    }
    return matches;
}

// A partial match is enough to withhold the offer: "LIN" offers nothing while "LINEN" is among the
// matches. Empty input has no matches either, but the minimum of two characters rules it out.
bool offersBrandCreation(const QString &input, const QList<Brand> &matches)
{
    return matches.isEmpty() && userCharacters(input) >= 2;
}

} // namespace products
