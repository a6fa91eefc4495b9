// The text-chat window "文本聊天": the call's message history and an input box.
#include "dialogs/chat_dialog.h"

#include "gui/dialog_layout.h"
#include "gui/gbk_validator.h"
#include "resources/resources.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <algorithm>

namespace dialogs {
namespace {

// Template 200, in dialog units.
constexpr int kDialogWidth = 228;
constexpr int kDialogHeight = 159;

// Both the main Return key and the keypad Enter count, and only presses match, so the matching key
// releases pass through unfiltered.
bool IsEnter(const QEvent* event)
{
  if (event->type() != QEvent::KeyPress)
    return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// An empty text also counts as blanks only, because find_first_not_of on an empty string returns
// npos; so an empty input is never sent.
bool OnlyBlanks(const std::string& text)
{
  return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

}  // namespace

// names_ may be null; AppendMessage then labels every line with an empty name, giving lines such
// as ": text".
ChatDialog::ChatDialog(ChatNames* names, QWidget* parent) : QDialog(parent), names_(names)
{
  setWindowTitle(QStringLiteral("文本聊天"));
  setWindowIcon(resources::LoadIcon(resources::IDI_CHAT));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(gui::DialogFont());
  setSizeGripEnabled(true);

  input_ = new QPlainTextEdit(this);
  input_->setObjectName(QStringLiteral("inputEdit"));
  // Tab moves the focus onward instead of typing a tab character into the message.
  input_->setTabChangesFocus(true);
  gui::PlaceControl(input_, 7, 120, 161, 32);
  sendButton_ = new QPushButton(QStringLiteral("发 送"), this);
  sendButton_->setObjectName(QStringLiteral("sendButton"));
  sendButton_->setDefault(true);
  gui::PlaceControl(sendButton_, 171, 120, 50, 32);
  history_ = new QPlainTextEdit(this);
  history_->setObjectName(QStringLiteral("historyView"));
  history_->setReadOnly(true);
  history_->setUndoRedoEnabled(false);
  // Once the history holds more than kMaxHistoryLines blocks, the oldest are dropped; each
  // single-line message ends in "\n", so it takes one block.
  history_->setMaximumBlockCount(kMaxHistoryLines);
  gui::PlaceControl(history_, 7, 7, 214, 109);

  // The template size in dialog units, converted for this font, is the reference size that
  // resizeEvent measures growth from.
  initialSize_ = gui::DialogRect(gui::BaseUnitsOf(font()), 0, 0, kDialogWidth, kDialogHeight).size();
  resize(initialSize_);
  // With the initial size as the minimum, the growth computed in resizeEvent never goes below
  // zero.
  setMinimumSize(initialSize_);
  // Each anchor gives, as a percentage of the growth, how far the left, top, right and bottom
  // edges move: the history stretches both ways, the input moves down and widens, and the button
  // moves as a whole.
  anchors_ = {
      {history_, history_->geometry(), 0, 0, 100, 100},
      {input_, input_->geometry(), 0, 100, 100, 100},
      {sendButton_, sendButton_->geometry(), 100, 100, 100, 100},
  };

  // The button goes through accept, so it refuses blank input the same way Enter does.
  connect(sendButton_, &QPushButton::clicked, this, &ChatDialog::accept);
  connect(input_, &QPlainTextEdit::textChanged, this, &ChatDialog::LimitInput);
  input_->installEventFilter(this);
  history_->installEventFilter(this);
}

ChatDialog::~ChatDialog() = default;

void ChatDialog::AppendMessage(bool outgoing, const std::string& text)
{
  std::string label;
  if (names_ != nullptr) {
    label = outgoing ? names_->GetLocalName() : names_->GetRemoteName();
    // Only an unnamed peer is called "陌生人"; an empty local name stays empty.
    if (!outgoing && label.empty())
      label = gui::ToGbk(QStringLiteral("陌生人"));
  }
  // Inserted as plain text, at the end, without an undo step.
  QTextCursor cursor(history_->document());
  cursor.movePosition(QTextCursor::End);
  // The label and text are GBK bytes, joined before one conversion; the trailing "\n" ends the
  // message's block.
  cursor.insertText(gui::FromGbk(label + ": " + text + "\n"));
  history_->ensureCursorVisible();
}

// QDialog::accept is never called, so sending leaves the window open; blank-only input is neither
// sent nor cleared.
void ChatDialog::accept()
{
  if (OnlyBlanks(gui::ToGbk(input_->toPlainText())))
    return;
  SendInput();
}

void ChatDialog::SendInput()
{
  const std::string text = gui::ToGbk(input_->toPlainText());  // as typed, blanks included
  AppendMessage(true, text);
  // The signal carries the GBK bytes exactly as shown in the history.
  emit sendRequested(QByteArray::fromStdString(text));
  input_->clear();
  input_->setFocus();
}

// Empty, so Escape, which a QDialog maps to reject, neither closes nor hides the window.
void ChatDialog::reject() {}

void ChatDialog::closeEvent(QCloseEvent* event)
{
  event->accept();
  // closed is emitted only on the first close; a later close hides the window without another
  // notice.
  if (!closedNoticeSent_) {
    closedNoticeSent_ = true;
    emit closed();
  }
}

void ChatDialog::resizeEvent(QResizeEvent* event)
{
  QDialog::resizeEvent(event);
  const int dx = width() - initialSize_.width();
  const int dy = height() - initialSize_.height();
  for (const Anchor& anchor : anchors_) {
    // Integer arithmetic on the growth: after growing by 200 x 120, an edge anchored at 100 moves
    // 200 and 120 pixels, one at 0 stays put.
    const QPoint topLeft = anchor.initial.topLeft() + QPoint(dx * anchor.left / 100, dy * anchor.top / 100);
    const QPoint bottomRight = anchor.initial.bottomRight() + QPoint(dx * anchor.right / 100, dy * anchor.bottom / 100);
    anchor.widget->setGeometry(QRect(topLeft, bottomRight));
  }
}

bool ChatDialog::eventFilter(QObject* watched, QEvent* event)
{
  // The input has no Enter of its own: Enter there, or in the history, sends.
  if ((watched == input_ || watched == history_) && IsEnter(event)) {
    accept();
    // Consuming the key keeps Enter from inserting a new line into the input.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Keeps the input within kInputLimit GBK bytes and refuses characters GBK cannot hold.
void ChatDialog::LimitInput()
{
  const QString text = input_->toPlainText();
  std::string gbk;
  if (gui::ToGbkStrict(text, &gbk) && int(gbk.size()) <= kInputLimit) {
    acceptedInput_ = text;
    return;
  }
  // The cursor sits after the rejected insertion; moving it back by the added length puts it where
  // it was. For example, with "ab" accepted, typing a character GBK lacks after the "a" leaves the
  // cursor at 2; it returns to 2 - 1 = 1.
  const int position = input_->textCursor().position();
  const int removed = text.size() - acceptedInput_.size();
  // Without the blocker, setPlainText would emit textChanged and re-enter this method.
  QSignalBlocker block(input_);
  input_->setPlainText(acceptedInput_);
  QTextCursor cursor = input_->textCursor();
  cursor.setPosition(std::clamp(position - removed, 0, int(acceptedInput_.size())));
  input_->setTextCursor(cursor);
}

}  // namespace dialogs
