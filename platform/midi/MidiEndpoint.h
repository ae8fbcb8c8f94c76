#pragma once
#include <atomic>
#include <string>

#include "platform/kernel/OS.h"

// Something MIDI events come from or go to, known by name. Endpoints are shared by
// reference count: whoever holds one calls Release() when done, and the last release
// destroys it.
class BMidiEndpoint {
public:
  BMidiEndpoint(const BMidiEndpoint&) = delete;
  BMidiEndpoint& operator=(const BMidiEndpoint&) = delete;

  const char* Name() const { return fName.c_str(); }
  int32 ID() const { return fID; }
  virtual bool IsConsumer() const = 0;
  bool IsProducer() const { return !IsConsumer(); }

  // Takes one more reference.
  status_t Acquire();
  // Ends one reference; the last one deletes the endpoint.
  status_t Release();

protected:
  BMidiEndpoint(const char* name, int32 id);
  virtual ~BMidiEndpoint();

private:
  std::string fName;
  int32 fID;
  std::atomic<int32> fReferences{1};
};
