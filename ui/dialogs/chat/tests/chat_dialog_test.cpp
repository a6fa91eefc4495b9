// The chat window with a recording owner: what is sent and shown, blanks, unknown peers, peer
// text as plain text, the input limit, the capped history, the anchored layout and the one
// close notice.
#include "dialogs/chat_dialog.h"

#include "gui/gbk_validator.h"
#include "gui_testing/gui_testing.h"
#include "resources/resources.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace dialogs {
namespace {

// Gives the names and records what the window's signals told it.
class RecordingOwner : public ChatNames {
 public:
  // The names are read from fields on each call, so a test can change remoteName between messages.
  std::string GetLocalName() override { return localName; }
  std::string GetRemoteName() override { return remoteName; }
  // Records the GBK bytes of each send request and counts the close notices.
  void Listen(ChatDialog& dialog)
  {
    QObject::connect(&dialog, &ChatDialog::sendRequested,
                     [this](const QByteArray& text) { sent.push_back(text.toStdString()); });
    QObject::connect(&dialog, &ChatDialog::closed, [this] { ++closedNotices; });
  }

  std::string localName = "8001";
  std::string remoteName = "8002";
  std::vector<std::string> sent;
  int closedNotices = 0;
};

// One key press per character, with key code 0 and the character as text, so each character
// reaches the input's own key handling and passes LimitInput in turn; code 0 never matches
// IsEnter.
void Type(QWidget* widget, const QString& text)
{
  for (int i = 0; i < text.size(); ++i) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text.mid(i, 1));
    QApplication::sendEvent(widget, &press);
  }
}

// owner_ is declared before dialog_, so it is built first and destroyed last, outliving the dialog
// that keeps a pointer to it.
class ChatDialogTest : public ::testing::Test {
 protected:
  QPlainTextEdit* Input() { return dialog_.findChild<QPlainTextEdit*>(QStringLiteral("inputEdit")); }
  QPlainTextEdit* History() { return dialog_.findChild<QPlainTextEdit*>(QStringLiteral("historyView")); }
  QPushButton* Send() { return dialog_.findChild<QPushButton*>(QStringLiteral("sendButton")); }
  void Enter(QWidget* widget) { QTest::keyClick(widget, Qt::Key_Return); }

  void SetUp() override { owner_.Listen(dialog_); }

  RecordingOwner owner_;
  ChatDialog dialog_{&owner_};
};

// Its own small icon, not the application's telephone.
TEST_F(ChatDialogTest, CarriesTheChatIcon)
{
  // The window icon is compared as 16-pixel images with the chat icon and with the panel icon.
  const QImage own = dialog_.windowIcon().pixmap(16, 16).toImage();
  ASSERT_FALSE(own.isNull());
  EXPECT_EQ(own, resources::LoadIcon(resources::IDI_CHAT).pixmap(16, 16).toImage());
  EXPECT_NE(own, resources::LoadIcon(resources::IDI_PANEL).pixmap(16, 16).toImage());
  QLabel picture;
  picture.setPixmap(dialog_.windowIcon().pixmap(64, 64));
  picture.show();
  gui_testing::SaveScreenshot(&picture, QStringLiteral("chat_icon"));
}

TEST_F(ChatDialogTest, SendsWhatWasTypedAndShowsIt)
{
  dialog_.show();
  ASSERT_NE(Input(), nullptr);
  ASSERT_NE(History(), nullptr);
  EXPECT_EQ(dialog_.windowTitle(), QStringLiteral("文本聊天"));
  EXPECT_EQ(Send()->text(), QStringLiteral("发 送"));

  // Blanks only: nothing happens, the input stays.
  Input()->setPlainText(QStringLiteral("   "));
  // Blanks-only input is neither sent, cleared nor shown.
  Enter(Input());
  EXPECT_TRUE(owner_.sent.empty());
  EXPECT_EQ(Input()->toPlainText(), QStringLiteral("   "));
  EXPECT_TRUE(History()->toPlainText().isEmpty());

  // Sent and shown with its blanks, from the input's Enter.
  Input()->setPlainText(QStringLiteral(" hi "));
  Enter(Input());
  // The blanks around the text are kept in what is sent.
  EXPECT_EQ(owner_.sent, (std::vector<std::string>{" hi "}));
  EXPECT_TRUE(Input()->toPlainText().isEmpty());

  // The button sends too.
  Input()->setPlainText(QStringLiteral("你好"));
  Send()->click();
  // What is sent is GBK bytes, not UTF-8.
  EXPECT_EQ(owner_.sent.back(), gui::ToGbk(QStringLiteral("你好")));
  // Enter in the history sends too.
  Input()->setPlainText(QStringLiteral("again"));
  Enter(History());
  // The label's ": " followed by " hi " gives two spaces; every line uses the local name, because
  // all three were sent from here.
  EXPECT_EQ(History()->toPlainText(), QStringLiteral("8001:  hi \n8001: 你好\n8001: again\n"));
  EXPECT_EQ(owner_.sent.size(), 3u);
  EXPECT_TRUE(dialog_.isVisible()) << "the window stays open after sending";
  gui_testing::SaveScreenshot(&dialog_, "chat_dialog");
}

