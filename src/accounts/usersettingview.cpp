/*
 * Builds the signed-in user's settings page: a fixed profile column beside a wider one for signing
 * out and deleting the account. The page works on its own copy of the user record, which typing
 * changes at once but which reaches the user model only when the profile is saved. A picture takes
 * a separate path: choosing one uploads it, stores the returned address through the model, then
 * redraws the avatar. Both paths are coroutines that may resume after the page has gone, so they
 * hold guarded pointers across each wait. The image popover and the deletion sheet each pair with
 * a flag that their closing signals reset.
 */
#include "accounts/usersettingview.h"

#include "accounts/accountdeletionview.h"
#include "accounts/accountslog.h"
#include "accounts/data/accountsdata.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "store/usermodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/inputfields.h"
#include "ui/modifiers.h"
#include "ui/pickers.h"
#include "ui/popover.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QVBoxLayout>

namespace {

// The sheet around the deletion content: a frameless modal dialog; the content draws its own
// rounded "bg1" face.
class DeletionSheet : public QDialog {
public:
    // Takes the page as parent, so Qt deletes the sheet along with it. The content widget is kept
    // in a public field because the page stores its own pointer to it.
    DeletionSheet(Session &session, AccountsData &data, const AppUser &user, QWidget *parent)
        : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("accountDeletionSheet"));
        setModal(true);
        // Without this the window would paint its own background behind the corners that the
        // content leaves empty.
        setAttribute(Qt::WA_TranslucentBackground);
        ui::roundWindowCorners(this, 20);
        view = new AccountDeletionView(session, data, user, this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Follows the content, which grows when the colleagues arrive.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(view);
        // Going through reject() makes the dialog emit finished, which the page relies on to clear
        // its flag. Hiding the content alone would leave an empty sheet open.
        connect(view, &AccountDeletionView::closeRequested, this, &QDialog::reject);
    }

    AccountDeletionView *view;
};

// Shared look of the large buttons in the right column. The caller makes the connection and places
// the button in a layout, which gives it a parent.
ui::Button3 *settingsButton(const QString &title, const QString &name)
{
    auto *button = new ui::Button3(title, ui::ColorRef::named(QStringLiteral("bg")), 12, QIcon(), 30, true);
    button->setLabelColor(ui::ColorRef::system(ui::SystemColor::red));
    button->setObjectName(name);
    button->setFixedHeight(70);
    // A small minimum lets the grid squeeze the buttons evenly instead of being held open by the
    // longest title.
    button->setMinimumWidth(10);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Declared ahead because addColumnHeader uses it before its definition.
ui::Divider *divider(bool vertical);

// A column's centred title over a rule.
void addColumnHeader(QVBoxLayout *column, const QString &title)
{
    auto *titleRow = new QHBoxLayout;
    titleRow->addStretch();
    titleRow->addWidget(new ui::SubheaderTitleView(title, ui::textFont(ui::TextStyle::title3)));
    titleRow->addStretch();
    column->addLayout(titleRow);
    column->addWidget(divider(false));
}

ui::Divider *divider(bool vertical)
{
    auto *line = new ui::Divider(ui::ColorRef::named(QStringLiteral("bg2")));
    if (vertical) {
        // The shared divider is horizontal; stand it upright.
        line->setMinimumHeight(0);
        // QWIDGETSIZE_MAX is Qt's value for no limit, so together with the zero minimum the line
        // can stretch to the height of the row.
        line->setMaximumHeight(QWIDGETSIZE_MAX);
        line->setFixedWidth(1);
        line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        line->setFixedHeight(1);
    }
    return line;
}

} // namespace

