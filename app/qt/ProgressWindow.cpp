#include "app/qt/ProgressWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

ProgressWindow::ProgressWindow(QWidget* owner, const QString& caption)
    : QFrame(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      caption_(new QLabel(caption, this)),
      bar_(new QProgressBar(this)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  caption_->setAlignment(Qt::AlignCenter);
  bar_->setRange(0, 76);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 4, 12, 8);
  column->addWidget(caption_);
  column->addWidget(bar_);
  setFixedWidth(270);
  if (owner) move(owner->mapToGlobal(QPoint(30, 32)));
}

void ProgressWindow::SetSteps(int steps) {
  bar_->setValue(steps);
  bar_->repaint();
}

QString ProgressWindow::Caption() const { return caption_->text(); }
int ProgressWindow::Steps() const { return bar_->value(); }
