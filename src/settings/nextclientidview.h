#pragma once

#include <QWidget>

class SettingsData;
namespace ui {
class RealTimeTextField;
}

// The next client number: the stored counter when the page shows, written when it leaves (by the
// settings screen, which owns the text) only when it changed.
class NextClientIdView : public QWidget {
    Q_OBJECT
public:
    NextClientIdView(SettingsData &data, const QString &nextClientId, QWidget *parent = nullptr);

    QString nextClientId() const;
    ui::RealTimeTextField *field() const { return m_field; }

Q_SIGNALS:
    void nextClientIdChanged(const QString &text);
    // The stored counter, put into the field when the page first showed.
    void counterShown(qint64 counter);

protected:
    void showEvent(QShowEvent *event) override;

private:
    SettingsData &m_data;
    ui::RealTimeTextField *m_field;
    bool m_loaded = false;
};
