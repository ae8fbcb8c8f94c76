/*
 * Runs the synthesizer as a child process whose standard input is a pipe. Start() forks it, sends
 * it a program change and polls JACK until its ports show; Stop() sends "quit" down the same pipe
 * and reaps it. A Start() that gives up leaves the child for Stop() to end.
 */
#include "harness/FluidSynthPeer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

bool PortThere(const char* name) {
  jack_status_t status;
  jack_client_t* client = jack_client_open("fluidsynth-peer-probe", JackNoStartServer, &status);
  if (client == nullptr) return false;
  const bool there = jack_port_by_name(client, name) != nullptr;
  jack_client_close(client);
  return there;
}

}  // namespace

FluidSynthPeer::~FluidSynthPeer() { Stop(); }

bool FluidSynthPeer::Installed() { return access("/usr/bin/fluidsynth", X_OK) == 0; }

bool FluidSynthPeer::Start(const std::string& soundFont, int program, double seconds) {
  int pipeFds[2];
  // Close-on-exec keeps the writing end out of the synthesizer, so closing fShell ends its input;
  // the copy dup2 puts on 0 stays open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  fPid = fork();
  if (fPid == 0) {
    dup2(pipeFds[0], 0);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    const std::string id = Client();
    execl("/usr/bin/fluidsynth", "fluidsynth", "-a", "jack", "-m", "jack", "-R", "0", "-C", "0",
          "-o", ("audio.jack.id=" + id).c_str(), "-o", ("midi.jack.id=" + id).c_str(), "-o",
          "audio.jack.autoconnect=0", soundFont.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; skips the exit handlers copied from the parent.
    _exit(127);
  }
  close(pipeFds[0]);
  fShell = pipeFds[1];
  if (fPid < 0) return false;
  const std::string command = "prog 0 " + std::to_string(program) + "\n";
  if (write(fShell, command.data(), command.size()) != ssize_t(command.size())) return false;
  const std::string left = std::string(Client()) + ":left";
  // Twenty tries a second: 15 seconds make 300, plus the time the probes take.
  for (int i = 0; i < int(seconds * 20); i++) {
    if (PortThere(MidiInput()) && PortThere(left.c_str())) {
      usleep(200'000);  // the shell has read the program by now
      return true;
    }
    usleep(50'000);
  }
  return false;
}

void FluidSynthPeer::Stop() {
  if (fShell >= 0) {
    if (write(fShell, "quit\n", 5) != 5) {
    }
    close(fShell);
    fShell = -1;
  }
  if (fPid <= 0) return;
  // Up to 50 waits of 100 ms, about five seconds, before the kill.
  for (int i = 0; i < 50; i++) {
    if (waitpid(fPid, nullptr, WNOHANG) == fPid) {
      fPid = -1;
      return;
    }
    usleep(100'000);
  }
  kill(fPid, SIGKILL);
  waitpid(fPid, nullptr, 0);
  fPid = -1;
}
