// Test helper: a PhoneWindow whose events land in a RecordingWindow, with a preview window that
// can be opened and closed.
#pragma once

#include <engine/phone_events.h>

#include <atomic>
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
    for (const RecordedMessage & m : panel.Messages())
      if (m.message == WM_PHONE_EVENT)
        codes.push_back(m.wParam);
    return codes;
  }

  RecordingWindow panel;
  RecordingWindow preview;
  std::atomic<bool> previewOpen{false};
};
