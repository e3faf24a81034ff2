#pragma once

#include "model/accountrecords.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AccountDeletionView;
class AccountsData;
class Session;
class QGridLayout;

namespace ui {
class Button3;
class CaptionedLineField;
class FakeButton;
class Popover;
class SymbolView;
class Tappable;
} // namespace ui

// The signed-in user's own page: avatar, nickname and password, sign-out and account deletion.
class UserSettingView : public QWidget {
    Q_OBJECT
public:
    // Uploads the user's picture; its public address, or none after the upload's own failure toast.
    using AvatarUpload = std::function<QCoro::Task<std::optional<QString>>(QString userId, QImage picture)>;

    UserSettingView(Session &session, AccountsData &data, AppUser user, QWidget *parent = nullptr);

    // The object store named in the settings unless replaced (tests).
    void setAvatarUploader(AvatarUpload upload);

    // The edited copy; only "确认" saves it.
    const AppUser &user() const { return m_user; }
    ui::CaptionedLineField *nicknameField() const { return m_nickname; }
    ui::CaptionedLineField *oldPasswordField() const { return m_oldPassword; }
    ui::CaptionedLineField *newPasswordField() const { return m_newPassword; }
    ui::FakeButton *emailChip() const { return m_email; }
    ui::Button3 *signOutButton() const { return m_signOut; }
    bool avatarPlaceholderShown() const;

    // "确认": the nickname and, when both password fields are filled, the password.
    QCoro::Task<void> saveProfile();
    // A newly chosen picture; one equal to the last starts nothing.
    QCoro::Task<void> setTmpImg(QImage image);
    // "登出" and "退出演示模式".
    void logOut();

    bool openImagePicker() const { return m_openImagePicker; }
    void toggleImagePicker();
    bool showOptoutInstruction() const { return m_showOptoutInstruction; }
    void toggleOptoutInstruction();
    // The sheet and its content; none until first opened.
    QDialog *deletionSheet() const { return m_sheet; }
    AccountDeletionView *deletionView() const { return m_deletion; }

private:
    QWidget *buildProfileColumn();
    QWidget *buildOtherColumn();
    void refreshAvatar();
    void refreshSignOutTitle();
    void setShowOptoutInstruction(bool show);

    Session &m_session;
    AccountsData &m_data;
    AppUser m_user;
    QImage m_tmpImg;
    bool m_openImagePicker = false;
    bool m_showOptoutInstruction = false;
    AvatarUpload m_uploadAvatar;

    ui::Tappable *m_avatarCell = nullptr;
    QGridLayout *m_avatarGrid = nullptr;
    QWidget *m_thumbnail = nullptr;
    ui::SymbolView *m_avatarPlaceholder = nullptr;
    ui::FakeButton *m_email = nullptr;
    ui::CaptionedLineField *m_nickname = nullptr;
    ui::CaptionedLineField *m_oldPassword = nullptr;
    ui::CaptionedLineField *m_newPassword = nullptr;
    ui::Button3 *m_signOut = nullptr;
    ui::Popover *m_picker = nullptr;
    QPointer<QDialog> m_sheet;
    AccountDeletionView *m_deletion = nullptr;
};
