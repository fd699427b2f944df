// The display window: shows the frame buffer's 24-bit image and passes its
// mouse on to the view interaction.
#pragma once

#include <QWidget>

class DisplayView : public QWidget {
 public:
  explicit DisplayView(QWidget* parent);
  // Puts columns left..right-1, rows top..bottom of the image on screen at
  // once, without waiting for the event loop.
  void CopyToScreen(int left, int top, int right, int bottom);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  bool copying_ = false;  // the paint is a copy of a new frame, not an expose
};
