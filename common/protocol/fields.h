#ifndef COMMON_PROTOCOL_FIELDS_H_
#define COMMON_PROTOCOL_FIELDS_H_

// What the library, the tool and the service simulator must agree on for the
// identity fields of a request to be read at the other end.

namespace comm {
namespace protocol {

// The members of a request's `data` that carry a person's identity and so
// travel enciphered with the field key, in the order they are enciphered.
inline constexpr const char* kEncipheredFields[] = {"aac003", "aaz500",
                                                    "baz550", "aac002"};

// The field key when no setting names another.
inline constexpr char kDefaultFieldKey[] = "qmzrtkwp";

}  // namespace protocol
}  // namespace comm

#endif  // COMMON_PROTOCOL_FIELDS_H_
