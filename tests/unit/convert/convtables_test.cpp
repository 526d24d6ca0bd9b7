// The conversion dispatch: every matrix cell, the steps around the
// routines, the translation library, default C types and the predicates.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "convert/convtables.h"
#include "convert/routines.h"
#include "convfixture.h"
#include "platform/decfloat.h"
#include "core/descinfo.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::set<int> range(int a, int b) {
  std::set<int> s;
  for (int i = a; i <= b; ++i) s.insert(i);
  return s;
}
std::set<int> unite(std::initializer_list<std::set<int>> parts) {
  std::set<int> s;
  for (const auto& p : parts) s.insert(p.begin(), p.end());
  return s;
}

// The pairs the driver converts, written down from the supported-pair
// lists: host indexes for each C index (parameters), C indexes for each
// host index (fetch).
std::set<int> paramSupported(int c) {
  const std::set<int> text = unite({range(1, 6), range(17, 20), range(24, 27)});
  if (c == kCChar || c == kCWChar || c == kCBinary) return unite({range(1, 27), range(29, 31)});
  if (c >= kCBit && c <= kCDouble) return unite({range(1, 14), range(17, 20), range(24, 27), {29}});
  if (c == kCDate) return unite({text, {kHostDate, kHostTimestamp}});
  if (c == kCTime) return unite({text, {kHostTime, kHostTimestamp}});
  if (c == kCTimestamp) return unite({text, {kHostDate, kHostTime, kHostTimestamp}});
  return {};
}
std::set<int> fetchSupported(int h) {
  if ((h >= 1 && h <= 6) || (h >= 17 && h <= 20) || (h >= 24 && h <= 27)) return range(1, 21);
  if ((h >= 7 && h <= 14) || h == kHostDecfloat) return range(1, 18);
  if (h == kHostBlob || h == kHostBlobLocator || h == kHostUtf16Vargraphic || h == kHostXml || h == kHostXmlLocator)
    return {kCChar, kCWChar, kCBinary};
  if (h == kHostDate) return {kCChar, kCWChar, kCBinary, kCDate, kCTimestamp};
  if (h == kHostTime) return {kCChar, kCWChar, kCBinary, kCTime, kCTimestamp};
  if (h == kHostTimestamp) return {kCChar, kCWChar, kCBinary, kCDate, kCTime, kCTimestamp};
  return {};
}

TEST(ConvMatrices, EveryCellHoldsItsKindOfRoutine) {
  int supported = 0;
  for (int c = 0; c < kConvCIndexCount; ++c) {
    for (int h = 0; h < kConvHostIndexCount; ++h) {
      CONV_ROUTINE r = paramConvRoutine(c, h);
      if (c == 0 || h == 0 || h == kHostUtf16Vargraphic) {
        EXPECT_EQ(r, convertUnknownType) << "param " << c << "," << h;
      } else if (paramSupported(c).count(h)) {
        EXPECT_NE(r, convertUnknownType) << "param " << c << "," << h;
        EXPECT_NE(r, convertNotSupported) << "param " << c << "," << h;
        ++supported;
      } else {
        EXPECT_EQ(r, convertNotSupported) << "param " << c << "," << h;
      }
    }
  }
  for (int h = 0; h < kConvHostIndexCount; ++h) {
    for (int c = 0; c < kConvCIndexCount; ++c) {
      CONV_ROUTINE r = fetchConvRoutine(h, c);
      if (c == 0 || h == 0) {
        EXPECT_EQ(r, convertUnknownType) << "fetch " << h << "," << c;
      } else if (fetchSupported(h).count(c)) {
        EXPECT_NE(r, convertUnknownType) << "fetch " << h << "," << c;
        EXPECT_NE(r, convertNotSupported) << "fetch " << h << "," << c;
        ++supported;
      } else {
        EXPECT_EQ(r, convertNotSupported) << "fetch " << h << "," << c;
      }
    }
  }
  EXPECT_GT(supported, 900);
  // Cells that share a routine, and the byte swaps of both directions.
  EXPECT_EQ(paramConvRoutine(kCChar, kHostVarchar), paramCharToVarchar);
  EXPECT_EQ(paramConvRoutine(kCChar, kHostRowid), paramCharToVarchar);
  EXPECT_EQ(paramConvRoutine(kCShort, kHostSmallint), convertSwap2);
  EXPECT_EQ(paramConvRoutine(kCLong, kHostInteger), convertSwap4);
  EXPECT_EQ(paramConvRoutine(kCSBigInt, kHostBigint), convertSwap8);
  EXPECT_EQ(paramConvRoutine(kCTinyInt, kHostChar), paramSTinyIntToChar);
  EXPECT_EQ(paramConvRoutine(kCSLong, kHostBinary), paramSLongToChar);
  EXPECT_EQ(fetchConvRoutine(kHostSmallint, kCShort), convertSwap2);
  EXPECT_EQ(fetchConvRoutine(kHostXml, kCBinary), fetchCharToBinary);
  EXPECT_EQ(fetchConvRoutine(kHostDecfloat, kCUTinyInt), fetchDecfloatToUTinyInt);
}

