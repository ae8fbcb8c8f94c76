/*
 * Keeps one JACK client open while at least one of its parts is attached, and runs those parts
 * from the client's callbacks. Publish, Withdraw and Revive between them open and close a Session,
 * which the callbacks receive as their data. Start and Stop put a part into the session's slots
 * and take it out, and each callback calls the parts it finds there. Only the destructor takes
 * fLock here, so callers must keep the other methods that change fSession from overlapping.
 */
#include "platform/midi/JackClient.h"

#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/uuid.h>
#include <time.h>

#include <cstring>
#include <vector>

#include "platform/app/Message.h"
#include "platform/kernel/AppIdentity.h"
#include "platform/kernel/MediaTimeSource.h"
#include "platform/kernel/MonotonicClock.h"
#include "platform/midi/Base64.h"
#include "platform/midi/JackMidiBackend.h"
#include "platform/midi/JackProbe.h"
#include "platform/midi/SampleClock.h"
#include "platform/storage/PngEncoder.h"
#include "platform/storage/StorageDefs.h"

namespace {

constexpr const char* kSuffixes[] = {" output", " input"};
// How long Stop waits for a callback that runs a part to return: far beyond any period.
constexpr double kLongestCallback = 2'000'000;

// Sessions of clients whose server died: kept for the life of the process (a dying client's
// thread may still read its own), and listed so that they are not taken for leaks. The lock
// guards only the list.
std::mutex& AbandonedLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::vector<void*>& Abandoned() {
  static std::vector<void*>* sessions = new std::vector<void*>;
  return *sessions;
}

std::string Sanitised(std::string name, size_t maxLength) {
  // ':' separates a client's name from its port's name in JACK.
  for (char& c : name)
    if (c == ':' || c < ' ') c = '-';
  if (name.empty()) name = AppIdentity::Current().name;
  if (name.size() > maxLength) name.resize(maxLength);
  return name;
}

// The PNG form of an icon property, base64-encoded as JACK's metadata asks; "" if absent.
std::string IconValue(const BMessage& properties, const char* field, type_code type, int32 side,
                      int32 scale) {
  const void* data = nullptr;
  ssize_t size = 0;
  // One byte per pixel: 32 by 32 needs exactly 1024 bytes and 16 by 16 needs 256, so a property of
  // another size counts as absent.
  if (properties.FindData(field, type, 0, &data, &size) != B_OK || size != side * side) return "";
  std::vector<uint8> png;
  if (PngEncoder::EncodeCmap8(static_cast<const uint8*>(data), side, side, scale, &png) != B_OK)
    return "";
  return Base64::Encode(png.data(), png.size());
}

}  // namespace

// What one open client's callbacks use.
struct JackClient::Session {
  JackClient* owner = nullptr;
  jack_client_t* client = nullptr;
  // Cleared only when the session is abandoned; a late callback then returns before it touches
  // owner, which may be gone by that time.
  std::atomic<bool> active{true};
  std::atomic<Part*> parts[kSlots] = {};
  // Callbacks running that may call a part, and periods run.
  std::atomic<int32> busy{0};
  // The process callback's own: the stream's frames, counted without wrapping, and
  // their clock.
  int32 rate = 0;
  SampleClock clock;
  int64 frameCount = 0;
  jack_nframes_t lastCycleStart = 0;
  bool counting = false;

  // Holds off Stop while a callback may call a part.
  struct Busy {
    explicit Busy(Session* session) : fSession(session) {
      // Raised before the slots are read, while Stop clears its slot before reading the count. In
      // sequentially consistent order, either Stop sees the callback or the callback sees the
      // empty slot.
      fSession->busy.fetch_add(1, std::memory_order_seq_cst);
    }
    ~Busy() { fSession->busy.fetch_sub(1, std::memory_order_seq_cst); }
    Session* fSession;
  };
};

