// The progress window of long loads and saves: a caption over a bar of 0 to
// 76 steps, without a title bar.
#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;

class ProgressWindow : public QFrame {
 public:
  ProgressWindow(QWidget* owner, const QString& caption);
  // Shows `steps` of the bar at once, without running the event loop.
  void SetSteps(int steps);
  QString Caption() const;
  int Steps() const;

 private:
  QLabel* caption_;
  QProgressBar* bar_;
};
