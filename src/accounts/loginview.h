#pragma once

#include <QWidget>

class FirestoreManager;
class QLabel;
class QLineEdit;

namespace ui {
class SymbolView;
}

// The sign-in page. The e-mail sign-in is completed with the accounts; for now the page offers the
// demo account, which fills the store with the built-in sample records.
class LoginView : public QWidget {
    Q_OBJECT
public:
    explicit LoginView(FirestoreManager &store, QWidget *parent = nullptr);

    // The demo choice: the sample records, without signing in.
    void enterDemo();
    // Reads the network flag again (the line does not watch it).
    void refreshReachability();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void signIn();

    FirestoreManager &m_store;
    QLineEdit *m_email;
    QLineEdit *m_password;
    ui::SymbolView *m_reachDot;
    QLabel *m_reachText;
};
