#pragma once

#include "store/usermodel.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class AccountsData;
class QLabel;
class Session;

namespace ui {
class Button3;
class CaptionedLineField;
class Popover;
class SymbolView;
} // namespace ui

// Entering the one-time code of a reset mail together with the new password.
class PasswordResetDialog : public QDialog {
    Q_OBJECT
public:
    // \a mail says where the reset mail went; \a openUrl opens the outbox folder when it was saved
    // there.
    PasswordResetDialog(Session &session, QString email, PasswordResetMail mail,
        std::function<void(const QUrl &)> openUrl, QWidget *parent = nullptr);

    QString email() const { return m_email; }
    ui::CaptionedLineField *codeField() const { return m_code; }
    ui::CaptionedLineField *passwordField() const { return m_newPassword; }
    // The last refusal, also shown in the dialog, which would hide the toast behind it.
    QString errorText() const;

    // "确认": sets the new password; the dialog closes only when the service took it.
    QCoro::Task<void> confirm();

private:
    void showError(const QString &message);

    Session &m_session;
    QString m_email;
    ui::CaptionedLineField *m_code;
    ui::CaptionedLineField *m_newPassword;
    QLabel *m_error;
    bool m_busy = false;
};

// The page shown while nobody is signed in: sign-in and sign-up forms, the terms box, the network
// line and notice, the password reset, the demo account and the support chat.
class LoginView : public QWidget {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl &url)>;

    static inline const QString legalPagesBaseURL = QStringLiteral("https://static.vemorerp.example");
    static inline const QString supportChatURL = QStringLiteral("https://support.vemorerp.example/chat");

    LoginView(Session &session, AccountsData &data, QWidget *parent = nullptr);

    // The system browser unless replaced (tests).
    void setUrlOpener(UrlOpener opener);

    QCoro::Task<void> signIn();
    QCoro::Task<void> signUp();
    // Sends the reset mail; once the service took the request, the code dialog opens.
    QCoro::Task<void> resetPassword();
    // The demo choice: the sample records, without signing in.
    void enterDemo();
    // Shows the sign-in form (true) or the sign-up form (false); e-mail and password start empty.
    void switchPage(bool loginpage);
    void openLegalPage(const QString &path);
    void openSupportChat();
    // Opens the network notice the first time the page is shown on this computer.
    void showNetworkWarningOnce();
    // Reads the network flag again (the line does not watch it).
    void refreshReachability();

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    QString usernicename() const { return m_usernicename; }
    void setUsernicename(const QString &name);
    bool loginpage() const { return m_loginpage; }
    bool termsCheckede() const { return m_termsCheckede; }
    void setTermsCheckede(bool checked);
    bool showNetworkWarning() const { return m_showNetworkWarning; }
    void setShowNetworkWarning(bool show);

    ui::Popover *networkNotice() const { return m_notice; }
    PasswordResetDialog *resetDialog() const { return m_resetDialog; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildLeftColumn();
    QWidget *buildRightColumn();
    void buildNetworkNotice();
    void refreshPage();
    void openResetDialog(const QString &email, const PasswordResetMail &mail);

    Session &m_session;
    AccountsData &m_data;
    UrlOpener m_openURL;

    QString m_email;
    QString m_password;
    QString m_usernicename;
    bool m_loginpage = true;
    bool m_showNetworkWarning = false;
    bool m_termsCheckede = true;
    bool m_shownOnce = false;

    QLabel *m_title = nullptr;
    QWidget *m_nicknameRow = nullptr;
    ui::CaptionedLineField *m_nicknameField = nullptr;
    ui::CaptionedLineField *m_emailField = nullptr;
    ui::CaptionedLineField *m_passwordField = nullptr;
    ui::Button3 *m_signInButton = nullptr;
    ui::Button3 *m_signUpButton = nullptr;
    ui::SymbolView *m_termsBadge = nullptr;
    ui::SymbolView *m_reachDot = nullptr;
    QLabel *m_reachText = nullptr;
    QWidget *m_signInLinks = nullptr;
    QWidget *m_signUpLinks = nullptr;
    ui::Popover *m_notice = nullptr;
    QPointer<PasswordResetDialog> m_resetDialog;
};
