/*
 * Holds a message's fields in a fixed array and turns the message into a flat byte block and back.
 * Adding a field goes through Append, which checks the name and claims a slot; a number stays in
 * the slot, while text or raw bytes go into fBlobs and the slot keeps their index. Lookups go
 * through Locate and fall back to a default when nothing matches. Flatten measures before it
 * writes, and Unflatten rebuilds fields through the same Add calls, so received data meets the
 * same limits. Copying, emptying and destroying keep the charge on a peer's budget balanced.
 */
#include "platform/app/Message.h"

#include <cstring>

#include "platform/app/PeerBudget.h"

namespace {

// Stored low byte first like every other number here, so a block begins with the bytes 47 53 4d
// 4f.
constexpr uint32 kFlatMagic = 0x4f4d5347;  // "OMSG"
constexpr uint8 kFlatVersion = 1;
constexpr size_t kHeaderSize = 4 + 4 + 4 + 4 + 4;  // magic, version+reserved, size, what, count

bool IsNumeric(type_code type) {
  return type == B_INT16_TYPE || type == B_INT32_TYPE || type == B_INT64_TYPE;
}

// Ask only about types that IsNumeric accepts: the default is there for int64, but a string type
// would get 8 as well.
size_t NumericSize(type_code type) {
  switch (type) {
    case B_INT16_TYPE: return 2;
    case B_INT32_TYPE: return 4;
    default: return 8;
  }
}

// Moves the caller's pointer past the four bytes, so calls can follow one another; 0x01020304 is
// stored as 04 03 02 01.
void PutU32(char*& p, uint32 v) {
  for (int i = 0; i < 4; i++) *p++ = char((v >> (8 * i)) & 0xff);
}

uint32 GetU32(const char* p) {
  uint32 v = 0;
  // The uint8 cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
  // which would set the higher bits too.
  for (int i = 0; i < 4; i++) v |= uint32(uint8(p[i])) << (8 * i);
  return v;
}

}  // namespace

BMessage::BMessage() : BMessage(0) {}

BMessage::BMessage(uint32 what_) : what(what_) {}

// The budget pointer starts out null, so the assignment finds nothing to refund.
BMessage::BMessage(const BMessage& other) : what(0) { *this = other; }

BMessage& BMessage::operator=(const BMessage& other) {
  if (this == &other) return *this;
  what = other.what;
  // This copy gives up its own charge and takes one of the other's.
  if (other.fBudget) other.fBudget->Charge(other.fBudgetBytes);
  // The other's charge is taken already, so a budget shared by both messages never dips in
  // between.
  if (fBudget) fBudget->Refund(fBudgetBytes);
  fBudget = other.fBudget;
  fBudgetBytes = other.fBudgetBytes;
  fCount = other.fCount;
  fWhen = other.fWhen;
  // Only slots in use are copied. Their blob indices stay right because the whole blob list is
  // copied in the same order.
  std::memcpy(fFields, other.fFields, sizeof(Field) * size_t(other.fCount));
  if (other.fBlobs && !other.fBlobs->empty()) {
    fBlobs = std::make_unique<std::vector<std::string>>(*other.fBlobs);
  } else if (fBlobs) {
    fBlobs->clear();
  }
  return *this;
}

BMessage::~BMessage() {
  if (fBudget) fBudget->Refund(fBudgetBytes);
}

// Replaces an earlier charge instead of adding to it. The budget is not owned: it must outlive
// this message and its copies, whose destructors refund through the pointer.
void BMessage::ChargeTo(PeerBudget* budget, size_t bytes) {
  if (fBudget) fBudget->Refund(fBudgetBytes);
  fBudget = budget;
  fBudgetBytes = uint32(bytes);
  if (fBudget) fBudget->Charge(fBudgetBytes);
}

team_id BMessage::SenderTeam() const { return fBudget ? fBudget->Team() : 0; }

// Closes the gaps in place and keeps the order: removing "a" from a, b, a, c leaves b, c. The
// removed fields' blobs stay in fBlobs, because erasing them would shift the indices other fields
// hold; they are not flattened.
status_t BMessage::RemoveName(const char* name) {
  if (name == nullptr) return B_BAD_VALUE;
  int32 kept = 0;
  for (int32 i = 0; i < fCount; i++) {
    if (std::strcmp(fFields[i].name, name) == 0) continue;
    if (kept != i) fFields[kept] = fFields[i];
    kept++;
  }
  if (kept == fCount) return B_NAME_NOT_FOUND;
  fCount = kept;
  return B_OK;
}

// Leaves `what` and the posting time as they are.
void BMessage::MakeEmpty() {
  if (fBudget) fBudget->Refund(fBudgetBytes);
  fBudget = nullptr;
  fBudgetBytes = 0;
  fCount = 0;
  if (fBlobs) fBlobs->clear();
}