TEST(ConvIndexes, TypesToIndexes) {
  struct C {
    int32_t cType;
    int32_t index;
  };
  const C cs[] = {{SQL_C_CHAR, kCChar},         {SQL_C_WCHAR, kCWChar},   {SQL_C_TINYINT, kCTinyInt},
                  {SQL_C_UBIGINT, kCUBigInt},   {SQL_C_BINARY, kCBinary}, {SQL_C_TYPE_TIMESTAMP, kCTimestamp},
                  {SQL_C_DATE, kCUnknown},      {SQL_C_DEFAULT, kCUnknown}, {11, kCUnknown}, {12345, kCUnknown}};
  for (const C& c : cs) EXPECT_EQ(cTypeIndex(c.cType), c.index) << c.cType;
  DESCRIPTOR_RECORD scaled;
  scaled.scale = 2;
  EXPECT_EQ(hostTypeIndex(kHostTypeSmallint, nullptr), kHostSmallint);
  EXPECT_EQ(hostTypeIndex(kHostTypeSmallint + 1, &scaled), kHostScaledSmallint);  // nullable code
  EXPECT_EQ(hostTypeIndex(kHostTypeInteger, &scaled), kHostScaledInteger);
  EXPECT_EQ(hostTypeIndex(kHostTypeBigint, &scaled), kHostBigint);
  EXPECT_EQ(hostTypeIndex(kHostTypeXmlLocator, nullptr), kHostXmlLocator);
  EXPECT_EQ(hostTypeIndex(kHostTypeUtf16Vargraphic, nullptr), kHostUtf16Vargraphic);
  EXPECT_EQ(hostTypeIndex(2456, nullptr), kHostUnknown);
  EXPECT_EQ(hostTypeIndex(-4, nullptr), kHostUnknown);
  EXPECT_EQ(hostTypeIndex(500 + 4, nullptr), kHostUnknown);
  EXPECT_EQ(sqlTypeIndex(SQL_CHAR), 1u);
  EXPECT_EQ(sqlTypeIndex(-370), 23u);
  EXPECT_EQ(sqlTypeIndex(-360), 0u);  // DECFLOAT is not a bindable SQL type
  EXPECT_FALSE(isSupportedCType(SQL_C_DEFAULT));
  EXPECT_TRUE(isSupportedSqlType(SQL_TYPE_DATE));
}

