#pragma once
#include <string>
#include <vector>

#include "platform/kernel/OS.h"

typedef struct _jack_client jack_client_t;

// Looks at the default JACK server from outside, as a patchbay would: which ports exist,
// how they are connected, and what metadata they carry (icons decoded from base64 PNG).
class JackInspector {
public:
  JackInspector() = default;
  ~JackInspector();
  JackInspector(const JackInspector&) = delete;
  JackInspector& operator=(const JackInspector&) = delete;

  bool Open(const char* clientName = "inspector");
  void Close();
  // Forgets a client whose server has died without closing it (libjack has cleaned it up
  // itself, and closing it again crashes).
  void Abandon() { fClient = nullptr; }
  bool PortExists(const std::string& port) const;
  bool Connected(const std::string& from, const std::string& to) const;
  // Number of connections of a port.
  int Connections(const std::string& port) const;
  // A metadata value of the port ("" when absent, or when the port is gone).
  std::string Property(const std::string& port, const char* key) const;
  // Same, by the port's uuid (which outlives the port).
  static std::string PropertyOf(uint64 uuid, const char* key);
  uint64 Uuid(const std::string& port) const;

  struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8> rgba;  // width * height * 4
  };
  // Decodes a base64 PNG value; an empty image when it does not decode.
  static Image DecodeIcon(const std::string& value);

private:
  jack_client_t* fClient = nullptr;
};
