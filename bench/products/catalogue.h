#pragma once

// The catalogue both product benchmarks measure: 300,000 products of three teams, 100,000 each, in
// STOCK/<team>/Product, made from their number so every run and every backend sees the same data.
// Names are Chinese (colour, material, cut, item), brands from a list of 200, SKUs like "KX4821-GM",
// three sizes with SKUs of their own. The keystrokes are what a user types into the picker.

#include "model/coding.h"
#include "model/productrecords.h"
#include "platform/docdb/docdb.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace catalogue {

constexpr int Teams = 3;
constexpr int PerTeam = 100000;
constexpr int Products = Teams * PerTeam;

inline QString teamOf(int n)
{
    return QStringLiteral("team%1").arg(n % Teams);
}

inline QString collectionOf(int n)
{
    return QStringLiteral("STOCK/%1/Product").arg(teamOf(n));
}

// A fixed pseudo-random stream per product.
inline quint32 mix(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

inline const QStringList &brands()
{
    static const QStringList list = [] {
        QStringList names {"GUCCI", "PRADA", "CELINE", "LOEWE", "BOTTEGA VENETA", "MIU MIU", "FENDI", "DIOR",
            "SAINT LAURENT", "BALENCIAGA", "VALENTINO", "BURBERRY", "MONCLER", "MAX MARA", "THE ROW"};
        for (int i = names.size(); i < 200; ++i)
            names << QStringLiteral("MAISON %1").arg(QChar(u'A' + i % 26)) + QString::number(i);
        return names;
    }();
    return list;
}

inline QString productName(quint32 r)
{
    static const QStringList colours {
        "黑色", "白色", "驼色", "藏青", "酒红", "米色", "灰色", "墨绿", "卡其", "粉色"};
    static const QStringList materials {
        "羊毛", "真丝", "羊绒", "棉麻", "皮革", "牛仔", "针织", "亚麻", "尼龙", "丝绒"};
    static const QStringList cuts {
        "短款", "长款", "修身", "宽松", "复古", "经典", "双排扣", "连帽", "高腰", "露肩"};
    static const QStringList items {"大衣", "衬衫", "背包", "围巾", "连衣裙", "运动鞋", "手提包", "西装",
        "半身裙", "针织衫", "夹克", "乐福鞋", "腰带", "钱包", "卫衣", "风衣", "短靴", "托特包", "毛衣",
        "T恤"};
    return colours.at(r % 10) + materials.at((r / 10) % 10) + cuts.at((r / 100) % 10)
        + items.at((r / 1000) % 20);
}

inline QString skuOf(quint32 r)
{
    QString sku;
    sku += QChar(u'A' + r % 26);
    sku += QChar(u'A' + (r / 26) % 26);
    sku += QString::number(1000 + (r / 676) % 9000);
    sku += u'-';
    sku += QChar(u'A' + (r / 7) % 26);
    sku += QChar(u'A' + (r / 11) % 26);
    return sku;
}

inline Product productOf(int n)
{
    const quint32 r = mix(quint32(n) + 1);
    Product product;
    product.id = QStringLiteral("p%1").arg(n, 7, 10, QLatin1Char('0'));
    product.teamId = teamOf(n);
    product.meta.selfId = product.id;
    product.meta.name = productName(r);
    product.meta.sku = skuOf(mix(r));
    const int brand = int(mix(r ^ 0x5bd1e995U) % 200);
    product.meta.bindBrand = QStringLiteral("brand%1").arg(brand);
    product.meta.brandName = brands().at(brand);
    static const QStringList categories {"女士服装", "男士服装", "包包与配饰", "鞋履", "其他"};
    static const QStringList seasons {"23SS", "23FW", "24SS", "24FW", "25SS", "25FW"};
    product.meta.category = categories.at(r % 5);
    product.meta.season = seasons.at((r / 5) % 6);
    product.meta.purchaseSource = QStringLiteral("米兰");
    product.isActive = r % 10 != 0;
    const QStringList sizes {"S/36", "M/38", "L/40"};
    for (int s = 0; s < 3; ++s) {
        ProductSize size;
        size.id = product.id + QStringLiteral("-%1").arg(s);
        size.sizeName = sizes.at(s);
        size.sku = product.meta.sku + u'-' + sizes.at(s).left(1);
        size.qty = 1 + (r >> s) % 5;
        size.sold = (r >> (s + 3)) % 2;
        size.cost = Decimal(100 + int(r % 900));
        size.price = size.cost * Decimal(2);
        size.stockValue = size.cost * Decimal(size.qty);
        product.size.append(size);
    }
    product.creationTime = product.modifiedTime = 1700000000 + n;
    return product;
}

// What a user types, keystroke by keystroke, into the search picker of team0.
inline const QStringList &keystrokes()
{
    static const QStringList typed = [] {
        QStringList out;
        const QStringList words {"羊毛大衣", "真丝衬衫", "驼色", "双排扣大衣", "gucci", "bottega", "the row",
            "maison k", "乐福鞋", "ab12", "kx48", "托特包 黑色", "墨绿丝绒", "t恤", "短靴"};
        for (const QString &word : words) {
            for (int i = 1; i <= word.size(); ++i)
                out << word.left(i);
        }
        // A SKU of team0 typed whole, and one of another team.
        out << productOf(0).meta.sku << productOf(1).meta.sku;
        return out;
    }();
    return typed;
}

// Writes the catalogue in batches of 500 unless the collection already holds it.
inline bool load(docdb::Database &db)
{
    const auto probe = db.document(collectionOf(Products - 1) + u'/' + productOf(Products - 1).id).get();
    if (probe && probe->exists()) return true;
    QElapsedTimer timer;
    timer.start();
    docdb::WriteBatch batch = db.batch();
    for (int n = 0; n < Products; ++n) {
        const Product product = productOf(n);
        batch.set(db.document(collectionOf(n) + u'/' + product.id), docdb::FieldMap(toJson(product)));
        if (batch.size() == 500) {
            if (!batch.commit()) return false;
            batch = db.batch();
        }
    }
    if (batch.size() && !batch.commit()) return false;
    std::fprintf(stderr, "loaded %d products in %lld ms\n", Products, qlonglong(timer.elapsed()));
    return true;
}

// Median and 99th percentile of a list of durations (ms).
inline std::pair<double, double> percentiles(std::vector<double> values)
{
    if (values.empty()) return {0, 0};
    std::sort(values.begin(), values.end());
    const auto at
        = [&](double q) { return values.at(std::min(values.size() - 1, size_t(q * double(values.size())))); };
    return {at(0.5), at(0.99)};
}

} // namespace catalogue
