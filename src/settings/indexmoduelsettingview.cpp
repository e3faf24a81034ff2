/*
 * Shows a preference record as switches and day fields and keeps the edited copy in m_setting.
 * Input flows from a widget's signal into that copy; showSetting goes the other way, from a record
 * into the widgets, once in the constructor and once more at the first showing with the user's
 * saved values. Switches and values are matched by position, so the order in which the constructor
 * creates the switches matters. Nothing is stored from here.
 */
#include "settings/indexmoduelsettingview.h"

#include "store/session.h"
#include "store/usermodel.h"
#include "ui/arrayediting.h"
#include "ui/inputfields.h"
#include "ui/style.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel *sectionHeader(const QString &title)
{
    auto *label = new QLabel(title);
    label->setFont(ui::textFont(ui::TextStyle::headline, true));
    return label;
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #d0d0d0"));
    return line;
}

} // namespace

IndexModuelSettingView::IndexModuelSettingView(
    Session &session, const IndexMoudulePref &thisSetting, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_setting(thisSetting)
{
    setObjectName(QStringLiteral("IndexModuelSettingView"));
    auto *column = new QVBoxLayout(this);
    column->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("纵览设置"), ui::textFont(ui::TextStyle::title3)));
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("moduleList"));
    // The id selector keeps the white background on this frame; a bare rule would also reach the
    // dividers and labels inside it.
    box->setStyleSheet(QStringLiteral("#moduleList { background: white; border-radius: 10px; }"));
    auto *list = new QVBoxLayout(box);
    // One maker serves the five switches: the member pointer says which bool a switch writes. Each
    // call appends to m_toggles, so the calls below must keep the order in which showSetting lists
    // its values.
    const auto makeToggle = [this](const QString &title, bool IndexMoudulePref::*field) {
        auto *toggle = new QCheckBox(title);
        toggle->setObjectName(title);
        connect(toggle, &QCheckBox::toggled, this, [this, field](bool on) {
            m_setting.*field = on;
            // Both day fields are touched whichever switch changed, so they have to exist before
            // the first toggled signal.
            m_orderDays->setVisible(m_setting.overdueOrderOn);
            m_purchaseDays->setVisible(m_setting.overdueOrderPurchaseOn);
        });
        m_toggles.append(toggle);
        return toggle;
    };
    m_orderDays = new ui::IntegerTextField(QStringLiteral("超过X天的未完成订单"), m_setting.overdueOrderDay);
    m_orderDays->setObjectName(QStringLiteral("overdueOrderDay"));
    connect(m_orderDays, &ui::IntegerTextField::valueChanged, this,
        [this](qint64 days) { m_setting.overdueOrderDay = days; });
    m_purchaseDays
        = new ui::IntegerTextField(QStringLiteral("超过X天的未采购订单"), m_setting.overueOrderPurchaseDay);
    m_purchaseDays->setObjectName(QStringLiteral("overueOrderPurchaseDay"));
    connect(m_purchaseDays, &ui::IntegerTextField::valueChanged, this,
        [this](qint64 days) { m_setting.overueOrderPurchaseDay = days; });

    list->addWidget(sectionHeader(QStringLiteral("效率&准确度")));
    auto *orders = new QHBoxLayout;
    orders->addWidget(makeToggle(QStringLiteral("超时订单追踪"), &IndexMoudulePref::overdueOrderOn));
    orders->addWidget(m_orderDays);
    list->addLayout(orders);
    list->addWidget(divider());
    auto *purchases = new QHBoxLayout;
    purchases->addWidget(
        makeToggle(QStringLiteral("超时采购追踪"), &IndexMoudulePref::overdueOrderPurchaseOn));
    purchases->addWidget(m_purchaseDays);
    list->addLayout(purchases);
    list->addWidget(divider());
    list->addWidget(makeToggle(QStringLiteral("运单运费未均摊追踪"), &IndexMoudulePref::shareShipFeeOn));
    list->addWidget(divider());
    list->addWidget(sectionHeader(QStringLiteral("客户洞见")));
    list->addWidget(divider());
    list->addWidget(makeToggle(QStringLiteral("客户储值金池"), &IndexMoudulePref::depositOn));
    list->addWidget(divider());
    list->addWidget(makeToggle(QStringLiteral("上月MVC（最具价值客户）"), &IndexMoudulePref::mvcOn));
    column->addWidget(box);
    column->addStretch();
    // Runs last, once the layouts have given the day fields a parent: setVisible(true) on a
    // parentless widget would open it as a window of its own.
    showSetting(m_setting);
}

// Matches the exact title; an unknown one gives null.
QCheckBox *IndexModuelSettingView::toggle(const QString &title) const
{
    for (QCheckBox *toggle : m_toggles)
        if (toggle->text() == title) return toggle;
    return nullptr;
}

void IndexModuelSettingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once per showing of the page: a window brought back keeps what was typed.
    if (m_loaded) return;
    m_loaded = true;
    showSetting(m_session.user()->currentUser().preference.indexModule);
}

void IndexModuelSettingView::showSetting(const IndexMoudulePref &setting)
{
    // The argument may be m_setting itself, as in the constructor, and setChecked runs handlers
    // that write into m_setting, so a copy is read throughout.
    const IndexMoudulePref loaded = setting;
    // Same order as the makeToggle calls; a sixth switch needs a sixth value here, or at(i) runs
    // past the end.
    const QList<bool> values {loaded.overdueOrderOn, loaded.overdueOrderPurchaseOn, loaded.shareShipFeeOn,
        loaded.depositOn, loaded.mvcOn};
    for (int i = 0; i < m_toggles.size(); ++i)
        m_toggles.at(i)->setChecked(values.at(i));
    m_orderDays->setValue(loaded.overdueOrderDay);
    m_purchaseDays->setValue(loaded.overueOrderPurchaseDay);
    m_setting = loaded;
    // toggled fires only on a change: with both overdue switches off from the start no handler
    // runs, and these two lines are what hides the day fields.
    m_orderDays->setVisible(m_setting.overdueOrderOn);
    m_purchaseDays->setVisible(m_setting.overdueOrderPurchaseOn);
}

#include "moc_indexmoduelsettingview.cpp"
