// The main window's menu "AppMenu".
#pragma once

#include <map>

class QAction;
class QMenuBar;

// Fills `bar` with the menus and records every item by identifier. An item
// runs OnMenuCommand; its check mark is left to the commands.
void BuildAppMenu(QMenuBar* bar, std::map<int, QAction*>& items);
