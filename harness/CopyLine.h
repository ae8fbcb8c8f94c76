#pragma once
#include <map>
#include <string>

#include "platform/kernel/OS.h"

// One line a driven copy printed, taken apart: its kind ("note", "clock", "ok", ...), the
// code of a clock line, and every number it carries by name. A note line's numbers are
// named channel, key and velocity.
struct CopyLine {
  std::string text;  // the whole line
  std::string kind;
  std::string code;
  std::map<std::string, int64> number;

  static CopyLine Parse(const std::string& text);
  int64 operator[](const std::string& name) const;
  bool Is(const char* kind_, const char* code_ = nullptr) const;
};
