#pragma once

#include "model/financerecords.h"
#include "model/teamrecords.h"

#include <QDialog>
#include <QStyledItemDelegate>

class QLabel;
class QListView;
class QStandardItemModel;
class QVBoxLayout;

namespace ui {

class Button3;
class SubheaderTitleView;

// The quote sources the picker knows; any other source shows its own code and no icon.
QString providerName(const QString &sourceCode);
QString providerIconName(const QString &sourceCode);
// A rate as written into the order: plain decimal text, no trailing zeros.
QString rateText(const Decimal &rate);
// A quote's selling rate at 2 places, as shown and as chosen.
QString quoteRateText(const CurrencyRate &quote);
// A preset chip shows its rate at 3 places; choosing it gives the preset unrounded.
QString presetChipText(const Decimal &preset);
// The first 10 characters of the first quote's date and a blank; empty without quotes.
QString quoteDateText(const QList<CurrencyRate> &quotes);

// One bank quote: the source's icon when it has one, its name and, with `showrate`, the selling rate.
class CurrencyProviderRowView : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CurrencyProviderRowView(bool showrate, QObject *parent = nullptr);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The quote a row of a quote model stands for.
    static constexpr int QuoteRole = Qt::UserRole + 1;

private:
    bool m_showrate;
};

// The sheet "选择汇率": today's quotes of the purchase currency ("当日"), the rate used last
// ("上次使用") and the team's preset rates ("自设"). A choice reports its rate text and closes the
// sheet. The presenter hands in the quotes and the team's preference and again whenever they change.
class CurrencySelectionVIew : public QDialog {
    Q_OBJECT
public:
    explicit CurrencySelectionVIew(QWidget *parent = nullptr);

    void setQuotes(const QList<CurrencyRate> &quotes);
    void setPreference(const TeamPreference &preference);

    QListView *quoteList() const { return m_quoteList; }
    QListView *presetList() const { return m_presetList; }
    // Absent while the team has no last used rate.
    Button3 *lastUsedChip() const { return m_lastUsed; }
    QString dateText() const;
    void choose(const QString &rate);

Q_SIGNALS:
    void rateChosen(const QString &rate);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildLastUsed();
    void layOutGrids();

    QList<CurrencyRate> m_quotes;
    TeamPreference m_preference;
    QLabel *m_date;
    QStandardItemModel *m_quoteModel;
    QStandardItemModel *m_presetModel;
    QListView *m_quoteList;
    QListView *m_presetList;
    QVBoxLayout *m_lastUsedBox;
    SubheaderTitleView *m_lastUsedTitle;
    Button3 *m_lastUsed = nullptr;
};

} // namespace ui
