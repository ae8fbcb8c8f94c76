/*
 * Asks a JACK server about ports, connections and metadata through a client of its own, and
 * decodes icon values into pixels. Open has to succeed before port queries can find anything;
 * without a client they answer false, 0 or an empty string. Ports are looked up by name on each
 * call instead of being kept, so one that has vanished gives those same answers. Metadata is read
 * by uuid, which Property first obtains from the port's name.
 */
#include "harness/JackInspector.h"

#include <jack/jack.h>
#include <jack/metadata.h>
#include <png.h>

#include "platform/midi/JackProbe.h"

namespace {

// Each character adds six bits, so four make 24 bits, or three bytes: "TWFu" has the values 19,
// 22, 5 and 46 and gives "Man". Characters outside the alphabet, such as line breaks and the
// padding "=", are skipped.
std::vector<uint8> Base64Decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::vector<uint8> out;
  uint32 bits = 0;
  int count = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) continue;
    bits = (bits << 6) | uint32(v);
    if (++count == 4) {
      out.push_back(uint8(bits >> 16));
      out.push_back(uint8(bits >> 8));
      out.push_back(uint8(bits));
      bits = 0;
      count = 0;
    }
  }
  // Three leftover characters hold 18 bits, two bytes and two spare bits, so "TWE=" gives "Ma".
  // Two hold 12 bits, one byte and four spare. A single one holds less than a byte and is dropped.
  if (count == 3) {
    out.push_back(uint8(bits >> 10));
    out.push_back(uint8(bits >> 2));
  } else if (count == 2) {
    out.push_back(uint8(bits >> 4));
  }
  return out;
}

}  // namespace

JackInspector::~JackInspector() { Close(); }

void JackInspector::Close() {
  if (fClient != nullptr) jack_client_close(fClient);
  // Clearing the pointer makes a second Close, or the destructor after it, do nothing.
  fClient = nullptr;
}

bool JackInspector::Open(const char* clientName) {
  if (fClient != nullptr) return true;
  JackProbe::QuietLibrary();
  jack_status_t status;
  // JackNoStartServer makes this fail when no server is running, instead of launching one.
  fClient = jack_client_open(clientName, JackNoStartServer, &status);
  return fClient != nullptr;
}

bool JackInspector::PortExists(const std::string& port) const {
  return fClient != nullptr && jack_port_by_name(fClient, port.c_str()) != nullptr;
}

bool JackInspector::Connected(const std::string& from, const std::string& to) const {
  if (fClient == nullptr) return false;
  jack_port_t* port = jack_port_by_name(fClient, from.c_str());
  return port != nullptr && jack_port_connected_to(port, to.c_str());
}

int JackInspector::Connections(const std::string& port) const {
  if (fClient == nullptr) return 0;
  jack_port_t* p = jack_port_by_name(fClient, port.c_str());
  return p != nullptr ? jack_port_connected(p) : 0;
}

uint64 JackInspector::Uuid(const std::string& port) const {
  if (fClient == nullptr) return 0;
  jack_port_t* p = jack_port_by_name(fClient, port.c_str());
  return p != nullptr ? jack_port_uuid(p) : 0;
}

std::string JackInspector::PropertyOf(uint64 uuid, const char* key) {
  char* value = nullptr;
  char* type = nullptr;
  if (uuid == 0 || jack_get_property(uuid, key, &value, &type) != 0) return "";
  // The value is copied before it is released. JACK allocates both strings, so they go back
  // through jack_free, and the type may be null.
  std::string text = value != nullptr ? value : "";
  if (value != nullptr) jack_free(value);
  if (type != nullptr) jack_free(type);
  return text;
}

std::string JackInspector::Property(const std::string& port, const char* key) const {
  return PropertyOf(Uuid(port), key);
}

JackInspector::Image JackInspector::DecodeIcon(const std::string& value) {
  std::vector<uint8> data = Base64Decode(value);
  Image result;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // This first step reads only the header, which gives the dimensions needed to size the buffer.
  if (data.empty() || !png_image_begin_read_from_memory(&image, data.data(), data.size()))
    return result;
  // The format has to be set before PNG_IMAGE_SIZE, which depends on it: 32 by 32 pixels in RGBA
  // take 4096 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return result;
  // The result is filled in only after the whole picture has been read, so a damaged one gives an
  // empty image, not a partial one.
  result.width = int(image.width);
  result.height = int(image.height);
  result.rgba = std::move(pixels);
  return result;
}
