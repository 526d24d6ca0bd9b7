// Catalog arguments: the narrow text and flags each function's road makes
// of a name, the limits, identifier mode and the defaults of CatalogOptions.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "catalog/odbccat.h"
#include "tests/unit/statement/desc_fixture.h"

namespace {

using desctest::Descriptors;

// One call of prepareCatalogArg and what it must leave behind. tooLong defaults to false, so only
// the rows past a limit have to name it.
struct ArgCase {
  uint32_t function;
  uint32_t argument;
  std::optional<std::string> text;  // nullopt: not given
  std::string expected;
  uint8_t flags;
  bool tooLong = false;
};

class CatalogArgs : public Descriptors {
 protected:
  // Runs one case against the fixture's stmt, so the options set on conn beforehand decide the
  // outcome. An absent text goes in as a null pointer, an empty one as a valid pointer with length
  // 0; the two get different defaults. The call must return 0 even for a text that is too long,
  // because the excess is reported through the flag alone.
  void check(const ArgCase& c) {
    std::u16string wide;
    // Widens byte by byte, which is right only for ASCII; a test of other characters has to build
    // its own UTF-16 text.
    if (c.text) wide.assign(c.text->begin(), c.text->end());
    CATALOG_ARG arg;
    bool tooLong = false;
    EXPECT_EQ(prepareCatalogArg(stmt, c.function, c.argument, c.text ? wide.c_str() : nullptr, wide.size(), &arg, '\\',
                                &tooLong),
              0u);
    const std::string label = std::to_string(c.function) + "/" + std::to_string(c.argument) + " " +
                              (c.text ? "'" + *c.text + "'" : std::string("NULL"));
    EXPECT_EQ(arg.text, c.expected) << label;
    EXPECT_EQ(arg.flags, c.flags) << label;
    EXPECT_EQ(tooLong, c.tooLong) << label;
    // The capacity is twice the name limit: 2 * 130 = 260 for argument 2, the schema, and 2 * 128
    // = 256 for the others.
    EXPECT_EQ(arg.capacity, c.argument == 2 ? 260u : 256u) << label;
  }
};

constexpr uint8_t W = kArgWildcard, L = kArgLikeSearch, A = kArgMatchAll, E = kArgEscapedWildcard,
                  K = kArgEscapesKept;

TEST_F(CatalogArgs, PatternsEscapesAndQuotes) {
  conn.options.searchPattern = 1;
  // Runs of % shrink to one, so "T%%%" becomes "T%". The column functions strip the quotes from
  // "My Tab", while primary keys trim the blanks and keep the quotes.
  const ArgCase cases[] = {
      // An absent pattern matches everything, whatever SearchPattern says.
      {kCatFnColumns, 4, std::nullopt, "%", W | L | A},
      {kCatFnColumns, 3, "%", "%", W | L | A},
      {kCatFnColumns, 3, "T%%%", "T%", W | L},
      {kCatFnColumns, 3, "A_B", "A_B", W | L},
      // An escaped wildcard in a name without wildcards is an exact name.
      {kCatFnColumns, 3, "A\\_B", "A_B", 0},
      {kCatFnColumns, 3, "A\\_B%", "A\\_B%", W | E | L},
      {kCatFnProcedures, 5, "A\\_B", "A\\_B", K | E},
      {kCatFnColumns, 3, "NAME   ", "NAME", 0},
      {kCatFnColumns, 3, "  \"My Tab\"  ", "My Tab", 0},
      {kCatFnPrimaryKeys, 3, "  \"My Tab\"  ", "\"My Tab\"", 0},
      {kCatFnPrimaryKeys, 3, std::nullopt, "", 0},
      {kCatFnPrimaryKeys, 3, "T%", "T%", W | L},
      // Limits: 128 bytes, 130 for a schema, twice less one with a wildcard.
      {kCatFnColumns, 3, std::string(128, 'T'), std::string(128, 'T'), 0},
      {kCatFnColumns, 3, std::string(129, 'T'), std::string(129, 'T'), 0, true},
      {kCatFnColumns, 3, std::string(199, 'T') + "%", std::string(199, 'T') + "%", W | L},
      {kCatFnColumns, 2, std::string(130, 'S'), std::string(130, 'S'), 0},
      {kCatFnColumns, 2, std::string(131, 'S'), std::string(131, 'S'), 0, true},
      {kCatFnPrimaryKeys, 2, std::string(131, 'S'), std::string(131, 'S'), 0, true},
  };
  for (const ArgCase& c : cases) check(c);
}

TEST_F(CatalogArgs, WithoutSearchPatternsNothingIsALikeSearch) {
  conn.options.searchPattern = 0;
  // "%" keeps its wildcard and match-all flags but loses the LIKE flag. Only the absent pattern
  // two lines below still carries all three.
  check({kCatFnColumns, 3, "%", "%", W | A});
  check({kCatFnColumns, 3, "A_B", "A_B", W});
  check({kCatFnColumns, 4, std::nullopt, "%", W | L | A});
}

TEST_F(CatalogArgs, DefaultsOfCatalogOptions) {
  // 7 and 3 differ only in the bit of value 4. With it, an absent or empty schema is replaced, by
  // the default schema or by NO!SCHEMA!; without it, the same arguments stay empty.
  conn.options.catalogOptions = 7;
  conn.defaultSchema.assign("MYLIB");
  check({kCatFnPrimaryKeys, 2, std::nullopt, "NO!SCHEMA!", 0});
  check({kCatFnStatistics, 2, std::nullopt, "MYLIB", 0});
  check({kCatFnTables, 2, "", "MYLIB", 0});
  check({kCatFnTables, 3, "", "%", W | A});
  check({kCatFnTables, 2, std::nullopt, "%", W | L | A});
  conn.options.catalogOptions = 3;
  check({kCatFnPrimaryKeys, 2, std::nullopt, "", 0});
  check({kCatFnTables, 2, "", "", 0});
}

TEST_F(CatalogArgs, IdentifierMode) {
  conn.options.searchPattern = 1;
  stmt.attributes.metadataId = 1;
  // Identifier mode trims and uppercases a plain name, while a quoted one loses its quotes and
  // keeps its case. % and _ are ordinary characters here, even with searchPattern on.
  check({kCatFnColumns, 3, "  mylib ", "MYLIB", 0});
  check({kCatFnColumns, 3, "\"my tab\"", "my tab", 0});
  check({kCatFnColumns, 3, "%", "%", 0});
  check({kCatFnColumns, 3, "A_B", "A_B", 0});
  check({kCatFnColumns, 3, std::string(129, 't'), std::string(129, 'T'), 0, true});
  // 100 characters whose UTF-8 form is wider than the record holds.
  std::u16string wide(100, u'\u4E2D');
  CATALOG_ARG arg;
  bool tooLong = false;
  // The 100 characters are within the limit of 128, but at three bytes each they need 300 bytes,
  // more than the 256 of the record.
  EXPECT_EQ(prepareCatalogArg(stmt, kCatFnColumns, 3, wide.c_str(), wide.size(), &arg, '\\', &tooLong), 0u);
  EXPECT_TRUE(tooLong);
  // Identifier mode has no default for an absent name: the call itself fails, unlike the overlong
  // name above.
  EXPECT_EQ(prepareCatalogArg(stmt, kCatFnColumns, 3, nullptr, 0, &arg, '\\', &tooLong), 30031u);
  EXPECT_EQ(takeState(), "HY009");
}

}  // namespace
