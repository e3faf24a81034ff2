#pragma once

#include <QWidget>

class FirestoreManager;

// The create-or-join-a-team flow, shown while the signed-in user has no team. A placeholder until
// the onboarding is built; it lets the user sign out.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingView(FirestoreManager &store, QWidget *parent = nullptr);
};
