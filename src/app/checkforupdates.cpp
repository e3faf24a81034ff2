/*
 * Offers the update check as a menu action and shows its outcome in a dialog. The action's enabled
 * state follows the updater through a small view model, and triggering it calls the updater. The
 * check itself is a coroutine: it waits for the release check, tells the updater that it has
 * finished, then builds the dialog from the result. The updater and the parent window may both go
 * away during that wait, so they are looked at again before use.
 */
#include "app/checkforupdates.h"

#include "platform/updater/releasecheck.h"
#include "platform/updater/updater.h"
#include "ui/style.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

CheckForUpdatesViewModel::CheckForUpdatesViewModel(updater::Updater &updater, QObject *parent)
    : QObject(parent)
{
    // The present state is read first, as the signal tells only of later changes.
    setCanCheckForUpdates(updater.canCheckForUpdates());
    connect(&updater, &updater::Updater::canCheckForUpdatesChanged, this,
        &CheckForUpdatesViewModel::setCanCheckForUpdates);
}

void CheckForUpdatesViewModel::setCanCheckForUpdates(bool canCheck)
{
    // A repeated value emits nothing, so listeners hear only real changes.
    if (m_canCheckForUpdates == canCheck) return;
    m_canCheckForUpdates = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

QAction *makeCheckForUpdatesAction(updater::Updater &updater, QObject *parent)
{
    auto *action = new QAction(QStringLiteral("Check for Updates…"), parent);
    action->setObjectName(QStringLiteral("checkForUpdates"));
    // Owned by the action, so the model and its connections end with it.
    auto *model = new CheckForUpdatesViewModel(updater, action);
    // Set by hand: whatever the model emitted while being constructed came before the connection
    // below.
    action->setEnabled(model->canCheckForUpdates());
    QObject::connect(
        model, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, action, &QAction::setEnabled);
    QObject::connect(action, &QAction::triggered, &updater, &updater::Updater::checkForUpdates);
    return action;
}

// Everything shown is taken from the check during construction; the dialog keeps no reference to
// it and can outlive it.
UpdateDialog::UpdateDialog(const updater::ReleaseCheck &check, const QString &currentVersion, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(QStringLiteral("检查更新"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("updateTitle"));
    // The program's fonts are sized in pixels: the title takes its text style, not a scaled point size.
    title->setFont(ui::textFont(ui::TextStyle::title3, true));
    layout->addWidget(title);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the button arrives here as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    using Status = updater::ReleaseCheck::Status;
    // The least width; only an install command widens it. A command 700 pixels wide gives 748, one
    // of 400 stays at 520, and one of 1300 stops at 1200.
    int width = 520;
    if (check.status == Status::Available) {
        title->setText(
            QStringLiteral("发现新版本 %1（当前版本 %2）").arg(check.release.version, currentVersion));
        const QString command = updater::installCommand(check.package);
        auto *details = new QTextBrowser(this);
        details->setObjectName(QStringLiteral("updateDetails"));
        details->setOpenLinks(false);
        QString text = QStringLiteral("新内容：\n") + check.release.notes
            + QStringLiteral("\n\n安装包已下载并通过签名与校验：\n") + check.package;
        // Without a command the release's own instructions go into this text; with one they stand
        // below the command instead, so they appear only once.
        if (command.isEmpty() && !check.release.install.isEmpty())
            text += QStringLiteral("\n\n安装方法：\n") + check.release.install;
        // Plain text: the notes come from the feed and are shown, never interpreted.
        details->setPlainText(text);
        layout->addWidget(details);
        if (!command.isEmpty()) {
            auto *how = new QLabel(
                QStringLiteral(
                    "安装方法：在终端中运行下面的命令（需要管理员密码），装好后重新启动 VemorERP。"),
                this);
            how->setWordWrap(true);
            layout->addWidget(how);
            auto *line = new QLineEdit(command, this);
            line->setObjectName(QStringLiteral("updateInstallCommand"));
            line->setReadOnly(true);
            // Shows the start of a command too long for the field, not its end.
            line->setCursorPosition(0);
            layout->addWidget(line);
            if (!check.release.install.isEmpty()) {
                auto *note = new QLabel(check.release.install, this);
                note->setObjectName(QStringLiteral("updateInstallNote"));
                note->setTextFormat(Qt::PlainText);
                note->setWordWrap(true);
                note->setTextInteractionFlags(Qt::TextSelectableByMouse);
                layout->addWidget(note);
            }
            // The whole command in view, however long the home folder's path.
            width = std::min(std::max(width, line->fontMetrics().horizontalAdvance(command) + 48), 1200);
        }
        QPushButton *open
            = buttons->addButton(QStringLiteral("打开所在文件夹"), QDialogButtonBox::ActionRole);
        // Copied into the click handler, which may run after the check result is gone.
        const QString folder = QFileInfo(check.package).absolutePath();
        connect(open, &QPushButton::clicked, this,
            [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    } else if (check.status == Status::UpToDate) {
        title->setText(QStringLiteral("已是最新版本"));
        layout->addWidget(new QLabel(QStringLiteral("当前版本 %1 是最新版本。").arg(currentVersion), this));
    } else {
        title->setText(QStringLiteral("无法检查更新"));
        auto *why = new QLabel(check.message, this);
        why->setObjectName(QStringLiteral("updateError"));
        why->setWordWrap(true);
        // Markup characters in the message appear as they are.
        why->setTextFormat(Qt::PlainText);
        layout->addWidget(why);
    }
    layout->addWidget(buttons);
    resize(width, check.status == Status::Available ? 400 : 160);
}

// The feed and folder are taken by value, so they live in the coroutine across its suspension.
// With a null parent the check still runs, but no dialog appears.
QCoro::Task<void> runUpdateCheck(
    updater::Updater &updater, QUrl feed, QString downloadFolder, QWidget *parent)
{
    // Both guards are made before the wait and turn null if their object is destroyed during it.
    QPointer<updater::Updater> watched(&updater);
    QPointer<QWidget> owner(parent);
    updater::ReleaseCheckOptions options;
    options.feed = std::move(feed);
    options.currentVersion = QApplication::applicationVersion();
    options.downloadFolder = std::move(downloadFolder);
    const updater::ReleaseCheck check = co_await updater::checkRelease(options);
    // Comes before the window is looked at, so the updater learns of the end even when the window
    // has closed.
    if (watched) watched->finishCheck();
    if (!owner) co_return;
    auto *dialog = new UpdateDialog(check, options.currentVersion, owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once: the coroutine ends while the dialog stays up, and closing the dialog
    // deletes it.
    dialog->open();
}

#include "moc_checkforupdates.cpp"
