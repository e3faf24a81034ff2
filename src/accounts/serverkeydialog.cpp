/*
 * Builds a modal prompt around one secret field and a problem line, which can open with the reason
 * for asking. The confirm button and the Return key both end in confirm(), which accepts the
 * dialog only for an entry that is not blank. Whether the key is right is not decided here; the
 * caller reads it with key().
 */
#include "accounts/serverkeydialog.h"

#include "accounts/dialogbuttons.h"
#include "ui/colors.h"
#include "ui/inputfields.h"
#include "ui/style.h"
#include "ui/toastoverlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// As wide as the sign-in page's fields.
constexpr int kKeyFieldWidth = 360;
constexpr int kKeyFieldHeight = 50;

QLabel *keyText(const QString &content, ui::TextStyle style, bool bold = false)
{
    auto *label = new QLabel(content);
    label->setFont(ui::textFont(style, bold));
    label->setWordWrap(true);
    label->setFixedWidth(kKeyFieldWidth);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

ServerKeyDialog::ServerKeyDialog(const QString &server, ServerKeyAsk why, QWidget *parent)
    : QDialog(parent)
    , m_key(new ui::SecuretextFieldView4(QStringLiteral("密钥"), QString()))
    , m_problem(keyText(QString(), ui::TextStyle::footnote))
{
    setObjectName(QStringLiteral("ServerKeyDialog"));
    setWindowTitle(QStringLiteral("团队服务器密钥"));
    setModal(true);
    // Its field and buttons stay in view whatever is said meanwhile.
    ui::markAsQuestion(this);

    auto *heading = keyText(QStringLiteral("团队服务器密钥"), ui::TextStyle::title2, true);
    auto *where = keyText(server, ui::TextStyle::footnote);
    where->setObjectName(QStringLiteral("serverKeyServer"));
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *note
        = keyText(QStringLiteral("连接团队服务器需要管理员设置服务器时得到的密钥。请向管理员索取并输入，"
                                 "本机只需输入一次，之后保存在钥匙串中。"),
            ui::TextStyle::footnote);
    note->setObjectName(QStringLiteral("serverKeyNote"));
    m_key->setObjectName(QStringLiteral("serverKey"));
    m_key->setFixedSize(kKeyFieldWidth, kKeyFieldHeight);
    m_problem->setObjectName(QStringLiteral("serverKeyProblem"));
    // Only a key the person typed is called wrong; a kept one stopped working because the
    // administrator gave the server a new one, which is news, not a mistake.
    if (why == ServerKeyAsk::Wrong) {
        m_problem->setStyleSheet(QStringLiteral("color: %1").arg(ui::namedColor(u"red").name()));
        m_problem->setText(QStringLiteral("密钥不正确，请重新输入"));
    } else if (why == ServerKeyAsk::Changed) {
        // No colour is set in this case, so the line keeps the plain text colour.
        m_problem->setText(serverKeyMissingText(why));
    }
    // With Missing no text was set above, and hiding the empty label keeps a blank line out of the
    // column.
    m_problem->setVisible(why != ServerKeyAsk::Missing);

    QHBoxLayout *buttons = accounts::cancelConfirmRow(
        this, QStringLiteral("确定"), QStringLiteral("serverKey"), kKeyFieldHeight, [this] { confirm(); });
    connect(m_key->lineEdit(), &QLineEdit::returnPressed, this, [this] { confirm(); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 24, 30, 24);
    column->setSpacing(14);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addWidget(where, 0, Qt::AlignHCenter);
    column->addWidget(note, 0, Qt::AlignHCenter);
    column->addWidget(m_key, 0, Qt::AlignHCenter);
    column->addWidget(m_problem, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addLayout(buttons);
    m_key->lineEdit()->setFocus();
}

// Blanks and line breaks around a pasted key are cut off, so " abc " gives "abc", and an entry of
// blanks alone counts as empty in confirm().
QString ServerKeyDialog::key() const
{
    return m_key->text().trimmed();
}

// A hidden line means no problem, whatever text the label holds.
QString ServerKeyDialog::problemText() const
{
    return m_problem->isHidden() ? QString() : m_problem->text();
}

void ServerKeyDialog::confirm()
{
    if (key().isEmpty()) {
        // Depending on why the dialog opened, the line may be hidden or uncoloured, so colour,
        // text and visibility are all set again.
        m_problem->setStyleSheet(QStringLiteral("color: %1").arg(ui::namedColor(u"red").name()));
        m_problem->setText(QStringLiteral("请输入密钥"));
        m_problem->show();
        // The line may have been hidden until now, and the dialog has to grow to make room for it.
        adjustSize();
        return;
    }
    accept();
}

#include "moc_serverkeydialog.cpp"
