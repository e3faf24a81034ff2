/*
 * Runs the QR payments of one order. QRpayState holds what is shown, and the widgets are brought
 * into line with it: after a load or a deletion the list goes to the model first, then placeEditor
 * finds the edited row, then showList sets what is visible. Requests for codes and refunds are
 * coroutines started from clicks; each holds a guarded pointer to the view and goes on only while
 * the view exists. Closing the code page or finishing a refund loads the payments again.
 */
#include "payments/qrpayview.h"

#include "model/failurereason.h"
#include "payments/data/paymentrules.h"
#include "payments/data/paymentsdata.h"
#include "payments/paymentparts.h"
#include "payments/providermark.h"
#include "payments/qrcodedisplayview.h"
#include "payments/qrpaymentlist.h"
#include "store/session.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/inputfields.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// How the payment status of the order is evaluated outside the program after each payment and refund.
const QString kPaidStatusRule = QStringLiteral(
    "*二维码收款半自动化逻辑为，当前订单关联的所有“二维码收款交易”的已付款总额 - 已退款总额 = "
    "实际付金额，如实付金额大于等于订单销售总额，自动将“母付款”单的收款状态变更为已付款。部分退款时不做变更，"
    "但总退款金额大于等于订单销售总额时将自动变更为“已退款”，自动化仅在客户为新二维码付款后或您执行退款时计算"
    "实付金"
    "额，触发评估变更收款状态一次。\n"
    "*为保证订单准确性，全部退款触发的母收款单“已退款”状态不会变更其关联子订单的的状态，您需手动处理将它们更"
    "改为已取消");

// A code is good for two hours from its creation.
constexpr qint64 kCodeLifetime = 7200;

QLabel *heading(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(ui::textFont(ui::TextStyle::title3, true));
    return label;
}

} // namespace

// Only part of the initial state survives: loadPayments at the end replaces its payments and hides
// the amount field, while the amounts and an open partial refund carry over.
QRpayView::QRpayView(
    Session &session, PaymentsData &data, const Order &order, const QRpayState &initial, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_order(order)
    , m_state(initial)
    , m_model(new QRpaymentListModel(this))
    , m_rows(nullptr)
    , m_list(new QListView)
    , m_listStack(nullptr)
    , m_amountField(new ui::currencyTextFieldViewBIG(QStringLiteral("金额"), initial.showingAmount))
    , m_mainButton(new ui::Button3(QString(), ui::ColorRef::named(QStringLiteral("bg")), 12))
    , m_rule(new QLabel(kPaidStatusRule))
{
    setObjectName(QStringLiteral("QRpayView"));
    setFont(ui::textFont(ui::TextStyle::footnote));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 6);
    layout->setSpacing(6);

    auto *titleBar = new QHBoxLayout;
    titleBar->addWidget(payments::providerMarkLabel(30, true));
    titleBar->addWidget(heading(QStringLiteral("二维码收款")));
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("close"));
    titleBar->addWidget(close, 1);
    layout->addLayout(titleBar);
    layout->addWidget(payments::divider());
    layout->addWidget(heading(QStringLiteral("开码")));
    m_amountField->setObjectName(QStringLiteral("amountField"));
    layout->addWidget(m_amountField);
    m_mainButton->setObjectName(QStringLiteral("mainButton"));
    m_mainButton->setFixedHeight(50);
    layout->addWidget(m_mainButton);
    layout->addWidget(heading(QStringLiteral("关联交易")));

    // The view does not take ownership of its delegate, so the list is passed as its parent. The
    // clock holds the session by reference, so the session must outlive this sheet.
    m_rows = new QRpaymentListRowView(
        *m_model, [&session] { return session.now(); }, m_list);
    m_list->setObjectName(QStringLiteral("payments"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_rows);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *empty = new QWidget;
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    emptyColumn->addWidget(new ui::EmptyListView(QStringLiteral("收款码交易"), true, session.teamId()));
    emptyColumn->addStretch();
    // showList selects by number, 0 for the empty notice and 1 for the list, so the order of the
    // two addWidget calls matters.
    m_listStack = new QStackedLayout;
    m_listStack->addWidget(empty);
    m_listStack->addWidget(m_list);
    layout->addLayout(m_listStack, 1);

    m_rule->setObjectName(QStringLiteral("paidStatusRule"));
    m_rule->setWordWrap(true);
    m_rule->setFont(ui::textFont(ui::TextStyle::caption));
    m_rule->setStyleSheet(QStringLiteral("color: gray"));
    m_rule->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_rule);

    connect(close, &ui::Tappable::clicked, this, &QRpayView::dismissRequested);
    // A QCoro task starts at once and keeps running when its handle goes out of scope, so dropping
    // it here does not cancel the request.
    connect(m_mainButton, &ui::Tappable::clicked, this, [this] { auto task = create(); });
    connect(m_amountField, &ui::currencyTextFieldView::valueChanged, this,
        [this](const Decimal &amount) { m_state.showingAmount = amount; });
    connect(m_list, &QListView::clicked, this,
        [this](const QModelIndex &index) { auto task = showCodeAgain(m_model->paymentAt(index.row())); });
    // For a scroll area the point is in the viewport's coordinates, which is what indexAt expects
    // and why the mapping starts from the viewport.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        const QModelIndex index = m_list->indexAt(point);
        if (index.isValid()) actionMenu(index.row())->popup(m_list->viewport()->mapToGlobal(point));
    });

    m_model->setPayments(m_state.payments);
    showList();
    loadPayments();
}

