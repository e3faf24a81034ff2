#pragma once

#include "model/accountrecords.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class AccountsData;
class QLabel;
class QVBoxLayout;
class Session;

namespace ui {
class CaptionedLineField;
} // namespace ui

// The content of the account-deletion sheet. A member deletes only their own account; the team's
// leader may wipe the team and delete the account in one go. The role is read from the session each
// time the sheet is drawn and again at each tap.
class AccountDeletionView : public QWidget {
    Q_OBJECT
public:
    AccountDeletionView(Session &session, AccountsData &data, AppUser user, QWidget *parent = nullptr);

    // The leader is the user the team names as its leader; anyone else is a member.
    bool isLeader() const;
    // Kept while the sheet comes and goes; nothing here clears it.
    QString verifyPass() const { return m_verifyPass; }
    void setVerifyPass(const QString &password);
    QString leaderText() const;
    bool transferShown() const;
    ui::CaptionedLineField *passwordField() const { return m_passwordField; }

    // Tap of the member button: the backend deletes the account after the password check.
    QCoro::Task<void> deleteOwnAccount();
    // Tap of the wipe button: the team loses every member, then the account is deleted.
    QCoro::Task<void> deleteTeamAndAccount();

Q_SIGNALS:
    // The close control.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void refreshCount();
    QWidget *buildMemberSection();
    QWidget *buildLeaderSection();
    ui::CaptionedLineField *passwordInput(const QString &title);
    void loadColleagues();

    Session &m_session;
    AccountsData &m_data;
    AppUser m_user;
    QString m_verifyPass;
    bool m_builtAsLeader = false;
    bool m_built = false;
    QVBoxLayout *m_sectionHost;
    QWidget *m_section = nullptr;
    ui::CaptionedLineField *m_passwordField = nullptr;
    QLabel *m_leaderText = nullptr;
    QWidget *m_transferBlock = nullptr;
};
