#pragma once

#include "model/brandrecords.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class ProductsData;
class QLabel;
class QListView;
class QStackedWidget;

namespace ui {
class PredictingTextField;
class Tappable;
} // namespace ui

namespace products {
class BrandOptionsModel;
}

// Chooses a record's brand by its id. Typing lists the team's brands whose name holds the text (any
// case); a click binds one. When nothing matches and two or more characters are typed, the text can
// be created as a new brand (upper-cased, stored for the whole team) and is bound at once. While a
// brand is bound its name shows, and a click on it clears the binding.
//
// Used by the product screens and the new-order form; it reads and extends the team's brand list.
class BrandPickerView : public QWidget {
    Q_OBJECT
public:
    explicit BrandPickerView(
        ProductsData &data, const QString &selecteId = QString(), QWidget *parent = nullptr);

    // The bound brand id; empty for none.
    const QString &selecteId() const { return m_selecteId; }
    // Binds an id from outside (another record shown); emits nothing. The record's own brand name
    // shows while the team's list does not hold the id (yet).
    void setSelecteId(const QString &id, const QString &knownName = QString());

    const QString &input() const { return m_input; }
    // As typing does: the matching brands, or the create row.
    void setInput(const QString &text);
    const QList<Brand> &options() const { return m_options; }
    bool showResultView() const { return m_showResultView; }
    bool showCreatBrandButton() const { return m_showCreatBrandButton; }
    // The name the bound row shows.
    QString selectedName() const;

    void pick(const Brand &brand);
    // A click on the bound row: nothing bound and the typed text gone.
    void clearSelection();
    // A click on the create row.
    void createBrand();

Q_SIGNALS:
    // The user bound another brand, or cleared it.
    void selecteIdChanged(const QString &id);

private:
    void refresh();
    void bind(const QString &id);

    ProductsData &m_data;
    QString m_selecteId;
    QString m_input;
    QList<Brand> m_options;
    bool m_showResultView = false;
    bool m_showCreatBrandButton = false;
    std::optional<Brand> m_selectedBrand;

    QStackedWidget *m_rows;
    QLabel *m_selectedLabel;
    ui::PredictingTextField *m_field;
    QListView *m_results;
    products::BrandOptionsModel *m_optionsModel;
    ui::Tappable *m_createRow;
    QLabel *m_createLabel;
};