TEST_F(ChatDialogTest, PeerTextIsLabelledAndShownAsPlainText)
{
  const struct {
    const char* name;
    std::string remoteName;
    std::string text;
    QString line;
  } cases[] = {
      {"known peer", "8002", "hello", QStringLiteral("8002: hello\n")},
      {"unknown peer", "", gui::ToGbk(QStringLiteral("你好")), QStringLiteral("陌生人: 你好\n")},
      {"markup stays text", "8002", "<b>x</b> &amp; <a href=\"x\">y</a>",
       QStringLiteral("8002: <b>x</b> &amp; <a href=\"x\">y</a>\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    History()->clear();
    owner_.remoteName = c.remoteName;
    // Received text is GBK and is inserted as plain text, so markup and entities show unchanged.
    dialog_.AppendMessage(false, c.text);
    EXPECT_EQ(History()->toPlainText(), c.line);
  }
  // With no owner the label stays empty, even for a peer, giving ": text".
  ChatDialog ownerless(nullptr);
  ownerless.AppendMessage(false, "text");
  EXPECT_EQ(ownerless.findChild<QPlainTextEdit*>(QStringLiteral("historyView"))->toPlainText(),
            QStringLiteral(": text\n"));
}

TEST_F(ChatDialogTest, InputTakesAtMost256GbkBytesAndOnlyWhatGbkHolds)
{
  dialog_.show();
  // Each 'a' is one GBK byte, so 256 of the 300 are kept.
  Type(Input(), QString(300, 'a'));
  EXPECT_EQ(Input()->toPlainText().size(), 256);
  Input()->clear();
  // "你" is two GBK bytes, so 128 characters fill the 256 bytes.
  Type(Input(), QString(200, QChar(0x4F60)));  // "你": two bytes
  EXPECT_EQ(Input()->toPlainText().size(), 128);
  Input()->clear();
  // The Thai letter is refused and the text reverts to "a"; the following "b" still goes in,
  // giving "ab".
  Type(Input(), QStringLiteral("a\u0E01b"));  // a Thai letter GBK lacks
  EXPECT_EQ(Input()->toPlainText(), QStringLiteral("ab"));
}

TEST_F(ChatDialogTest, HistoryKeepsTheLatestLines)
{
  // Messages alternate between sent and received; the last is number kMaxHistoryLines + 499.
  for (int i = 0; i < ChatDialog::kMaxHistoryLines + 500; ++i)
    dialog_.AppendMessage(i % 2 == 0, "line " + std::to_string(i));
  EXPECT_LE(History()->document()->blockCount(), ChatDialog::kMaxHistoryLines);
  const QString text = History()->toPlainText();
  EXPECT_TRUE(text.endsWith(QStringLiteral("line 1499\n")));
  EXPECT_FALSE(text.contains(QStringLiteral(": line 0\n")));
}

TEST_F(ChatDialogTest, ResizingMovesTheControlsWithTheirAnchors)
{
  dialog_.show();
  const QSize initial = dialog_.size();
  const QRect history = History()->geometry(), input = Input()->geometry(), send = Send()->geometry();
  // Growing by 200 x 120: the history stretches both ways, the input moves down 120 and widens
  // 200, the button moves by both.
  dialog_.resize(initial + QSize(200, 120));
  QApplication::processEvents();
  EXPECT_EQ(History()->geometry(), history.adjusted(0, 0, 200, 120));
  EXPECT_EQ(Input()->geometry(), input.adjusted(0, 120, 200, 120));
  EXPECT_EQ(Send()->geometry(), send.translated(200, 120));
  gui_testing::SaveScreenshot(&dialog_, "chat_dialog_resized");

  // Smaller than the minimum size is refused, so the size and the geometries return to those at
  // first.
  dialog_.resize(initial - QSize(100, 100));
  QApplication::processEvents();
  EXPECT_EQ(dialog_.size(), initial) << "no smaller than at first";
  EXPECT_EQ(History()->geometry(), history);
  EXPECT_EQ(Send()->geometry(), send);
}

TEST_F(ChatDialogTest, TheCloseBoxTellsTheOwnerOnceAndEscapeDoesNotClose)
{
  dialog_.show();
  // Escape reaches reject, which does nothing.
  QTest::keyClick(&dialog_, Qt::Key_Escape);
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_EQ(owner_.closedNotices, 0);
  dialog_.close();
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_EQ(owner_.closedNotices, 1);
  // A second close sends no second notice.
  dialog_.close();
  EXPECT_EQ(owner_.closedNotices, 1);
}

}  // namespace
}  // namespace dialogs
