// Per-user data protection: byte strings sealed with AES-256-GCM under a key that belongs to the
// logged-on user, kept in a key file only that user can read.
//
// Blob layout: version byte (1), 12-byte nonce, ciphertext (as long as the data), 16-byte tag;
// the version byte is authenticated too. Tampered, truncated or foreign data (sealed under
// another key) does not unprotect.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Seals `plain`; the key file is made on first use. Nothing when no key can be had.
std::optional<std::string> ProtectData(std::string_view plain);
// Opens a blob of ProtectData; nothing when it is not intact or not sealed under this user's key.
std::optional<std::string> UnprotectData(std::string_view blob);

// The key file: "protection.key" in the folder set here, else in UserConfigFolder(). The file is
// created 0600 (its folder 0700); a key file that is not a regular file of this user, readable by
// nobody else, holding exactly one key, is not used.
std::string ProtectionKeyPath();
// Empty restores the default folder.
void SetProtectionKeyFolder(const std::string& folder);
