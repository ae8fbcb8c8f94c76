#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/OS.h"

typedef uint32 type_code;

class PeerBudget;

// Field type codes.
enum : type_code {
  B_INT16_TYPE = 0x53485254,   // "SHRT"
  B_INT32_TYPE = 0x4c4f4e47,   // "LONG"
  B_INT64_TYPE = 0x4c4c4e47,   // "LLNG"
  B_STRING_TYPE = 0x43535452,  // "CSTR"
  B_RAW_TYPE = 0x52415754,     // "RAWT"
};

// Makes a message code from four characters, the first in the most significant byte.
constexpr uint32 FourCC(const char (&s)[5]) {
  return (uint32(uint8(s[0])) << 24) | (uint32(uint8(s[1])) << 16) |
         (uint32(uint8(s[2])) << 8) | uint32(uint8(s[3]));
}

constexpr uint32 B_QUIT_REQUESTED = FourCC("_QRQ");

// A message: a 32-bit code and named, typed fields. Numeric fields live inside the
// message itself, so copying a message of numbers never allocates; strings and raw data
// are kept aside and only those cost an allocation.
//
// A missing field reads as 0 (or an empty string) and the Find call returns
// B_NAME_NOT_FOUND; nothing crashes.
class BMessage {
public:
  static constexpr int kMaxFields = 12;
  static constexpr int kMaxNameLength = 23;  // characters, without the terminating zero
  // Nothing larger than this is flattened or unflattened.
  static constexpr size_t kMaxFlattenedSize = 64 * 1024;

  BMessage();
  explicit BMessage(uint32 what);
  BMessage(const BMessage& other);
  BMessage& operator=(const BMessage& other);
  ~BMessage();

  uint32 what;

  status_t AddInt16(const char* name, int16 value);
  status_t AddInt32(const char* name, int32 value);
  status_t AddInt64(const char* name, int64 value);
  status_t AddString(const char* name, const char* value);
  status_t AddData(const char* name, type_code type, const void* data, ssize_t size);

  status_t FindInt16(const char* name, int32 index, int16* value) const;
  status_t FindInt32(const char* name, int32 index, int32* value) const;
  status_t FindInt64(const char* name, int32 index, int64* value) const;
  // Sets *value to the stored text, which lives as long as the message; "" when missing.
  status_t FindString(const char* name, int32 index, const char** value) const;
  status_t FindData(const char* name, type_code type, int32 index, const void** data,
                    ssize_t* size) const;

  // Index 0 shorthands that return the value, 0 or "" when missing.
  int16 FindInt16(const char* name) const;
  int32 FindInt32(const char* name) const;
  int64 FindInt64(const char* name) const;
  const char* FindString(const char* name) const;
  status_t FindInt16(const char* name, int16* value) const { return FindInt16(name, 0, value); }
  status_t FindInt32(const char* name, int32* value) const { return FindInt32(name, 0, value); }
  status_t FindInt64(const char* name, int64* value) const { return FindInt64(name, 0, value); }
  status_t FindString(const char* name, const char** value) const {
    return FindString(name, 0, value);
  }

  bool HasField(const char* name, type_code type) const;
  // Removes every field of that name; B_NAME_NOT_FOUND when there was none.
  status_t RemoveName(const char* name);
  int32 CountFields() const { return fCount; }
  bool IsEmpty() const { return fCount == 0; }
  void MakeEmpty();

  // Serialised form, versioned and length-checked, for messages between processes.
  ssize_t FlattenedSize() const;
  status_t Flatten(char* buffer, ssize_t size) const;
  status_t Flatten(std::vector<char>& out) const;
  // Rejects anything malformed or over kMaxFlattenedSize; never reads outside [data, data+size).
  status_t Unflatten(const char* data, size_t size);

  // Another process's message: charged to that process's budget while any copy of it
  // lives (copies share the charge's weight each). SenderTeam() is that process, 0 for a
  // message made in this process.
  void ChargeTo(PeerBudget* budget, size_t bytes);
  team_id SenderTeam() const;

  // The logical time of the thread that posted this message (see logical_time()).
  bigtime_t When() const { return fWhen; }
  void SetWhen(bigtime_t when) { fWhen = when; }

private:
  struct Field {
    char name[kMaxNameLength + 1];
    type_code type;
    int64 number;  // int16, int32 and int64 values
    int32 blob;    // index into fBlobs for strings and raw data, else -1
  };

  const Field* Locate(const char* name, type_code type, int32 index) const;
  Field* Append(const char* name, type_code type);

  Field fFields[kMaxFields];
  int32 fCount = 0;
  bigtime_t fWhen = 0;
  PeerBudget* fBudget = nullptr;
  uint32 fBudgetBytes = 0;
  std::unique_ptr<std::vector<std::string>> fBlobs;
};
