#include "accounts/onboardingview.h"

#include "store/firestoremanager.h"
#include "ui/buttons.h"
#include "ui/style.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel *text(const QString &content, ui::TextStyle style, bool bold = false)
{
    auto *label = new QLabel(content);
    label->setFont(ui::textFont(style, bold));
    return label;
}

} // namespace

OnboardingView::OnboardingView(FirestoreManager &store, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("OnboardingView"));
    setMinimumSize(1300, 600);
    auto *title = text(QStringLiteral("创建或加入团队"), ui::TextStyle::largeTitle, true);
    auto *hint = text(QStringLiteral("OnboardingView · 建设中"), ui::TextStyle::subheadline);
    auto *leave
        = new ui::Button3(QStringLiteral("退出登陆"), ui::ColorRef::named(QStringLiteral("black")), 12);
    leave->setFixedSize(200, 50);
    connect(leave, &ui::Tappable::clicked, this, [&store] { store.logOut(); });
    // The team id keeps its place in the layout without being seen.
    auto *teamId = new QLabel(store.team()->team().id);
    auto policy = teamId->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    teamId->setSizePolicy(policy);
    teamId->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addSpacing(30);
    layout->addWidget(leave, 0, Qt::AlignHCenter);
    layout->addWidget(teamId, 0, Qt::AlignHCenter);
    layout->addStretch();
}
