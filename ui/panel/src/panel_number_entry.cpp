// Number entry from the keyboard, handed to the controller (the dial pad's buttons go to it
// straight),
// which collects characters only in PANEL_IDLE and PANEL_IN_CALL, at most 16 of them.
#include "panel/main_panel_dialog.h"

#include <QAbstractButton>
#include <QKeyEvent>

#include <algorithm>

namespace panel {

namespace {

// The character a key enters: the main-row digits, the keypad digits (the window system gives
// digits for them only while NumLock is on; with it off they are cursor keys), '#' and '*'.
char CharacterOf(const QKeyEvent& event)
{
  const int key = event.key();
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return static_cast<char>('0' + (key - Qt::Key_0));
  if (key == Qt::Key_NumberSign)
    return '#';
  if (key == Qt::Key_Asterisk)
    return '*';
  return 0;
}

}  // namespace

bool MainPanelDialog::HandleKey(QKeyEvent* event)
{
  if (!controller_->AcceptsNumberEntry())
    return false;
  if (const char c = CharacterOf(*event)) {
    controller_->TypeCharacter(c);
    return true;
  }
  switch (event->key()) {
    case Qt::Key_Space:
      return true;
    case Qt::Key_Backspace:
      if (controller_->TypedDigits().empty())
        return true;
      controller_->RemoveLastDigit();
      return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (controller_->State() == PANEL_IN_CALL && !controller_->TypedDigits().empty()) {
        controller_->OnEnter();
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Space never clicks anything, in any state: a clicked button keeps the focus, and its own
// Space handling would click it again. Alt+Space opens the system menu under the panel's top
// left corner, where a title bar's menu would open.
bool MainPanelDialog::PreTranslateKey(QKeyEvent* event)
{
  if (event->key() == Qt::Key_Space) {
    if ((event->modifiers() & Qt::AltModifier) && !event->isAutoRepeat())
      ShowSystemMenu(geometry().topLeft());  // the panel's top left, on the screen
    return true;
  }
  return HandleKey(event);
}

// The panel's buttons hear no key of their own: their key presses take the panel's way, and
// what the panel does not consume ends there.
bool MainPanelDialog::eventFilter(QObject* watched, QEvent* event)
{
  const bool ownButton =
      std::find(buttons_.begin(), buttons_.end(), qobject_cast<QAbstractButton*>(watched)) != buttons_.end();
  if (ownButton) {
    // Accepted, so that the key does not travel on to the panel a second time.
    if (event->type() == QEvent::KeyPress) {
      keyPressEvent(static_cast<QKeyEvent*>(event));
      event->accept();
      return true;
    }
    if (event->type() == QEvent::KeyRelease) {
      event->accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void MainPanelDialog::keyPressEvent(QKeyEvent* event)
{
  if (PreTranslateKey(event))
    return;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    return;                       // never the dialog's OK: Enter does not end the program
  QDialog::keyPressEvent(event);  // Esc: reject(), the panel's close steps
}

}  // namespace panel
