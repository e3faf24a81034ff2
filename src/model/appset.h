#pragma once

#include "model/decimal.h"
#include "model/reportrecords.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// The built-in vocabularies. A new team copies several of them into its preferences, where they may be
// edited; these are the originals. The words are stored in records and compared against, so they are
// data, letter for letter. Each list is built once, on first use, and never changes; callers get copies.
namespace AppSet {

const QStringList &months(); // "01" … "12"
const QStringList &orderFilter(); // the order list's status filter; "所有订单" means no filter
const QStringList &paymentStatus();
const QStringList &paymentMethod();
const QStringList &expenseType();
const QStringList &incomeType();
const QStringList &purchaseType();
const QStringList &orderStatus(); // line-item statuses
const QStringList &shippingStatus(); // shipment statuses
const QStringList &courierName();
const QStringList &brands();
const QStringList &countries();
// A country of countries() as the Chinese interface names it; the stored English value is kept
// (the tax refund rates are keyed by it). Matched whatever the case ("FRANCE"); any other text
// unchanged.
QString countryName(const QString &country);
const QStringList &purchaseStatus(); // fixed; not copied into team preferences
const QStringList &currencySymbols();

const QList<Decimal> &rates(); // exchange-rate presets, 6.9 … 8

// Value-added-tax factors keyed by country word; there is no entry for "China".
const QMap<QString, Decimal> &vatFactor();
// The factor of a country, 1 where the table has none.
Decimal vatFactorFor(const QString &country);

// Four preset reports with ids made once per process.
const QList<ReportFilter> &reportPresets();

// Shows and reads money amounts: no grouping separator, at most two fraction digits, "." as the point
// (the conventions of zh_CN).
class NumberFormatter {
public:
    QString format(const Decimal &value) const;
    QString format(double value) const;
    std::optional<Decimal> read(QStringView text) const;
};
const NumberFormatter &numberFormatter();

// Card grids and forms: equal flexible columns of at least 10 points.
struct GridColumns {
    int count = 1;
    int minimumWidth = 10;
};
inline constexpr GridColumns twoColumns {2, 10};
inline constexpr GridColumns threeColumns {3, 10};
inline constexpr GridColumns fourColumns {4, 10};

} // namespace AppSet
