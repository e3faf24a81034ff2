#pragma once

#include "model/productrecords.h"
#include "model/purchaserecords.h"

#include <QDialog>
#include <QList>
#include <QWidget>

class Navigator;
class PurchaseRecordModel;
class PurchasingData;
class QLabel;
class QListView;
class QTableView;
class QHBoxLayout;
class QStackedWidget;
class Session;

namespace ui {
class Button3;
class RowPictures;
class CircleButton;
class pickerMac;
class currencyTextFieldView;
class textFieldLong;
} // namespace ui

namespace purchasing {
class RowTableModel;
}

// The sizes offered for one picked product: a tap adds a size to the order (or takes out the order's
// lines of that size); "完成选择SKU，并移除商品" takes the product off the pick list.
class PurchaseSkuChoiceView : public QWidget {
    Q_OBJECT
public:
    PurchaseSkuChoiceView(PurchaseRecordModel &model, const Product &product,
        const QMap<QString, QStringList> &sizeTable, QWidget *parent = nullptr);

    const QList<PurchaseOrderSku> &candidates() const { return m_candidates; }
    void toggle(int row);
    QListView *grid() const { return m_grid; }

Q_SIGNALS:
    void finished();
    void closeRequested();

private:
    void rebuild();

    PurchaseRecordModel &m_model;
    Product m_product;
    QMap<QString, QStringList> m_sizeTable;
    QList<PurchaseOrderSku> m_candidates;
    purchasing::RowTableModel *m_items;
    QListView *m_grid;
};

// The order's fees: a title and an amount each; an amount left at 0 removes the fee when the editor
// closes.
class PurchaseFeesView : public QWidget {
    Q_OBJECT
public:
    PurchaseFeesView(PurchaseRecordModel &model, QWidget *parent = nullptr);
    ~PurchaseFeesView() override;

    void addFee();
    QTableView *table() const { return m_table; }

Q_SIGNALS:
    void closeRequested();

private:
    PurchaseRecordModel &m_model;
    purchasing::RowTableModel *m_items;
    QTableView *m_table;
};

// One receiving batch: a row per SKU line received with the quantity of this delivery.
class PurchaseReceiveSingleView : public QWidget {
    Q_OBJECT
public:
    PurchaseReceiveSingleView(
        Session &session, PurchaseRecordModel &model, const QString &batchId, QWidget *parent = nullptr);

    const PurchaseReceiveOrder &batch() const { return m_batch; }
    // The lines the picker offers, and a pick.
    QList<PurchaseOrderSku> offered() const;
    void pick(const QString &skuId);
    void setQuantity(int row, qint64 qty);
    // "删除" with two items or more; with one only closes (the batch is deleted from the list).
    void removeItem(int row);
    QTableView *table() const { return m_table; }
    QDialog *openPicker();

Q_SIGNALS:
    void closeRequested();

private:
    void change(PurchaseReceiveOrder batch);

    PurchaseRecordModel &m_model;
    PurchaseReceiveOrder m_batch;
    purchasing::RowTableModel *m_items;
    QTableView *m_table;
    QStackedWidget *m_body;
    ui::RowPictures *m_pictures;
};

// The receiving batches of the order, one per delivery, with the ordered and received counts.
class PurchaseReceiveListView : public QWidget {
    Q_OBJECT
public:
    PurchaseReceiveListView(Session &session, PurchaseRecordModel &model, QWidget *parent = nullptr);

    void addBatch();
    void removeBatch(int row);
    // Opens the batch editor in a sheet.
    PurchaseReceiveSingleView *openBatch(int row);
    QStringList headerTexts() const;
    QListView *list() const { return m_list; }

Q_SIGNALS:
    void closeRequested();

private:
    Session &m_session;
    PurchaseRecordModel &m_model;
    purchasing::RowTableModel *m_items;
    QListView *m_list;
    QLabel *m_header;
};

