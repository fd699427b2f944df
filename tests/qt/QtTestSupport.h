// Shared pieces of the Qt tests: registration of test objects, start-up
// and shutdown of the real program around each test, and the handling of
// modal windows that a command opens.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QWidget;

using QtTestFactory = QObject* (*)();
int RegisterQtTest(QtTestFactory factory);
#define REGISTER_QT_TEST(Class) \
  static const int registered##Class = RegisterQtTest([]() -> QObject* { return new Class; })

// The program's start-up up to the main loop, and its shutdown.
bool StartProgram();
void StopProgram();

// Runs `handle` on the next modal window once it is open (a message box,
// a file dialog, the About box or the popup). Call it before the command
// that opens the window; `handle` must close it.
void WhenModalOpens(std::function<void(QWidget*)> handle);

// The menu item or panel control with this identifier; fails the test when
// there is none.
QAction* Item(int id);
template <typename Widget>
Widget* Control(int id);

// Writes part.off, one triangle, into `folder`; returns its path.
QString WriteTriangleFile(const QString& folder);

// Chooses a menu item as the user does.
void Choose(int id);
// Clicks a panel control with the mouse.
void ClickControl(int id);
