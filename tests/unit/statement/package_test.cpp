// The SQL package's replies and formats: the package-information item
// checked whole (statement tables and areas past the item, texts that grow
// in conversion), and descriptors built from entries in the basic
// descriptor-area layout (single and doubled forms, names, locators, the
// return value of a CALL, directions).
#include <cstring>

#include "convert/convtypes.h"
#include "host/connectinfo.h"
#include "statement/odbcdesc_package.h"
#include "statement/odbcsql.h"
#include "tests/unit/statement/fetch_fixture.h"

using namespace fetchtest;

namespace {

// One 80-byte entry of the basic layout.
struct BasicEntry {
  uint16_t type;  // odd: nullable
  // The unit depends on the type. DECIMAL packs precision and scale into the two bytes, so 0x0F02
  // is DECIMAL(15,2), while the GRAPHIC and DBCLOB cases give characters, not bytes.
  uint16_t length;
  std::string name;
  uint16_t ccsid = 37;
  // The CALL test below sends 0xD6 for an output parameter and 0xC9 for an input one, which are
  // EBCDIC O and I.
  uint8_t direction = 0xF0;
  uint32_t lobLength = 0;  // the doubled form's twin
  // 0xFFFF is the marker for "use the real length", so that value itself cannot be sent. Any other
  // value goes out as it is, even when it disagrees with the name.
  uint16_t nameLength = 0xFFFF;  // as sent (default: the name's)
};
// Lays out a 16-byte head and one 80-byte entry per field. The doubled form adds a second table of
// the same size after the first, so two entries take 176 bytes single and 336 doubled.
Bytes basicFormat(const std::vector<BasicEntry>& entries, bool doubled) {
  const size_t n = entries.size();
  Bytes f(16 + 80 * n * (doubled ? 2 : 1), 0);
  Bytes id = formats::ebcdic("SQLDA");
  std::copy(id.begin(), id.end(), f.begin());
  f[6] = doubled ? 0xF2 : 0x40;
  // The count is that of the fields in both forms; the doubled form does not count its second
  // table here.
  wire::put16(&f[14], static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const BasicEntry& e = entries[i];
    uint8_t* d = &f[16 + 80 * i];
    wire::put16(d, e.type);
    wire::put16(d + 2, e.length);
    wire::put16(d + 18, e.ccsid);
    d[32] = e.direction;
    wire::put16(d + 48, e.nameLength == 0xFFFF ? static_cast<uint16_t>(e.name.size()) : e.nameLength);
    Bytes name = formats::ebcdic(e.name);
    // Pads with EBCDIC blanks or cuts to 30 bytes. The name starts at byte 50 of the entry, so 30
    // bytes end exactly at byte 80 and cannot run into the next entry.
    name.resize(30, 0x40);
    std::copy(name.begin(), name.end(), d + 50);
    // The twin of entry i lies n entries further on. With one entry it starts at 96, right after
    // the first table, and its first four bytes carry the LOB length.
    if (doubled) wire::put32(d + 80 * n, e.lobLength);
  }
  return f;
}

// A package-information item: entries of (name, text, data format,
// marker format), areas laid out after the table.
struct Entry {
  std::string name;
  Bytes text, data, marker;
};
// Builds a 48-byte head, 64 bytes per statement and then the areas the entries point to. Offsets
// count from the start of the item, so the first area of a two-statement item is at 176.
Bytes packageItem(uint16_t ccsid, const std::vector<Entry>& entries) {
  Bytes item(48 + 64 * entries.size(), 0);
  wire::put16(&item[4], 0x380B);
  wire::put16(&item[10], ccsid);
  wire::put16(&item[30], static_cast<uint16_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = &item[48 + 64 * i];
    Bytes name = formats::ebcdic(entries[i].name);
    name.resize(18, 0x40);
    std::copy(name.begin(), name.end(), e + 3);
    // Appends the bytes and writes their offset and length as a pair at the given place of the
    // entry. An empty area adds nothing and leaves both words zero.
    auto area = [&](size_t at, const Bytes& bytes) {
      if (bytes.empty()) return;
      const uint32_t offset = static_cast<uint32_t>(item.size());
      item.insert(item.end(), bytes.begin(), bytes.end());
      // The insert may have moved the item's storage, so the entry pointer must be taken again
      // before it is written through.
      e = &item[48 + 64 * i];
      wire::put32(e + at, offset);
      wire::put32(e + at + 4, static_cast<uint32_t>(bytes.size()));
    };
    // The pairs sit at 40, 48 and 56 of an entry. The damaged items below patch these places by
    // number: 48 + 44 is the first data format's length, and 112 + 60 the second marker format's.
    area(40, entries[i].data);
    area(48, entries[i].text);
    area(56, entries[i].marker);
  }
  // Written last, because the total length is known only after the areas are appended.
  wire::put32(item.data(), static_cast<uint32_t>(item.size()));
  return item;
}
Bytes utf16be(const std::u16string& text) {
  Bytes b;
  for (char16_t c : text) b.push_back(static_cast<uint8_t>(c >> 8)), b.push_back(static_cast<uint8_t>(c));
  return b;
}

// A converter that makes every byte three UTF-16 units: texts that grow.
bool tripling(void*, const uint8_t* text, uint64_t bytes, std::u16string* out) {
  // The output is cleared first because the loop only appends; text left from an earlier
  // conversion would otherwise stay in front.
  out->clear();
  for (uint64_t i = 0; i < bytes; ++i) out->append(3, static_cast<char16_t>(u'A' + text[i] % 26));
  return true;
}

TEST(PackageInformation, AnItemThatDoesNotHoldTogetherKeepsNoCache) {
  // The table ends at 176 and the item at 213, with the first text at the odd offset 179. A count
  // of 200 would need 12848 bytes, and a marker format of 1000 bytes from 211 runs far past the
  // end.
  const Bytes good = packageItem(13488, {{"QZPKG0000000000001", utf16be(u"SELECT 1"), {1, 2, 3}, {}},
                                         {"QZPKG0000000000002", utf16be(u"SELECT 2"), {}, {4, 5}}});
  struct {
    const char* what;
    Bytes item;
    // Kept apart from the item's own size, so that one case can offer an intact item whose length
    // word claims one byte more than is there.
    uint64_t available;
  } cases[] = {
      {"a count beyond the item", [&] { Bytes b = good; wire::put16(&b[30], 200); return b; }(), good.size()},
      {"a data format outside", [&] { Bytes b = good; wire::put32(&b[48 + 44], 0x7FFFFFFF); return b; }(),
       good.size()},
      {"a text whose offset wraps", [&] { Bytes b = good; wire::put32(&b[48 + 48], 0xFFFFFFF0); return b; }(),
       good.size()},
      {"a marker format past the end", [&] { Bytes b = good; wire::put32(&b[112 + 60], 1000); return b; }(),
       good.size()},
      {"an odd UTF-16 text", [&] { Bytes b = good; wire::put32(&b[48 + 52], 7); return b; }(), good.size()},
      {"a length word beyond the reply", good, good.size() - 1},
      {"shorter than its head", Bytes(20, 0), 20},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    PACKAGE_CACHE cache;
    const char* why = "";
    EXPECT_FALSE(readPackageInformation(k.item.data(), k.available, tripling, nullptr, &cache, &why));
    // A refusal must leave nothing half read. The marker format case damages only the second
    // statement, and still the sound first one may not stay in the cache.
    EXPECT_TRUE(cache.statements.empty());
  }
  PACKAGE_CACHE cache;
  const char* why = "";
  ASSERT_TRUE(readPackageInformation(good.data(), good.size(), tripling, nullptr, &cache, &why)) << why;
  ASSERT_EQ(cache.statements.size(), 2u);
  // The same tripling converter is passed here, yet the text comes back as its 8 characters and
  // not 24: texts in CCSID 13488 do not go through it.
  EXPECT_EQ(cache.statements[0].text, u"SELECT 1");
  EXPECT_EQ(cache.statements[0].dataFormat, (Bytes{1, 2, 3}));
  EXPECT_EQ(cache.statements[1].markerFormat, (Bytes{4, 5}));
  EXPECT_EQ(std::memcmp(cache.statements[1].name, formats::ebcdic("QZPKG0000000000002").data(), 18), 0);
}

TEST(PackageInformation, JobCcsidTextsThatGrowAreConvertedIntoTheCache) {
  // Texts of 9 and 4 bytes next to each other: each grows threefold
  // without touching its neighbour.
  const Bytes item = packageItem(37, {{"A", formats::ebcdic("SELECT 12"), {}, {}}, {"B", formats::ebcdic("ABCD"), {}, {}}});
  PACKAGE_CACHE cache;
  const char* why = "";
  ASSERT_TRUE(readPackageInformation(item.data(), item.size(), tripling, nullptr, &cache, &why)) << why;
  ASSERT_EQ(cache.statements.size(), 2u);
  // 9 bytes become 27 units and 4 become 12, so the size must come from the converter's output,
  // not from the length in the entry.
  EXPECT_EQ(cache.statements[0].text.size(), 27u);
  EXPECT_EQ(cache.statements[1].text.size(), 12u);
  EXPECT_EQ(cache.ccsid, 37);
}

TEST(BasicFormat, EntriesBecomeTheFieldsOfAPrepareReply) {
  struct {
    const char* what;
    BasicEntry entry;
    bool doubled;
    bool marker;
    uint16_t type;
    // The bytes the field takes in a row: 10 plus a 2-byte prefix for VARCHAR, 15 / 2 + 1 = 8 for
    // packed DECIMAL, 5 * 2 for GRAPHIC, 1000 plus a 4-byte prefix for the inline CLOB, and 4 for
    // a locator.
    uint32_t fieldLength;
    // Set only when a LOB turns into a locator. The DBCLOB's 20000 characters are 40000 bytes,
    // past the 32768 limit, but the maximum is still kept in characters.
    uint32_t lobMaximum;
  } cases[] = {
      {"VARCHAR(10) takes 12 bytes", {449, 10, "T"}, false, false, 449, 12, 0},
      {"DECIMAL(15,2) packed", {484, 0x0F02, "D"}, false, false, 484, 8, 0},
      {"GRAPHIC(5) doubled", {468, 5, "G", 1200}, false, false, 468, 10, 0},
      {"a CLOB that fits", {409, 1000, "C", 1208}, false, false, 409, 1004, 0},
      {"a CLOB past the limit is a locator", {409, 60000, "C", 1208}, false, false, 965, 4, 60000},
      {"the doubled form's LOB length", {409, 65535, "C", 1208, 0xF0, 200000}, true, false, 965, 4, 200000},
      {"a DBCLOB's length in characters", {412, 20000, "C", 1200}, false, false, 968, 4, 20000},
      {"a LOB marker stays inline", {409, 60000, "C", 1208}, false, true, 409, 60004, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Bytes f = basicFormat({k.entry}, k.doubled);
    std::vector<uint8_t> item;
    const char* why = "";
    ASSERT_TRUE(basicFormatToItem(f.data(), f.size(), k.marker, true, 32768, 37, &item, &why)) << why;
    // The item is a 22-byte head and 64 bytes per field, so the first field starts at 22.
    ASSERT_EQ(item.size(), 22u + 64u);
    const uint8_t* d = item.data() + 22;
    EXPECT_EQ(wire::get16(d + 2), k.type);
    EXPECT_EQ(wire::get32(d + 4), k.fieldLength);
    EXPECT_EQ(wire::get32(d + 26), k.lobMaximum);
    // The head also holds the row length, which equals the field's length here because there is
    // just one field.
    EXPECT_EQ(wire::get32(item.data() + 18), k.fieldLength);
  }
}

TEST(BasicFormat, AFormatThatDoesNotHoldItsEntriesIsRefused) {
  Bytes single = basicFormat({{497, 4, "A"}, {449, 10, "B"}}, false);
  Bytes doubled = basicFormat({{497, 4, "A"}, {449, 10, "B"}}, true);
  std::vector<uint8_t> item;
  const char* why = "";
  EXPECT_FALSE(basicFormatToItem(single.data(), single.size() - 1, false, true, 32768, 37, &item, &why));
  // The doubled table must be there too, when the level reads it.
  EXPECT_FALSE(basicFormatToItem(doubled.data(), doubled.size() - 80, false, true, 32768, 37, &item, &why));
  // The same cut format passes once the flag for reading the doubled table is false: the 256 bytes
  // left still hold the first table, which ends at 176.
  EXPECT_TRUE(basicFormatToItem(doubled.data(), doubled.size() - 80, false, false, 32768, 37, &item, &why));
  // One byte less than the 16-byte head, so not even the count at 14 is whole.
  EXPECT_FALSE(basicFormatToItem(single.data(), 15, false, true, 32768, 37, &item, &why));
  // A name length over 30 is cut to the 30 bytes the entry holds.
  Bytes longName = basicFormat({{497, 4, "NAME", 37, 0xF0, 0, 500}}, false);
  ASSERT_TRUE(basicFormatToItem(longName.data(), longName.size(), false, true, 32768, 37, &item, &why));
  EXPECT_EQ(wire::get16(item.data() + 22 + 30), 30);
}

class PackageDescriptors : public FetchTest {};

TEST_F(PackageDescriptors, AResultFromAnEntryIsNamedAndSizedAsTheHostDoes) {
  STATEMENT_INFO& s = *stmt;
  s.statementType = kStmtTypeSelect;
  Bytes f = basicFormat({{497, 4, ""}, {449, 10, "T"}, {409, 60000, "C", 1208}}, false);
  // The row is laid out from the entries: INTEGER at 0 takes 4 bytes, VARCHAR(10) at 4 takes 12
  // with its prefix, and the CLOB becomes a 4-byte locator at 16, which gives 20 in total.
  ASSERT_EQ(odbcDescBldDescrFromDtaFmt(&s, f.data(), f.size()), 0u);
  ASSERT_EQ(s.ird.columns.count, 3u);
  // A column without a name gets one numbered from zero, so column 1 is _COLUMN_0.
  EXPECT_TRUE(s.ird.columns.at(1)->name.view() == u"_COLUMN_0");
  const DESCRIPTOR_RECORD& t = *s.ird.columns.at(2);
  EXPECT_TRUE(t.name.view() == u"T");
  EXPECT_EQ(t.hostLength, 10u);
  EXPECT_EQ(t.length, 10u);
  EXPECT_EQ(t.place, 4u);
  const DESCRIPTOR_RECORD& c = *s.ird.columns.at(3);
  EXPECT_EQ(c.hostType, kHostTypeClobLocator);
  EXPECT_EQ(c.place, 16u);
  EXPECT_EQ(s.ird.hostRowLength, 20u);

  // A format that says more entries than it holds.
  Bytes broken = f;
  // Nine entries would need 736 bytes, while the format has the 256 of its three.
  wire::put16(&broken[14], 9);
  EXPECT_EQ(odbcDescBldDescrFromDtaFmt(&s, broken.data(), broken.size()), 30187u);
}

TEST_F(PackageDescriptors, ParametersOfAFoundCallHaveTheReturnValueFirst) {
  STATEMENT_INFO& s = *stmt;
  s.statementType = kStmtTypeCall;
  s.parserFlags = kParseReturnValue;
  // The count includes the return value, so it is one more than the two entries of the format.
  s.markerCount = 3;
  BasicEntry out{497, 4, "A", 37, 0xD6};
  BasicEntry in{449, 10, "B", 37, 0xC9};
  Bytes f = basicFormat({out, in}, false);
  ASSERT_EQ(descBldParamsFromCache(&s, f.data(), f.size(), *s.connection), 0u);
  ASSERT_EQ(s.activeIpd->columns.count, 3u);
  // No entry describes the return value. It is added as an INTEGER output at place 1, which moves
  // the format's entries to places 2 and 3.
  const DESCRIPTOR_RECORD& rv = *s.activeIpd->columns.at(1);
  EXPECT_EQ(rv.hostType, kHostTypeInteger);
  EXPECT_EQ(rv.parameterType, SQL_PARAM_OUTPUT);
  EXPECT_EQ(s.activeIpd->columns.at(2)->parameterType, SQL_PARAM_OUTPUT);
  EXPECT_EQ(s.activeIpd->columns.at(3)->parameterType, SQL_PARAM_INPUT);
  EXPECT_EQ(s.activeIpd->columns.at(3)->hostLength, 10u);
  EXPECT_EQ(s.activeIpd->columns.at(3)->length, 10u);
  EXPECT_TRUE(s.fetch.hasOutputParameters);
}

}  // namespace
