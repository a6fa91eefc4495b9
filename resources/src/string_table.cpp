// The program's string table: id and text, as the dialogs show them.
#include "string_table.h"

namespace resources {

const std::vector<StringEntry>& StringTable()
{
  static const std::vector<StringEntry> table = {
      {101, u"关于 Lumetra可视电话(&A)..."},
      {102, u"SarvonLumetra可视电话"},
      {104,
       u"注册网守失败，请检查您的用户名和密码是否正确！\r\n"
       u"您可以通过\"参数设置\"按钮来完成相应的参数修改！"},
      {105, u"注册网守失败"},
      {107, u"正在向网守注册..."},
  };
  return table;
}

}  // namespace resources
