#pragma once

// What the product screens lend to other areas' forms (the new-order form, the purchase-order page),
// which get them through the Navigator:
//
//  - BrandPickerView: binds a record's brand id. Construct it with the products data and the
//    record's current `bindBrand`; read `selecteId()` or follow `selecteIdChanged`. A brand created
//    in it is written for the whole team (upper-cased) and reaches every other picker through the
//    brand list.
//  - ProductSearchView / ProductSearchSheet: collect products by searching the team's own catalogue
//    as the user types. Show a ProductSearchSheet with the products already picked, and read
//    `selectedProduct()` when it is finished; each element is the product's full record (sizes and
//    stock included). SearchProductRow draws one product the way the picker does.
#include "products/brandpicker.h"
#include "products/productsearchview.h"
