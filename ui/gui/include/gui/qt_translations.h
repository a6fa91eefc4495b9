// Qt's own texts in Chinese: the standard buttons of message boxes ("确定", "取消"), the file
// chooser and the edit fields' menus speak the language of the rest of the telephone.
//
//   InstallQtTranslations   loads Qt's Simplified Chinese catalogue into the application
#pragma once

class QCoreApplication;
class QTranslator;

namespace gui {

// Loads Qt's Simplified Chinese catalogue ("qtbase_zh_CN", Debian's qt6-translations-l10n) from
// Qt's translations folder and installs it in `app`, which owns it; null when the catalogue is
// not there (Qt's texts then stay English).
QTranslator* InstallQtTranslations(QCoreApplication& app);

}  // namespace gui
