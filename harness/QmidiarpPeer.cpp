/*
 * Forks qmidiarp on a session file written to a fresh temporary directory and waits, through a
 * short-lived JACK client, for its output port to appear. Start() succeeds only once that port
 * exists; if it does not come in time, Stop() ends the child and removes the directory. Stop()
 * handles the process and the directory separately, so it also cleans up after a failed fork.
 */
#include "harness/QmidiarpPeer.h"

#include <jack/jack.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "harness/Eventually.h"
#include "platform/midi/JackProbe.h"

namespace {

// The output channel counts from 0 here: 5 is the channel that kChannel calls 6.
const char* const kSession = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qmidiarpSession>
<session version="0.5.1" name="orlo-sync">
    <global>
        <tempo>120</tempo>
        <settings>
            <midiControlEnabled>0</midiControlEnabled>
            <midiClockEnabled>0</midiClockEnabled>
            <jackSyncEnabled>1</jackSyncEnabled>
            <forwardUnmatched>0</forwardUnmatched>
            <forwardPort>0</forwardPort>
        </settings>
        <groove><tick>0</tick><velocity>0</velocity><length>0</length><midiControllers/></groove>
    </global>
    <modules>
        <Seq name="1" inOutVisible="1">
            <display><vertical>0</vertical></display>
            <input>
                <enableNote>0</enableNote><enableNoteOff>0</enableNoteOff>
                <enableVelocity>0</enableVelocity><restartByKbd>0</restartByKbd>
                <trigByKbd>0</trigByKbd><trigLegato>0</trigLegato><channel>0</channel>
            </input>
            <output><muted>0</muted><port>0</port><channel>5</channel></output>
            <seqParams>
                <loopmode>0</loopmode><resolution>2</resolution><size>3</size>
                <velocity>100</velocity><noteLength>60</noteLength><transp>0</transp>
            </seqParams>
            <muteMask><data>00000000000000000000000000000000</data></muteMask>
            <sequence><data>3c3e40413c3e40413c3e40413c3e4041</data><loopmarker>0</loopmarker></sequence>
            <midiControllers/>
        </Seq>
    </modules>
</session>
)";

}  // namespace

QmidiarpPeer::~QmidiarpPeer() { Stop(); }

// The shell's exit status is 0 when the name is found on PATH, where execlp looks too.
bool QmidiarpPeer::Installed() { return system("command -v qmidiarp > /dev/null 2>&1") == 0; }

bool QmidiarpPeer::Start(double seconds) {
  if (fPid > 0) return true;
  char directory[] = "/tmp/orlo-qmidiarp-XXXXXX";
  if (mkdtemp(directory) == nullptr) return false;
  fDirectory = directory;
  const std::string session = fDirectory + "/sync.qmax";
  std::ofstream(session) << kSession;
  // Buffered output would otherwise be copied into the child and could be written a second time.
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("HOME", fDirectory.c_str(), 1);  // its settings stay out of the user's
    if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr)
      _exit(126);
    // A process group of its own keeps a Ctrl-C in the terminal from reaching it.
    setpgid(0, 0);
    execlp("qmidiarp", "qmidiarp", "-j", "-p", "1", session.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails; the parent sees that as a port that does not appear.
    _exit(127);
  }
  fPid = pid;
  JackProbe::QuietLibrary();
  jack_status_t status;
  jack_client_t* client = jack_client_open("qmidiarp-watch", JackNoStartServer, &status);
  const bool ready = client != nullptr && Eventually([&] {
    return jack_port_by_name(client, OutputPort()) != nullptr;
  }, int(seconds * 1000));
  if (client != nullptr) jack_client_close(client);
  if (!ready) Stop();
  return ready;
}

void QmidiarpPeer::Stop() {
  if (fPid > 0) {
    kill(fPid, SIGTERM);
    int status;
    // Polls about every 20 ms, up to 250 times; a child that ends sooner is reaped by this
    // waitpid.
    for (int waited = 0; waited < 5000 && waitpid(fPid, &status, WNOHANG) != fPid; waited += 20)
      usleep(20'000);
    // Signal 0 only tests for existence: it fails once the child has been reaped, and succeeds for
    // one that outlasted SIGTERM, which is then killed.
    if (kill(fPid, 0) == 0) {
      kill(fPid, SIGKILL);
      waitpid(fPid, &status, 0);
    }
    fPid = -1;
  }
  if (!fDirectory.empty()) {
    const std::string command = "rm -rf '" + fDirectory + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", fDirectory.c_str());
    fDirectory.clear();
  }
}
