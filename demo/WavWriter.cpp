/*
 * Turns two float channels into a 16-bit stereo PCM WAV file and back. Write builds the whole file
 * in memory, a 44-byte header and then interleaved frames, before saving it. Read expects that
 * same fixed layout, so a file with another chunk between format and data is refused.
 */
#include "demo/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

void PutU32(std::vector<uint8>& out, uint32 value) {
  for (int i = 0; i < 4; i++) out.push_back(uint8(value >> (8 * i)));
}

void PutU16(std::vector<uint8>& out, uint16 value) {
  out.push_back(uint8(value));
  out.push_back(uint8(value >> 8));
}

// The top byte is widened first: as an int, 128 or more shifted by 24 would reach the sign bit.
uint32 GetU32(const uint8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32(p[3]) << 24); }

uint16 GetU16(const uint8* p) { return uint16(p[0] | (p[1] << 8)); }

// Louder input is clipped, not wrapped: 1.5 gives 32767 and -1.0 gives -32767.
int16 ToSample(float value) {
  float clamped = std::clamp(value, -1.0f, 1.0f);
  return int16(std::lround(clamped * 32767.0f));
}

}  // namespace

status_t WavWriter::Write(const std::string& path, const std::vector<float>& left,
                          const std::vector<float>& right, int32 sampleRate) {
  // The longer channel's tail is dropped.
  const size_t frames = std::min(left.size(), right.size());
  const uint32 dataBytes = uint32(frames * 4);
  std::vector<uint8> out;
  out.reserve(44 + dataBytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  PutU32(out, 36 + dataBytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutU32(out, 16);
  PutU16(out, 1);  // PCM
  PutU16(out, 2);  // stereo
  PutU32(out, uint32(sampleRate));
  PutU32(out, uint32(sampleRate) * 4);
  PutU16(out, 4);
  PutU16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutU32(out, dataBytes);
  for (size_t i = 0; i < frames; i++) {
    PutU16(out, uint16(ToSample(left[i])));
    PutU16(out, uint16(ToSample(right[i])));
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return B_ERROR;
  // fclose writes out what is still buffered, so its result counts as well.
  bool written = fwrite(out.data(), 1, out.size(), file) == out.size();
  return (fclose(file) == 0 && written) ? B_OK : B_ERROR;
}

status_t WavWriter::Read(const std::string& path, std::vector<float>* left,
                         std::vector<float>* right, int32* sampleRate) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return B_ERROR;
  std::vector<uint8> bytes;
  uint8 buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(file);
  // The size test comes first because the others read fixed header offsets.
  if (bytes.size() < 44 || memcmp(bytes.data(), "RIFF", 4) != 0 ||
      memcmp(bytes.data() + 8, "WAVE", 4) != 0 || GetU16(&bytes[22]) != 2 ||
      GetU16(&bytes[34]) != 16 || memcmp(&bytes[36], "data", 4) != 0) {
    return B_BAD_VALUE;
  }
  *sampleRate = int32(GetU32(&bytes[24]));
  // The smaller of the declared and the present byte count wins, so a truncated file yields its
  // whole frames: 10 bytes give 2.
  size_t frames = std::min<size_t>(GetU32(&bytes[40]), bytes.size() - 44) / 4;
  left->resize(frames);
  right->resize(frames);
  for (size_t i = 0; i < frames; i++) {
    const uint8* p = &bytes[44 + i * 4];
    (*left)[i] = float(int16(GetU16(p))) / 32767.0f;
    (*right)[i] = float(int16(GetU16(p + 2))) / 32767.0f;
  }
  return B_OK;
}