// Reads nothing but m_state, so it has to run after a change to showAmountField, payments or
// partialRefun. The rule text makes room for the list while a partial refund is open.
void QRpayView::showList()
{
    m_amountField->setVisible(m_state.showAmountField);
    m_mainButton->setTitle(
        m_state.showAmountField ? QStringLiteral("创建收款码") : QStringLiteral("开始收款"));
    m_listStack->setCurrentIndex(m_state.payments.isEmpty() ? 0 : 1);
    m_rule->setVisible(m_state.partialRefun.isEmpty());
}

// An open partial refund outlasts the reload if its payment is still listed: placeEditor runs
// after setPayments, finds the new row and builds the editor again with the amount kept in the
// state.
void QRpayView::loadPayments()
{
    m_state.showAmountField = false;
    m_state.payments = m_data.operations().getOrderPayments(m_order.id);
    m_model->setPayments(m_state.payments);
    placeEditor();
    showList();
}

void QRpayView::showAmountField()
{
    m_state.showAmountField = true;
    m_amountField->setValue(m_state.showingAmount);
    showList();
}

void QRpayView::setShowingAmount(const Decimal &amount)
{
    m_state.showingAmount = amount;
    m_amountField->setValue(amount);
}

QCoro::Task<void> QRpayView::create()
{
    // The first press only fills in the remainder and opens the field, so no code is requested
    // before the amount is in view. loadPayments hides the field again, which makes the next press
    // a first one and works the remainder out anew.
    if (!m_state.showAmountField) {
        m_state.showingAmount = payments::remainderToPay(m_state.payments, m_order.subSale);
        showAmountField();
        co_return;
    }
    // The sheet may be deleted while the request is out. The guard is tested straight after
    // co_await, before a member is touched.
    QPointer<QRpayView> self(this);
    Session &session = m_session;
    session.setToast(ToastState::loading, QStringLiteral("创建收款码中"), QStringLiteral("请稍等"));
    QCoro::Task<std::optional<QImage>> requesting
        = m_data.operations().requestPaymentQRCode(m_state.showingAmount, m_order.id);
    const std::optional<QImage> image = co_await std::move(requesting);
    if (!self) co_return;
    if (!image) {
        session.presentToast(ToastState::alert, QStringLiteral("失败"), QStringLiteral("请检查设置或网络"));
        co_return;
    }
    m_state.showingCode = *image;
    // Counted from the arrival of the image: at a clock of 1000 the page shows 8200 as expiry. A
    // code shown again later uses the expiry in its record instead.
    m_state.showingExpire = session.now() + kCodeLifetime;
    session.hideToast();
    openCodePage();
}

