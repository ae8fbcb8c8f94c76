/*
 * Runs the real program against a private X display and, when asked, a private JACK server, and
 * lets a test use it as a person would. Start brings up the servers, spawns the program and waits
 * for its window. After that, input goes in through xdotool or X events, and results are read from
 * the X window tree, the recorder's MIDI events and the stderr file in the runtime directory. The
 * process id ties this together: the window title and port name are built from it, and Wait gives
 * it up once the program has been reaped.
 */
#include "tests/integration/RealInstrument.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness/XWindows.h"
#include "tests/panel/PanelPoints.h"

// Xlib's macros clash with other headers' names; it comes last.
#include <X11/Xlib.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls every 10 ms and looks once more after the last pause. Only the pauses count towards `ms`,
// so a slow `ready` makes the real wait longer.
template <typename Ready>
bool Eventually(Ready ready, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (ready()) return true;
    Pause(10);
  }
  return ready();
}

}  // namespace

RealInstrument::RealInstrument() : fJack(48000, 256) {}

// The body runs before the members are destroyed, so both JACK clients close while the server
// object still exists. A program not yet reaped is killed and waited for, which leaves no zombie
// behind.
RealInstrument::~RealInstrument() {
  if (fPid > 0) {
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
  }
  if (fX != nullptr) XCloseDisplay(fX);
  fRecorder.reset();
  fInspector.Close();
  if (!fRuntimeDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(fRuntimeDir, ignored);
  }
}

// Start calls this only with JACK. Otherwise there is no recorder until a caller opens it, once
// the server runs.
bool RealInstrument::OpenJackClients() {
  fRecorder = std::make_unique<JackRecorder>("recorder");
  return fRecorder->Open() && fInspector.Open();
}

// Returns false at the first step that fails; whatever was started by then is left to the
// destructor. DISPLAY and XDG_RUNTIME_DIR are set in the test's own process, and must be set
// before the environment is copied for the child.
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

  std::vector<char*> argv = {const_cast<char*>(ORLO_BINARY)};
  for (std::string& argument : fArguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; variable++) {
    const std::string text = *variable;
    // The "=" is part of the comparison, so an override of PATH drops "PATH=/bin" but keeps
    // "PATHEXT=x".
    bool replaced = false;
    for (const auto& [name, value] : fEnvironment)
      if (text.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    if (!replaced) variables.push_back(text);
  }
  for (const auto& [name, value] : fEnvironment) variables.push_back(name + "=" + value);
  // Pointers are taken only when `variables` is complete, since a growing vector moves its strings
  // and would leave earlier pointers dangling.
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Said and Lines read the program's messages back from this file.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (fRuntimeDir + "/stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int spawned =
      posix_spawn(&fPid, ORLO_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  fX = XWindows::Open(fXvfb.Display());
  if (fX == nullptr) return false;
  // The title contains the process id, so it can be looked for only after the spawn.
  if (!Eventually([&] {
        fWindow = XWindows::FindByTitle(fX, DefaultRootWindow(fX), Title());
        return fWindow != 0;
      }, 20000))
    return false;
  if (withJack && !Eventually([&] { return fInspector.PortExists(PortName()); }, 10000))
    return false;
  return true;
}

void RealInstrument::SetEnvironment(const std::string& name, const std::string& value) {
  fEnvironment.emplace_back(name, value);
}

std::string RealInstrument::Title() const { return "Q # " + std::to_string(fPid); }

std::string RealInstrument::PortName() const { return Title() + ":" + Title() + " output"; }

bool RealInstrument::Xdotool(const std::string& arguments) const {
  // The display is named in the command itself, and xdotool's output is dropped: only the exit
  // status tells of a failure.
  std::string command = "DISPLAY=" + fXvfb.Display() + " xdotool " + arguments + " >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

void RealInstrument::Click(BPoint where) {
  Xdotool("mousemove --sync --window " + std::to_string(fWindow) + " " +
          std::to_string(int(where.x)) + " " + std::to_string(int(where.y)) + " click 1");
  Pause(30);
}

// Menus bypass the window manager, so a visible override-redirect child of the root window counts
// as an open menu.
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

// The keys are sent only once the menu is up. Success means that it closed again, whatever xdotool
// returned.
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
  // A note on every step of row A (pressing a knob above its centre sets about 64).
  for (int k = 0; k < 16; k++) Click(PanelPoints::StepKnob(1, k) + BPoint(0, -8));
  // The duty knob's clockwise end: 127.
  Click(BPoint(100 + 9, 130 + 9));
  // Counted after the knob clicks, so notes already recorded by then do not pass for the four
  // awaited from playing.
  const size_t before = NoteOns();
  Click(PanelPoints::kStartStop);
  return Eventually([&] { return NoteOns() >= before + 4; }, 10000);
}

size_t RealInstrument::NoteOns() const {
  size_t ons = 0;
  Unbalanced(&ons);
  return ons;
}

// Returns the notes still sounding, keyed by channel and note number: 0x92 60 100 opens {2, 60},
// and 0x82 60 0 closes it. A note-on with velocity 0 counts as a note-off, as MIDI defines it. The
// note-off total includes those that ended nothing, so it can exceed the note-ons.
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
  // Looking up a key creates it with 0, so balanced notes are removed here and an empty map means
  // nothing hangs.
  for (auto it = open.begin(); it != open.end();) it = it->second == 0 ? open.erase(it) : ++it;
  if (noteOns) *noteOns = ons;
  if (noteOffs) *noteOffs = offs;
  return open;
}

