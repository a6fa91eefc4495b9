// GBK on the engine's side, UTF-8 on the stack's, and no control characters from far ends.
#include <engine/stack_text.h>

#include <platform/gbk_text.h>

#include <algorithm>
#include <string>

namespace {

std::string WithoutControls(std::string text)
{
  std::replace_if(
      text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
  return text;
}

}  // namespace

PString GbkToStack(const PString& gbk)
{
  return PString(GbkToUtf8(std::string_view(gbk.data(), gbk.size())));
}

PString StackToGbk(const PString& utf8)
{
  return PString(WithoutControls(Utf8ToGbk(std::string_view(utf8.data(), utf8.size()))));
}

PString PeerGbkText(const PString& gbk)
{
  return PString(WithoutControls(std::string(gbk.data(), gbk.size())));
}
