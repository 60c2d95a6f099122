#ifndef TOOL_SOURCE_TOOL_CODEDICTIONARY_H_
#define TOOL_SOURCE_TOOL_CODEDICTIONARY_H_

#include <string>
#include <utility>
#include <vector>

namespace varno {
namespace tool {

enum class CodeKind {
  kTerminalCategory = 0,
  kDevicePurpose = 1,
  kDeclarationStatus = 2,
};

// A fixed list of (name, code) pairs, ordered by the name's UTF-16 code units.
// Each kind is built on its first Get and kept in a process-wide table until
// FreeAll. User-interface thread only.
class CodeDictionary {
 public:
  // The dictionary of `kind`, built now if the table has none. The reference
  // is valid until the next FreeAll; after that it dangles, so nothing may
  // keep it across FreeAll (the start-up frees them only once every dialog
  // has closed). A value outside the enumeration gives an empty dictionary.
  static const CodeDictionary& Get(CodeKind kind);
  // Destroys every dictionary of the table; a later Get builds afresh.
  static void FreeAll();

  CodeDictionary(const CodeDictionary&) = delete;
  CodeDictionary& operator=(const CodeDictionary&) = delete;

  // The names in list order.
  std::vector<std::u16string> Names() const;
  // The code of the name that matches `name` in full; empty when none does.
  std::u16string CodeOf(const std::u16string& name) const;

 private:
  explicit CodeDictionary(CodeKind kind);

  std::vector<std::pair<std::u16string, std::u16string>> pairs_;
};

}  // namespace tool
}  // namespace varno

#endif  // TOOL_SOURCE_TOOL_CODEDICTIONARY_H_
