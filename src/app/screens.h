#pragma once

#include "model/enums.h"
#include "model/orderrecords.h"

#include <QString>
#include <QWidget>

class ContentView;
class FirestoreManager;

// The nine main screens of the main window, in the order of Tab.
struct MainScreenInfo {
    // The tab strip's label; empty for the screens reached from the settings item or the user area.
    QString label;
    QString symbol;
    QString selectedSymbol;
    // The screen's own name, shown while it is a placeholder.
    QString viewName;
    bool addButton = false;
};

const MainScreenInfo &mainScreenInfo(Tab tab);

// Builds the screen of a tab for the main window's detail area. Screens that have a creation form
// follow the window's addButtonToggled signal.
QWidget *createMainScreen(Tab tab, FirestoreManager &store, ContentView &window);

// The sheets the order page opens for other areas ("documents", "receipts" of one line item,
// "client", and the notes of those not built yet); installed by createMainScreen.
QWidget *makeOrderSheet(const QString &kind, FirestoreManager &store, const Order &order,
    const QList<OrderLineItem> &items, QWidget *parent);