// Takes the payment by value, since a reload may replace the model's entry while the image is
// being made.
QCoro::Task<void> QRpayView::showCodeAgain(QRpayment payment)
{
    QPointer<QRpayView> self(this);
    Session &session = m_session;
    session.setToast(ToastState::loading, QStringLiteral("生成码中"), QStringLiteral("请稍等"));
    // A payment that no longer qualifies, or an image that could not be made, falls through to
    // hideToast and opens no page.
    if (payments::codeShowable(payment, session.now())) {
        QCoro::Task<std::optional<QImage>> drawing = m_data.operations().makeQRImage(payment.code);
        const std::optional<QImage> image = co_await std::move(drawing);
        if (!self) co_return;
        if (image) {
            m_state.showingCode = *image;
            m_state.showingAmount = payment.amount;
            m_state.showingExpire = payment.expire;
            openCodePage();
        }
    }
    session.hideToast();
}

// The callers set showingCode, showingAmount and showingExpire first; the page takes its own
// copies of them.
void QRpayView::openCodePage()
{
    // Must come before showCode is set: closing an open sheet emits finished at once, and that
    // handler sets the flag to false and reloads. The reload leaves the three showing values
    // alone.
    closeCodePage();
    m_state.showCode = true;
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("codeSheet"));
    sheet->setWindowTitle(QStringLiteral("收款码"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    m_codePage = new QRCodeDisplayView(
        m_session, m_state.showingExpire, m_state.showingAmount, m_state.showingCode, 0, sheet);
    layout->addWidget(m_codePage);
    connect(m_codePage, &QRCodeDisplayView::dismissRequested, sheet, &QDialog::close);
    // A payment made while the code was up shows once the page closes.
    connect(sheet, &QDialog::finished, this, [this] {
        m_state.showCode = false;
        loadPayments();
    });
    // Both m_codeSheet and m_codePage are guarded pointers, so they turn null by themselves when
    // the closed sheet is deleted.
    m_codeSheet = sheet;
    // Opens the dialog window-modal and returns at once, so the coroutine that led here runs to
    // its end while the page is up.
    sheet->open();
}

void QRpayView::closeCodePage()
{
    if (m_codeSheet) m_codeSheet->close();
}

// The common path of full and partial refunds. The arguments are copies, because partialRefun and
// its amount may change during the wait. The list is loaded again after a failure too, so it shows
// what is on record.
QCoro::Task<void> QRpayView::refund(QString transactionId, Decimal amount)
{
    QPointer<QRpayView> self(this);
    Session &session = m_session;
    QCoro::Task<bool> refunding = m_data.operations().refundQRPayment(transactionId, amount);
    const bool ok = co_await std::move(refunding);
    if (!self) co_return;
    if (ok)
        session.presentToast(ToastState::ok, QStringLiteral("成功"),
            QStringLiteral("退款") + payments::yuanText(amount) + QStringLiteral("元"));
    else
        session.presentToast(ToastState::alert, QStringLiteral("失败"), QStringLiteral("网络不佳或余额不足"));
    loadPayments();
}

QCoro::Task<void> QRpayView::fullRefund(QRpayment payment)
{
    // Sends what is left to refund: an amount of 100 with 30 already refunded gives 70.
    return refund(payment.id, payment.amount - payment.refund);
}

void QRpayView::openPartialRefund(const QRpayment &payment)
{
    // One editor is open at a time. The earlier one is removed before partialRefun is overwritten,
    // since that id is the only way to find its row.
    const int previous = m_model->rowOf(m_state.partialRefun);
    if (previous >= 0) m_list->setIndexWidget(m_model->index(previous), nullptr);
    m_state.partialRefunAmount = payment.amount - payment.refund;
    m_state.partialRefun = payment.id;
    placeEditor();
    showList();
}

void QRpayView::closePartialRefund()
{
    // The row is looked up while the id is still set; with the id cleared, placeEditor then gives
    // the row its normal height back.
    const int row = m_model->rowOf(m_state.partialRefun);
    if (row >= 0) m_list->setIndexWidget(m_model->index(row), nullptr);
    m_state.partialRefun.clear();
    placeEditor();
    showList();
}

void QRpayView::setPartialRefunAmount(const Decimal &amount)
{
    m_state.partialRefunAmount = amount;
    // No pointer to the field is kept, because placeEditor makes a new one each time; it is found
    // by name, and there is none while no editor is open.
    if (auto *field = m_list->findChild<ui::currencyTextFieldView *>(QStringLiteral("partialRefundAmount")))
        field->setValue(amount);
}

QCoro::Task<void> QRpayView::confirmPartialRefund()
{
    return refund(m_state.partialRefun, m_state.partialRefunAmount);
}

// Builds the editor from the state each time it is called. If partialRefun is empty or names a
// payment that is not listed, the delegate is told that no row has an editor.
void QRpayView::placeEditor()
{
    const int row = m_model->rowOf(m_state.partialRefun);
    if (row < 0) {
        m_rows->setEditorRow({}, 0);
        return;
    }
    auto *editor = new QWidget;
    editor->setObjectName(QStringLiteral("partialRefundEditor"));
    auto *line = new QHBoxLayout(editor);
    line->setContentsMargins(4, 6, 4, 6);
    auto *field = new ui::currencyTextFieldViewBIG(QStringLiteral("金额"), m_state.partialRefunAmount);
    field->setObjectName(QStringLiteral("partialRefundAmount"));
    line->addWidget(field, 1);
    auto *buttons = new QVBoxLayout;
    auto *close = new ui::Button3(QStringLiteral("关闭"), ui::ColorRef::named(QStringLiteral("bg")), 12);
    close->setObjectName(QStringLiteral("closePartialRefund"));
    auto *confirm
        = new ui::Button3(QStringLiteral("确认退款"), ui::ColorRef::named(QStringLiteral("bg")), 12);
    confirm->setObjectName(QStringLiteral("confirmPartialRefund"));
    for (ui::Button3 *button : {close, confirm}) {
        button->setFixedSize(90, 36);
        buttons->addWidget(button);
    }
    line->addLayout(buttons);
    // Typing goes straight into the state, so confirming uses the amount last typed and a rebuilt
    // editor starts with it.
    connect(field, &ui::currencyTextFieldView::valueChanged, this,
        [this](const Decimal &amount) { m_state.partialRefunAmount = amount; });
    connect(close, &ui::Tappable::clicked, this, &QRpayView::closePartialRefund);
    connect(confirm, &ui::Tappable::clicked, this, [this] { auto task = confirmPartialRefund(); });
    // The list takes ownership of the editor and disposes of any widget it had at this index.
    m_list->setIndexWidget(m_model->index(row), editor);
    // The size hint is complete only now that the field and both buttons are in the layout.
    m_rows->setEditorRow(m_state.partialRefun, editor->sizeHint().height());
}

void QRpayView::deletePayment(const QRpayment &payment)
{
    if (const Result<void> removed = m_data.operations().deletePayment(payment); !removed) {
        // A refusal (offline, demo, no team) has told the user already; the row stays either way.
        if (removed.error().code != ErrorCode::FailedPrecondition)
            m_session.presentToast(
                ToastState::faild, QStringLiteral("删除失败"), failureReason(removed.error()));
        return;
    }
    // payment must not refer to an entry of this list, since removal moves entries while the ids
    // are still being compared. The menu passes its own copy.
    m_state.payments.removeIf([&payment](const QRpayment &entry) { return entry.id == payment.id; });
    // showList goes by this id, not by whether the row exists; left set, it would keep the rule
    // text hidden.
    if (m_state.partialRefun == payment.id) m_state.partialRefun.clear();
    m_model->setPayments(m_state.payments);
    placeEditor();
    showList();
}

QMenu *QRpayView::actionMenu(int row)
{
    // A copy, which the actions below capture in turn: they still act on the payment the menu was
    // opened for if the list is reloaded meanwhile.
    const QRpayment payment = m_model->paymentAt(row);
    auto *menu = new QMenu(this);
    // popup returns at once, so the menu deletes itself on closing; one that is never shown goes
    // with the view, its parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (payments::PaymentAction action : payments::paymentActions(payment)) {
        QAction *item = menu->addAction(payments::actionTitle(action));
        item->setObjectName(payments::actionTitle(action));
        switch (action) {
        case payments::PaymentAction::deleteRecord:
            connect(item, &QAction::triggered, this, [this, payment] { deletePayment(payment); });
            break;
        case payments::PaymentAction::fullRefund:
            connect(item, &QAction::triggered, this, [this, payment] { auto task = fullRefund(payment); });
            break;
        case payments::PaymentAction::partialRefund:
            connect(item, &QAction::triggered, this, [this, payment] { openPartialRefund(payment); });
            break;
        }
    }
    return menu;
}

#include "moc_qrpayview.cpp"
