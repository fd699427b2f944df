// The commands driven through the real menu items and panel controls: the
// state they change and the marks and boxes they keep in step.
#include "QtTestSupport.h"

#include "app/AppState.h"
#include "app/Commands.h"
#include "app/qt/MainWindow.h"
#include "app/qt/QtShell.h"
#include "app/qt/ToolPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>

namespace {
bool Ticked(int id) { return Control<QCheckBox>(id)->isChecked(); }

void Tick(int id, bool on) {
  if (Ticked(id) != on) ClickControl(id);
}

QList<int> CheckedAmong(int first, int count) {
  QList<int> ids;
  for (int id = first; id < first + count; ++id)
    if (Item(id)->isChecked()) ids << id;
  return ids;
}
}  // namespace

class CommandWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(StartProgram()); }
  void cleanup() { StopProgram(); }

  void flagBoxes_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<uint>("flag");
    QTest::newRow("Wireframe") << ID_CHECK_WIREFRAME << RF_WIREFRAME;
    QTest::newRow("Backculled") << ID_CHECK_BACKCULLED << RF_BACKFACE_CULL;
    QTest::newRow("Textured") << ID_CHECK_TEXTURED << RF_TEXTURED;
    QTest::newRow("Shadows") << ID_CHECK_SHADOWS << RF_SHADOWS;
    QTest::newRow("Vertex color") << ID_CHECK_VERTEX_COLOR << RF_VERTEX_COLOR;
    QTest::newRow("Rough") << ID_CHECK_ROUGH << RF_ROUGH;
    QTest::newRow("Metallic") << ID_CHECK_METALLIC << RF_METALLIC;
    QTest::newRow("Moon") << ID_CHECK_MOON << RF_MOON;
  }

  void flagBoxes() {
    QFETCH(int, id);
    QFETCH(uint, flag);
    for (int click = 0; click < 2; ++click) {
      const bool before = (gApp.renderFlags & flag) != 0;
      gApp.view.redrawPending = false;
      ClickControl(id);
      QCOMPARE(Ticked(id), !before);
      QCOMPARE((gApp.renderFlags & flag) != 0, !before);
      QVERIFY(gApp.view.redrawPending);
    }
  }

  void texturedTickEndsWireframeUntickKeepsIt() {
    Tick(ID_CHECK_WIREFRAME, true);
    Tick(ID_CHECK_TEXTURED, true);
    QVERIFY(!Ticked(ID_CHECK_WIREFRAME));
    QCOMPARE(gApp.renderFlags & RF_WIREFRAME, 0u);
    Tick(ID_CHECK_WIREFRAME, true);
    Tick(ID_CHECK_TEXTURED, false);
    QVERIFY(Ticked(ID_CHECK_WIREFRAME));
    QVERIFY(gApp.renderFlags & RF_WIREFRAME);
  }

  void textureMenuMovesBothMarks() {
    Tick(ID_CHECK_WIREFRAME, true);
    Choose(ID_TEXTURE_FIRST + 1);  // Metal
    QCOMPARE(CheckedAmong(ID_TEXTURE_FIRST, TEXTURE_SET_COUNT), QList<int>{ID_TEXTURE_FIRST + 1});
    QCOMPARE(CheckedAmong(ID_MATERIAL_FIRST, MATERIAL_PRESET_COUNT), QList<int>{ID_MATERIAL_FIRST + WHITE_PRESET});
    QCOMPARE(gApp.currentTexture, &gApp.textures[1]);
    QVERIFY(Ticked(ID_CHECK_TEXTURED));
    QVERIFY(!Ticked(ID_CHECK_WIREFRAME));
  }

  void choosingTheCheckedItemKeepsItsMark() {
    Choose(ID_TEXTURE_FIRST);
    QVERIFY(Item(ID_TEXTURE_FIRST)->isChecked());
    Choose(ID_BACKGROUND_FIRST);
    QVERIFY(Item(ID_BACKGROUND_FIRST)->isChecked());
  }

  void materialMenu() {
    for (int row : {4, 10, 0}) {
      Tick(ID_CHECK_WIREFRAME, true);
      Choose(ID_MATERIAL_FIRST + row);
      QCOMPARE(CheckedAmong(ID_MATERIAL_FIRST, MATERIAL_PRESET_COUNT), QList<int>{ID_MATERIAL_FIRST + row});
      QCOMPARE(gApp.materialPreset, row);
      QCOMPARE(gApp.propMaterials, row == PROP_MATERIAL_PRESET);
      QVERIFY(!Ticked(ID_CHECK_WIREFRAME));
    }
  }

  void metallicAndTheTextureMenu() {
    Choose(ID_MATERIAL_FIRST + 4);  // Gold
    Tick(ID_CHECK_METALLIC, true);
    QCOMPARE(gApp.currentTexture, &gApp.reflection);
    QCOMPARE(gApp.currentMaterial.specularStrength, kMaterialPresets[WHITE_PRESET].specularStrength);
    Tick(ID_CHECK_METALLIC, false);
    QCOMPARE(gApp.currentMaterial.diffuseColor[0], kMaterialPresets[4].color[0]);

    Tick(ID_CHECK_METALLIC, true);
    Choose(ID_TEXTURE_FIRST + 2);  // Pattern
    QCOMPARE(gApp.currentTexture, &gApp.textures[2]);
    QVERIFY(Ticked(ID_CHECK_METALLIC));
  }

  void lights() {
    Choose(ID_LIGHT_FIRST + 1);
    QCOMPARE(CheckedAmong(ID_LIGHT_FIRST, LIGHT_COUNT), (QList<int>{ID_LIGHT_FIRST, ID_LIGHT_FIRST + 1}));
    QCOMPARE(gLights[1].enabled, 2);
    Choose(ID_LIGHT_FIRST);
    Choose(ID_LIGHT_FIRST + 1);
    QCOMPARE(CheckedAmong(ID_LIGHT_FIRST, LIGHT_COUNT), QList<int>{});
    QCOMPARE(gApp.lightMask, 0u);
  }

  void backgroundsAndOptions() {
    Choose(ID_BACKGROUND_FIRST + 2);
    QCOMPARE(CheckedAmong(ID_BACKGROUND_FIRST, BACKGROUND_COUNT), QList<int>{ID_BACKGROUND_FIRST + 2});
    QCOMPARE(gApp.backgroundColor, 0u);
    Choose(ID_3DS_KEYFRAMES);
    Choose(ID_EXACT_WELD);
    QVERIFY(!Item(ID_3DS_KEYFRAMES)->isChecked());
    QVERIFY(!Item(ID_EXACT_WELD)->isChecked());
    QVERIFY(!gApp.use3dsKeyframes);
    QVERIFY(!gApp.exactWeld);
  }

  void resetView() {
    gApp.view.spinning = true;
    gApp.view.zoom = 4.0f;
    Choose(ID_RESET_VIEW);
    QVERIFY(!gApp.view.spinning);
    QCOMPARE(gApp.view.zoom, 1.0f);
    QCOMPARE(gApp.view.viewRotation.m[5], 1.0f);
  }

  void invertButton() {
    const uint32_t first = CurrentMesh()->faceVerts[0][0];
    const uint32_t second = CurrentMesh()->faceVerts[0][1];
    ClickControl(ID_BUTTON_INVERT);
    QVERIFY(CurrentMesh()->faceVerts[0][0] != first || CurrentMesh()->faceVerts[0][1] != second);
    ClickControl(ID_BUTTON_INVERT);
    QCOMPARE(CurrentMesh()->faceVerts[0][0], first);
    QCOMPARE(CurrentMesh()->faceVerts[0][1], second);
  }

  // The list answers a choice only while "By Group" is ticked; otherwise it
  // snaps back to "All Groups". Either way the focus goes to the main window.
  void groupListFollowsByGroup() {
    auto* list = Control<QComboBox>(ID_GROUP_LIST);
    QCOMPARE(list->count(), 1 + CurrentMesh()->groupCount + 1 + CurrentMesh()->materialCount);
    QVERIFY(QTest::qWaitForWindowActive(list->window()));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(gApp.filterSelection, 0);
    QTRY_VERIFY(QtShell().mainWindow->hasFocus());

    Tick(ID_CHECK_BY_GROUP, true);
    QVERIFY(gApp.byGroup);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex(), 1);
    QCOMPARE(gApp.filterSelection, 1);

    Tick(ID_CHECK_BY_GROUP, false);
    QVERIFY(!gApp.byGroup);
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(gApp.filterSelection, 1);
    Tick(ID_CHECK_BY_GROUP, true);
    QCOMPARE(list->currentIndex(), 1);
  }

  void enterInThePanelFocusesIt() {
    auto* box = Control<QCheckBox>(ID_CHECK_ROUGH);
    // On an X server focus follows the window's activation, which comes
    // from the server in its own time.
    QVERIFY(QTest::qWaitForWindowActive(box->window()));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_VERIFY(QtShell().toolPanel->hasFocus());
    QVERIFY(!box->isChecked());
  }
};

REGISTER_QT_TEST(CommandWidgetTest);
#include "CommandWidgetTest.moc"
