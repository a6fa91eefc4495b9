// GBK text: conversion to and from UTF-8 (for the widgets) and byte-length helpers that never
// cut a double-byte character in two.
//
// A double-byte character is a lead byte 0x81-0xFE followed by a trail byte 0x40-0x7E or
// 0x80-0xFE; every other byte stands alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// GBK bytes to UTF-8; a byte sequence that is not GBK becomes U+FFFD and the rest still converts.
std::string GbkToUtf8(std::string_view gbk);
// UTF-8 to GBK; a character GBK lacks, or a byte that is not UTF-8, becomes '?'.
std::string Utf8ToGbk(std::string_view utf8);

// The largest length <= maxBytes at which `gbk` can be cut without splitting a character.
std::size_t GbkSafeLength(std::string_view gbk, std::size_t maxBytes);
// `gbk` cut to at most maxBytes that way.
std::string GbkTruncate(std::string_view gbk, std::size_t maxBytes);
// Copies `src` into dst[dstSize], cut that way to dstSize - 1 bytes, always NUL-terminated
// (nothing is written when dstSize is 0).
void GbkCopyBounded(char* dst, std::size_t dstSize, std::string_view src);
