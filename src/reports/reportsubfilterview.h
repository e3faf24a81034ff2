#pragma once

#include "model/brandrecords.h"
#include "model/reportrecords.h"
#include "model/teamrecords.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QListView;
class QStandardItemModel;
class SelectebleButton;
namespace ui {
class Popover;
}

// The options of one condition as chips, at most ten chosen; a tap toggles one. Chosen values that
// are no longer among the options lead the list as chips marked "×", so they can still be removed.
class ReportFilterOptionView : public QWidget {
    Q_OBJECT
public:
    ReportFilterOptionView(const QStringList &selection, const QStringList &data, QWidget *parent = nullptr);

    const QStringList &selection() const { return m_selection; }
    // Taps the chip of that text, as the user would; false when no chip shows it.
    bool tapOption(const QString &text);
    // The chips' texts in order: the stale values ("× " and the value) first, then the options.
    QStringList chipTexts() const;
    QListView *chips() const { return m_view; }

Q_SIGNALS:
    void selectionChanged(const QStringList &selection);
    void closeRequested();

private:
    void rebuild();
    void toggle(int row);

    QStringList m_selection;
    QStringList m_data;
    QStringList m_stale;
    QStandardItemModel *m_model;
    QListView *m_view;
};

// The condition buttons of a report type; each shows how many values its list holds and opens the
// option list of its field. Edits go straight into the definition's conditions.
class ReportSubfilterView : public QWidget {
    Q_OBJECT
public:
    // `preference` and `brands` are read afresh whenever an option list opens.
    using Options = std::function<TeamPreference()>;
    using Brands = std::function<QList<Brand>()>;
    ReportSubfilterView(Options preference, Brands brands, QWidget *parent = nullptr);

    void setReport(ReportType type, const ReportSubFilter &subfilter);
    const ReportSubFilter &subfilter() const { return m_subfilter; }
    QList<SelectebleButton *> buttons() const { return m_buttons; }
    // Opens (or, when open, closes) the option list of the button with that word.
    void openOptions(const QString &word);
    ReportFilterOptionView *optionView() const { return m_options; }

Q_SIGNALS:
    void subfilterChanged(const ReportSubFilter &subfilter);

private:
    void rebuild();
    void refreshTitles();
    void closeOptions();

    Options m_preference;
    Brands m_brands;
    ReportType m_type = ReportType::order;
    ReportSubFilter m_subfilter;
    QList<SelectebleButton *> m_buttons;
    QPointer<ui::Popover> m_popover;
    QPointer<ReportFilterOptionView> m_options;
    QString m_openWord;
};
