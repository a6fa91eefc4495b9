// Test helper: a PhoneWindow whose events land in a RecordingWindow, with a preview window that
// can be opened and closed.
#pragma once

#include <engine/phone_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <string>
#include <vector>

class RecordingPhoneWindow : public PhoneWindow {
 public:
  HWND GetPhoneEventWindow() const override { return panel.GetSafeHwnd(); }
  HWND GetPreviewWindow() const override { return previewOpen ? preview.GetSafeHwnd() : nullptr; }

  // The WM_PHONE_EVENT codes recorded so far, in order.
  std::vector<WPARAM> Codes() const
  {
    std::vector<WPARAM> codes;
    for (const RecordedMessage& m : panel.Messages())
      if (m.message == WM_PHONE_EVENT)
        codes.push_back(m.wParam);
    return codes;
  }

  // Waits until the codes recorded contain the run, in order and together.
  bool WaitForCodes(const std::vector<WPARAM>& run, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::vector<WPARAM> codes = Codes();
      for (size_t i = 0; i + run.size() <= codes.size(); ++i)
        if (std::equal(run.begin(), run.end(), codes.begin() + static_cast<long>(i)))
          return true;
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  RecordingWindow panel;
  RecordingWindow preview;
  std::atomic<bool> previewOpen{false};
};
