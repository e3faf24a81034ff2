#pragma once

#include "model/serverkey.h"

#include <QDialog>
#include <QString>

class QLabel;

namespace ui {
class CaptionedLineField;
}

// Asks for the team server's key: the shared server lets a copy reach its sign-in only with it. The
// dialog names the server, says why it asks (the server's key changed, or the one typed was not
// it), and hands out what was typed.
class ServerKeyDialog : public QDialog {
    Q_OBJECT
public:
    // \a server as the person knows it ("host:port/database").
    ServerKeyDialog(const QString &server, ServerKeyAsk why, QWidget *parent = nullptr);

    QString key() const;
    ui::CaptionedLineField *keyField() const { return m_key; }
    QString problemText() const;

private:
    void confirm();

    ui::CaptionedLineField *m_key;
    QLabel *m_problem;
};