// The page of one purchase order: header (status, payment, currency, rate, note), the SKUs chosen
// from picked products with their quantities and unit costs, and beside them the fees, the receiving
// batches, the deletion and the summary. Edits are saved by its model; a new order is written by the
// checkmark and the page then asks to close.
class PurchaseRecordView : public QWidget {
    Q_OBJECT
public:
    PurchaseRecordView(Session &session, PurchasingData &data, Navigator &navigator,
        const PurchaseOrder &record, const QList<Product> &tmpProductList, bool creatMode,
        QWidget *parent = nullptr);
    ~PurchaseRecordView() override;

    PurchaseRecordModel *model() const { return m_model; }
    const QList<Product> &tmpProductList() const { return m_tmpProductList; }
    void setTmpProductList(const QList<Product> &products);

    // The SKU section. The product search comes through the Navigator, in its sheet.
    QWidget *openSearch();
    PurchaseSkuChoiceView *openSkuChoice(const Product &product);
    void removeProduct(const QString &productId);
    bool editSkuList() const { return m_editSkuList; }
    void pressEditButton();
    void leaveEditMode();
    void toggleMark(int row);
    const QStringList &deletionList() const { return m_deletionList; }
    void setQuantity(int row, qint64 qty);
    void setCost(int row, const Decimal &cost);

    // The header.
    void setStatus(const QString &status);
    void setCurrency(const QString &currency);
    void setRate(const QString &rate);
    void setPaymentStatus(const QString &status);
    void setNote(const QString &note);
    bool ratePickerShown() const;
    bool createControlsShown() const;
    // The checkmark: false (the page stays) when the write was refused or failed.
    bool createPurchaseOrder();

    // The right-hand column.
    QString feeButtonTitle() const;
    QString receiveButtonTitle() const;
    QStringList summaryTexts() const;
    PurchaseFeesView *openFees();
    PurchaseReceiveListView *openReceiving();
    // "采购票据" (not in create mode): the documents bound to the order, in a sheet through the
    // Navigator; the panel, or null in create mode.
    QWidget *openReceipts();
    bool receiptButtonShown() const { return m_receiptButton != nullptr; }
    // The confirmed deletion; the dialog's text is deletionMessage().
    void confirmDeletion();
    static QString deletionMessage();
    bool askDeletion();

Q_SIGNALS:
    void dismissRequested();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildSkuSection();
    QWidget *buildRightColumn();
    void refresh();
    QDialog *sheet(QWidget *content, QSize size, const QString &name);

    Session &m_session;
    Navigator &m_navigator;
    PurchaseRecordModel *m_model;
    QList<Product> m_tmpProductList;
    bool m_editSkuList = false;
    QStringList m_deletionList;
    ui::RowPictures *m_pictures;

    ui::pickerMac *m_status = nullptr;
    QLabel *m_ref = nullptr;
    ui::pickerMac *m_payment = nullptr;
    ui::pickerMac *m_currency = nullptr;
    ui::pickerMac *m_rate = nullptr;
    ui::currencyTextFieldView *m_downPayment = nullptr;
    ui::textFieldLong *m_note = nullptr;
    QWidget *m_createControls = nullptr;
    ui::CircleButton *m_editButton = nullptr;
    ui::CircleButton *m_trashButton = nullptr;
    ui::CircleButton *m_leaveEdit = nullptr;
    purchasing::RowTableModel *m_picked = nullptr;
    QListView *m_pickedView = nullptr;
    purchasing::RowTableModel *m_skus = nullptr;
    QTableView *m_skuTable = nullptr;
    QWidget *m_emptyTile = nullptr;
    ui::Button3 *m_receiptButton = nullptr;
    ui::Button3 *m_feeButton = nullptr;
    ui::Button3 *m_receiveButton = nullptr;
    QHBoxLayout *m_summaryRow = nullptr;
    QWidget *m_summary = nullptr;
};

// The sheet of a new purchase order, the same from every place that makes one: the page in create
// mode over the picked products, at the team's start (its purchase currency and rate); ✓ after the
// write and × close it. Opened at once, deleted when closed.
QDialog *openNewPurchaseSheet(Session &session, PurchasingData &data, Navigator &navigator,
    const QList<Product> &picked, QSize size, QWidget *parent);