bigtime_t JackClient::Cycle::MomentOf(int64 at) const {
  if (exact) return MediaTimeSource::MomentOf(at, rate);
  return media->MediaTimeOf(bigtime_t(clock->TimeOf(at)));
}

JackClient::JackClient(JackMidiBackend* backend, const std::string& name)
    : fBackend(backend), fName(name) {}

JackClient::~JackClient() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (fSession != nullptr) CloseSession();
}

bool JackClient::Empty() const {
  for (Part* part : fParts)
    if (part != nullptr) return false;
  return true;
}

bool JackClient::AnyAttached() const {
  for (Part* part : fParts)
    if (part != nullptr && part->Attached()) return true;
  return false;
}

bool JackClient::AnyWanted() const {
  for (Part* part : fParts)
    if (part != nullptr && part->Wanted()) return true;
  return false;
}

// Cuts one suffix at most: "Piano output" (12 characters) loses 7 and becomes "Piano". A name that
// is nothing but a suffix stays whole. JACK's size counts the closing null byte, hence the 1 taken
// off.
std::string JackClient::ClientNameFor(const char* endpointName) {
  std::string name = endpointName != nullptr ? endpointName : "";
  for (const char* suffix : kSuffixes) {
    const size_t length = strlen(suffix);
    if (name.size() > length && name.compare(name.size() - length, length, suffix) == 0) {
      name.resize(name.size() - length);
      break;
    }
  }
  return Sanitised(name, size_t(jack_client_name_size()) - 1);
}

std::string JackClient::PortNameFor(const char* endpointName) {
  // A full port name is client, colon, port and a null byte. With sizes of 320 and 64, say, 255
  // are left: 63 + 1 + 255 + 1 = 320.
  size_t room = size_t(jack_port_name_size()) - size_t(jack_client_name_size()) - 1;
  return Sanitised(endpointName != nullptr ? endpointName : "", room);
}

int32 JackClient::Rate() const {
  jack_client_t* client = Handle();
  return client != nullptr ? int32(jack_get_sample_rate(client)) : 0;
}

jack_nframes_t JackClient::Period() const {
  jack_client_t* client = Handle();
  return client != nullptr ? jack_get_buffer_size(client) : 0;
}

// The session is filled in and the callbacks are set before jack_activate, because they may run as
// soon as the client is active. JackNoStartServer makes opening fail when no server runs, instead
// of launching one.
bool JackClient::OpenSession() {
  JackProbe::QuietLibrary();
  jack_status_t status;
  jack_client_t* client = jack_client_open(fName.c_str(), JackNoStartServer, &status);
  if (client == nullptr) return false;
  Session* session = new Session;
  session->owner = this;
  session->client = client;
  session->rate = int32(jack_get_sample_rate(client));
  session->clock = SampleClock(double(session->rate));
  jack_set_process_callback(client, Process, session);
  jack_set_buffer_size_callback(client, BufferSizeChanged, session);
  jack_set_port_registration_callback(client, PortRegistration, session);
  jack_on_shutdown(client, Shutdown, session);
  if (jack_activate(client) != 0) {
    jack_client_close(client);
    delete session;
    return false;
  }
  fServerGone = false;
  fSession = session;
  fHandle.store(client, std::memory_order_release);
  fBackend->ClientOpened(this);
  return true;
}

// The results of Attach are not looked at here; callers ask AnyAttached afterwards, and Revive
// tries again those still wanted.
void JackClient::AttachWanted() {
  for (Part* part : fParts)
    if (part != nullptr && part->Wanted() && !part->Attached()) part->Attach();
}