// Null when the name is missing, empty or longer than kMaxNameLength, or when all slots are taken;
// the Add calls report each of these as B_BAD_VALUE. A name already in use is accepted and becomes
// a further value, found by index.
BMessage::Field* BMessage::Append(const char* name, type_code type) {
  if (name == nullptr || fCount >= kMaxFields) return nullptr;
  size_t length = std::strlen(name);
  if (length == 0 || length > size_t(kMaxNameLength)) return nullptr;
  Field& field = fFields[fCount++];
  std::memcpy(field.name, name, length + 1);
  field.type = type;
  field.number = 0;
  field.blob = -1;
  return &field;
}

status_t BMessage::AddInt16(const char* name, int16 value) {
  Field* field = Append(name, B_INT16_TYPE);
  if (!field) return B_BAD_VALUE;
  field->number = value;
  return B_OK;
}

status_t BMessage::AddInt32(const char* name, int32 value) {
  Field* field = Append(name, B_INT32_TYPE);
  if (!field) return B_BAD_VALUE;
  field->number = value;
  return B_OK;
}

status_t BMessage::AddInt64(const char* name, int64 value) {
  Field* field = Append(name, B_INT64_TYPE);
  if (!field) return B_BAD_VALUE;
  field->number = value;
  return B_OK;
}

status_t BMessage::AddString(const char* name, const char* value) {
  if (value == nullptr) return B_BAD_VALUE;
  return AddData(name, B_STRING_TYPE, value, ssize_t(std::strlen(value)));
}

// Numeric types are refused because readers of such a field look at `number`, not at a blob.
status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t size) {
  if (IsNumeric(type) || size < 0 || (size > 0 && data == nullptr) ||
      size_t(size) > kMaxFlattenedSize) {
    return B_BAD_VALUE;
  }
  // The slot comes first, so a refused name or a full message leaves no stray blob behind.
  Field* field = Append(name, type);
  if (!field) return B_BAD_VALUE;
  if (!fBlobs) fBlobs = std::make_unique<std::vector<std::string>>();
  field->blob = int32(fBlobs->size());
  fBlobs->emplace_back(static_cast<const char*>(data), size_t(size));
  return B_OK;
}

// The index counts only fields that match both type and name, since the decrement is reached last.
// With x = int32 5, x = "a", x = int32 7, asking for int32 x at index 1 gives 7.
const BMessage::Field* BMessage::Locate(const char* name, type_code type, int32 index) const {
  if (name == nullptr || index < 0) return nullptr;
  for (int32 i = 0; i < fCount; i++) {
    const Field& field = fFields[i];
    if (field.type == type && std::strcmp(field.name, name) == 0 && index-- == 0) return &field;
  }
  return nullptr;
}

status_t BMessage::FindInt16(const char* name, int32 index, int16* value) const {
  const Field* field = Locate(name, B_INT16_TYPE, index);
  if (value) *value = field ? int16(field->number) : 0;
  return field ? B_OK : B_NAME_NOT_FOUND;
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const {
  const Field* field = Locate(name, B_INT32_TYPE, index);
  if (value) *value = field ? int32(field->number) : 0;
  return field ? B_OK : B_NAME_NOT_FOUND;
}

status_t BMessage::FindInt64(const char* name, int32 index, int64* value) const {
  const Field* field = Locate(name, B_INT64_TYPE, index);
  if (value) *value = field ? field->number : 0;
  return field ? B_OK : B_NAME_NOT_FOUND;
}

status_t BMessage::FindString(const char* name, int32 index, const char** value) const {
  const Field* field = Locate(name, B_STRING_TYPE, index);
  if (value) *value = field ? (*fBlobs)[size_t(field->blob)].c_str() : "";
  return field ? B_OK : B_NAME_NOT_FOUND;
}

// The pointer leads into the message's own storage. Do not keep it across changes: emptying,
// assigning or adding another blob can invalidate it.
status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
                            ssize_t* size) const {
  const Field* field = IsNumeric(type) ? nullptr : Locate(name, type, index);
  if (!field) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    return B_NAME_NOT_FOUND;
  }
  const std::string& blob = (*fBlobs)[size_t(field->blob)];
  if (data) *data = blob.data();
  if (size) *size = ssize_t(blob.size());
  return B_OK;
}

int16 BMessage::FindInt16(const char* name) const {
  int16 value;
  FindInt16(name, 0, &value);
  return value;
}

int32 BMessage::FindInt32(const char* name) const {
  int32 value;
  FindInt32(name, 0, &value);
  return value;
}

int64 BMessage::FindInt64(const char* name) const {
  int64 value;
  FindInt64(name, 0, &value);
  return value;
}

const char* BMessage::FindString(const char* name) const {
  const char* value;
  FindString(name, 0, &value);
  return value;
}

bool BMessage::HasField(const char* name, type_code type) const {
  return Locate(name, type, 0) != nullptr;
}

