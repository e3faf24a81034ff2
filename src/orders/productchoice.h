#pragma once

#include "model/productrecords.h"

#include <QDialog>

class FirestoreManager;
class QLineEdit;
class QListView;
class QStandardItemModel;

// Chooses products for the new-order form from the team's product list, searched by name, brand or
// sku: a stand-in for the product search until the products area installs its own. Checking a product
// adds it, unchecking removes it.
class ProductChoiceDialog : public QDialog {
    Q_OBJECT
public:
    ProductChoiceDialog(FirestoreManager &store, const QList<Product> &chosen, QWidget *parent = nullptr);

    const QList<Product> &chosen() const { return m_chosen; }
    // Picks a product as a click does: a chosen one leaves the list, another joins it.
    void pick(const Product &product);

private:
    void fill();

    FirestoreManager &m_store;
    QList<Product> m_chosen;
    QLineEdit *m_search;
    QListView *m_list;
    QStandardItemModel *m_model;
};