// Both columns must be built before the signals are connected and the two refreshes run, since
// those slots use the sign-out button and avatar widgets without a null check.
UserSettingView::UserSettingView(Session &session, AccountsData &data, AppUser user, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_user(std::move(user))
{
    setObjectName(QStringLiteral("UserSettingView"));
    // The accounts data outlives its pages, so an upload may finish after the page has gone.
    m_uploadAvatar = [data = &m_data](QString userId, QImage picture) {
        return data->uploadAvatar(std::move(userId), std::move(picture));
    };

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(20);
    row->addWidget(buildProfileColumn(), 0);
    row->addWidget(divider(true));
    // The profile column keeps its 350 px and this one takes the rest. On a page 1000 px wide that
    // is 1000 - 40 (margins) - 350 - 1 (rule) - 40 (two gaps) = 569 px.
    row->addWidget(buildOtherColumn(), 1);

    connect(m_session.team(), &TeamModel::teamChanged, this, &UserSettingView::refreshSignOutTitle);
    connect(m_session.user(), &UserModel::currentUserChanged, this, &UserSettingView::refreshAvatar);
    refreshSignOutTitle();
    refreshAvatar();
}

QWidget *UserSettingView::buildProfileColumn()
{
    auto *box = new QWidget;
    box->setFixedWidth(350);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    addColumnHeader(column, QStringLiteral("个人信息"));

    // Thumbnail and placeholder share cell 0,0 of this grid, so they overlap and their stacking
    // order decides which is seen.
    m_avatarCell = new ui::Tappable;
    m_avatarCell->setObjectName(QStringLiteral("avatarCell"));
    m_avatarCell->setFixedSize(150, 150);
    m_avatarCell->setCursor(Qt::PointingHandCursor);
    m_avatarGrid = new QGridLayout(m_avatarCell);
    m_avatarGrid->setContentsMargins(0, 0, 0, 0);
    m_avatarPlaceholder = new ui::SymbolView(QStringLiteral("person.crop.circle.fill"), 90);
    m_avatarPlaceholder->setObjectName(QStringLiteral("avatarPlaceholder"));
    m_avatarGrid->addWidget(m_avatarPlaceholder, 0, 0, Qt::AlignCenter);
    connect(m_avatarCell, &ui::Tappable::clicked, this, &UserSettingView::toggleImagePicker);
    auto *avatarRow = new QHBoxLayout;
    avatarRow->addStretch();
    avatarRow->addWidget(m_avatarCell);
    avatarRow->addSpacing(5);
    avatarRow->addStretch();
    column->addLayout(avatarRow);

    auto *fields = new QWidget;
    // Four fields of at least 40 px need 160, which leaves 40 px for the three gaps between them.
    fields->setFixedHeight(200);
    auto *fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    m_email = new ui::FakeButton(QStringLiteral("Email"), m_user.email);
    m_email->setObjectName(QStringLiteral("emailChip"));
    // An address of any length: it ends in "…" where the column is short, the whole in its tooltip.
    m_email->setValueMayShorten(true);
    m_nickname = new ui::RealTimeTextField(QStringLiteral("昵称"), m_user.name);
    m_nickname->setObjectName(QStringLiteral("nickname"));
    // Passwords are typed into masked fields, never readable on screen.
    m_oldPassword = new ui::SecuretextFieldView4(QStringLiteral("旧密码"), QString());
    m_oldPassword->setObjectName(QStringLiteral("oldpassword"));
    m_newPassword = new ui::SecuretextFieldView4(QStringLiteral("新密码"), QString());
    m_newPassword->setObjectName(QStringLiteral("newpassword"));
    // The casts give the braced list a single element type, which the loop needs to deduce it. The
    // list order is also the order on screen.
    for (QWidget *field : {static_cast<QWidget *>(m_email), static_cast<QWidget *>(m_nickname),
             static_cast<QWidget *>(m_oldPassword), static_cast<QWidget *>(m_newPassword)}) {
        field->setMinimumHeight(40);
        fieldColumn->addWidget(field);
    }
    // Keeps the page's copy in step with typing, so saveProfile can take the name from m_user. The
    // passwords are read from their fields only on saving.
    connect(m_nickname, &ui::CaptionedLineField::textChanged, this,
        [this](const QString &name) { m_user.name = name; });
    column->addWidget(fields);
    column->addStretch(1);

    auto *confirm = new ui::Button3(
        QStringLiteral("确认"), ui::ColorRef::system(ui::SystemColor::black), 12, QIcon(), 30, true);
    confirm->setObjectName(QStringLiteral("confirmProfile"));
    confirm->setFixedHeight(60);
    confirm->setCursor(Qt::PointingHandCursor);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
    // without anyone holding it.
    connect(confirm, &ui::Tappable::clicked, this, [this] { saveProfile(); });
    column->addWidget(confirm);

    m_picker = new ui::Popover(m_avatarCell);
    m_picker->setObjectName(QStringLiteral("avatarPicker"));
    auto *pickerContent = new QWidget;
    pickerContent->setFixedSize(200, 200);
    pickerContent->setAutoFillBackground(true);
    QPalette pickerPalette = pickerContent->palette();
    pickerPalette.setColor(QPalette::Window, ui::namedColor(u"bg"));
    pickerContent->setPalette(pickerPalette);
    auto *pickerColumn = new QVBoxLayout(pickerContent);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("closePicker"));
    connect(close, &ui::Tappable::clicked, this, &UserSettingView::toggleImagePicker);
    pickerColumn->addWidget(close);
    auto *filePicker = new ui::FilePickerView;
    filePicker->setObjectName(QStringLiteral("filePicker"));
    connect(filePicker, &ui::FilePickerView::imageChanged, this,
        [this](const QImage &image) { setTmpImg(image); });
    pickerColumn->addWidget(filePicker, 1);
    m_picker->setContent(pickerContent);
    // The popover can also close without toggleImagePicker. If the flag then stayed true, the next
    // click on the avatar would flip it to false and merely hide a popover already hidden.
    connect(m_picker, &ui::Popover::closed, this, [this] { m_openImagePicker = false; });
    return box;
}

