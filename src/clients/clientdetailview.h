#pragma once

#include "model/clientrecords.h"
#include "model/orderrecords.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ClientDocumentListener;
class ClientInfoEditingView;
class ClientModel;
class ClientsData;
class Navigator;
class QDialog;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTabBar;
class ClientRecordsPanel;
class Session;

namespace ui {
class Button1;
class FakeButton;
class SymbolView;
class currencyTextFieldViewBIG;
} // namespace ui

// The page of one client: header with number, name, grade, default address and figures, the
// action chips, and the tabs of related orders, shipments, receipts, the note and statistics.
class ClientDetailView : public QWidget {
    Q_OBJECT
public:
    ClientDetailView(Session &session, ClientsData &data, Navigator &navigator, const QString &clientId,
        const Client &presentedClient, QWidget *parent = nullptr);
    ~ClientDetailView() override;

    const QString &clientId() const { return m_clientId; }
    // Shows another client (the opener's new selection), \a shown until its document arrives; the
    // listener follows.
    void setClientId(const QString &clientId, const Client &shown = Client());
    const Client &presentedClient() const { return m_presentedClient; }
    const QString &filterType() const { return m_filterType; }
    void setFilterType(const QString &type);
    bool isListening() const;

    // Chip actions.
    QCoro::Task<void> createOrder();
    void copyDefaultAddress();
    void copyAddressFormLink();
    QDialog *openDepositSheet();
    QDialog *openEditor();
    // The stored-value operation of the sheet's chips: receipt, then the balance change.
    QCoro::Task<void> recordDeposit(bool spending);
    void setDepositAmounts(const Decimal &cash, const Decimal &credit);
    bool depositBusy() const { return m_depositBusy; }
    const QString &lastReceipt() const { return m_creditReceipt; }
    // The note typed so far is written now (a click in the editor, a tab or page change).
    void saveNote();
    QPlainTextEdit *noteEditor() const { return m_note; }
    ClientInfoEditingView *editor() const;

Q_SIGNALS:
    void presentedClientChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void refresh();
    void startListener();
    void applyClient(const Client &client);
    void setDepositBusy(bool busy);

    Session &m_session;
    ClientsData &m_data;
    ClientModel &m_clients;
    Navigator &m_navigator;
    QString m_clientId;
    Client m_presentedClient;
    QString m_filterType = QStringLiteral("order");
    QString m_storedNote;
    Decimal m_depositInput;
    Decimal m_creditInput;
    QString m_creditReceipt;
    bool m_depositBusy = false;
    ClientDocumentListener *m_listener;

    QWidget *m_header = nullptr;
    QLabel *m_number = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_address = nullptr;
    QLabel *m_sqlId = nullptr;
    ui::FakeButton *m_totalSale = nullptr;
    ui::FakeButton *m_cash = nullptr;
    ui::FakeButton *m_credit = nullptr;
    ui::SymbolView *m_emailSymbol = nullptr;
    ui::SymbolView *m_idSymbol = nullptr;
    ui::SymbolView *m_bellSymbol = nullptr;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_content = nullptr;
    ClientRecordsPanel *m_related = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QPointer<QDialog> m_depositSheet;
    QPointer<ui::currencyTextFieldViewBIG> m_cashField;
    QPointer<ui::currencyTextFieldViewBIG> m_creditField;
    QList<QPointer<ui::Button1>> m_depositChips;
    QPointer<ClientInfoEditingView> m_editor;
    // Context of the child sheets' "destroyed" connections: it goes with this view's own members,
    // before QWidget deletes the sheets, so none of them reaches a half-destroyed view.
    QObject m_ownLifetime;
};

// The order the page's "创建订单" starts: prefilled for the client, numbered by the time.
Order newOrderForClient(const Client &client, const QString &rate, qint64 now);