TEST(ConvDefaults, ColumnsAndSqlTypes) {
  struct Case {
    int32_t cType;
    int16_t sqlType;
    uint16_t hostType;
    uint16_t ccsid;
    int16_t precision, scale;
    uint8_t odbc3;
    uint32_t bits;
    int xmlFlag;  // 1-based, 0 none
    uint32_t hostLength;
    int16_t expect;
  };
  const Case cases[] = {
      {SQL_C_SLONG, 0, 0, 0, 0, 0, 1, 0, 0, 0, SQL_C_SLONG},  // not a default: unchanged
      {SQL_C_DEFAULT, 0, kHostTypeVarbinary, 65535, 0, 0, 1, 0, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeBinary, 65535, 0, 0, 1, 0, 0, 0, SQL_C_CHAR},
      {-99, SQL_BINARY, 0, 0, 0, 0, 1, 0, 0, 0, SQL_C_BINARY},
      {SQL_C_DEFAULT, 0, kHostTypeChar, 65535, 0, 0, 1, 0, 0, 0, SQL_C_BINARY},
      {SQL_C_DEFAULT, 0, kHostTypeChar, 37, 0, 0, 1, 0, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeGraphic, 1200, 0, 0, 1, 0, 0, 0, SQL_C_WCHAR},
      {SQL_C_DEFAULT, 0, kHostTypeGraphic, 1200, 0, 0, 0, 0, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeGraphic, 835, 0, 0, 1, 0, 0, 0, SQL_C_CHAR},
      {-99, SQL_DECIMAL, 0, 0, 10, 2, 0, 0, 0, 0, SQL_C_NUMERIC},
      {-99, SQL_DECIMAL, 0, 0, 10, 2, 1, 0, 0, 0, SQL_C_CHAR},
      {-99, SQL_DECIMAL, 0, 0, 10, 0, 0, 0, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeDate, 0, 0, 0, 1, 5, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeTime, 0, 0, 0, 1, 5, 0, 0, SQL_C_TYPE_TIME},
      {SQL_C_DEFAULT, 0, kHostTypeTimestamp, 0, 0, 0, 1, 5, 0, 0, SQL_C_CHAR},
      {-99, SQL_TYPE_TIME, 0, 0, 0, 0, 1, 2, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeFloat, 0, 0, 0, 1, 0, 0, 4, SQL_C_FLOAT},
      {SQL_C_DEFAULT, 0, kHostTypeFloat, 0, 0, 0, 1, 0, 0, 8, SQL_C_DOUBLE},
      {SQL_C_DEFAULT, 0, kHostTypeBigint, 0, 0, 0, 1, 0, 0, 0, SQL_C_SBIGINT},
      {SQL_C_DEFAULT, 0, kHostTypeBlobLocator, 0, 0, 0, 1, 0, 0, 0, SQL_C_BINARY},
      {SQL_C_DEFAULT, 0, kHostTypeDecfloat, 0, 0, 0, 1, 0, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeXml, 0, 0, 0, 1, 2, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeXml, 0, 0, 0, 1, 0, 4, 0, SQL_C_WCHAR},
      {SQL_C_DEFAULT, 0, kHostTypeXml, 0, 0, 0, 0, 0, 4, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeXmlLocator, 0, 0, 0, 1, 0, 7, 0, SQL_C_BINARY},
      {-99, SQL_WVARCHAR, 0, 0, 0, 0, 0, 0, 0, 0, SQL_C_CHAR},
      {-99, SQL_TINYINT, 0, 0, 0, 0, 1, 0, 0, 0, SQL_C_STINYINT},
      {-99, SQL_REAL, 0, 0, 0, 0, 1, 0, 0, 0, SQL_C_FLOAT},
      {-99, SQL_FLOAT, 0, 0, 0, 0, 1, 0, 0, 0, SQL_C_DOUBLE},
  };
  for (const Case& c : cases) {
    DESCRIPTOR_RECORD r;
    r.type = c.sqlType;
    r.hostType = c.hostType;
    r.ccsid = c.ccsid;
    r.precision = c.precision;
    r.scale = c.scale;
    r.hostLength = c.hostLength;
    if (c.xmlFlag) r.xmlFlags[c.xmlFlag - 1] = 1;
    EXPECT_EQ(defaultCTypeForColumn(c.cType, &r, c.odbc3, c.bits), c.expect)
        << c.cType << " " << c.sqlType << " " << c.hostType;
  }
  EXPECT_EQ(defaultCTypeForSqlType(SQL_DECIMAL, 0, 0), SQL_C_CHAR);
  EXPECT_EQ(defaultCTypeForSqlType(SQL_WCHAR, 1, 0), SQL_C_WCHAR);
  EXPECT_EQ(defaultCTypeForSqlType(SQL_TYPE_TIMESTAMP, 1, 4), SQL_C_CHAR);
  EXPECT_EQ(defaultCTypeForSqlType(SQL_TYPE_TIMESTAMP, 1, 3), SQL_C_TYPE_TIMESTAMP);
  EXPECT_EQ(defaultCTypeForSqlType(-999, 1, 0), SQL_C_CHAR);
}

