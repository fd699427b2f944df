#include "app/qt/MessagePopup.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

MessagePopup::MessagePopup(QWidget* owner, const QString& text)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setModal(true);
  auto* label = new QLabel(text, this);
  label->setTextFormat(Qt::PlainText);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 4, 8, 4);
  column->addWidget(label);
  setMinimumWidth(135);
  if (owner) move(owner->mapToGlobal(QPoint(450, 32)));
}

void MessagePopup::Run() {
  QTimer::singleShot(kShowMilliseconds, Qt::PreciseTimer, this, [this] {
    timeUp_ = true;
    accept();
  });
  exec();
}

void MessagePopup::reject() {}

void MessagePopup::closeEvent(QCloseEvent* event) {
  if (!timeUp_) event->ignore();
}
