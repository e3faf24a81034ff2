/*
 * Offers exchange rates in a list beside a field for a custom one, which starts with the rate
 * passed in. The session and the orders data are read only while the dialog is built, so the list
 * does not change while it is open. A clicked row, the confirm button and the Return key all end
 * in choose(), which reports the rate as text and closes the dialog.
 */
#include "orders/ratepicker.h"

#include "finance/data/financemodel.h"
#include "orders/data/orderdetailrules.h"
#include "orders/data/ordersdata.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CurrencySelectionVIew::CurrencySelectionVIew(
    Session &session, OrdersData &data, const QString &parentRate, QWidget *parent)
    : QDialog(parent)
    , m_list(new QListWidget)
    , m_custom(new QLineEdit(parentRate))
{
    setObjectName(QStringLiteral("CurrencySelectionVIew"));
    setWindowTitle(QStringLiteral("选择汇率"));
    auto *column = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("选择汇率"));
    title->setFont(ui::textFont(ui::TextStyle::title3, true));
    column->addWidget(title);
    m_list->setObjectName(QStringLiteral("rateChoices"));
    for (const RateChoice &choice :
        rateChoices(session.team()->team().preference, data.finance()->ratesData())) {
        auto *item = new QListWidgetItem(choice.label + QStringLiteral("  ") + choice.rate, m_list);
        // The bare rate is stored apart from the row's text, so a row reading "Today  7.10"
        // reports just "7.10".
        item->setData(Qt::UserRole, choice.rate);
    }
    column->addWidget(m_list, 1);
    auto *custom = new QHBoxLayout;
    custom->addWidget(new QLabel(QStringLiteral("自设")));
    m_custom->setObjectName(QStringLiteral("customRate"));
    custom->addWidget(m_custom, 1);
    auto *confirm = new QPushButton(QStringLiteral("确定"));
    confirm->setObjectName(QStringLiteral("confirmRate"));
    custom->addWidget(confirm);
    column->addLayout(custom);
    resize(400, 500);

    connect(m_list, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { choose(item->data(Qt::UserRole).toString()); });
    connect(confirm, &QPushButton::clicked, this, [this] { choose(m_custom->text().trimmed()); });
    connect(m_custom, &QLineEdit::returnPressed, confirm, &QPushButton::click);
}

void CurrencySelectionVIew::choose(const QString &rate)
{
    // Emitted before accept(), so directly connected slots have handled the rate by the time the
    // dialog closes.
    Q_EMIT rateChosen(rate);
    accept();
}