TEST(ConvPredicates, SizesAndDescriptions) {
  EXPECT_TRUE(isFixedSizeCType(SQL_C_NUMERIC));
  EXPECT_FALSE(isFixedSizeCType(SQL_C_BINARY));
  EXPECT_FALSE(isFixedSizeCType(SQL_C_DEFAULT));
  EXPECT_EQ(cTypeOctetSize(SQL_C_NUMERIC), 19u);
  EXPECT_EQ(cTypeOctetSize(SQL_C_TYPE_TIMESTAMP), 16u);
  EXPECT_EQ(cTypeOctetSize(SQL_C_CHAR), 2147483647u);
  EXPECT_EQ(cTypeCharWidth(SQL_C_WCHAR), 2u);
  EXPECT_EQ(cTypeCharWidth(SQL_C_BINARY), 0u);
  EXPECT_EQ(hostTypeForCType(SQL_C_BIT), kHostTypeSmallint);
  EXPECT_EQ(hostTypeForCType(SQL_C_WCHAR), kHostTypeGraphic);
  EXPECT_EQ(hostTypeForCType(SQL_C_NUMERIC), kHostTypeNumeric);
  EXPECT_EQ(hostTypeForCType(SQL_C_BINARY), kHostTypeChar);
  EXPECT_EQ(sqlTypeForCType(SQL_C_FLOAT), SQL_REAL);
  EXPECT_EQ(sqlTypeForCType(SQL_C_UTINYINT), SQL_TINYINT);
  EXPECT_EQ(sqlTypeForCType(SQL_C_DEFAULT), SQL_CHAR);
  DESCRIPTOR_RECORD r;
  EXPECT_FALSE(isXmlColumn(&r));
  r.xmlFlags[5] = 1;
  EXPECT_TRUE(isXmlColumn(&r));
  r.ccsid = 13488;
  EXPECT_TRUE(isUtf16Ccsid(&r));
  r.ccsid = 1208;
  EXPECT_TRUE(isUtf8Ccsid(&r));
}

TEST(ConvScratch, InlineAndHeap) {
  CONV_SCRATCH small(318);
  EXPECT_TRUE(small.ok());
  EXPECT_EQ(small.capacity(), 318u);
  std::string text(318, 'a');
  EXPECT_EQ(small.assign(text.data(), text.size()), 318u);
  EXPECT_EQ(small.text()[318], 0);
  CONV_SCRATCH big(4000);
  EXPECT_EQ(big.capacity(), 4000u);
  std::string more(5000, 'b');
  EXPECT_EQ(big.assign(more.data(), more.size()), 4000u);
}

class Dispatch : public ConvFixture {
 protected:
  struct Recorder : DecfloatService {
    uint64_t sourceLength = 0, targetLength = 0;
    uint32_t answer = 0;
    uint32_t convert(uint32_t, uint32_t, uint64_t sl, uint64_t tl, const void*, void*, uint64_t* returned, int32_t,
                     uint16_t, uint16_t) override {
      sourceLength = sl;
      targetLength = tl;
      *returned = tl;
      return answer;
    }
  } recorder;
  void SetUp() override { setDecfloatService(&recorder); }
  void TearDown() override { setDecfloatService(nullptr); }
  DESCRIPTOR_RECORD app, host;
  uint8_t buffer[64];
  uint64_t returned = 0;
};