// Gives the exit code, or 128 plus the signal number: 143 for an end by SIGTERM (15). -1 means
// still running after `seconds`. Clearing fPid keeps the destructor from killing a process already
// reaped.
int RealInstrument::Wait(int seconds) {
  for (int i = 0; i < seconds * 100; i++) {
    int status = 0;
    if (waitpid(fPid, &status, WNOHANG) == fPid) {
      fPid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    Pause(10);
  }
  return -1;
}

void RealInstrument::Signal(int signal) { kill(fPid, signal); }

// Sends the message a window manager sends for the close button, so the program may still ask or
// refuse. 0 stands for the main window.
void RealInstrument::AskToClose(unsigned long window) {
  if (window == 0) window = fWindow;
  Atom protocols = XInternAtom(fX, "WM_PROTOCOLS", False);
  Atom remove = XInternAtom(fX, "WM_DELETE_WINDOW", False);
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = protocols;
  close.xclient.format = 32;
  close.xclient.data.l[0] = long(remove);
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(fX, window, False, NoEventMask, &close);
  // Xlib buffers requests; without the flush the message could stay unsent.
  XFlush(fX);
}

bool RealInstrument::Ended() const {
  // With WNOHANG, waitid also returns 0 while the child runs. Only si_pid tells the two apart,
  // hence the zeroed structure.
  siginfo_t ended{};
  // Looked at without reaping it.
  return waitid(P_PID, id_t(fPid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0;
}

namespace {

// The first window below `parent` titled `title` that is on the screen, or 0. (A program
// may keep windows of the same title that are not: a dialog's, named before it is mapped
// or kept after it was closed.)
::Window ViewableByTitle(Display* x, ::Window parent, const std::string& title) {
  ::Window root, up, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(x, parent, &root, &up, &children, &count)) return 0;
  ::Window found = 0;
  for (unsigned int i = 0; i < count && !found; i++) {
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) && name) {
      XWindowAttributes attributes;
      if (title == name && XGetWindowAttributes(x, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
    // Searched even below windows that do not match, so a window inside a window manager's frame
    // is found too.
    if (!found) found = ViewableByTitle(x, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

unsigned long RealInstrument::ShownWindow(const std::string& title) const {
  return ViewableByTitle(fX, DefaultRootWindow(fX), title);
}

// Stops early when the program ends, and then returns 0 even if the window had been seen.
unsigned long RealInstrument::WaitForWindow(const std::string& title, int ms) {
  ::Window found = 0;
  Eventually([&] {
    found = ShownWindow(title);
    return found != 0 || Ended();
  }, ms);
  return Ended() ? 0 : found;
}

bool RealInstrument::WaitForNoWindow(const std::string& title, int ms) {
  return Eventually([&] { return ShownWindow(title) == 0; }, ms);
}

// The keys go to whichever window has the focus, so the focus is moved first.
bool RealInstrument::KeysTo(unsigned long window, const std::string& keys) {
  return Xdotool("windowfocus --sync " + std::to_string(window) + " key --clearmodifiers " +
                 keys);
}

// Leaves the menu open, unlike Choose.
bool RealInstrument::OpenMenu(BPoint where) {
  Click(where);
  return Eventually([&] { return MenuOpen(); });
}

void RealInstrument::CloseBox() {
  AskToClose();
  // A changed pattern makes the window ask first ("Save the changes ...?"): "Don't Save",
  // the dialog's Return button. Ended already: nothing was asked.
  const ::Window dialog = WaitForWindow("orlo", 3000);
  if (dialog != 0)
    Xdotool("windowfocus --sync " + std::to_string(dialog) + " key --window " +
            std::to_string(dialog) + " Return");
}

std::string RealInstrument::Said() const {
  std::ifstream in(fRuntimeDir + "/stderr");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts occurrences, not lines: two on one line make 2. `text` must not be empty, as the search
// advances by its length.
int RealInstrument::Lines(const std::string& text) const {
  const std::string said = Said();
  int count = 0;
  for (size_t at = 0; (at = said.find(text, at)) != std::string::npos; at += text.size()) count++;
  return count;
}

// Our own connection closes first, because Xlib by default exits the process when its server goes
// away. The null pointer keeps the destructor from closing it again.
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
