#pragma once
#include <sys/types.h>

#include <string>

// A private X server (Xvfb) for one test, on a display number it picks itself.
class XvfbServer {
public:
  XvfbServer() = default;
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  static bool Installed();
  // Starts Xvfb with a screen of this size and waits (up to 10 s) until it names its
  // display.
  bool Start(int width = 800, int height = 600);
  void Stop();
  // ":N"
  const std::string& Display() const { return fDisplay; }

private:
  pid_t fPid = -1;
  std::string fDisplay;
};
