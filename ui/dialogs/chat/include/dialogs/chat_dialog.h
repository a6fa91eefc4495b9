// The text-chat window "文本聊天": a history of the call's messages and an input box. It does no
// networking: a typed line goes out as the signal sendRequested, which its owner sends over the
// call, and the owner hands it the messages received.
//
//   ChatNames       the labels of the history's lines, asked for each line (the main panel)
//   ChatDialog      the modeless, resizable window; AppendMessage adds one labelled line;
//                   signals sendRequested (a typed line) and closed (the close box, once)
//
// The history shows every text as plain text (a peer's "<b>" stays "<b>") and keeps the last
// kMaxHistoryLines lines. Controls carry object names (historyView, inputEdit, sendButton).
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QRect>

#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace dialogs {

// Texts are GBK.
class ChatNames {
 public:
  virtual ~ChatNames() = default;
  // Label of outgoing lines: the local party (the user's number once registered).
  virtual std::string GetLocalName() = 0;
  // Label of incoming lines: the remote party; an empty text shows as "陌生人".
  virtual std::string GetRemoteName() = 0;
};

class ChatDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kInputLimit = 256;  // GBK bytes
  static constexpr int kMaxHistoryLines = 1000;

  // Without names the lines carry empty labels.
  explicit ChatDialog(ChatNames* names, QWidget* parent = nullptr);
  ~ChatDialog() override;

  // Appends "<label>: <text>" to the history; the label is the local name for an outgoing
  // line, the remote name (or "陌生人") for an incoming one.
  void AppendMessage(bool outgoing, const std::string& text);

 signals:
  // A line the user sent, GBK as typed (blanks included); the history shows it already.
  void sendRequested(const QByteArray& gbkText);
  // The user closed the window; emitted once. The receiver may delete the window later
  // (deleteLater), not inside the signal.
  void closed();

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

  ChatNames* names_;
  QPlainTextEdit* history_ = nullptr;
  QPlainTextEdit* input_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  QSize initialSize_;
  std::vector<Anchor> anchors_;
  QString acceptedInput_;  // the input's last text within the limit
  bool closedNoticeSent_ = false;
};

}  // namespace dialogs
