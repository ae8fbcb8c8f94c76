#include "tests/integration/RealInstrument.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness/Eventually.h"
#include "harness/XWindows.h"
#include "tests/panel/PanelPoints.h"

// Xlib's macros clash with other headers' names; it comes last.
#include <X11/Xlib.h>

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

RealInstrument::RealInstrument() : fJack(48000, 256) {}

RealInstrument::~RealInstrument() {
  fProgram.Kill();
  if (fX != nullptr) XCloseDisplay(fX);
  fRecorder.reset();
  fInspector.Close();
  if (!fRuntimeDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(fRuntimeDir, ignored);
  }
}

bool RealInstrument::OpenJackClients() {
  fRecorder = std::make_unique<JackRecorder>("recorder");
  return fRecorder->Open() && fInspector.Open();
}

bool RealInstrument::Start(bool withJack) {
  if (!fXvfb.Start()) return false;
  if (withJack) {
    if (!fJack.Start() || !OpenJackClients()) return false;
  } else {
    // The server's name is chosen now; it starts later.
    fJack.MakeDefault();
  }
  setenv("DISPLAY", fXvfb.Display().c_str(), 1);
  char dir[] = "/tmp/orlo-real-test-XXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  fRuntimeDir = dir;
  setenv("XDG_RUNTIME_DIR", dir, 1);

  if (!fProgram.Start(fRuntimeDir + "/stderr")) return false;
  fX = XWindows::Open(fXvfb.Display());
  if (fX == nullptr) return false;
  fWindow = fProgram.WaitForWindow(fX);
  if (fWindow == 0) return false;
  if (withJack && !Eventually([&] { return fInspector.PortExists(PortName()); }, 10000))
    return false;
  return true;
}

std::string RealInstrument::PortName() const { return Title() + ":" + Title() + " output"; }

bool RealInstrument::Xdotool(const std::string& arguments) const {
  std::string command = "DISPLAY=" + fXvfb.Display() + " xdotool " + arguments + " >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

void RealInstrument::Click(BPoint where) {
  Xdotool("mousemove --sync --window " + std::to_string(fWindow) + " " +
          std::to_string(int(where.x)) + " " + std::to_string(int(where.y)) + " click 1");
  Pause(30);
}

void RealInstrument::WheelUp(BPoint where) {
  Xdotool("mousemove --sync --window " + std::to_string(fWindow) + " " +
          std::to_string(int(where.x)) + " " + std::to_string(int(where.y)) + " click 4");
}

bool RealInstrument::MenuOpen() const {
  ::Window root, parent, *children = nullptr;
  unsigned int count = 0;
  bool open = false;
  if (XQueryTree(fX, DefaultRootWindow(fX), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; i++) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(fX, children[i], &attributes) && attributes.override_redirect &&
          attributes.map_state == IsViewable)
        open = true;
    }
    if (children) XFree(children);
  }
  return open;
}

bool RealInstrument::Choose(BPoint where, const std::string& keys) {
  Click(where);
  if (!Eventually([&] { return MenuOpen(); })) return false;
  Xdotool("key --delay 5 " + keys);
  return Eventually([&] { return !MenuOpen(); });
}

bool RealInstrument::ChooseRecorder() {
  // "none", then the recorder's input: the only MIDI input on the private server.
  if (!Choose(PanelPoints::kMidiOutMenu, "Down Return")) return false;
  return Eventually([&] { return fInspector.Connected(PortName(), fRecorder->PortName()); });
}

bool RealInstrument::PlayHeldNotes() {
  if (!ChooseRecorder()) return false;
  // Row A's menu opens on its program (80); "midiout" is 82 items up, past the programs
  // and "Percussion" (the keys skip separators).
  std::string up;
  for (int i = 0; i < 82; i++) up += "Up ";
  if (!Choose(PanelPoints::RowMenu(1), up + "Return")) return false;
  // A note on every step of row A (pressing a knob above its centre sets about 64), the
  // duty knob at its clockwise end (127), then Start/Stop. On a machine under load (the
  // sanitizer builds) a click now and then goes unnoticed, so a take that brings no note is
  // tried again: a run left going silently is stopped by the next take's Start/Stop, which the
  // take after that starts again with every knob set.
  for (int take = 0; take < 4; take++) {
    for (int k = 0; k < 16; k++) Click(PanelPoints::StepKnob(1, k) + BPoint(0, -8));
    Click(BPoint(100 + 9, 130 + 9));
    const size_t before = NoteOns();
    Click(PanelPoints::kStartStop);
    if (Eventually([&] { return NoteOns() >= before + 4; }, 6000)) return true;
  }
  return false;
}

