// Length limits of text boxes counted as the stored files count them: in GBK bytes. Qt's
// setMaxLength counts UTF-16 units, so a Chinese character would count one instead of two.
#pragma once

#include <QValidator>

#include <string>

namespace gui {

// The GBK bytes of `text`; nothing when it holds a character GBK cannot hold.
bool ToGbkStrict(const QString& text, std::string* gbk);
// The GBK bytes of `text`, with '?' for characters GBK lacks.
std::string ToGbk(const QString& text);
QString FromGbk(const std::string& gbk);

// Refuses an edit that would make the text longer than maxBytes GBK bytes or bring in a
// character GBK cannot hold (a typed character is refused as it is typed).
class GbkLengthValidator : public QValidator {
 public:
  GbkLengthValidator(int maxBytes, QObject* parent = nullptr);
  State validate(QString& input, int& pos) const override;
  int MaxBytes() const { return maxBytes_; }

 private:
  int maxBytes_;
};

}  // namespace gui
