#pragma once

#include "model/enums.h"
#include "model/orderrecords.h"

#include <QString>
#include <QWidget>

class ContentView;
struct Areas;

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
QWidget *createMainScreen(Tab tab, Areas &areas, ContentView &window);
