/*
 * Parses the mode text once, in the constructor, into a flag mask and an all-required bit; the
 * accessors only read what it left.
 */
#include "standard/source/auth/AuthMode.h"

#include <string>

namespace varno {
namespace {

constexpr size_t kModeLength = 9;
constexpr int kMethodCount = 8;

}  // namespace

AuthMode::AuthMode(const std::string& text) {
  if (text.size() != kModeLength || (text[0] != 'A' && text[0] != 'B')) {
    return;
  }
  valid_ = true;
  for (int i = 0; i < kMethodCount; ++i) {
    // Flag i is read from the right: for "A10000000", i=7 reads index 1 and sets 128.
    if (text[kModeLength - 1 - i] == '1') method_bits_ |= 1u << i;
  }
  all_required_ = text[0] == 'B';
}

bool AuthMode::IsAllRequired() const { return all_required_; }

bool AuthMode::IsValid() const { return valid_; }

bool AuthMode::HasNoMethod() const { return method_bits_ == 0; }

}  // namespace varno
