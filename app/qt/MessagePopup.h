// The self-closing message popup of the mesh tools: one line of text that
// stays for 1.3 seconds, modal, and cannot be dismissed before.
#pragma once

#include <QDialog>

class MessagePopup : public QDialog {
 public:
  static constexpr int kShowMilliseconds = 1300;
  MessagePopup(QWidget* owner, const QString& text);
  // Shows the popup and returns once its time has run out.
  void Run();
  void reject() override;  // Escape does not close it

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool timeUp_ = false;
};