TEST_F(Dispatch, UnknownTypesAndUnsupportedPairs) {
  struct Case {
    bool param;
    int32_t cType;
    int32_t hostType;
    uint32_t answer;
    Posted posted;
  };
  const Case cases[] = {
      {true, SQL_C_DATE, kHostTypeChar, 30039, {"30039", "30039"}},
      {true, SQL_C_DEFAULT, kHostTypeChar, 30039, {"30039", "30039"}},
      {false, SQL_C_DATE, kHostTypeChar, 30039, {"30039", "30039"}},
      {false, SQL_C_CHAR, 12, 30039, {"30039", "30039"}},
      {true, SQL_C_CHAR, kHostTypeUtf16Vargraphic, 30039, {"30039", "30039"}},  // only ever read
      {true, SQL_C_TYPE_TIME, kHostTypeDate, 30009, {"30009"}},
      {false, SQL_C_SLONG, kHostTypeBlob, 30009, {"30009"}},
  };
  for (const Case& c : cases) {
    clearPosted();
    uint8_t field[8] = {0, 0, 0, 4, 1, 2, 3, 4};
    uint32_t rc = c.param ? convertParameterValue(&context, c.cType, c.hostType, "1", buffer, 1, 8, &app, &host, &returned)
                          : convertFetchedValue(&context, c.hostType, c.cType, field, buffer, 4, 8, &host, &app, &returned);
    EXPECT_EQ(rc, c.answer) << c.cType << " " << c.hostType;
    EXPECT_EQ(posted(), c.posted) << c.cType << " " << c.hostType;
  }
  EXPECT_EQ(states().substr(0, 5), "07006");
}

TEST_F(Dispatch, ParameterPreStepMeasuresTextAndItsTrailingNul) {
  struct Case {
    int32_t cType;
    Bytes value;
    int64_t length;
    uint32_t debug;
    uint64_t handedOn;
    uint8_t flag;
  };
  auto wide = [](std::u16string s, bool nul) {
    Bytes b(reinterpret_cast<const uint8_t*>(s.data()), reinterpret_cast<const uint8_t*>(s.data()) + 2 * s.size());
    if (nul) b.insert(b.end(), {0, 0});
    return b;
  };
  const Case cases[] = {
      {SQL_C_CHAR, {'1', '2', 0, 'x'}, SQL_NTS, 0, 2, 0},
      {SQL_C_CHAR, {'1', '2', 0}, 3, 0, 3, 1},
      {SQL_C_CHAR, {'1', '2', 0}, 3, 0x80, 2, 0},
      {SQL_C_CHAR, {'1', '2'}, 2, 0, 2, 0},
      {SQL_C_CHAR, {'1'}, -7, 0, 0, 0},  // a negative length describes no data
      {SQL_C_WCHAR, wide(u"12", true), SQL_NTS, 0, 4, 0},
      {SQL_C_WCHAR, wide(u"12", true), 6, 0, 6, 1},
      {SQL_C_WCHAR, wide(u"12", true), 6, 0x80, 4, 0},
      {SQL_C_WCHAR, {0}, 1, 0, 1, 0},
  };
  host.hostType = kHostTypeDecfloat;
  for (const Case& c : cases) {
    options().debug = c.debug;
    app.trailingNul = 1;  // cleared before every conversion
    ASSERT_EQ(convertParameterValue(&context, c.cType, kHostTypeDecfloat, c.value.data(), buffer,
                                    static_cast<uint64_t>(c.length), 8, &app, &host, &returned),
              0u);
    EXPECT_EQ(recorder.sourceLength, c.handedOn);
    EXPECT_EQ(app.trailingNul, c.flag);
  }
}

