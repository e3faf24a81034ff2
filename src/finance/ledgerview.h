#pragma once

#include "model/financerecords.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class FinanceData;
class LedgerModel;
class Navigator;
class NewTrasactionView;
class QDialog;
class QLabel;
class QListView;
class QStackedWidget;
class QStandardItemModel;
class Session;
class TransactionRowItemView;

namespace ui {
class CircleButton;
class EmptyListView;
} // namespace ui

// The bookkeeping entries of one fiscal month: the month and a create button in the header, the
// category filter, the subtotals of what is shown and the entries, each opening the entry editor.
// Follows the month its page shows and loads that month's entries into the finance model.
class AllTransactionView : public QWidget {
    Q_OBJECT
public:
    AllTransactionView(Session &session, FinanceData &data, Navigator &navigator, QWidget *parent = nullptr);

    const QString &month() const;
    // Shows the month and loads its entries; the same month again loads nothing.
    void setMonth(const QString &fiscalMonth);
    // Loads the shown month again.
    void reload();

    LedgerModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    QListView *categoryList() const { return m_categories; }
    ui::CircleButton *createButton() const { return m_create; }
    QString headerTitle() const;
    QString monthText() const;
    QString subtotalText() const;
    bool showsPlaceholder() const;
    // The editor sheet, for a new entry (none) or the given one. Reloads the month when it closes.
    QDialog *openEditor(const std::optional<Transaction> &entry);
    NewTrasactionView *editor() const;

private:
    void refresh();
    void rebuildCategories();
    void chooseCategory(const QString &category);

    Session &m_session;
    FinanceData &m_data;
    Navigator &m_navigator;
    LedgerModel *m_model;
    QLabel *m_title;
    QLabel *m_monthLabel;
    ui::CircleButton *m_create;
    QStandardItemModel *m_categoryModel;
    QListView *m_categories;
    QLabel *m_subtotal;
    QStackedWidget *m_body;
    QListView *m_list;
    TransactionRowItemView *m_rows;
    QLabel *m_waiting;
    ui::EmptyListView *m_empty;
    QPointer<NewTrasactionView> m_editor;
};