void JackClient::CloseSession() {
  if (fSession == nullptr) return;
  // Detached while fSession is still set: Stop does nothing without a session, so it would not
  // wait for running callbacks.
  for (Part* part : fParts)
    if (part != nullptr && part->Attached()) part->Detach();
  fBackend->ClientClosed(this);
  Session* session = fSession;
  fSession = nullptr;
  if (!ServerGone()) {
    jack_deactivate(session->client);
    jack_client_close(session->client);
    MediaTimeSource::Current()->StreamEnded(session);
    delete session;
  } else {
    // A client whose server has died is left as it is: libjack has cleaned it up itself,
    // and closing it crashes. Its thread may not have ended yet: its session stays.
    session->active.store(false, std::memory_order_release);
    // Callbacks that got past the active check find empty slots from here on, and the wait lets
    // those already running a part finish.
    for (std::atomic<Part*>& part : session->parts) part.store(nullptr, std::memory_order_seq_cst);
    WaitOutCallbacks(session);
    MediaTimeSource::Current()->StreamEnded(session);
    std::lock_guard<std::mutex> lock(AbandonedLock());
    Abandoned().push_back(session);
  }
  fHandle.store(nullptr, std::memory_order_release);
}

// Closes a session whose server has died before opening another, and gives ECONNREFUSED if no
// client can be opened. A new session first attaches every part that wants it, perhaps this one
// too, hence the check before Attach.
status_t JackClient::Publish(Part* part) {
  if (fSession != nullptr && ServerGone()) CloseSession();
  if (fSession == nullptr) {
    if (!OpenSession()) return ECONNREFUSED;
    AttachWanted();
  }
  status_t status = part->Attached() ? 0 : part->Attach();
  if (!AnyAttached()) CloseSession();
  return status;
}

void JackClient::Withdraw(Part* part) {
  if (part->Attached()) part->Detach();
  if (fSession != nullptr && !AnyAttached()) CloseSession();
}

// With a live session, maintains attached parts, retries wanted ones and reports kLive. Otherwise
// the result joins two facts, whether a dead session was found and whether a new one has a part
// attached: yes and yes is kReplaced, yes and no kWentAway, no and yes kBack. With neither,
// kNothing means no part wants a client and kAbsent that the attempt failed.
JackClient::Revival JackClient::Revive() {
  if (fSession != nullptr && !ServerGone()) {
    for (Part* part : fParts) {
      if (part == nullptr) continue;
      if (part->Attached())
        part->Maintain();
      else if (part->Wanted())
        part->Attach();
    }
    if (!AnyAttached()) CloseSession();
    return Revival::kLive;
  }
  const bool wentAway = fSession != nullptr;
  if (wentAway) CloseSession();
  if (!AnyWanted()) return wentAway ? Revival::kWentAway : Revival::kNothing;
  if (OpenSession()) {
    AttachWanted();
    if (AnyAttached()) return wentAway ? Revival::kReplaced : Revival::kBack;
    CloseSession();
  }
  return wentAway ? Revival::kWentAway : Revival::kAbsent;
}

void JackClient::Start(Slot slot, Part* part) {
  if (fSession == nullptr) return;
  fSession->parts[slot].store(part, std::memory_order_seq_cst);
}

// Must not be called from a callback of this client: the busy count would include the caller
// itself, and the wait would run to its time limit.
void JackClient::Stop(Slot slot) {
  Session* session = fSession;
  if (session == nullptr) return;
  session->parts[slot].store(nullptr, std::memory_order_seq_cst);
  WaitOutCallbacks(session);
}

