// The telephone's process object.
#include <engine/myh323process.h>

MYH323Process::MYH323Process() : PProcess("", "", 1, 0, ReleaseCode, 1) {}

void MYH323Process::Main() {}
