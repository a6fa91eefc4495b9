// File paths as strings, split into folder, name, title and type. Paths use '/'.
#pragma once

#include <ptlib/pstring.h>

class PFilePath : public PString {
  PCLASSINFO(PFilePath, PString);

 public:
  PFilePath() = default;
  PFilePath(const char* path) : PString(path) {}
  PFilePath(const PString& path) : PString(path) {}
  PFilePath(const std::string& path) : PString(path) {}
  PFilePath& operator=(const PString& path)
  {
    PString::operator=(path);
    return *this;
  }
  PFilePath& operator=(const char* path)
  {
    PString::operator=(path);
    return *this;
  }

  // Everything up to and including the last '/' ("/a/b/c.wav" gives "/a/b/"); empty when the
  // path has no '/', so that GetDirectory() + GetFileName() is always the path.
  PString GetDirectory() const;
  // The part after the last '/' ("c.wav").
  PString GetFileName() const;
  // The file name without its type ("c"); a name that starts with its only dot (".profile")
  // has no type.
  PString GetTitle() const;
  // The type with its dot (".wav"), or empty.
  PString GetType() const;
  // Replaces the type (given with or without its dot; empty removes it).
  void SetType(const PString& type);

  PObject* Clone() const override { return new PFilePath(*this); }

 private:
  PINDEX TypeStart() const;  // index of the type's dot, or GetLength()
};
