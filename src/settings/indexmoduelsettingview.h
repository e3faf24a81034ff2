#pragma once

#include "model/accountrecords.h"

#include <QWidget>

class QCheckBox;
class Session;
namespace ui {
class IntegerTextField;
}

// The signed-in user's home-dashboard modules: five switches and the day limits of the two overdue
// alerts. It loads the user's settings when it shows; its owner stores `thisSetting` when it leaves.
class IndexModuelSettingView : public QWidget {
    Q_OBJECT
public:
    IndexModuelSettingView(Session &session, const IndexMoudulePref &thisSetting, QWidget *parent = nullptr);

    const IndexMoudulePref &thisSetting() const { return m_setting; }
    QCheckBox *toggle(const QString &title) const;
    ui::IntegerTextField *overdueOrderDayField() const { return m_orderDays; }
    ui::IntegerTextField *overduePurchaseDayField() const { return m_purchaseDays; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showSetting(const IndexMoudulePref &setting);
    bool m_loaded = false;

    Session &m_session;
    IndexMoudulePref m_setting;
    QList<QCheckBox *> m_toggles;
    ui::IntegerTextField *m_orderDays;
    ui::IntegerTextField *m_purchaseDays;
};
