// The main window: the menu, the display on the left and the tool panel on
// the right, laid out by the shell; minimising, activation, closing and
// dropped files.
#pragma once

#include <QMainWindow>

class MainWindow : public QMainWindow {
 public:
  MainWindow();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};
