#pragma once

#include "model/productrecords.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace ui {

// One product as a row: picture, brand, season, category, name, SKU, an optional size name and the
// sizes still in stock ("M,XL"; nothing shown when empty). `simple` is the compact form of the
// purchase-order SKU rows. The product search and the purchase-order screens paint it.
struct SearchProductRowContent {
    ProductMeta productMeta;
    bool simple = false;
    QString sizeName;
    QString inStock;
};

// The pixel size a row asks the image cache for its picture.
QSize searchProductRowPictureTarget();

// Paints the row into `rect` (the picture may be null: the placeholder is drawn).
void paintSearchProductRow(
    QPainter &painter, const QRectF &rect, const SearchProductRowContent &content, const QImage &picture);

} // namespace ui