QWidget *UserSettingView::buildOtherColumn()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    addColumnHeader(column, QStringLiteral("其他设置"));

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    // Three equal columns for two buttons: the empty third keeps each button to about a third of
    // the width.
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    m_signOut = settingsButton(QStringLiteral("登出"), QStringLiteral("signOut"));
    connect(m_signOut, &ui::Tappable::clicked, this, &UserSettingView::logOut);
    auto *deleteAccount = settingsButton(QStringLiteral("删除我的账户"), QStringLiteral("deleteMyAccount"));
    connect(deleteAccount, &ui::Tappable::clicked, this, &UserSettingView::toggleOptoutInstruction);
    grid->addWidget(m_signOut, 0, 0);
    grid->addWidget(deleteAccount, 0, 1);
    column->addLayout(grid);
    column->addStretch(1);
    return box;
}

// Replaces the uploader set in the constructor; an empty one turns uploading off. The closure
// lives in this page, so it should not itself be a coroutine with captures: these would vanish
// with the page during an upload.
void UserSettingView::setAvatarUploader(AvatarUpload upload)
{
    m_uploadAvatar = std::move(upload);
}

// Asks isHidden rather than isVisible, so the answer is right even while the page itself is not on
// screen.
bool UserSettingView::avatarPlaceholderShown() const
{
    return !m_avatarPlaceholder->isHidden();
}

void UserSettingView::refreshAvatar()
{
    // The address is kept as a property on the thumbnail, so a refresh with an unchanged avatar
    // keeps the widget instead of making a new one.
    if (!m_thumbnail || m_thumbnail->property("url").toString() != m_user.avatar) {
        if (m_thumbnail) {
            m_avatarGrid->removeWidget(m_thumbnail);
            m_thumbnail->deleteLater();
        }
        m_thumbnail = ui::makeThumbnail(m_user.avatar, 150, 150, true, 5);
        m_thumbnail->setProperty("url", m_user.avatar);
        m_avatarGrid->addWidget(m_thumbnail, 0, 0);
    }
    // A newly added thumbnail would otherwise cover the placeholder in the shared cell.
    m_avatarPlaceholder->raise();
    // The model's record decides, so the symbol goes as soon as the upload is stored.
    m_avatarPlaceholder->setVisible(m_session.user()->currentUser().avatar.isEmpty());
}

