// File paths as strings, split into folder, name, title and type.
#include <ptlib/pfilepath.h>

namespace {
PINDEX NameStart(const PString& path)
{
  PINDEX slash = path.FindLast('/');
  return slash == P_MAX_INDEX ? 0 : slash + 1;
}
}  // namespace

PINDEX PFilePath::TypeStart() const
{
  PINDEX name = NameStart(*this);
  PINDEX dot = FindLast('.');
  if (dot == P_MAX_INDEX || dot <= name)  // no dot in the name, or only a leading one
    return GetLength();
  return dot;
}

PString PFilePath::GetDirectory() const
{
  return Left(NameStart(*this));
}

PString PFilePath::GetFileName() const
{
  return Mid(NameStart(*this));
}

PString PFilePath::GetTitle() const
{
  PINDEX name = NameStart(*this);
  return Mid(name, TypeStart() - name);
}

PString PFilePath::GetType() const
{
  return Mid(TypeStart());
}

void PFilePath::SetType(const PString& type)
{
  PString base = Left(TypeStart());
  if (!type.IsEmpty() && type[0] != '.')
    base += '.';
  *this = base + type;
}
