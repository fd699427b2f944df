#include "app/qt/DisplayView.h"

#include "app/AppState.h"
#include "app/ViewInteraction.h"
#include "render/FrameBuffer.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
QColor Rgb565(uint32_t c) {
  return QColor(static_cast<int>((c >> 11) & 31) * 255 / 31, static_cast<int>((c >> 5) & 63) * 255 / 63,
                static_cast<int>(c & 31) * 255 / 31);
}

void Route(DisplayMouseEvent kind, const QMouseEvent* event) {
  const QPointF p = event->position();
  OnDisplayMouse(kind, static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())),
                 (event->buttons() & Qt::LeftButton) != 0, (event->buttons() & Qt::RightButton) != 0);
}
}  // namespace

DisplayView::DisplayView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
}

void DisplayView::CopyToScreen(int left, int top, int right, int bottom) {
  copying_ = true;
  repaint(QRect(left, top, right - left, bottom - top + 1));
  copying_ = false;
}

void DisplayView::paintEvent(QPaintEvent* event) {
  // An expose shows the last image; the next frame then draws everything.
  if (!copying_) gApp.view.fullRedraw = true;
  QPainter painter(this);
  const FrameBuffer& fb = gFrameBuffer;
  if (!fb.dibBits) {
    painter.fillRect(event->rect(), Rgb565(gApp.backgroundColour));
    return;
  }
  const QImage image(fb.dibBits, fb.stride, fb.rows, static_cast<qsizetype>(fb.stride) * 3, QImage::Format_BGR888);
  const QRect area = event->rect() & QRect(0, 0, std::min(width(), fb.stride), std::min(height(), fb.rows));
  painter.drawImage(area, image, area);
}

void DisplayView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  gApp.viewWidth = std::max(width(), 10);
  gApp.viewHeight = std::max(height(), 10);
  RequestRedraw();
}

void DisplayView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    Route(MOUSE_LEFT_PRESS, event);
  else if (event->button() == Qt::RightButton)
    Route(MOUSE_RIGHT_PRESS, event);
}

void DisplayView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    Route(MOUSE_LEFT_RELEASE, event);
  else if (event->button() == Qt::RightButton)
    Route(MOUSE_RIGHT_RELEASE, event);
}

void DisplayView::mouseMoveEvent(QMouseEvent* event) { Route(MOUSE_MOVE, event); }
