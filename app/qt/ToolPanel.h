// The tool panel "ToolBarDialog" beside the display: the group/material
// list, the display-option check boxes, the mesh buttons and the statistics.
#pragma once

#include <QFrame>

#include <map>

class ToolPanel : public QFrame {
 public:
  explicit ToolPanel(QWidget* parent);
  // The control with this identifier, or null.
  QWidget* Control(int id) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::map<int, QWidget*> controls_;
};