void JackClient::WaitOutCallbacks(Session* session) {
  // A callback that began before the part was taken away may still run it: it ends within
  // a period (none waits for the server). One that begins after it finds no part.
  const double giveUp = MonotonicClock::PreciseNow() + kLongestCallback;
  while (session->busy.load(std::memory_order_seq_cst) != 0 &&
         MonotonicClock::PreciseNow() < giveUp) {
    // Polls every 100,000 ns (0.1 ms), so a real-time callback only has to lower a counter and
    // never has to wake a waiter.
    timespec pause{0, 100'000};
    nanosleep(&pause, nullptr);
  }
}

void JackClient::PublishMetadata(jack_client_t* client, jack_port_t* port,
                                 const std::string& prettyName, const BMessage& properties) {
  jack_uuid_t subject = jack_port_uuid(port);
  // Old properties go first, so an icon that is no longer there does not stay on the port.
  jack_remove_properties(client, subject);
  jack_set_property(client, subject, JACK_METADATA_PRETTY_NAME, prettyName.c_str(),
                    "text/plain");
  // JACK's large icons are above 32 pixels, so the 32-pixel icon is shown doubled.
  std::string large = IconValue(properties, "be:large_icon", B_LARGE_ICON_TYPE, 32, 2);
  std::string small = IconValue(properties, "be:mini_icon", B_MINI_ICON_TYPE, 16, 1);
  if (!large.empty())
    jack_set_property(client, subject, JACK_METADATA_ICON_LARGE, large.c_str(), "image/png;base64");
  if (!small.empty())
    jack_set_property(client, subject, JACK_METADATA_ICON_SMALL, small.c_str(), "image/png;base64");
}

// Tells the parts and marks the loss, but leaves closing to a later call such as Publish or
// Revive: CloseSession would wait here for the busy count this callback itself holds.
void JackClient::Shutdown(void* data) {
  auto* session = static_cast<Session*>(data);
  if (!session->active.load(std::memory_order_acquire)) return;
  Session::Busy busy(session);
  for (std::atomic<Part*>& slot : session->parts)
    if (Part* part = slot.load(std::memory_order_seq_cst)) part->ServerGone();
  session->owner->fServerGone.store(true, std::memory_order_release);
  MediaTimeSource::Current()->StreamEnded(session);
}

int JackClient::BufferSizeChanged(jack_nframes_t frames, void* data) {
  auto* session = static_cast<Session*>(data);
  if (!session->active.load(std::memory_order_acquire)) return 0;
  Session::Busy busy(session);
  for (std::atomic<Part*>& slot : session->parts)
    if (Part* part = slot.load(std::memory_order_seq_cst)) part->BufferSizeChanged(frames);
  return 0;
}

void JackClient::PortRegistration(jack_port_id_t port, int registered, void* data) {
  auto* session = static_cast<Session*>(data);
  if (!registered || !session->active.load(std::memory_order_acquire)) return;
  Session::Busy busy(session);
  for (std::atomic<Part*>& slot : session->parts)
    if (Part* part = slot.load(std::memory_order_seq_cst)) part->PortRegistered(port);
}

int JackClient::Process(jack_nframes_t frames, void* data) {
  auto* session = static_cast<Session*>(data);
  if (!session->active.load(std::memory_order_acquire)) return 0;
  Session::Busy busy(session);

  // This period's first frame and when it started.
  const double now = MonotonicClock::PreciseNow();
  const jack_nframes_t cycleStart = jack_last_frame_time(session->client);
  // The first period has no previous start to subtract, so the count begins at JACK's own frame
  // number.
  if (!session->counting) {
    session->frameCount = cycleStart;
    session->counting = true;
  } else {
    // Unsigned 32-bit subtraction carries the count over the wrap: from 4294967000 to 200 it adds
    // 496. Using the difference rather than frames also counts any frames skipped between two
    // periods.
    session->frameCount += jack_nframes_t(cycleStart - session->lastCycleStart);
  }
  session->lastCycleStart = cycleStart;
  session->clock.PeriodStarts(session->frameCount, now);
  MediaTimeSource* media = MediaTimeSource::Current();
  // Lives on this callback's stack and points into the session, so a part must not keep it after
  // Process returns.
  Cycle cycle;
  cycle.client = session->client;
  cycle.frames = frames;
  cycle.frame = session->frameCount;
  cycle.rate = session->rate;
  cycle.exact = media->PeriodStarts(session, session->frameCount,
                                    session->clock.TimeOf(session->frameCount), session->rate);
  cycle.base = media->Base();
  cycle.clock = &session->clock;
  cycle.media = media;
  for (std::atomic<Part*>& slot : session->parts)
    if (Part* part = slot.load(std::memory_order_seq_cst)) part->Process(cycle);
  return 0;
}
