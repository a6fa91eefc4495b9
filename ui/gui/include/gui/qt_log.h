// Qt's own messages (its warnings about the display, fonts, connections) through the process
// log, so that everything the telephone prints takes one road and one threshold.
//
//   QtMessageLevel      the log level a kind of Qt message is written at
//   RouteQtMessagesToLog  installs the Qt message handler that writes to the log
#pragma once

#include <ptlib/plog.h>

#include <QtGlobal>

namespace gui {

// Debug and info messages are information, warnings are warnings, critical and fatal ones
// errors (Qt still ends the program after a fatal one).
PLogLevel QtMessageLevel(QtMsgType type);

// Installs the handler for the whole process; lines read "<category>: <message>" for a category
// other than Qt's default one.
void RouteQtMessagesToLog();

}  // namespace gui
