/*
 * Runs qmidiarp as a child process in its own process group and steers it through a separate JACK
 * client. Start writes the session file, forks, opens the client and polls for the port. Connect,
 * Roll and Halt work through that client and do nothing without it. Stop, which the destructor and
 * the later failures in Start also use, releases client, child and file in turn.
 */
#include "bench/midi_timing/QMidiArpPlayer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <jack/transport.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/midi/JackProbe.h"

namespace {

// One sequencer module: sixteen sixteenths (resolution 4 per beat, size 4 beats), notes
// of half a step, following JACK transport at 125 bpm.
constexpr const char* kSession = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qmidiarpSession>
<session version="0.4.2" name="orlo-bench">
    <global>
        <tempo>125</tempo>
        <settings>
            <midiControlEnabled>0</midiControlEnabled>
            <midiClockEnabled>0</midiClockEnabled>
            <jackSyncEnabled>1</jackSyncEnabled>
            <forwardUnmatched>0</forwardUnmatched>
            <forwardPort>0</forwardPort>
        </settings>
        <groove>
            <tick>0</tick>
            <velocity>0</velocity>
            <length>0</length>
            <midiControllers/>
        </groove>
    </global>
    <modules>
        <Seq name="1" inOutVisible="1">
            <display>
                <vertical>0</vertical>
            </display>
            <input>
                <enableNote>0</enableNote>
                <enableNoteOff>0</enableNoteOff>
                <enableVelocity>0</enableVelocity>
                <restartByKbd>0</restartByKbd>
                <trigByKbd>0</trigByKbd>
                <trigLegato>0</trigLegato>
                <channel>0</channel>
            </input>
            <output>
                <muted>0</muted>
                <port>0</port>
                <channel>0</channel>
            </output>
            <seqParams>
                <loopmode>0</loopmode>
                <resolution>2</resolution>
                <size>3</size>
                <velocity>75</velocity>
                <noteLength>124</noteLength>
                <transp>0</transp>
            </seqParams>
            <muteMask>
                <data>00000000000000000000000000000000</data>
            </muteMask>
            <sequence>
                <data>3c3e40414345474848474543413f3e3c</data>
                <loopmarker>0</loopmarker>
            </sequence>
            <midiControllers/>
        </Seq>
    </modules>
</session>
)";

}  // namespace

QMidiArpPlayer::~QMidiArpPlayer() { Stop(); }

bool QMidiArpPlayer::WriteSession() {
  char path[] = "/tmp/orlo-bench-qmidiarp-XXXXXX.qmax";
  // The 5 is the length of ".qmax", which must stay after the X's. They are overwritten in place,
  // so the path has to be a writable array.
  int fd = mkstemps(path, 5);
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    close(fd);
    return false;
  }
  fputs(kSession, file);
  fclose(file);
  fSession = path;
  return true;
}

bool QMidiArpPlayer::Start() {
  if (fPid > 0) return true;
  if (!WriteSession()) return false;
  fPid = fork();
  if (fPid < 0) return false;
  if (fPid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    setpgid(0, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execlp("qmidiarp", "qmidiarp", "--jack", fSession.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails, for example when qmidiarp is not installed. _exit skips the
    // exit handlers and stdio buffers copied from the parent, and the polling loop in the parent
    // then sees the child end.
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first; Stop signals the
  // group, not the single process.
  setpgid(fPid, fPid);
  JackProbe::QuietLibrary();
  jack_status_t status;
  fClient = jack_client_open("qmidiarp-transport", JackNoStartServer, &status);
  if (fClient == nullptr) {
    Stop();
    return false;
  }
  // Looks every 50 ms, at most 200 times, and gives up early once the child has exited.
  for (int waited = 0; waited < 10000; waited += 50) {
    if (jack_port_by_name(fClient, OutputPort()) != nullptr) return true;
    int child;
    if (waitpid(fPid, &child, WNOHANG) == fPid) {
      // The child is already reaped, so its id may be reused; clearing it keeps Stop from
      // signalling an unrelated group.
      fPid = -1;
      break;
    }
    usleep(50'000);
  }
  Stop();
  return false;
}

bool QMidiArpPlayer::Connect(const std::string& input) {
  return fClient != nullptr && jack_connect(fClient, OutputPort(), input.c_str()) == 0;
}

void QMidiArpPlayer::Roll() {
  if (fClient == nullptr) return;
  // Locating before starting makes every roll begin at frame 0, not where the last one stopped.
  jack_transport_locate(fClient, 0);
  jack_transport_start(fClient);
}

void QMidiArpPlayer::Halt() {
  if (fClient != nullptr) jack_transport_stop(fClient);
}

void QMidiArpPlayer::Stop() {
  if (fClient != nullptr) {
    jack_transport_stop(fClient);
    jack_client_close(fClient);
    fClient = nullptr;
  }
  if (fPid > 0) {
    // The negative id reaches every process in the group. The child then has 250 polls of 20 ms, 5
    // s in all, to end before SIGKILL and a blocking wait.
    kill(-fPid, SIGTERM);
    int status;
    for (int waited = 0; waited < 5000; waited += 20) {
      if (waitpid(fPid, &status, WNOHANG) == fPid) {
        fPid = -1;
        break;
      }
      usleep(20'000);
    }
    if (fPid > 0) {
      kill(-fPid, SIGKILL);
      waitpid(fPid, &status, 0);
      fPid = -1;
    }
  }
  // The file stays until here because the child opens it by name. Clearing the name, like
  // resetting the client and the id above, makes a second Stop do nothing.
  if (!fSession.empty()) {
    unlink(fSession.c_str());
    fSession.clear();
  }
}
