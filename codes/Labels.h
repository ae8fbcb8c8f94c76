#pragma once
#include <cstring>

#include "platform/kernel/OS.h"

// The label of choice `index` of a list of labels, or null outside it.
template <int N>
constexpr const char* LabelAt(const char* const (&labels)[N], int64 index) {
  return index >= 0 && index < N ? labels[index] : nullptr;
}

// The index of `label` in a list of labels, or -1.
template <int N>
int32 IndexOfLabel(const char* const (&labels)[N], const char* label) {
  if (label == nullptr) return -1;
  for (int32 i = 0; i < N; i++)
    if (std::strcmp(labels[i], label) == 0) return i;
  return -1;
}
