#pragma once

#include "model/teamrecords.h"
#include "ui/colors.h"

#include <QList>
#include <QString>
#include <optional>

// The settings screen's categories and pages; the raw values are the case names.
enum class settingCat { team, dash, finance, order, stock, client };
enum class detailType {
    paymentMethod,
    expensetype,
    incomeType,
    currency,
    pos,
    purchaseType,
    rate,
    courier,
    dash,
    clientLevel,
    clientId,
    Invoice,
    importClient,
    season,
    sku,
    teamInfo,
    contact,
    none
};

QString rawValue(settingCat cat);
std::optional<settingCat> settingCatFromRaw(const QString &raw);
QString rawValue(detailType type);
std::optional<detailType> detailTypeFromRaw(const QString &raw);

// One tile of the row column.
struct SettingRow {
    settingCat category;
    QString title;
    QString symbol;
    ui::SystemColor color;
    detailType page;
};

// The tiles of a category, in grid order, and the heading above them.
QList<SettingRow> settingRows(settingCat category);
QString settingHeading(settingCat category);
// The picker's categories with their texts: the team alone unless the signed-in user leads the team.
QList<std::pair<settingCat, QString>> settingCategories(const AppTeam &team, const QString &userId);
// The pages whose leave writes the team's preference.
bool savesPreferenceOnLeave(detailType page);
// The exchange-rate page has content only for a foreign purchase currency booked in yuan.
bool showsRatePage(const AppCurrency &currency);
