#pragma once

#include "model/accountrecords.h"
#include "store/teammodel.h"

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class AccountsData;
class Session;
class QGridLayout;
class QLabel;
class QStackedWidget;

namespace ui {
class Button3;
class ElidedLabel;
class FakeButton;
class RealTimeTextField;
class pickerMac;
} // namespace ui

// Binds a user found by member key through the team model, with the page's loading and failure
// toasts; a success leaves the loading toast for the caller to take down.
QCoro::Task<BindOutcome> bindMemberToTeam(Session *session, QString memberId);

// The page's header: a large symbol and a bold title.
class SettingHeaderView : public QWidget {
    Q_OBJECT
public:
    SettingHeaderView(const QString &image, const QString &title, QWidget *parent = nullptr);
};

// The team page: name, main purchasing country, leader and members. The leader edits the name and
// country, adds members by their member key, hands over the leader role, removes members and wipes
// the team; everyone else sees the team read-only.
class TeamSettingView : public QWidget {
    Q_OBJECT
public:
    TeamSettingView(Session &session, AccountsData &data, QWidget *parent = nullptr);

    // The signed-in user leads the loaded team.
    bool isLeader() const;
    bool isloaded() const { return m_isloaded; }
    const QList<AppUser> &teamMember() const { return m_teamMember; }
    // The leader's name among the loaded members; a default user's name when not among them.
    QString leaderName() const;

    bool showAddMember() const { return m_showAddMember; }
    void setShowAddMember(bool show);
    const QString &input() const { return m_input; }
    void setInput(const QString &input);
    const AppUser &bindresult() const { return m_bindresult; }
    bool nuke() const { return m_nuke; }
    void setNuke(bool nuke);

    QCoro::Task<void> reloadMembers();
    QCoro::Task<void> lookUpMemberKey();
    QCoro::Task<void> bindFoundMember();
    QCoro::Task<void> transferLeaderTo(AppUser member);
    QCoro::Task<void> removeMemberFromTeam(AppUser member);

    // What the add-member sheet's result area says now ("" when it shows nothing), and whether it
    // offers "确认".
    QStringList resultTexts() const;
    bool canConfirmBinding() const;

    QDialog *addMemberSheet() const { return m_sheet; }
    QMessageBox *wipeConfirmation() const { return m_wipe; }
    // The question ⊗ asks before a member is removed; null when none is open.
    QMessageBox *removalConfirmation() const { return m_removal; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuildFace();
    void rebuildMembers();
    void onTeamChanged();
    QWidget *buildLeaderView();
    QWidget *buildMemberView();
    QWidget *memberCell(const AppUser &member, bool leaderFace);
    void buildSheet();
    void refreshSheet();
    void openWipeConfirmation();
    void confirmRemoval(const AppUser &member);

    Session &m_session;
    AccountsData &m_data;
    QList<AppUser> m_teamMember;
    bool m_showAddMember = false;
    QString m_input;
    AppUser m_bindresult;
    bool m_nuke = false;
    bool m_isloaded = false;
    // The face on show: -1 none yet, 0 member, 1 leader.
    int m_face = -1;
    // The name and country last seen, so the leader's edits and the listener's changes are written.
    QString m_seenTeamId;
    QString m_seenName;
    QString m_seenCountry;
    QStringList m_seenMembers;
    QString m_memberSignature;

    QStackedWidget *m_root = nullptr;
    QWidget *m_faceHolder = nullptr;
    QWidget *m_faceWidget = nullptr;
    QGridLayout *m_members = nullptr;
    ui::FakeButton *m_leaderLabel = nullptr;
    ui::RealTimeTextField *m_nameField = nullptr;
    ui::pickerMac *m_countryPicker = nullptr;
    ui::ElidedLabel *m_nameValue = nullptr;
    ui::ElidedLabel *m_countryValue = nullptr;

    QPointer<QDialog> m_sheet;
    QPointer<QMessageBox> m_removal;
    ui::RealTimeTextField *m_keyField = nullptr;
    QList<QLabel *> m_resultLines;
    ui::Button3 *m_confirmBinding = nullptr;
    QPointer<QMessageBox> m_wipe;
};
