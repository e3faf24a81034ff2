#pragma once

#include "model/decimal.h"
#include "model/financerecords.h"
#include "model/orderrecords.h"
#include "payments/qrcodedisplayview.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class PaymentsData;
class QLabel;
class QListView;
class QMenu;
class QRpaymentListModel;
class QRpaymentListRowView;
class QStackedLayout;
class Session;
namespace ui {
class Button3;
class currencyTextFieldView;
} // namespace ui

// What the sheet shows; the order page starts it empty.
struct QRpayState {
    QList<QRpayment> payments; // as last loaded, in loaded order
    bool showCode = false;
    QImage showingCode;
    Decimal showingAmount;
    qint64 showingExpire = 0;
    bool showAmountField = false;
    QString partialRefun; // id of the payment whose partial-refund editor is open
    Decimal partialRefunAmount;
};

// The QR-code payments of one order: the unpaid remainder offered for a new code, the order's
// payments with their state, a code shown again while it may be paid, full and partial refunds and
// deleting records. The payment records are written by the backend; this sheet only reads and
// deletes them.
class QRpayView : public QWidget {
    Q_OBJECT
public:
    QRpayView(Session &session, PaymentsData &data, const Order &order, const QRpayState &initial = {},
        QWidget *parent = nullptr);

    const QRpayState &state() const { return m_state; }
    QRpaymentListModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    // The code page while it is open.
    QRCodeDisplayView *codePage() const { return m_codePage; }

    // Reads the order's payments again and hides the amount field.
    void loadPayments();
    // The main button: first offers the remainder, then asks for a code of the typed amount.
    QCoro::Task<void> create();
    void setShowingAmount(const Decimal &amount);
    // A click on an entry: an unpaid code that may still be paid is shown again.
    QCoro::Task<void> showCodeAgain(QRpayment payment);
    QCoro::Task<void> fullRefund(QRpayment payment);
    void openPartialRefund(const QRpayment &payment);
    void closePartialRefund();
    void setPartialRefunAmount(const Decimal &amount);
    QCoro::Task<void> confirmPartialRefund();
    // Deletes the record without waiting and drops it from the list at once.
    void deletePayment(const QRpayment &payment);
    // The entry's actions, as offered by its menu.
    QMenu *actionMenu(int row);
    void closeCodePage();

Q_SIGNALS:
    void dismissRequested();

private:
    void showList();
    void showAmountField();
    void placeEditor();
    void openCodePage();
    QCoro::Task<void> refund(QString transactionId, Decimal amount);

    Session &m_session;
    PaymentsData &m_data;
    Order m_order;
    QRpayState m_state;
    QRpaymentListModel *m_model;
    QRpaymentListRowView *m_rows;
    QListView *m_list;
    QStackedLayout *m_listStack;
    ui::currencyTextFieldView *m_amountField;
    ui::Button3 *m_mainButton;
    QLabel *m_rule;
    QPointer<QDialog> m_codeSheet;
    QPointer<QRCodeDisplayView> m_codePage;
};
