/*
 * Builds each kind's (name, code) list on its first Get, sorts it by name, and keeps it in a map
 * until FreeAll destroys every entry. Names and CodeOf only read the list.
 */
#include "tool/source/tool/CodeDictionary.h"

#include <algorithm>
#include <map>
#include <memory>

namespace varno {
namespace tool {
namespace {

std::map<CodeKind, std::unique_ptr<CodeDictionary>>& Table() {
  static std::map<CodeKind, std::unique_ptr<CodeDictionary>> table;
  return table;
}

}  // namespace

// A kind outside the three cases leaves the list empty, so Names returns nothing and CodeOf
// returns an empty code.
CodeDictionary::CodeDictionary(CodeKind kind) {
  switch (kind) {
    case CodeKind::kTerminalCategory:
      pairs_ = {{u"普通电脑", u"01"}, {u"自助机", u"02"}, {u"前置机", u"03"}};
      break;
    case CodeKind::kDevicePurpose:
      pairs_ = {{u"收费", u"01"},
                {u"医生工作站", u"02"},
                {u"护士工作站", u"03"},
                {u"医保管理", u"04"}};
      break;
    case CodeKind::kDeclarationStatus:
      pairs_ = {{u"未申报", u"0"}, {u"已申报", u"1"}};
      break;
  }
  // std::u16string compares code unit by code unit.
  std::sort(pairs_.begin(), pairs_.end());
}

// Indexing the map inserts an empty slot for an unseen kind, which is filled at once. Later calls
// return the same object.
const CodeDictionary& CodeDictionary::Get(CodeKind kind) {
  std::unique_ptr<CodeDictionary>& slot = Table()[kind];
  if (!slot) slot.reset(new CodeDictionary(kind));
  return *slot;
}

void CodeDictionary::FreeAll() { Table().clear(); }

std::vector<std::u16string> CodeDictionary::Names() const {
  std::vector<std::u16string> names;
  names.reserve(pairs_.size());
  for (const auto& pair : pairs_) names.push_back(pair.first);
  return names;
}

// A linear scan for an exact match; it does not use the sorted order.
std::u16string CodeDictionary::CodeOf(const std::u16string& name) const {
  for (const auto& pair : pairs_) {
    if (pair.first == name) return pair.second;
  }
  return std::u16string();
}

}  // namespace tool
}  // namespace varno
