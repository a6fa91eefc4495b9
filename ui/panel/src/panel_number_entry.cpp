// Number entry: the dial pad, the clear button and the keyboard. Characters are collected only
// in PANEL_IDLE and PANEL_IN_CALL, at most 16 of them.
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

void MainPanelDialog::OnDigit(int id)
{
  if (AcceptsNumberEntry())
    AddTypedCharacter(static_cast<char>('0' + (id - IDC_DIGIT_0)), false);
}

void MainPanelDialog::OnKeyHash()
{
  if (AcceptsNumberEntry())
    AddTypedCharacter('#', true);
}

void MainPanelDialog::OnKeyStar()
{
  if (AcceptsNumberEntry())
    AddTypedCharacter('*', true);
}

// A dial-pad press: a 17th character is dropped, but the press still counts as a key.
void MainPanelDialog::AddTypedCharacter(char c, bool setsParty)
{
  if (typedDigits.size() < kMaxTypedDigits) {
    typedDigits.push_back(c);
    statusText = steadyStatusText = QString::fromStdString(typedDigits);
    if (setsParty) {
      partyNumber = typedDigits;
      partyName = QString::fromStdString(typedDigits);
    }
  }
  RepaintStatus();
  lastKeyTime = services.now();
  UpdateDialButtons();
  if (panelState == PANEL_IDLE)
    partyNumber = typedDigits;
}

void MainPanelDialog::OnDeleteDigit()
{
  if (AcceptsNumberEntry())
    RemoveLastDigit();
}

void MainPanelDialog::RemoveLastDigit()
{
  if (typedDigits.empty())
    return;
  typedDigits.pop_back();
  lastKeyTime = services.now();
  if (!typedDigits.empty())
    statusText = QString::fromStdString(typedDigits);
  else if (panelState == PANEL_IN_CALL)
    statusText = partyName;
  else
    statusText = QString::fromUtf8(kIdleText);
  steadyStatusText = statusText;
  RepaintStatus();
  UpdateDialButtons();
  if (panelState == PANEL_IDLE)
    partyNumber = typedDigits;
}

bool MainPanelDialog::HandleKey(QKeyEvent* event)
{
  if (!AcceptsNumberEntry())
    return false;
  if (const char c = CharacterOf(*event)) {
    if (typedDigits.size() >= kMaxTypedDigits)
      return true;
    typedDigits.push_back(c);
    statusText = steadyStatusText = QString::fromStdString(typedDigits);
    RepaintStatus();
    UpdateDialButtons();
    lastKeyTime = services.now();
    if (panelState == PANEL_IDLE)
      partyNumber = typedDigits;
    return true;
  }
  switch (event->key()) {
    case Qt::Key_Space:
      return true;
    case Qt::Key_Backspace:
      if (typedDigits.empty())
        return true;
      RemoveLastDigit();
      return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (panelState == PANEL_IN_CALL && !typedDigits.empty()) {
        OnEnter();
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
      std::find(buttons.begin(), buttons.end(), qobject_cast<QAbstractButton*>(watched)) != buttons.end();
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
