#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>

// A private JACK server for one test: `jackd -d dummy` under a server name no other live
// server has ("orlo-test-0" to "orlo-test-7"), made the default for this process's JACK
// clients (JACK_DEFAULT_SERVER). The destructor stops it and restores the previous default.
//
//   JackServer server(48000, 256);
//   ASSERT_TRUE(server.Start());
class JackServer {
public:
  // A synchronous server (jackd -S) begins a cycle only once every client has finished the
  // last one; an asynchronous one (JACK's default) goes on without a client that is late,
  // which then reads the next cycle's frame time as its own.
  enum class Mode { kAsynchronous, kSynchronous };

  explicit JackServer(int sampleRate = 48000, int period = 256,
                      Mode mode = Mode::kAsynchronous);
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  // Starts jackd and waits (up to 10 s) until a client can connect; while every name is
  // taken, tries again for up to a minute. The name is chosen when the object is made, so
  // a program can be pointed at it before it starts (MakeDefault); a server started before
  // comes back under the name it had.
  bool Start();
  // When the last Start() first got a client in: the start of the probe that connected
  // (probes follow each other every 5 ms, so the server began to accept clients at most
  // that long before).
  std::chrono::steady_clock::time_point AcceptedAt() const { return fAcceptedAt; }
  // Stops jackd (SIGTERM, then SIGKILL after 5 s) and waits for it. What a server leaves
  // in /dev/shm under its name is removed. Start() may run it again under the same name.
  void Stop();
  // Kills jackd at once (SIGKILL), as a crash would, and waits for it.
  void Kill();
  pid_t Pid() const { return fPid; }
  // What the server has printed so far (its standard output and error).
  std::string Log() const;
  bool Running() const { return fPid > 0; }
  const std::string& Name() const { return fName; }

  // Makes this process's JACK clients look for this server, before it has started.
  void MakeDefault() const;
  // Makes this process's JACK clients look for a server that does not exist.
  static void PointAtNoServer();

private:
  enum class Outcome { kStarted, kNameTaken, kRegistryFull, kFailed };
  Outcome StartAs(const std::string& name);
  // Takes the first name after `after` that no other server object (of this process or
  // another) holds and no live server has.
  void ClaimName(int after);
  std::string LogPath() const;
  void RemoveLeftovers() const;

  int fRate;
  int fPeriod;
  Mode fMode;
  std::string fName;
  pid_t fPid = -1;
  bool fStarted = false;  // has run once: a restart keeps the name
  int fNameLock = -1;     // the lock on the name's file, held while the object lives
  std::chrono::steady_clock::time_point fAcceptedAt{};
  std::string fPreviousDefault;
  bool fHadPreviousDefault = false;
};
