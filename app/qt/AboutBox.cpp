#include "app/qt/AboutBox.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const char* const kCredits[] = {
    "Tessaloupe " TESSALOUPE_VERSION,
    "Looks at, repairs and converts polygon meshes",
    "with its own renderer and picture decoder",
};
}  // namespace

AboutBox::AboutBox(QWidget* owner, const QPixmap& picture) : QDialog(owner) {
  setWindowTitle(QStringLiteral("About Tessaloupe"));
  setModal(true);
  QPalette grey = palette();
  grey.setColor(QPalette::Window, QColor(192, 192, 192));
  grey.setColor(QPalette::WindowText, QColor(0, 0, 192));
  setPalette(grey);
  setAutoFillBackground(true);

  auto* pictureFrame = new QLabel(this);
  pictureFrame->setObjectName(QStringLiteral("aboutPicture"));
  pictureFrame->setPixmap(picture);
  pictureFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(pictureFrame);
  top->addSpacing(12);
  top->addWidget(ok, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 20, 16);
  column->addLayout(top);
  column->addSpacing(8);
  for (const char* line : kCredits) {
    auto* label = new QLabel(QString::fromLatin1(line), this);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
  }
  setFixedSize(sizeHint());
}
