// The telephone's program. Until the login dialog exists, the login is taken from config.ini: its
// first gatekeeper and phone number and the stored account password; then the main panel runs.
#include "gui/app_values.h"
#include "panel/main_panel_dialog.h"
#include "ui/config_store.h"

#include <engine/myh323process.h>

#include <QApplication>

int main(int argc, char** argv)
{
    MYH323Process process;  // the class library's process object, before any stack object
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));

    ui::ConfigStore config;
    config.Load();
    gui::LoginGatekeeper = config.GetFirstGatekeeper();
    gui::LoginNumber = config.GetFirstNumber();
    gui::LoginPassword = config.GetAccount();

    panel::MainPanelDialog panel;
    panel.exec();
    return 0;
}
