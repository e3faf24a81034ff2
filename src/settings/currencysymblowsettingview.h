#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;

// The editor of a team's two currency symbols and its bookkeeping precision. It holds the three
// values its owner hands in and reports every change through the signals; it writes nothing itself,
// so the owner decides whether and when the team's preference is saved.
class CurrencySymblowSettingView : public QWidget {
    Q_OBJECT
public:
    CurrencySymblowSettingView(
        const QString &localSymbol, const QString &salesymbol, qint64 percition, QWidget *parent = nullptr);

    QString localSymbol() const { return m_localSymbol; }
    void setLocalSymbol(const QString &symbol);
    QString salesymbol() const { return m_salesymbol; }
    void setSalesymbol(const QString &symbol);
    qint64 percition() const { return m_percition; }
    void setPercition(qint64 percition);

    // A click on a symbol chip: kind "local" sets the purchase symbol, any other kind the sales one.
    void chooseSymbol(const QString &kind, const QString &symbol);
    // A click on a precision chip: "整数" is 0 places, "分位" 2; other titles change nothing.
    void choosePrecision(const QString &title);

    // The texts the three tiles show now.
    QString localTileText() const;
    QString saleTileText() const;
    QString precisionTileText() const;

Q_SIGNALS:
    void localSymbolChanged(const QString &symbol);
    void salesymbolChanged(const QString &symbol);
    void percitionChanged(qint64 percition);

private:
    // Chips are named "<row>:<title>".
    QWidget *chipRow(
        const QString &row, const QStringList &titles, const std::function<void(const QString &)> &choose);
    void refreshTiles();

    QString m_localSymbol;
    QString m_salesymbol;
    qint64 m_percition;
    QLabel *m_localValue = nullptr;
    QLabel *m_saleValue = nullptr;
    QLabel *m_precisionValue = nullptr;
};
