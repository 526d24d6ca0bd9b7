// The keyword table and its hash: what every option's spelling resolves to.
#include <gtest/gtest.h>

#include <cctype>
#include <new>
#include <set>
#include <string>
#include <string_view>

#include "core/globals.h"
#include "core/objects.h"
#include "host/connectinfo.h"
#include "host/connoptions.h"
#include "host/odbcconn.h"

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(KeywordHash, KnownVectors) {
  struct Case {
    const char* text;
    uint32_t hash;
  };
  // From the rule h = ((h & 0xFC000000) ^ (h << 6)) ^ c, worked
  // independently; the long keywords fold their top bits back in.
  const Case cases[] = {
      {"", 0},
      {"d", 0x64},
      {"ds", 0x1973},
      {"dsn", 0x65CAE},
      {"pwd", 0x71DA4},
      {"password", 0x92DAECE4u},
      {"concurrentaccessresolution", 0x1CD68BAEu},
      {"mapdecimalfloatdescribe", 0x36CE88E5u},
  };
  for (const Case& c : cases) EXPECT_EQ(keywordHash(c.text), c.hash) << c.text;
  EXPECT_NE(keywordHash("pwd"), keywordHash("PWD")) << "the caller lower-cases";
}

TEST(KeywordTable, RowsResolveByKeywordAndDataSourceNameInAnyCase) {
  ASSERT_EQ(std::size(connectKeywordTable), size_t{85});
  std::set<uint32_t> seen;
  for (size_t r = 0; r < kConnectRowCount; ++r) {
    const CONNECT_KEYWORD& k = connectKeywordTable[r];
    if (k.keyword) {
      EXPECT_EQ(k.keywordHash, keywordHash(lower(k.keyword))) << r;
      EXPECT_EQ(k.keywordLength, std::string(k.keyword).size()) << r;
      // TST shares its field with TSFT but is a row of its own.
      EXPECT_EQ(findConnectRow(keywordHash(lower(k.keyword))), static_cast<int>(r)) << k.keyword;
    } else {
      EXPECT_EQ(k.keywordHash, kNoKeywordHash) << r;
    }
    if (k.hasDsnName()) {
      EXPECT_EQ(k.dsnNameHash, keywordHash(lower(k.dsnName))) << r;
      EXPECT_EQ(findConnectRow(keywordHash(lower(k.dsnName))), static_cast<int>(r)) << k.dsnName;
    } else {
      EXPECT_EQ(k.dsnNameHash, kNoKeywordHash) << r;
    }
    EXPECT_EQ(k.optionsField, r == kRowTst ? size_t{kRowTimestampFormat} : r) << r;
  }
  EXPECT_EQ(findConnectRow(keywordHash("nosuchkeyword")), -1);
  // A text that hashes to the "no keyword" mark matches no keyword-less row.
  EXPECT_EQ(findConnectRow(kNoKeywordHash), -1);
}

TEST(KeywordTable, EveryNumericRowReachesItsOwnBlockMember) {
  // Each 16- and 32-bit row writes a member of the option block of its own
  // width; only TSFT and TST share one. Every row gets a distinct number
  // and the block is read back through the table.
  ENVIRONMENT_INFO env;
  CONNECT_INFO conn(&env);
  CONNECT_OPTIONS options;
  for (size_t r = kRowCommitMode; r < kConnectRowCount; ++r) options.setNumber(r, static_cast<int64_t>(r));
  applyPostDefaults(options, conn);
  std::set<const void*> members;
  size_t numericRows = 0;
  for (size_t r = kRowCommitMode; r < kConnectRowCount; ++r) {
    const CONNECT_KEYWORD& k = connectKeywordTable[r];
    // The shared TSFT/TST field holds what was written last: 80.
    uint32_t want = r == kRowTimestampFormat ? uint32_t{kRowTst} : static_cast<uint32_t>(r);
    if (k.kind == OptionKind::Number16) {
      ASSERT_NE(k.field16, nullptr) << r;
      EXPECT_EQ(k.field32, nullptr) << r;
      EXPECT_EQ(conn.options.*k.field16, want) << k.dsnName;
      members.insert(&(conn.options.*k.field16));
      ++numericRows;
    } else if (k.kind == OptionKind::Number32) {
      ASSERT_NE(k.field32, nullptr) << r;
      EXPECT_EQ(k.field16, nullptr) << r;
      EXPECT_EQ(conn.options.*k.field32, want) << k.dsnName;
      members.insert(&(conn.options.*k.field32));
      ++numericRows;
    } else {
      EXPECT_EQ(k.field16, nullptr) << r;
      EXPECT_EQ(k.field32, nullptr) << r;
    }
  }
  EXPECT_EQ(members.size(), numericRows - 1);
}

TEST(ExecutableName, BaseNameUpperCasedAndShortFormOfTenCharacters) {
  struct Case {
    const char* path;
    const char* name;
    const char* shortName;
  };
  const Case cases[] = {
      {"c:\\Program Files\\Office\\msaccess.exe", "MSACCESS", "MSACCESS"},
      {"/usr/bin/myquery32.exe", "MYQUERY32", "MYQUERY32"},
      {"/opt/verylongapplication.exe", "VERYLONGAPPLICATION", "VERYLONGAP"},
      {"/usr/bin/python3", "PYTHON3", "PYTHON3"},
      {"/home/u/.hidden", ".HIDDEN", ".HIDDEN"},
      // Ten characters, not ten bytes: the cut never splits a character.
      {"/x/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xyz",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9XYZ",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
  };
  for (const Case& c : cases) {
    BoundedString<260> name;
    exeNameFromPath(c.path, name);
    EXPECT_EQ(name.view(), c.name) << c.path;
    BoundedString<40> shortName;
    exeNameShortOf(name, shortName);
    EXPECT_EQ(shortName.view(), c.shortName) << c.path;
  }
}

// The record holds the passwords of a connect attempt in its own storage;
// once it is gone no byte of them is left there.
TEST(ConnectOptions, DestructionWipesThePasswords) {
  alignas(CONNECT_OPTIONS) unsigned char storage[sizeof(CONNECT_OPTIONS)];
  auto* options = new (storage) CONNECT_OPTIONS;
  ASSERT_EQ(options->setGiven(kRowPwd, "S3cr3tPw", 8), 0u);
  ASSERT_EQ(options->setGiven(kRowNewPwd, "N3wS3cr3t", 9), 0u);
  ASSERT_EQ(options->setGiven(kRowUid, "ALICE", 5), 0u);
  options->~CONNECT_OPTIONS();
  const std::string_view bytes(reinterpret_cast<const char*>(storage), sizeof storage);
  EXPECT_EQ(bytes.find("S3cr3t"), std::string_view::npos);
  EXPECT_EQ(bytes.find("N3wS3c"), std::string_view::npos);
  // Only the secrets are wiped: the user stays where it was.
  EXPECT_NE(bytes.find("ALICE"), std::string_view::npos);
}

}  // namespace