// One length byte, the name, four bytes each for type and length, then the value. A message with
// one int32 named "a" takes 20 + 1 + 1 + 4 + 4 + 4 = 34 bytes.
ssize_t BMessage::FlattenedSize() const {
  size_t size = kHeaderSize;
  for (int32 i = 0; i < fCount; i++) {
    const Field& field = fFields[i];
    size += 1 + std::strlen(field.name) + 4 + 4;
    size += IsNumeric(field.type) ? NumericSize(field.type) : (*fBlobs)[size_t(field.blob)].size();
  }
  return ssize_t(size);
}

// Must write exactly the bytes FlattenedSize counts, in the order Unflatten reads them; a change
// to the layout has to be made in all three. Nothing is written when a check fails.
status_t BMessage::Flatten(char* buffer, ssize_t size) const {
  ssize_t needed = FlattenedSize();
  if (buffer == nullptr || size < needed) return B_BAD_VALUE;
  if (size_t(needed) > kMaxFlattenedSize) return B_BAD_VALUE;
  char* p = buffer;
  PutU32(p, kFlatMagic);
  *p++ = char(kFlatVersion);
  *p++ = 0;
  *p++ = 0;
  *p++ = 0;
  PutU32(p, uint32(needed));
  PutU32(p, what);
  PutU32(p, uint32(fCount));
  for (int32 i = 0; i < fCount; i++) {
    const Field& field = fFields[i];
    // Fits the single length byte because Append limits names to 23 characters.
    size_t nameLength = std::strlen(field.name);
    *p++ = char(nameLength);
    std::memcpy(p, field.name, nameLength);
    p += nameLength;
    PutU32(p, field.type);
    if (IsNumeric(field.type)) {
      size_t n = NumericSize(field.type);
      PutU32(p, uint32(n));
      // Sign extension in `number` is harmless, as only the low n bytes go out: int16 -2 becomes
      // fe ff and is read back as -2.
      uint64 bits = uint64(field.number);
      for (size_t b = 0; b < n; b++) *p++ = char((bits >> (8 * b)) & 0xff);
    } else {
      const std::string& blob = (*fBlobs)[size_t(field.blob)];
      PutU32(p, uint32(blob.size()));
      std::memcpy(p, blob.data(), blob.size());
      p += blob.size();
    }
  }
  return B_OK;
}

status_t BMessage::Flatten(std::vector<char>& out) const {
  out.resize(size_t(FlattenedSize()));
  return Flatten(out.data(), ssize_t(out.size()));
}

// Builds the fields in a separate message, so malformed input leaves this one untouched. Success
// replaces everything, including the budget and posting time, so ChargeTo and SetWhen belong after
// this call.
status_t BMessage::Unflatten(const char* data, size_t size) {
  if (data == nullptr || size < kHeaderSize || size > kMaxFlattenedSize) return B_BAD_VALUE;
  if (GetU32(data) != kFlatMagic || uint8(data[4]) != kFlatVersion) return B_BAD_VALUE;
  if (GetU32(data + 8) != size) return B_BAD_VALUE;
  uint32 count = GetU32(data + 16);
  if (count > uint32(kMaxFields)) return B_BAD_VALUE;

  BMessage result(GetU32(data + 12));
  const char* p = data + kHeaderSize;
  const char* end = data + size;
  for (uint32 i = 0; i < count; i++) {
    if (end - p < 1) return B_BAD_VALUE;
    size_t nameLength = uint8(*p++);
    if (nameLength == 0 || nameLength > size_t(kMaxNameLength)) return B_BAD_VALUE;
    // Covers the name and the type and length words behind it, so the reads up to the value need
    // no further check.
    if (size_t(end - p) < nameLength + 8) return B_BAD_VALUE;
    char name[kMaxNameLength + 1];
    std::memcpy(name, p, nameLength);
    name[nameLength] = 0;
    // A zero inside the name would make the stored name shorter than the one sent.
    if (std::strlen(name) != nameLength) return B_BAD_VALUE;
    p += nameLength;
    type_code type = GetU32(p);
    uint32 length = GetU32(p + 4);
    p += 8;
    if (size_t(end - p) < length) return B_BAD_VALUE;
    status_t status;
    if (IsNumeric(type)) {
      // Also bounds the loop below to eight bytes, so the shift stays under 64.
      if (length != NumericSize(type)) return B_BAD_VALUE;
      uint64 bits = 0;
      for (uint32 b = 0; b < length; b++) bits |= uint64(uint8(p[b])) << (8 * b);
      if (type == B_INT16_TYPE) {
        status = result.AddInt16(name, int16(uint16(bits)));
      } else if (type == B_INT32_TYPE) {
        status = result.AddInt32(name, int32(uint32(bits)));
      } else {
        status = result.AddInt64(name, int64(bits));
      }
    } else {
      status = result.AddData(name, type, p, ssize_t(length));
    }
    if (status != B_OK) return B_BAD_VALUE;
    p += length;
  }
  // Bytes left after the last field mean the count and the size disagree.
  if (p != end) return B_BAD_VALUE;
  *this = result;
  return B_OK;
}