size_t RealInstrument::NoteOns() const {
  size_t ons = 0;
  Unbalanced(&ons);
  return ons;
}

std::map<std::pair<int, int>, int> RealInstrument::Unbalanced(size_t* noteOns,
                                                              size_t* noteOffs) const {
  std::map<std::pair<int, int>, int> open;
  size_t ons = 0, offs = 0;
  if (fRecorder) {
    for (const JackRecorder::Event& event : fRecorder->Events()) {
      if (event.size != 3) continue;
      const int kind = event.bytes[0] & 0xf0;
      const auto key = std::make_pair(event.bytes[0] & 0x0f, int(event.bytes[1]));
      if (kind == 0x90 && event.bytes[2] > 0) {
        open[key]++;
        ons++;
      } else if (kind == 0x80 || kind == 0x90) {
        // A note-off for a note not sounding (a released preview) ends nothing.
        if (open[key] > 0) open[key]--;
        offs++;
      }
    }
  }
  for (auto it = open.begin(); it != open.end();) it = it->second == 0 ? open.erase(it) : ++it;
  if (noteOns) *noteOns = ons;
  if (noteOffs) *noteOffs = offs;
  return open;
}

int RealInstrument::Wait(int seconds) { return fProgram.Wait(seconds); }

void RealInstrument::Signal(int signal) { fProgram.Signal(signal); }

void RealInstrument::Keys(const std::string& keys) {
  Xdotool("windowfocus --sync " + std::to_string(fWindow) + " key --delay 20 " + keys);
}

bool RealInstrument::AnswerDialog(const std::string& title, const std::string& keys) {
  auto shown = [&] { return XWindows::FindByTitle(fX, DefaultRootWindow(fX), title, true); };
  ::Window dialog = 0;
  if (!Eventually([&] { return (dialog = shown()) != 0; })) return false;
  Pause(200);  // the dialog takes the keyboard once it has drawn
  if (!Xdotool("windowfocus --sync " + std::to_string(dialog) + " key --delay 20 " + keys))
    return false;
  // Answered once it has gone, so that the next dialog looked for is a new one.
  return Eventually([&] { return shown() == 0; });
}

void RealInstrument::RequestClose() {
  Atom protocols = XInternAtom(fX, "WM_PROTOCOLS", False);
  Atom remove = XInternAtom(fX, "WM_DELETE_WINDOW", False);
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = fWindow;
  close.xclient.message_type = protocols;
  close.xclient.format = 32;
  close.xclient.data.l[0] = long(remove);
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(fX, fWindow, False, NoEventMask, &close);
  XFlush(fX);
}

void RealInstrument::CloseBox() {
  RequestClose();
  // A changed pattern makes the window ask first ("Save the changes ...?"): "Don't Save",
  // the button left of Save (which has the focus and Return), pressed with the space bar.
  ::Window dialog = 0;
  Eventually([&] {
    dialog = XWindows::FindByTitle(fX, DefaultRootWindow(fX), "orlo", true);
    siginfo_t ended{};
    // Ended already (looked at without reaping it): nothing was asked.
    if (waitid(P_PID, id_t(Pid()), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0)
      return true;
    return dialog != 0;
  }, 3000);
  if (dialog != 0)
    Xdotool("windowfocus --sync " + std::to_string(dialog) + " key --window " +
            std::to_string(dialog) + " shift+Tab space");
}

std::string RealInstrument::Said() const {
  std::ifstream in(fRuntimeDir + "/stderr");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int RealInstrument::Lines(const std::string& text) const {
  const std::string said = Said();
  int count = 0;
  for (size_t at = 0; (at = said.find(text, at)) != std::string::npos; at += text.size()) count++;
  return count;
}

void RealInstrument::KillDisplay() {
  if (fX != nullptr) XCloseDisplay(fX);
  fX = nullptr;
  fXvfb.Stop();
}

bool RealInstrument::SocketFileLeft() const {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fRuntimeDir, ignored))
    if (entry.path().extension() == ".sock") return true;
  return false;
}
