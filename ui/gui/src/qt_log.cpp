// Qt's own messages routed through the process's log.
#include "gui/qt_log.h"

#include <QByteArray>
#include <QString>

#include <cstring>

namespace gui {
namespace {

// Installed as Qt's message handler by RouteQtMessagesToLog. The level is checked before the text
// is converted, so a message below the threshold costs no conversion. Plain qWarning and qDebug
// carry the category "default" and are written bare; any other category prefixes the text, e.g.
// "orvane.camera: busy".
void WriteQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
  const PLogLevel level = QtMessageLevel(type);
  if (!PLog::IsEnabled(level))
    return;
  const QByteArray text = message.toLocal8Bit();
  const char* category = context.category;
  if (category != nullptr && std::strcmp(category, "default") != 0)
    PLog::Write(level, "%s: %s", category, text.constData());
  else
    PLog::Write(level, "%s", text.constData());
}

}  // namespace

// Critical and fatal messages leave the switch and become Error, as would any type the switch does
// not list.
PLogLevel QtMessageLevel(QtMsgType type)
{
  switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
      return PLogLevel::Info;
    case QtWarningMsg:
      return PLogLevel::Warning;
    case QtCriticalMsg:
    case QtFatalMsg:
      break;
  }
  return PLogLevel::Error;
}

void RouteQtMessagesToLog()
{
  qInstallMessageHandler(WriteQtMessage);
}

}  // namespace gui
