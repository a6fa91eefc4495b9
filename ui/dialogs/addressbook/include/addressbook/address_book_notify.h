// The notice the address-book window posts to the main panel's message window.
//
//   WM_ADDRESSBOOK_NOTIFY   the message (WM_USER+2)
//   ADDRESSBOOK_CLOSED      wParam 1, lParam 0: the user closed the window
//   ADDRESSBOOK_DIAL        wParam 2, lParam the number's text (owned by the posted message)
#pragma once

#include "platform/window_messages.h"

#include <cstddef>

constexpr UINT WM_ADDRESSBOOK_NOTIFY = WM_USER + 2;
constexpr WPARAM ADDRESSBOOK_CLOSED = 1;
constexpr WPARAM ADDRESSBOOK_DIAL = 2;

// The longest number a dial notice carries, in bytes.
constexpr std::size_t ADDRESSBOOK_DIAL_MAX_BYTES = 29;
