/*
 * Checks the code dictionaries kind by kind. Their names come in UTF-16 code unit order, each name
 * has its code, and only an exact name matches. Get hands out one object per kind, FreeAll
 * discards it and a later Get builds it again, and the kind value 7 gives an empty dictionary.
 */
#include "tool/source/tool/CodeDictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varno {
namespace tool {
namespace {

using Names = std::vector<std::u16string>;

TEST(CodeDictionary, NamesInCodeUnitOrder) {
  // U+524D 前 < U+666E 普 < U+81EA 自; U+533B 医 < U+62A4 护 < U+6536 收,
  // and within 医: U+4FDD 保 < U+751F 生; U+5DF2 已 < U+672A 未.
  EXPECT_EQ((Names{u"前置机", u"普通电脑", u"自助机"}),
            CodeDictionary::Get(CodeKind::kTerminalCategory).Names());
  EXPECT_EQ((Names{u"医保管理", u"医生工作站", u"护士工作站", u"收费"}),
            CodeDictionary::Get(CodeKind::kDevicePurpose).Names());
  EXPECT_EQ((Names{u"已申报", u"未申报"}),
            CodeDictionary::Get(CodeKind::kDeclarationStatus).Names());
}

TEST(CodeDictionary, CodeOfEveryName) {
  const struct {
    CodeKind kind;
    const char16_t* name;
    const char16_t* code;
  } cases[] = {
      {CodeKind::kTerminalCategory, u"普通电脑", u"01"},
      {CodeKind::kTerminalCategory, u"自助机", u"02"},
      {CodeKind::kTerminalCategory, u"前置机", u"03"},
      {CodeKind::kDevicePurpose, u"收费", u"01"},
      {CodeKind::kDevicePurpose, u"医生工作站", u"02"},
      {CodeKind::kDevicePurpose, u"护士工作站", u"03"},
      {CodeKind::kDevicePurpose, u"医保管理", u"04"},
      {CodeKind::kDeclarationStatus, u"未申报", u"0"},
      {CodeKind::kDeclarationStatus, u"已申报", u"1"},
  };
  // The table lists every name of all three kinds, so a name that is missing or has a wrong code
  // fails here.
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, CodeDictionary::Get(c.kind).CodeOf(c.name));
  }
}

TEST(CodeDictionary, OnlyAWholeNameHasACode) {
  const CodeDictionary& category =
      CodeDictionary::Get(CodeKind::kTerminalCategory);
  // A prefix, spaces before or after, a longer name and a name of another kind all have to give
  // "".
  for (const char16_t* name :
       {u"", u"自助", u"自助机 ", u" 自助机", u"自助机器", u"收费"}) {
    // The streamed length tells which case failed, since the names themselves may not print
    // legibly.
    EXPECT_EQ(u"", category.CodeOf(name)) << std::u16string(name).size();
  }
}

TEST(CodeDictionary, OneDictionaryPerKindUntilFreed) {
  const CodeDictionary* first = &CodeDictionary::Get(CodeKind::kDevicePurpose);
  // A second Get of the same kind returns the very same object.
  EXPECT_EQ(first, &CodeDictionary::Get(CodeKind::kDevicePurpose));
  EXPECT_NE(static_cast<const void*>(first),
            &CodeDictionary::Get(CodeKind::kTerminalCategory));

  // After FreeAll, Get is still valid and gives a dictionary with the same four names and codes.
  CodeDictionary::FreeAll();
  // Built afresh, with the same content.
  const CodeDictionary& again = CodeDictionary::Get(CodeKind::kDevicePurpose);
  EXPECT_EQ(4u, again.Names().size());
  EXPECT_EQ(u"04", again.CodeOf(u"医保管理"));
  CodeDictionary::FreeAll();
  CodeDictionary::FreeAll();  // freeing an empty table is harmless
  EXPECT_EQ(u"02",
            CodeDictionary::Get(CodeKind::kTerminalCategory).CodeOf(u"自助机"));
}

TEST(CodeDictionary, UnknownKindIsEmpty) {
  // The value 7 is cast in; it still yields a dictionary with no names and no codes.
  const CodeDictionary& unknown = CodeDictionary::Get(static_cast<CodeKind>(7));
  EXPECT_TRUE(unknown.Names().empty());
  EXPECT_EQ(u"", unknown.CodeOf(u"自助机"));
}

}  // namespace
}  // namespace tool
}  // namespace varno
