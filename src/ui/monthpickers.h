#pragma once

#include "ui/modifiers.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QMenu;

namespace ui {

// A drop-down over a list of texts: the label shows the selection ("选择" while empty) in the named
// colour "black"; choosing an item selects its text.
class GenericPickerField : public Tappable {
    Q_OBJECT
public:
    GenericPickerField(const QStringList &array, const QString &selection, QWidget *parent = nullptr);

    QString selection() const { return m_selection; }
    void setSelection(const QString &selection);
    QStringList array() const { return m_array; }
    void setArray(const QStringList &array);
    QString labelText() const;
    // The menu shown on a click; rebuilt from `array` each time.
    QMenu *menu();

Q_SIGNALS:
    void selectionChanged(const QString &selection);

private:
    void applyColor();

    QStringList m_array;
    QString m_selection;
    QLabel *m_label;
    QMenu *m_menu = nullptr;
};

// Year and month as two texts: chevrons step the year, a drop-down picks the month "01" … "12".
class MonthPicker : public QWidget {
    Q_OBJECT
public:
    MonthPicker(const QString &year, const QString &month, QWidget *parent = nullptr);

    QString year() const { return m_year; }
    void setYear(const QString &year);
    QString month() const;
    void setMonth(const QString &month);

    void stepBack();
    void stepForward();

Q_SIGNALS:
    void yearChanged(const QString &year);
    void monthChanged(const QString &month);

private:
    QString m_year;
    QLabel *m_yearLabel;
    GenericPickerField *m_monthField;
};

// One fiscal month "yyyyMM": arrows step it a month back or forward, the circle arrow resets it to
// the current month.
class GenericMonthPickerView : public QWidget {
    Q_OBJECT
public:
    explicit GenericMonthPickerView(const QString &currentMonth, QWidget *parent = nullptr);

    QString currentMonth() const { return m_currentMonth; }
    void setCurrentMonth(const QString &month);
    QString displayText() const;

    void stepBack();
    void stepForward();
    void reset();

Q_SIGNALS:
    void currentMonthChanged(const QString &month);

private:
    QString m_currentMonth;
    QLabel *m_label;
};

} // namespace ui
