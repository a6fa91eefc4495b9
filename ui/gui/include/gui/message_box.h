// Message boxes of the telephone: every box the program shows goes through ShowMessageBox, whose
// function can be replaced, so that tests read each box and answer it without a person.
//
//   MB_*, ID*                   the box types and answers (the values the dialogs' code uses)
//   MessageBoxRequest           what a box shows
//   ShowMessageBox              shows a box through the current function; returns the answer
//   MakeMessageBox              the real box for a request, placed, not yet shown
//   SetMessageBoxFunction       replaces that function; returns the previous one
//   ScopedMessageBoxFunction    replaces it for one scope
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace gui {

// Buttons (low four bits) and icon (next four bits) of a box.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_YESNOCANCEL = 0x03;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MessageBoxRequest {
  QWidget* parent = nullptr;
  QString text;
  QString caption;  // empty: the application's display name
  unsigned type = MB_OK;
};

using MessageBoxFunction = std::function<int(const MessageBoxRequest&)>;

// Shows the box and returns the button pressed (a closed box answers IDCANCEL, or IDOK/IDNO
// where the box has no cancel button). UI thread only.
int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption = {}, unsigned type = MB_OK);

// The box the real function shows for `request`: its icon, caption, plain text and buttons,
// centred over the parent's window. A replacement function may show it to picture it.
std::unique_ptr<QMessageBox> MakeMessageBox(const MessageBoxRequest& request);

// Installs `function` (an empty one restores the real boxes) and returns the one it replaces.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function);

class ScopedMessageBoxFunction {
 public:
  explicit ScopedMessageBoxFunction(MessageBoxFunction function) : previous_(SetMessageBoxFunction(std::move(function)))
  {}
  ~ScopedMessageBoxFunction() { SetMessageBoxFunction(std::move(previous_)); }
  ScopedMessageBoxFunction(const ScopedMessageBoxFunction&) = delete;
  ScopedMessageBoxFunction& operator=(const ScopedMessageBoxFunction&) = delete;

 private:
  MessageBoxFunction previous_;
};

}  // namespace gui
