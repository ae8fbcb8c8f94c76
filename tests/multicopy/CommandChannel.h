#pragma once
#include <string>
#include <vector>

class BLooper;
class BHandler;
class DriverApp;
class HeadlessDisplay;

// The driven copy's instructions, one line each on standard input, answered on standard
// output:
//   click <x> <y>                 press and release the mouse at a window point  -> ok
//   choose <x> <y> <label>|-      open the menu field there and choose an item (- closes
//                                 the menu)                           -> menu <a>|<b>|...
//   turn <x> <y> <ms>             hold the mouse down on a knob for a while     -> ok
//   post <instrument|clock|output|window|panel|app> <code> [<name>=<value>[:i16|:i32|:str]]...
//                                 post a message as a part of the instrument   -> ok
//   lateness                      the clock's tick lateness since the last asking (µs)
//                                 -> lateness n=.. p50=.. p99=.. max=..
//   shown <menu field name>       what the field shows now            -> shown <label>
//   ping                                                                       -> pong
//   quit                          close the window as a musician does          -> ok
// The end of standard input closes the window too, so a copy never outlives its test.
class CommandChannel {
public:
  CommandChannel(DriverApp* app, HeadlessDisplay* display);
  // Reads commands on a thread of its own until the input ends.
  void Start();

private:
  void ReadLoop();
  void Handle(const std::string& line);
  void Post(const std::vector<std::string>& words);
  void Quit();

  DriverApp* fApp;
  HeadlessDisplay* fDisplay;
  bool fQuitting = false;
};
