// What the start-up tests share: a scratch program folder (config.ini, quelmin, the agent
// stand-in and its log), a scratch application profile and key folder, a loopback address as
// this computer's address, the process-wide values reset, and helpers to act on a dialog once
// it is on screen.
#pragma once

#include "gui/app_values.h"
#include "platform/data_protection.h"
#include "platform/local_addresses.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "store/config_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace startup_testing {

// The address the tests give this computer: a loopback one, so nothing leaves the machine.
inline constexpr const char* kLocalAddress = "127.0.0.7";

inline bool PortFree(int type, uint16_t port)
{
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(port);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  ::close(fd);
  return free;
}

// Pumps the Qt event loop until `done` holds or a generous time is up.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs)
      return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Calls `action` once, from the event loop, on the first visible top-level dialog of type D.
template <typename D>
class WhenShown {
 public:
  explicit WhenShown(std::function<void(D&)> action) : action_(std::move(action))
  {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        D* dialog = qobject_cast<D*>(widget);
        if (dialog && dialog->isVisible() && !fired_) {
          fired_ = true;
          timer_.stop();
          action_(*dialog);
          return;
        }
      }
    });
    timer_.start(10);
  }
  bool Fired() const { return fired_; }

 private:
  std::function<void(D&)> action_;
  QTimer timer_;
  bool fired_ = false;
};

// Every label and button of the dialog shows its whole text.
inline void ExpectTextsFit(QWidget& dialog)
{
  for (QLabel* label : dialog.findChildren<QLabel*>())
    EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
    // A push button's size hint has a style minimum; its text needs a small frame only.
    const int needed = qobject_cast<QPushButton*>(button) ? button->fontMetrics().horizontalAdvance(button->text()) + 6
                                                          : button->sizeHint().width();
    EXPECT_LE(needed, button->width()) << button->text().toStdString();
  }
}

// Ends, as a failure, any dialog or box that stays on screen longer than a test would leave it,
// so that a test waiting for the wrong thing fails instead of holding the machine's ports.
class DialogWatchdog {
 public:
  explicit DialogWatchdog(int limitMs = 60000) : limitMs_(limitMs)
  {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Check(); });
    timer_.start(200);
  }

 private:
  void Check()
  {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(widget);
      if (!dialog || !dialog->isVisible()) {
        seen_.erase(widget);
        continue;
      }
      auto [it, added] = seen_.try_emplace(widget);
      if (added)
        it->second.start();
      if (it->second.elapsed() > limitMs_) {
        ADD_FAILURE() << "a " << dialog->metaObject()->className() << " stayed on screen";
        dialog->reject();
      }
    }
  }

  int limitMs_;
  QTimer timer_;
  std::map<QWidget*, QElapsedTimer> seen_;
};

class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    std::string base = (std::filesystem::temp_directory_path() / "orvane-startup-XXXXXX").string();
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    root_ = base;
    folder_ = root_ / "program folder";
    std::filesystem::create_directories(folder_);
    previousFolder_ = std::filesystem::current_path();
    SetProgramFolder(folder_.string());
    SetAppProfilePath((root_ / "profile.ini").string());
    SetProtectionKeyFolder((root_ / "keys").string());
    SetLocalAddressSource([] { return std::vector<LocalInterfaceAddress>{{"test0", kLocalAddress, true, false}}; });
    gui::NatTestAddress = "127.0.0.1";
  }

  void TearDown() override
  {
    std::filesystem::current_path(previousFolder_);
    ResetLocalAddressSource();
    SetProtectionKeyFolder("");
    SetAppProfilePath("");
    SetProgramFolder("");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(folder_ / name); }
  std::string Read(const std::string& name) const
  {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Folder() const { return folder_.string(); }

  // The agent stand-in as the agent program of the scratch folder.
  void InstallAgent() const { std::filesystem::copy_file(BRENLOW_PROGRAM, folder_ / "brenlow"); }
  // The lines of the agent stand-in's log.
  std::vector<std::string> AgentLog() const
  {
    std::vector<std::string> lines;
    std::istringstream log(Read("brenlow.log"));
    for (std::string line; std::getline(log, line);)
      lines.push_back(line);
    return lines;
  }
  int AgentLogCount(const std::string& line) const
  {
    int count = 0;
    for (const std::string& l : AgentLog())
      count += l == line ? 1 : 0;
    return count;
  }

  // A config.ini as an earlier login left it.
  void WriteLogin(const std::vector<std::string>& gatekeepers, const std::vector<std::string>& numbers,
                  const std::string& account, int savePassword, int firstLogin, int needAgent) const
  {
    ui::ConfigStore store;
    store.Load();
    store.gatekeepers = gatekeepers;
    store.phoneNumbers = numbers;
    store.account = account;
    store.savePassword = savePassword;
    store.firstLogin = firstLogin;
    store.needAgent = needAgent;
    ASSERT_TRUE(store.Save()) << store.LastError();
  }
  std::string ConfigValue(const std::string& key) const
  {
    return ProfileFile(File("config.ini")).ReadString("Config", key, "<absent>");
  }
  void WriteProfile(int useAgent) const
  {
    ASSERT_TRUE(AppProfile().WriteInt("Brelvik H.323", "Use-Agent", useAgent));
    ASSERT_TRUE(AppProfile().WriteString("Brelvik H.323", "NAT-TestIP", "127.0.0.1"));
  }

 private:
  DialogWatchdog watchdog_;
  std::filesystem::path root_;
  std::filesystem::path folder_;
  std::filesystem::path previousFolder_;
};

// Accepts connections on the agent's control port in place of an agent, and counts them.
class ControlPortWatch {
 public:
  bool Start(uint16_t port = 5200)
  {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(port);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && ::listen(fd_, 8) == 0;
  }
  ~ControlPortWatch()
  {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int Connections()
  {
    for (;;) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0)
        break;
      ::close(client);
      ++connections_;
    }
    return connections_;
  }

 private:
  int fd_ = -1;
  int connections_ = 0;
};

}  // namespace startup_testing
