#pragma once

#include "ui/feedback.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ui {

// Turns `target` into a help button: a click anywhere on it opens the help panel on `type`, or
// closes the panel when it is open. Without an access of its own it uses the nearest ControlContext's.
class HelperModifier : public QObject {
    Q_OBJECT
public:
    HelperModifier(QWidget *target, Helptype type, const MonthlyFisycalSummary &financeData,
        const QString &image = QStringLiteral("graduationcap"), HelpAccess access = {});

    // Applies one tap, as a click does.
    void tap();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_target;
    Helptype m_type;
    MonthlyFisycalSummary m_financeData;
    QString m_image;
    HelpAccess m_access;
    bool m_pressed = false;
};

} // namespace ui
