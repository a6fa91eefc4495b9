// The mixer tests' event loop: the socket notifiers of the change notices need a
// QCoreApplication, made once for the whole test program.
#pragma once

#include <QCoreApplication>

namespace mixer_test {

inline void EnsureCoreApplication()
{
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "platform_volume_control_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
}

}  // namespace mixer_test
