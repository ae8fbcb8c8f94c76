#pragma once
#include <atomic>
#include <mutex>
#include <string>

#include <jack/types.h>

#include "platform/kernel/OS.h"

class BMessage;
class JackMidiBackend;
class MediaTimeSource;
class SampleClock;

// One JACK client of this process, named after a window title, whose ports are those of
// the endpoints of that title: the output's and the input's sit side by side on it
// ("Q # 1234:Q # 1234 output", "Q # 1234:Q # 1234 input"), as a patchbay shows one
// program. Each port is one of its parts: an output and an input at most.
//
// The client's process callback counts the server's frames without wrapping, keeps the
// stream's clock (a SampleClock fed with the system time at which each period starts) and
// feeds the process's media time with it (MediaTimeSource), then runs each attached part's
// share of the period. Opening the client never starts a server. What one open client's
// callbacks use is a session of its own: a client whose server has died is abandoned,
// never closed (libjack has cleaned it up, and closing it again crashes), and its session
// is kept, so that its thread never reads what the next client is given.
//
// The client's lock (recursive) is held by whoever registers, connects, revives or closes
// one of its ports: the endpoints' owners and the backend's watch. No callback takes it.
class JackClient {
public:
  enum Slot { kOutput, kInput, kSlots };

  // One period, as the process callback hands it to the parts.
  struct Cycle {
    jack_client_t* client;
    jack_nframes_t frames;
    int64 frame;  // the period's first frame, counted without wrapping
    int32 rate;
    // This stream's frames are media time; otherwise moments go through the system time.
    bool exact;
    int32 base;  // media time's base now
    const SampleClock* clock;
    MediaTimeSource* media;

    // The moment, in media time, of a frame of this stream.
    bigtime_t MomentOf(int64 frame) const;
  };

  // A port of the client. Its calls come under the client's lock, apart from Process (on
  // the process thread: it never allocates, locks or waits) and the notices (on JACK's
  // threads: atomics only).
  class Part {
  public:
    virtual ~Part() = default;
    // It wants its port published.
    virtual bool Wanted() const = 0;
    // Its port exists on the client's current session.
    virtual bool Attached() const = 0;
    // A session is open: registers the port, starts its share of the periods (Start) and
    // publishes it; 0 or an errno value.
    virtual status_t Attach() = 0;
    // The port goes. When the server has died (ServerGone()) nothing is asked of JACK.
    virtual void Detach() = 0;
    // On the backend's watch, while the session lives.
    virtual void Maintain() {}
    // Its share of a period.
    virtual void Process(const Cycle& cycle) = 0;
    // JACK's notices: the period's length changed; the server went away; a port was
    // registered.
    virtual void BufferSizeChanged(jack_nframes_t /*frames*/) {}
    virtual void ServerGone() {}
    virtual void PortRegistered(jack_port_id_t /*port*/) {}
  };

  // What the watch found. kReplaced: the server went away and another one is already there.
  enum class Revival { kNothing, kLive, kWentAway, kAbsent, kBack, kReplaced };

  JackClient(JackMidiBackend* backend, const std::string& name);
  ~JackClient();
  JackClient(const JackClient&) = delete;
  JackClient& operator=(const JackClient&) = delete;

  const std::string& Name() const { return fName; }
  std::recursive_mutex& Lock() { return fLock; }

  // Parts join a client for their life (the backend's, under the lock).
  bool HasPart(Slot slot) const { return fParts[slot] != nullptr; }
  void Join(Slot slot, Part* part) { fParts[slot] = part; }
  void Leave(Slot slot) { fParts[slot] = nullptr; }
  bool Empty() const;

  // Under the lock. Makes sure a live session is open (a new one attaches every part that
  // wants it) and that `part` is attached: 0, else an errno value.
  status_t Publish(Part* part);
  // Under the lock: `part` has withdrawn; it is detached, and the session closes once no
  // part is attached.
  void Withdraw(Part* part);
  // Under the lock, on the watch: notices a server that has gone and opens a session again
  // (attaching every part that wants it) when one runs.
  Revival Revive();

  // Under the lock: the open client (null without one).
  jack_client_t* Handle() const { return fHandle.load(std::memory_order_acquire); }
  // The server of the open client has died.
  bool ServerGone() const { return fServerGone.load(std::memory_order_acquire); }
  // The client while its server lives, else null.
  jack_client_t* LiveHandle() const { return ServerGone() ? nullptr : Handle(); }
  // The open client's rate and period.
  int32 Rate() const;
  jack_nframes_t Period() const;

  // Under the lock, by an attached part: its Process runs from the next period on. Stop
  // ends that, and returns once no callback runs the part any more.
  void Start(Slot slot, Part* part);
  void Stop(Slot slot);

  // Publishes a port's pretty name and, from the endpoint's properties ("be:large_icon",
  // "be:mini_icon"), its icons as JACK metadata, after removing whatever the port's id
  // still carried (JACK reuses port ids, and a copy that was killed left its properties).
  static void PublishMetadata(jack_client_t* client, jack_port_t* port,
                              const std::string& prettyName, const BMessage& properties);
  // The JACK names derived from an endpoint name: the client's is the name without its
  // " output" or " input" suffix (the window title), the port's the name itself.
  static std::string ClientNameFor(const char* endpointName);
  static std::string PortNameFor(const char* endpointName);

private:
  struct Session;

  static int Process(jack_nframes_t frames, void* data);
  static int BufferSizeChanged(jack_nframes_t frames, void* data);
  static void Shutdown(void* data);
  static void PortRegistration(jack_port_id_t port, int registered, void* data);

  static void WaitOutCallbacks(Session* session);
  bool OpenSession();
  void AttachWanted();
  // The session ends: a live one is deactivated and closed, a dead one abandoned, after
  // every part still attached has been detached.
  void CloseSession();
  bool AnyAttached() const;
  bool AnyWanted() const;

  JackMidiBackend* fBackend;
  std::string fName;
  std::recursive_mutex fLock;
  Part* fParts[kSlots] = {};
  Session* fSession = nullptr;
  std::atomic<jack_client_t*> fHandle{nullptr};
  std::atomic<bool> fServerGone{false};
};
