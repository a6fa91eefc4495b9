// What the address-book dialog tests share: answering a modal dialog while its exec() runs,
// expected record bytes, whole-file reads, and a program folder of the test's own.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace book_test {

// While it lives, the first modal dialog of type D that shows is handed to `act` (which must
// close it); Ran() tells whether one showed.
template <class D>
class ModalAnswer {
 public:
  explicit ModalAnswer(std::function<void(D&)> act) : timer_(std::make_unique<QTimer>())
  {
    timer_->setInterval(5);
    QObject::connect(timer_.get(), &QTimer::timeout, [this, act] {
      auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
      if (!dialog)
        return;
      timer_->stop();
      ran_ = true;
      act(*dialog);
    });
    timer_->start();
  }
  bool Ran() const { return ran_; }

 private:
  std::unique_ptr<QTimer> timer_;
  bool ran_ = false;
};

// Types the texts into the dialog's edits by object name and presses its OK button.
void FillAndConfirm(QDialog& dialog, std::initializer_list<std::pair<const char*, QString>> edits);
QLineEdit* Edit(QWidget& dialog, const char* name);
QPushButton* Button(QWidget& dialog, const char* name);

std::string Gbk(const QString& text);
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, std::string_view bytes);

// Records as the store writes them (flag 1).
std::string GroupRecord(int id, std::string_view name);
std::string ContactRecord(int id, int groupId, std::string_view name, std::string_view number,
                          std::string_view note1 = {}, std::string_view note2 = {});

// A scratch program folder for the test's lifetime.
class ProgramFolder {
 public:
  ProgramFolder();
  ~ProgramFolder();
  std::string Path() const;  // with a trailing '/'
  std::string GroupFile() const { return Path() + "rizivuza.gdb"; }
  std::string ContactFile() const { return Path() + "rizivuza.idb"; }

 private:
  QTemporaryDir dir_;
};

}  // namespace book_test
