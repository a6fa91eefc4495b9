// MYH323Process: the class library's process object of the telephone. It must exist before any
// object of the H.323 stack is made; the application object holds it for the program's life.
#pragma once

#include <ptlib/pprocess.h>

class MYH323Process : public PProcess {
  PCLASSINFO(MYH323Process, PProcess);

 public:
  // No manufacturer or product name, version 1.0, release code, build 1.
  MYH323Process();
  // Never run: the application's own start-up drives the program.
  void Main() override;
};