// Runs again whenever the team changes, because entering or leaving the team with id "demo"
// changes what the button says.
void UserSettingView::refreshSignOutTitle()
{
    m_signOut->setTitle(m_session.team()->team().id == QLatin1String("demo") ? QStringLiteral("退出演示模式")
                                                                             : QStringLiteral("登出"));
}

void UserSettingView::logOut()
{
    m_data.logOut();
}

// Copies the record and both passwords into locals before waiting, so later typing or the page's
// deletion cannot affect the request. Afterwards only the guarded session is used, so the result
// toast appears even if the page has closed.
QCoro::Task<void> UserSettingView::saveProfile()
{
    QPointer<Session> session(&m_session);
    const AppUser edited = m_user;
    const QString oldPassword = m_oldPassword->text();
    const QString newPassword = m_newPassword->text();
    const UserModel::ProfileResult result
        = co_await m_session.user()->updateProfile(edited, oldPassword, newPassword);
    if (!session) co_return;
    if (result.ok)
        session->presentToast(ToastState::ok, QStringLiteral("成功"), result.message);
    else
        session->presentToast(ToastState::alert, QStringLiteral("失败"), result.message);
}

QCoro::Task<void> UserSettingView::setTmpImg(QImage image)
{
    // Picking an equal picture again starts no second upload.
    if (image == m_tmpImg) co_return;
    m_tmpImg = image;
    if (!m_uploadAvatar) co_return;
    QPointer<UserSettingView> self(this);
    QPointer<Session> session(&m_session);
    const QString userId = m_user.id;
    const std::optional<QString> address = co_await m_uploadAvatar(userId, image);
    // Only the session is checked here, not the page: an upload that finishes after the page
    // closes must still be stored. Without an address there is nothing to store.
    if (!session || !address) co_return;
    const Result<void> written = session->user()->updateAvatar(userId, *address);
    if (!written) {
        qCWarning(lcAccounts).noquote() << "avatar not saved:" << written.error().message;
        session->presentToast(ToastState::alert, QStringLiteral("失败"), QStringLiteral("请稍后重试"));
        co_return;
    }
    // From here on the page's own members are touched, so it must still exist.
    if (!self) co_return;
    m_user.avatar = *address;
    refreshAvatar();
}

void UserSettingView::toggleImagePicker()
{
    m_openImagePicker = !m_openImagePicker;
    if (!m_openImagePicker) {
        m_picker->hide();
        return;
    }
    // Below the picture, its arrow edge on top.
    m_picker->adjustSize();
    // Anchors 4 px under the middle of the avatar: for the 150 px cell that is point (75, 154).
    // The popover is then shifted left by half its width, which is why adjustSize has to come
    // first.
    const QPoint below
        = m_avatarCell->mapToGlobal(QPoint(m_avatarCell->width() / 2, m_avatarCell->height() + 4));
    m_picker->move(below - QPoint(m_picker->width() / 2, 0));
    m_picker->show();
}

void UserSettingView::toggleOptoutInstruction()
{
    setShowOptoutInstruction(!m_showOptoutInstruction);
}

// The sheet is built on the first showing and only hidden afterwards. Setting the flag before
// anything else keeps toggleOptoutInstruction correct for callers that come here directly.
void UserSettingView::setShowOptoutInstruction(bool show)
{
    m_showOptoutInstruction = show;
    if (!show) {
        if (m_sheet) m_sheet->hide();
        return;
    }
    if (!m_sheet) {
        // Kept between showings, so the typed password stays as it was.
        auto *sheet = new DeletionSheet(m_session, m_data, m_user, this);
        m_deletion = sheet->view;
        m_sheet = sheet;
        // Covers closing from inside the sheet, such as its close request or the Escape key, so
        // the next toggle opens it again.
        connect(sheet, &QDialog::finished, this, [this] { m_showOptoutInstruction = false; });
    }
    // Unlike exec(), open() returns at once, so no nested event loop runs inside this call.
    m_sheet->open();
}

#include "moc_usersettingview.cpp"
