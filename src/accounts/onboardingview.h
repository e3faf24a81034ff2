#pragma once

#include "model/teamrecords.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class AccountsData;
class Navigator;
class QLabel;
class QStackedWidget;
class Session;

namespace ui {
class Button3;
}

// Shown while the signed-in user has no team: create a team and become its administrator, or show
// the member key that an administrator needs to add the user to an existing team. Three pages: the
// choice (stage 0), joining (1) and creating (2).
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(Session &session, AccountsData &data, Navigator &navigator, QWidget *parent = nullptr);

    int stage() const { return m_stage; }
    void setStage(int stage);
    // The route picked on the choice page: 0 none, 1 join, 2 create.
    int joinATeam() const { return m_joinATeam; }
    void setJoinATeam(int route);
    // The team being created, as the create page and the currency sheet edit it.
    const AppTeam &newTeam() const { return m_newTeam; }
    bool showcurrencySetting() const { return m_showcurrencySetting; }
    void setShowcurrencySetting(bool show);
    // True while a creation started here is running; further taps on "确认" are ignored meanwhile.
    bool isCreating() const { return m_creating; }

    // Writes the user record again when the sign-up's write failed; runs each time the view is shown.
    QCoro::Task<void> retryUserCreation();
    // "确认" on the choice page: opens the page of the picked route.
    void confirmChoice();
    // "登出": back to the sign-in page, on every page of the flow.
    void signOut();
    void copyBindKey();
    // Asks the team model again whether an administrator has added the user.
    QCoro::Task<void> checkJoinStatus();
    // "确认" on the create page.
    QCoro::Task<void> createTeam();

    QDialog *currencySheet() const { return m_currencySheet; }
    // The settings area's currency editor inside the sheet.
    QWidget *currencyEditor() const { return m_currencyEditor; }
    // The fill of a route button on the choice page (1 join, 2 create): "black" when picked.
    QString routeButtonColor(int route) const;

Q_SIGNALS:
    void stageChanged(int stage);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildChoicePage();
    QWidget *buildJoinPage();
    QWidget *buildCreatePage();
    void refreshRouteButtons();
    void refreshBindKey();
    void refreshCurrencyButton();
    void updateCurrency(const AppCurrency &currency);

    Session &m_session;
    AccountsData &m_data;
    Navigator &m_navigator;
    int m_stage = 0;
    int m_joinATeam = 0;
    AppTeam m_newTeam;
    bool m_showcurrencySetting = false;
    bool m_creating = false;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_createRoute = nullptr;
    QWidget *m_joinRoute = nullptr;
    QLabel *m_bindKey = nullptr;
    ui::Button3 *m_currencyButton = nullptr;
    QPointer<QDialog> m_currencySheet;
    QPointer<QWidget> m_currencyEditor;
};
