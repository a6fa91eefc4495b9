// Length limits of text boxes counted in GBK bytes, as the stored files count them.
#include "gui/gbk_validator.h"

#include "platform/gbk_text.h"

namespace gui {

bool ToGbkStrict(const QString& text, std::string* gbk)
{
  QByteArray utf8 = text.toUtf8();
  std::string_view view(utf8.constData(), static_cast<size_t>(utf8.size()));
  std::string converted = Utf8ToGbk(view);
  // A character GBK lacks becomes '?', which does not convert back to itself.
  if (GbkToUtf8(converted) != view)
    return false;
  if (gbk)
    *gbk = std::move(converted);
  return true;
}

std::string ToGbk(const QString& text)
{
  QByteArray utf8 = text.toUtf8();
  return Utf8ToGbk(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString FromGbk(const std::string& gbk)
{
  return QString::fromStdString(GbkToUtf8(gbk));
}

GbkLengthValidator::GbkLengthValidator(int maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}

QValidator::State GbkLengthValidator::validate(QString& input, int&) const
{
  std::string gbk;
  if (!ToGbkStrict(input, &gbk))
    return Invalid;
  return static_cast<int>(gbk.size()) <= maxBytes_ ? Acceptable : Invalid;
}

}  // namespace gui