TEST_F(Dispatch, FetchPreStepsReadLengthPrefixesWithinTheField) {
  struct Case {
    uint16_t hostType;
    Bytes field;
    uint64_t sourceLength;
    uint32_t consumed;
    uint32_t answer;
    std::string delivered;  // what the pending CHAR routine would have seen
  };
  // The CHAR C type reaches a pending routine; a DECFLOAT-less fetch
  // cannot show the source, so the steps are run one by one.
  const Case cases[] = {
      {kHostTypeVarchar, {0, 10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 8, 0, 0, "abcdefgh"},
      {kHostTypeVarchar, {0, 3, 'a', 'b', 'c', 'd'}, 4, 1, 0, "bc"},
      {kHostTypeVarchar, {0, 3, 'a', 'b', 'c'}, 3, 7, 0, ""},  // consumed past the value
      {kHostTypeVargraphic, {0, 2, 0, 'a', 0, 'b', 0, 'c'}, 6, 0, 0, std::string("\0a\0b", 4)},
      {kHostTypeBlob, {0, 0, 0, 3, 'x', 'y', 'z', 'q'}, 4, 1, 0, "yz"},
      {kHostTypeBlob, {0, 0, 0, 9, 'x', 'y', 'z'}, 3, 0, kMsgHostDataError, ""},  // the prefix claims too much
      {kHostTypeDbclob, {0, 0, 0, 1, 0, 'x', 0, 'y'}, 4, 0, 0, std::string("\0x", 2)},
      {kHostTypeDbclob, {0, 0, 0, 3, 0, 'x', 0, 'y'}, 4, 0, kMsgHostDataError, ""},
      {kHostTypeBinary, {1, 2, 3, 4}, 4, 3, 0, "\x04"},
      {kHostTypeUtf16Vargraphic, {0, 2, 0, 'a', 0, 'b'}, 4, 0, 0, std::string("\0a", 2)},
  };
  for (const Case& c : cases) {
    clearPosted();
    host.bytesReturned = c.consumed;
    host.hostType = c.hostType;
    const void* source = c.field.data();
    uint64_t length = c.sourceLength;
    uint32_t rc = fetchPreStep(hostTypeIndex(c.hostType, &host))(&context, &source, &length, &host);
    EXPECT_EQ(rc, c.answer) << c.hostType;
    if (rc == 0) {
      EXPECT_EQ(std::string(static_cast<const char*>(source), length), c.delivered) << c.hostType;
      EXPECT_LE(static_cast<const uint8_t*>(source) + length, c.field.data() + c.field.size());
    } else {
      EXPECT_EQ(posted(), Posted{std::to_string(c.answer)});
    }
  }
  // The entry point stops at such a field and converts nothing.
  clearPosted();
  uint8_t lying[8] = {0, 0, 0, 200, 'a'};
  EXPECT_EQ(convertFetchedValue(&context, kHostTypeBlob, SQL_C_CHAR, lying, buffer, 4, 8, &host, &app, &returned),
            kMsgHostDataError);
  EXPECT_EQ(posted(), Posted{std::to_string(kMsgHostDataError)});
}

TEST_F(Dispatch, FetchPreStepOfCharCutsBlanksOfTheHostFamily) {
  struct Case {
    uint16_t ccsid;
    Bytes field;
    uint32_t flags;
    uint32_t debug;
    uint8_t connectionTrim;
    uint32_t consumed;
    uint64_t left;
  };
  const Case cases[] = {
      {37, {0xC1, 0x40, 0x40}, 0x100, 0, 0, 0, 1},
      {37, {0xC1, 0x40, 0x40}, 0, 0x2000, 0, 0, 1},
      {37, {0xC1, 0x40, 0x40}, 0, 0, 1, 0, 1},
      {37, {0xC1, 0x40, 0x40}, 0, 0, 0, 0, 3},  // no trim asked for
      {1208, {'a', ' ', ' '}, 0x100, 0, 0, 0, 1},
      {1200, {0x00, 'a', 0x00, 0x20}, 0x100, 0, 0, 0, 2},
      {37, {0xC1, 0xC2, 0x40}, 0x100, 0, 0, 1, 1},  // trim, then skip what was delivered
      {37, {0xC1, 0x40}, 0x100, 0, 0, 9999, 0},
  };
  for (const Case& c : cases) {
    host.ccsid = c.ccsid;
    host.flags = c.flags;
    host.bytesReturned = c.consumed;
    options().debug = c.debug;
    context.trimTrailingBlanks = c.connectionTrim;
    const void* source = c.field.data();
    uint64_t length = c.field.size();
    fetchPreStep(kHostChar)(&context, &source, &length, &host);
    EXPECT_EQ(length, c.left) << c.ccsid;
  }
}

TEST_F(Dispatch, FetchMarksFixedFieldsDeliveredAndPostStepsSetSizes) {
  host.bytesReturned = 0;
  uint8_t packed[3] = {0x12, 0x34, 0x5F};
  convertFetchedValue(&context, kHostTypeDecimal, SQL_C_SLONG, packed, buffer, 3, 4, &host, &app, &returned);
  EXPECT_EQ(host.bytesReturned, 9999u);
  EXPECT_EQ(returned, 4u);
  struct Case {
    int32_t cType;
    uint64_t size;
  };
  const Case cases[] = {{SQL_C_BIT, 1},       {SQL_C_NUMERIC, 19},      {SQL_C_USHORT, 2}, {SQL_C_FLOAT, 4},
                        {SQL_C_UBIGINT, 8},   {SQL_C_TYPE_DATE, 6},     {SQL_C_TYPE_TIME, 6},
                        {SQL_C_TYPE_TIMESTAMP, 16}};
  for (const Case& c : cases) {
    uint64_t r = 77;
    fetchPostStep(cTypeIndex(c.cType))(&context, buffer, 64, &app, &r);
    EXPECT_EQ(r, c.size) << c.cType;
  }
  uint64_t r = 100;
  fetchPostStep(kCChar)(&context, buffer, 10, &app, &r);
  EXPECT_EQ(r, 100u);
  options().debug = 0x10000;
  fetchPostStep(kCWChar)(&context, buffer, 10, &app, &r);
  EXPECT_EQ(r, 10u);
}

TEST_F(Dispatch, ParameterPostStepsWriteLengthPrefixes) {
  struct Case {
    uint16_t hostType;
    int16_t precision;
    uint64_t routineLength;
    uint64_t targetLength;
    Bytes prefix;
    uint64_t returnedAfter;
  };
  const Case cases[] = {
      {kHostTypeVarchar, 0, 5, 10, {0, 5}, 5},
      {kHostTypeVarchar, 0, 50, 10, {0, 10}, 50},
      {kHostTypeVargraphic, 0, 6, 10, {0, 3}, 6},
      {kHostTypeClob, 0, 7, 10, {0, 0, 0, 7}, 11},
      {kHostTypeDbclob, 0, 8, 10, {0, 0, 0, 4}, 12},
      {kHostTypeDecimal, 7, 0, 4, {}, 4},
      {kHostTypeNumeric, 7, 0, 7, {}, 7},
      {kHostTypeFloat, 0, 0, 8, {}, 8},
      {kHostTypeBigint, 0, 0, 8, {}, 8},
  };
  for (const Case& c : cases) {
    host.hostType = c.hostType;
    host.precision = c.precision;
    uint8_t field[16];
    std::memset(field, 0xEE, sizeof field);
    uint64_t r = c.routineLength;
    paramPostStep(hostTypeIndex(c.hostType, &host))(&context, field, c.targetLength, &host, &r);
    EXPECT_EQ(Bytes(field, field + c.prefix.size()), c.prefix) << c.hostType;
    EXPECT_EQ(r, c.returnedAfter) << c.hostType;
  }
  // The post-step runs whatever the routine answered.
  clearPosted();
  uint8_t field[16];
  returned = 3;
  EXPECT_EQ(convertParameterValue(&context, SQL_C_SLONG, kHostTypeBlob, buffer, field, 4, 10, &app, &host, &returned),
            30009u);
  EXPECT_EQ(Bytes(field, field + 4), (Bytes{0, 0, 0, 3}));
}

// A translation library: lower-cases what it is given, refuses text that
// starts with "!".
int gTranslateCalls = 0;
SDWORD gInLength = 0;
BOOL fakeTranslate(UDWORD option, SWORD, PTR in, SDWORD inLength, PTR out, SDWORD outMax, SDWORD* outLength,
                   UCHAR* message, SWORD, SWORD* messageLength) {
  ++gTranslateCalls;
  gInLength = inLength;
  const char* src = static_cast<const char*>(in);
  if (inLength == SQL_NTS) inLength = static_cast<SDWORD>(std::strlen(src));
  if (inLength > 0 && src[0] == '!') {
    std::strcpy(reinterpret_cast<char*>(message), "refused");
    *messageLength = 7;
    *outLength = option == 2 ? outMax + 10 : 1;
    return 0;
  }
  char* dst = static_cast<char*>(out);
  for (SDWORD k = 0; k < inLength && k < outMax; ++k) dst[k] = static_cast<char>(std::tolower(src[k]));
  *outLength = inLength;
  return 1;
}

TEST_F(Dispatch, TranslationLibraryOnBothSides) {
  context.translation = TranslationLibrary::fromFunctions(&fakeTranslate, &fakeTranslate);
  host.hostType = kHostTypeDecfloat;
  host.hostLength = 8;
  app.type = SQL_C_CHAR;
  // The parameter is translated before its pre-step; the routine sees the
  // translated bytes.
  context.translateOption = 1;
  EXPECT_EQ(convertParameterValue(&context, SQL_C_CHAR, kHostTypeDecfloat, "ABC", buffer, SQL_NTS, 8, &app, &host,
                                  &returned),
            0u);
  EXPECT_EQ(gInLength, SQL_NTS);
  EXPECT_EQ(recorder.sourceLength, 3u);
  clearPosted();
  context.position.column = 2;
  EXPECT_EQ(convertParameterValue(&context, SQL_C_CHAR, kHostTypeDecfloat, "!x", buffer, 2, 8, &app, &host, &returned),
            30200u);
  EXPECT_EQ(posted(), Posted{"30200"});
  clearPosted();
  context.translateOption = 2;  // the library claims more than the buffer
  EXPECT_EQ(convertParameterValue(&context, SQL_C_CHAR, kHostTypeDecfloat, "!x", buffer, 2, 8, &app, &host, &returned),
            30016u);
  EXPECT_EQ(posted(), (Posted{"30200", "30016"}));

  // Fetched data is translated in place, given only the bytes in the buffer.
  clearPosted();
  context.translateOption = 1;
  int before = gTranslateCalls;
  std::memcpy(buffer, "XYZ", 4);
  uint8_t field[8] = {};
  options().mapDecimalFloatDescribe = 2;
  EXPECT_EQ(convertFetchedValue(&context, kHostTypeDecfloat, SQL_C_CHAR, field, buffer, 8, 4, &host, &app, &returned),
            0u);  // the recorder answers a returned length of 4: cut, so 3 bytes are handed on
  EXPECT_EQ(gTranslateCalls, before + 1);
  EXPECT_EQ(gInLength, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "xyz");
  EXPECT_EQ(returned, 4u);
  struct NoTotal : DecfloatService {
    uint32_t convert(uint32_t, uint32_t, uint64_t, uint64_t, const void*, void*, uint64_t* r, int32_t, uint16_t,
                     uint16_t) override {
      *r = static_cast<uint64_t>(static_cast<int64_t>(SQL_NO_TOTAL));
      return 0;
    }
  } noTotal;
  setDecfloatService(&noTotal);
  before = gTranslateCalls;
  EXPECT_EQ(convertFetchedValue(&context, kHostTypeDecfloat, SQL_C_CHAR, field, buffer, 8, 4, &host, &app, &returned),
            0u);
  EXPECT_EQ(gTranslateCalls, before);  // nothing to hand on without a length
  // A character that did not fit whole leaves the cut text shorter than
  // the room it had: the library sees only the text before its terminator.
  const uint8_t graphic[8] = {0x00, 0x03, 0x00, 'A', 0xD8, 0x3D, 0xDE, 0x00};
  DESCRIPTOR_RECORD wideHost;
  wideHost.hostType = kHostTypeVargraphic;
  wideHost.ccsid = 1200;
  app.ccsid = 1208;
  std::memset(buffer, 'Q', 4);
  EXPECT_EQ(convertFetchedValue(&context, kHostTypeVargraphic, SQL_C_CHAR, graphic, buffer, 6, 4, &wideHost, &app,
                                &returned),
            0u);
  EXPECT_EQ(gInLength, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "a");
  EXPECT_EQ(returned, 5u);
  setDecfloatService(&recorder);
  std::memcpy(buffer, "!ab", 4);
  clearPosted();
  EXPECT_EQ(convertFetchedValue(&context, kHostTypeDecfloat, SQL_C_CHAR, field, buffer, 8, 4, &host, &app, &returned),
            0u);
  EXPECT_EQ(posted(), Posted{"30200"});
}

}  // namespace
