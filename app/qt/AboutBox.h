// The modal About box: the About picture, three lines of credits and "OK".
#pragma once

#include <QDialog>

class AboutBox : public QDialog {
 public:
  AboutBox(QWidget* owner, const QPixmap& picture);
};
