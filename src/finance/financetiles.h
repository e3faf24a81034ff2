#pragma once

#include "ui/modifiers.h"

#include <QString>

class QLabel;
namespace ui {
class FigureLabel;
} // namespace ui

// One figure of the month: its title over one amount (and an optional second line), on the tile's
// named colour. A click anywhere on it is the page's (the help on the figure).
class FinanceSummaryView : public ui::Tappable {
    Q_OBJECT
public:
    FinanceSummaryView(const QString &title, const QString &background, QWidget *parent = nullptr);

    QString title() const;
    // The amount texts as shown; an empty second line leaves its place empty.
    void setAmounts(const QString &value, const QString &secondValue = QString());
    QString value() const;
    QString secondValue() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_background;
    QLabel *m_title;
    ui::FigureLabel *m_value;
    ui::FigureLabel *m_second;
};

// The month tile: the shown year and month with back, forward and back-to-today controls, and the
// month's total in and total out. The controls only ask for a month; the page decides.
class FinanceMonthlyPickerView : public FinanceSummaryView {
    Q_OBJECT
public:
    FinanceMonthlyPickerView(const QString &title, QWidget *parent = nullptr);

    void setMonth(const QString &fiscalMonth);
    QString shownYear() const;
    QString shownMonth() const;

    // The three controls, as a click on each does.
    void stepBack();
    void stepForward();
    void backToToday();

Q_SIGNALS:
    void monthRequested(const QString &fiscalMonth);
    // Today's month is asked for; the page knows the clock.
    void todayRequested();

private:
    QString m_month;
    QLabel *m_year;
    QLabel *m_monthLabel;
};
