// What the main panel and its call controller take from outside and tests replace: the
// monotonic clock of the typing and status timers, the making of the endpoint, the
// call-signalling port, the player of the ring, the settings dialog behind the options button,
// and the stores the controller reads.
#pragma once

#include "panel/endpoint_params_builder.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;
class SimpleH323EndPoint;
class WavPlayer;

namespace gui {
struct Session;
}
namespace ui {
class ConfigStore;
class PhoneDirectory;
}  // namespace ui

namespace panel {

class CallEndpoint;

using PanelClock = std::chrono::steady_clock;

// The login texts (GBK) as the settings dialog returns them after OK.
struct LoginTexts {
  std::string gatekeeper;
  std::string number;
  std::string password;
};

// Runs the settings dialog modally (it saves config.ini itself), its agent switch as the session
// has it. True after OK, with the login texts as edited in `edited` and the session's agent
// switch as saved.
using SettingsDialogFunction = std::function<bool(QWidget* parent, gui::Session& session, LoginTexts* edited)>;

// The stores the controller reads, given by its owner: config.ini, loaded anew before each use
// (the settings dialog saves it with a store of its own), and the number directory "addr.db",
// loaded by the owner before the controller works with it.
struct PanelStores {
  ui::ConfigStore& config;
  ui::PhoneDirectory& directory;
};

struct PanelServices {
  // Monotonic time of the typing timeout and the status-text expiry.
  std::function<PanelClock::time_point()> now = [] { return PanelClock::now(); };
  // Makes the endpoint on the first start-up tick; a null result leaves the panel
  // without one (offline, no registration).
  std::function<std::unique_ptr<SimpleH323EndPoint>()> makeEndpoint;
  // When set, makes the endpoint in makeEndpoint's place: any CallEndpoint (tests: a fake).
  std::function<std::unique_ptr<CallEndpoint>()> makeCallEndpoint;
  // The TCP port the endpoint listens on for calls.
  std::int32_t listenerPort = kCallSignallingPort;
  // What plays the ring (tests keep it to watch the ring); null: the panel's own player.
  std::shared_ptr<WavPlayer> ringPlayer;
  // The settings dialog; empty: the options button opens nothing.
  SettingsDialogFunction runSettings;
  // The about box, modal; empty: nothing opens.
  std::function<void(QWidget* parent)> runAbout;
  // The online-update dialog, modal; it calls closeProgram once the updater runs. Empty:
  // nothing opens.
  std::function<void(QWidget* parent, std::function<void()> closeProgram)> runUpdate;
};

// The real services: the steady clock, a SimpleH323EndPoint and the settings dialog.
PanelServices DefaultPanelServices();

}  // namespace panel
