#ifndef COMMON_JSON_MEMBER_EDIT_H_
#define COMMON_JSON_MEMBER_EDIT_H_

#include <string>

namespace comm {

// Sets one member of the object a settings text holds, changing nothing else
// of the text: comments, order, blanks and the other members stay as they
// were. `value_json` is the member's new value as JSON text. The last member
// of that name has its value replaced; without one, the member is added
// after the last member. False, leaving `text` alone, when the text is no
// object this can follow (the caller then must not write it back).
bool SetObjectMember(std::string* text, const std::string& key,
                     const std::string& value_json);

}  // namespace comm

#endif  // COMMON_JSON_MEMBER_EDIT_H_
