// The text-chat window "文本聊天": a history of the call's messages and an input box. It does no
// networking: typed text goes to its owner, which sends it over the call, and the owner hands
// it the messages received.
//
//   ChatOwner       what the window needs from its owner (the main panel)
//   ChatDialog      the modeless, resizable window; AppendMessage adds one labelled line
//
// The history shows every text as plain text (a peer's "<b>" stays "<b>") and keeps the last
// kMaxHistoryLines lines. Controls carry object names (historyView, inputEdit, sendButton).
#pragma once

#include <QDialog>
#include <QRect>

#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace ui {

// Texts are GBK.
class ChatOwner {
 public:
  virtual ~ChatOwner() = default;
  // Label of outgoing lines: the local party (the user's number once registered).
  virtual std::string GetLocalName() = 0;
  // Label of incoming lines: the remote party; an empty text shows as "陌生人".
  virtual std::string GetRemoteName() = 0;
  // Sends the text to the remote party: 0 when handed to the call, -1 when there is none.
  virtual int SendUserInput(const std::string& text) = 0;
  // The window was closed by its user. Called once; the owner may delete the window, later
  // (deleteLater), not inside the call.
  virtual void OnChatClosed() = 0;
};

class ChatDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kInputLimit = 256;  // GBK bytes
  static constexpr int kMaxHistoryLines = 1000;

  // Without an owner the window neither labels nor sends anything.
  explicit ChatDialog(ChatOwner* owner, QWidget* parent = nullptr);
  ~ChatDialog() override;

  // Appends "<label>: <text>" to the history; the label is the local name for an outgoing
  // line, the remote name (or "陌生人") for an incoming one.
  void AppendMessage(bool outgoing, const std::string& text);

 public slots:
  // The send command (button "发 送", Enter in the input or the history).
  void accept() override;
  // Escape does not end the window; only its close box does.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A control moved with the window: its corners follow the given percentages of the change
  // in the client area's width and height.
  struct Anchor {
    QWidget* widget;
    QRect initial;
    int left, top, right, bottom;  // percent
  };

  void SendInput();
  void LimitInput();

  ChatOwner* owner_;
  QPlainTextEdit* history_ = nullptr;
  QPlainTextEdit* input_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  QSize initialSize_;
  std::vector<Anchor> anchors_;
  QString acceptedInput_;  // the input's last text within the limit
  bool closedNoticeSent_ = false;
};

}  // namespace ui
