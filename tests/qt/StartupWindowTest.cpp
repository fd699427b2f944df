// The windows after start-up: menu, panel, placement, check marks and boxes,
// the single-instance rule and the end of the main loop.
#include "QtTestSupport.h"

#include "app/AppState.h"
#include "app/Commands.h"
#include "app/ProblemView.h"
#include "app/EditCommands.h"
#include "app/FileCommands.h"
#include "app/ViewFrame.h"
#include "app/qt/DisplayView.h"
#include "app/qt/MainWindow.h"
#include "app/qt/QtShell.h"
#include "app/qt/ToolPanel.h"
#include "app/shell/ShellServices.h"
#include "tests/support/StartupBoxes.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {
// The items of one menu as "text id" entries, "-" for a separator.
QStringList MenuEntries(const QMenu* menu) {
  QStringList entries;
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      entries << QStringLiteral("-");
      continue;
    }
    int id = 0;
    for (const auto& [itemId, item] : QtShell().menuItems)
      if (item == action) id = itemId;
    QString entry = action->text() + QLatin1Char(' ') + QString::number(id);
    if (!action->shortcut().isEmpty()) entry += QLatin1Char(' ') + action->shortcut().toString();
    entries << entry;
  }
  return entries;
}

QPoint InPanel(const QWidget* w) { return w->mapTo(QtShell().toolPanel, QPoint(0, 0)); }
}  // namespace

class StartupWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(StartProgram()); }
  void cleanup() { StopProgram(); }

  void startUpCheckBoxes() {
    for (const StartupBox& box : kStartupBoxes) QCOMPARE(Control<QCheckBox>(box.id)->isChecked(), box.ticked);
    QCOMPARE(gApp.renderFlags, RF_BACKFACE_CULL | RF_VERTEX_COLOR);
  }

  void startUpCheckMarks() {
    QList<int> checked;
    for (const auto& [id, action] : QtShell().menuItems)
      if (action->isChecked()) checked << id;
    const QList<int> expected = {ID_TEXTURE_FIRST, ID_LIGHT_FIRST, ID_MATERIAL_FIRST + gApp.materialPreset,
                                 ID_BACKGROUND_FIRST, ID_3DS_KEYFRAMES, ID_EXACT_WELD, ID_UP_AXIS_Y};
    QCOMPARE(checked, expected);
    QVERIFY(!Item(ID_USER_TEXTURE)->isEnabled());
    QCOMPARE(QtShell().mainWindow->windowTitle(), QStringLiteral("Tessaloupe: teapot"));
    QVERIFY(!Item(ID_UNDO)->isEnabled());
    QVERIFY(!Item(ID_REDO)->isEnabled());
  }

  void startUpPanelContents() {
    auto* list = Control<QComboBox>(ID_GROUP_LIST);
    QVERIFY(!list->isEditable());
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(list->itemText(0), QStringLiteral("All Groups"));
    QCOMPARE(list->itemText(list->count() - 1 - CurrentMesh()->materialCount), QStringLiteral("All Materials"));
    QCOMPARE(Control<QLabel>(ID_STAT_FACES)->text(), QString::number(CurrentMesh()->polygonCount));
    QCOMPARE(Control<QLabel>(ID_STAT_VERT)->text(), QString::number(CurrentMesh()->vertexCount));
    QTRY_VERIFY(QtShell().display->hasFocus());
  }

  void menuLayout() {
    const QList<QPair<QString, QStringList>> expected = {
        {"&File",
         {"&Open mesh File 104 Ctrl+O", "Recent files 0", "Reload 106 F5", "Close 105 Ctrl+W", "-",
          "Export as obj 108 Ctrl+E", "Export as pp2 109", "-", "Save picture 111", "-", "Load texture 110", "-",
          "Read QMB 112", "Save QMB 113 Ctrl+S", "-", "E&xit 101 Ctrl+Q"}},
        {"&Edit", {"Undo 120 Ctrl+Z", "Redo 121 Ctrl+Shift+Z"}},
        {"&Texture", {"Wood 160", "Metal 161", "Pattern 162", "User 163"}},
        {"&Lights", {"&Light 1 200", "&Light 2 201", "&Light 3 202"}},
        {"&Material",
         {"Brass 300", "Wood 301", "Pewter 302", "Silver 303", "Gold 304", "Green 305", "Chalk 306", "Brick 307",
          "Crystal 308", "White 309", "Prop Material 310"}},
        {"&View",
         {"Zoom in 141 +", "Zoom out 142 -", "Fit mesh 143 Home", "Stop spin 144 Esc", "-", "Front 180 1",
          "Right 181 3", "Top 182 7", "Back 183 Ctrl+1", "Left 184 Ctrl+3", "Bottom 185 Ctrl+7"}},
        {"&Options",
         {"Background grey1 336", "Background grey2 337", "Background black 338", "-", "3ds keyframes 339",
          "Exact Weld 340", "-", "Up axis: Y 341", "Up axis: Z 342", "-", "Reset View 140"}},
        {"&Tools", {"Mesh Report 150", "Show problems 151"}},
        {"&Help", {"About Application 102 F1"}},
    };
    const QList<QAction*> menus = QtShell().mainWindow->menuBar()->actions();
    QCOMPARE(menus.size(), expected.size());
    for (int i = 0; i < menus.size(); ++i) {
      QCOMPARE(menus[i]->text(), expected[i].first);
      QCOMPARE(MenuEntries(menus[i]->menu()), expected[i].second);
    }
  }

  // Each item answers to its own identifier: two items sharing one would
  // run each other's command.
  void menuItemsHaveTheirOwnIdentifiers() {
    QSet<QAction*> items;
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
      for (QAction* action : menu->actions()) {
        if (action->menu()) collect(action->menu());
        else if (!action->isSeparator()) items.insert(action);
      }
    };
    for (QAction* menu : QtShell().mainWindow->menuBar()->actions()) collect(menu->menu());
    QSet<QAction*> identified;
    for (const auto& [id, action] : QtShell().menuItems) identified.insert(action);
    QCOMPARE(identified, items);
  }

  // The controls in their order top to bottom (TRI left of Quad on one row),
  // with their texts, inside their group boxes.
  void panelLayout() {
    const struct {
      int id;
      const char* text;
      const char* group;
    } controls[] = {
        {ID_CHECK_WIREFRAME, "Wireframe", " View "},   {ID_CHECK_BACKCULLED, "Backculled", " View "},
        {ID_CHECK_TEXTURED, "Textured", " View "},     {ID_CHECK_SHADOWS, "Shadows", " View "},
        {ID_CHECK_VERTEX_COLOR, "Vertex color", " View "}, {ID_CHECK_BY_GROUP, "By Group", " View "},
        {ID_CHECK_ROUGH, "Rough", " Surface "},        {ID_CHECK_METALLIC, "Metallic", " Surface "},
        {ID_CHECK_MOON, "Moon", " Surface "},          {ID_BUTTON_INVERT, "Invert", " Mesh "},
        {ID_BUTTON_WELD, "Weld", " Mesh "},            {ID_BUTTON_FIX_NORMALS, "Fix Normals", " Mesh "},
        {ID_BUTTON_DUP_FACES, "Dup Faces", " Mesh "},  {ID_BUTTON_TRI, "TRI", " Mesh "},
        {ID_BUTTON_QUAD, "Quad", " Mesh "},            {ID_BUTTON_SPLIT, "Split", " Mesh "},
        {ID_BUTTON_LUX_EXPORT, "Lux Export", " Mesh "},
        {ID_BUTTON_MESH_REPORT, "Mesh Report", " Mesh "},
        {ID_CHECK_SHOW_PROBLEMS, "Show problems", " Mesh "},
    };
    int lastY = InPanel(Control<QWidget>(ID_GROUP_LIST)).y();
    for (const auto& c : controls) {
      auto* button = Control<QAbstractButton>(c.id);
      QCOMPARE(button->text(), QString::fromLatin1(c.text));
      auto* group = qobject_cast<QGroupBox*>(button->parentWidget());
      QVERIFY(group);
      QCOMPARE(group->title(), QString::fromLatin1(c.group));
      const QPoint at = InPanel(button);
      if (c.id == ID_BUTTON_QUAD) {
        QCOMPARE(at.y(), lastY);
        QVERIFY(at.x() > InPanel(Control<QWidget>(ID_BUTTON_TRI)).x());
      } else {
        QVERIFY2(at.y() > lastY, c.text);
      }
      lastY = at.y();
    }

    const struct {
      int id;
      const char* label;
    } statistics[] = {{ID_STAT_VERT, "Vert"},   {ID_STAT_FACES, "Faces"},   {ID_STAT_UV, "UV"},
                      {ID_STAT_LINES, "Lines"}, {ID_STAT_GROUPS, "Groups"}, {ID_STAT_MATS, "Mats"}};
    for (const auto& s : statistics) {
      auto* value = Control<QLabel>(s.id);
      auto* group = qobject_cast<QGroupBox*>(value->parentWidget());
      QCOMPARE(group->title(), QStringLiteral(" Statistics "));
      const QPoint at = InPanel(value);
      QVERIFY2(at.y() > lastY, s.label);
      lastY = at.y();
      bool labelled = false;
      for (const QLabel* label : group->findChildren<QLabel*>())
        if (label != value && InPanel(label).y() == at.y())
          labelled = label->text() == QString::fromLatin1(s.label) && InPanel(label).x() < at.x();
      QVERIFY2(labelled, s.label);
    }
  }

  void placement() {
    MainWindow* main = QtShell().mainWindow;
    const QWidget* client = main->centralWidget();
    ToolPanel* panel = QtShell().toolPanel;
    QWidget* column = QtShell().panelArea;
    QCOMPARE(QtShell().display->geometry(), QRect(2, 2, 620, 520));
    QCOMPARE(column->geometry().topLeft(), QPoint(623, 1));
    QCOMPARE(column->height(), 520);
    QVERIFY(panel->width() >= 159);
    QVERIFY(panel->width() <= column->width());
    QCOMPARE(client->size(), QSize(column->width() + 624, 522));
    if (column->width() == 159) QCOMPARE(main->width(), 783);
    QCOMPARE(gFrameBuffer.stride, ((620 + FRAME_SLACK) & ~3) + 4);
    QCOMPARE(gFrameBuffer.rows, 520 + FRAME_SLACK);
    const QPoint offCentre = main->geometry().center() - main->screen()->geometry().center();
    // A screen narrower than the window's frame pushes the window inwards.
    const bool frameFits = main->frameGeometry().width() <= main->screen()->geometry().width();
    QVERIFY2((!frameFits || qAbs(offCentre.x()) <= 1) && qAbs(offCentre.y()) <= 1, "centred on the screen");
  }

  // The display, the frame buffer and the picture take the room the window
  // leaves beside the panel; a window lower than the panel scrolls it.
  void viewFollowsTheWindow() {
    MainWindow* main = QtShell().mainWindow;
    const QSize start = main->size();
    const struct {
      int extraWidth, extraHeight;
      bool scrolls;
    } sizes[] = {{200, 150, false}, {-300, -120, true}, {700, 400, false}, {-350, -300, true}};
    for (const auto& step : sizes) {
      const QSize size = start + QSize(step.extraWidth, step.extraHeight);
      main->resize(size);
      QTRY_COMPARE(main->size(), size);
      const QSize client = main->centralWidget()->size();
      const QWidget* column = QtShell().panelArea;
      const QSize view(client.width() - column->width() - 4, client.height() - 2);
      QCOMPARE(QtShell().display->geometry(), QRect(QPoint(2, 2), view));
      QCOMPARE(column->geometry(), QRect(view.width() + 3, 1, column->width(), view.height()));
      QTRY_COMPARE(QtShell().panelArea->verticalScrollBar()->isVisible(), step.scrolls);
      QCOMPARE(QSize(gApp.viewWidth, gApp.viewHeight), view);
      QCOMPARE(gFrameBuffer.stride, ((view.width() + FRAME_SLACK) & ~3) + 4);
      QCOMPARE(gFrameBuffer.rows, view.height() + FRAME_SLACK);
      DrawViewFrame();
      const BgrPicture picture = ViewPicture();
      QCOMPARE(QSize(picture.width, picture.height), view);
      // The teapot sits in the middle of the new view, the corners are background.
      const uint8_t* centre = picture.top + (view.height() / 2) * picture.pitch + 3 * (view.width() / 2);
      const uint8_t* corner = picture.top + (view.height() - 1) * picture.pitch + 3 * (view.width() - 1);
      QCOMPARE(int(corner[0]), 80);
      QVERIFY(centre[0] != 80 || centre[1] != 80);
    }
  }

  void secondStartRaisesTheFirst() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QVERIFY(InstanceSocketPath(gApp.appName).startsWith(runtime + QLatin1Char('/')));
    MainWindow* main = QtShell().mainWindow;
    main->showMinimized();
    QTRY_VERIFY(main->isMinimized());
    QVERIFY(ActivateRunningInstance(gApp.appName, ""));
    QTRY_VERIFY(!main->isMinimized());
  }

  void exitEndsTheMainLoop() {
    Choose(ID_EXIT);
    QVERIFY(!QtShell().mainWindow->isVisible());
    QVERIFY(!WaitForEvent());
    QCOMPARE(PollEvent(), POLL_QUIT);
  }

  void closeBoxEndsTheMainLoop() {
    QVERIFY(QtShell().mainWindow->close());
    QVERIFY(!WaitForEvent());
  }

  // The main loop's waits dispatch timers and posted events, including the
  // deletions Qt leaves for later.
  void eventsRunUntilQuit() {
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    while (!ran) QVERIFY(WaitForEvent());
    QVERIFY(doomed.isNull());
    QCOMPARE(PollEvent(), POLL_DISPATCHED);
  }
};

REGISTER_QT_TEST(StartupWindowTest);
#include "StartupWindowTest.moc"
