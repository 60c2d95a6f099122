#ifndef STANDARD_SOURCE_AUTH_AUTHMODE_H_
#define STANDARD_SOURCE_AUTH_AUTHMODE_H_

#include <string>

namespace varno {

// What an auth mode asks of the operator login.
class BaseMode {
 public:
  virtual ~BaseMode() = default;

  // Every enabled method must succeed ("B"), instead of any one ("A").
  virtual bool IsAllRequired() const = 0;
  // The text had nine characters and began with "A" or "B".
  virtual bool IsValid() const = 0;
  // No method flag is set.
  virtual bool HasNoMethod() const = 0;
};

// The nine-character auth mode of the organisation login: the kind letter "A"
// or "B", then eight method flags, position 1 the highest (128). A character
// other than "1" clears its flag. An invalid text sets nothing.
class AuthMode : public BaseMode {
 public:
  static constexpr unsigned kPassword = 128;  // position 1
  static constexpr unsigned kCard = 64;       // position 2
  static constexpr unsigned kFace = 32;       // position 3

  explicit AuthMode(const std::string& text);

  bool IsAllRequired() const override;
  bool IsValid() const override;
  bool HasNoMethod() const override;

  unsigned method_bits() const { return method_bits_; }
  bool HasMethod(unsigned flag) const { return (method_bits_ & flag) != 0; }

 private:
  unsigned method_bits_ = 0;
  bool valid_ = false;
  bool all_required_ = false;
};

}  // namespace varno

#endif  // STANDARD_SOURCE_AUTH_AUTHMODE_H_
