// The telephone's program: the start-up sequence (profile values, network test and agent, login,
// main panel) and the agent stopped at exit. --verbose writes the stack's trace (a line per RAS,
// Q.931 and H.245 message) to standard error.
#include "startup/main_panel_steps.h"
#include "startup/background_work.h"
#include "startup/phone_app.h"

#include "gui/qt_log.h"
#include "gui/qt_translations.h"

#include <engine/myh323process.h>
#include <ptlib/plog.h>

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: orvane [--verbose] [Qt's options, such as -platform NAME or -display DISPLAY]\n"
    "  --verbose: the stack's trace, a line per RAS, Q.931 and H.245 message, on standard error\n";

}  // namespace

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--verbose") == 0)
      PLog::SetThreshold(PLogLevel::Trace);
  gui::RouteQtMessagesToLog();
  MYH323Process process;  // the class library's process object, before any stack object
  QApplication app(argc, argv);
  // QApplication has taken the options it knows out of argv; what is left is the program's.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--verbose") != 0) {
      std::fprintf(stderr, "orvane: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  QApplication::setApplicationName(QStringLiteral("Orvane"));
  if (gui::InstallQtTranslations(app) == nullptr)
    PLog::Write(PLogLevel::Warning,
                "orvane: Qt's Chinese texts (qt6-translations-l10n) are missing; standard buttons stay English");

  int exitCode;
  {
    startup::PhoneApp theApp(startup::MainPanelSteps());
    theApp.InitInstance();
    exitCode = theApp.ExitCode();
  }
  // A network test or a configuration-server query whose result nobody waits for any more (its
  // dialog ended by Esc or cancel) may still be running: end without the static destructors it
  // could still be using.
  if (startup::BackgroundWork::Running() > 0) {
    std::fflush(nullptr);
    _exit(exitCode);
  }
  return exitCode;
}
