// The conversion matrices: every cell holds its kind of routine; the work
// text routines share.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "convert/convout.h"
#include "convert/convtables.h"
#include "convert/convtypes.h"
#include "convert/routines.h"

namespace {


using Bytes = std::vector<uint8_t>;

// Checks the parameter and fetch matrices cell by cell against sets of supported pairs that are
// spelled out by hand as index ranges. Each cell must hold the unknown-type routine, the
// not-supported routine or a real one, and the sets decide which. Selected cells are then compared
// with the exact routine they share. The last test covers the scratch text buffer on its own.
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
  // An index not named above gets an empty set, so the matrix test expects the not-supported
  // routine in its cells.
  return {};
}
// Not the mirror image of the parameter sets: a UTF-16 VARGRAPHIC can be fetched but not sent as a
// parameter. The 14 text and binary indexes of the first line list 21 C indexes each, 294 pairs.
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
      // Tested before the supported set, because the ranges do not describe these cells: index 0
      // stands for no known type in either direction.
      if (c == 0 || h == 0 || h == kHostUtf16Vargraphic) {
        EXPECT_EQ(r, convertUnknownType) << "param " << c << "," << h;
      } else if (paramSupported(c).count(h)) {
        // Both placeholders are excluded, since either one in a supported cell would turn a
        // working conversion into an error.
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
  // Guards against the loops passing with nearly empty sets, when almost every cell would be
  // expected to be unsupported.
  EXPECT_GT(supported, 900);
  // Cells that share a routine, and the byte swaps of both directions.
  EXPECT_EQ(paramConvRoutine(kCChar, kHostVarchar), paramCharToVarchar);
  EXPECT_EQ(paramConvRoutine(kCChar, kHostRowid), paramCharToVarchar);
  // Integers of equal width differ only in byte order, so one swap routine serves both directions.
  EXPECT_EQ(paramConvRoutine(kCShort, kHostSmallint), convertSwap2);
  EXPECT_EQ(paramConvRoutine(kCLong, kHostInteger), convertSwap4);
  EXPECT_EQ(paramConvRoutine(kCSBigInt, kHostBigint), convertSwap8);
  EXPECT_EQ(paramConvRoutine(kCTinyInt, kHostChar), paramSTinyIntToChar);
  EXPECT_EQ(paramConvRoutine(kCSLong, kHostBinary), paramSLongToChar);
  EXPECT_EQ(fetchConvRoutine(kHostSmallint, kCShort), convertSwap2);
  EXPECT_EQ(fetchConvRoutine(kHostXml, kCBinary), fetchCharToBinary);
  EXPECT_EQ(fetchConvRoutine(kHostDecfloat, kCUTinyInt), fetchDecfloatToUTinyInt);
}

TEST(ConvScratch, InlineAndHeap) {
  CONV_SCRATCH small(318);
  EXPECT_TRUE(small.ok());
  EXPECT_EQ(small.capacity(), 318u);
  std::string text(318, 'a');
  EXPECT_EQ(small.assign(text.data(), text.size()), 318u);
  // Index 318 lies one past the capacity: the terminator has a place of its own and does not
  // reduce the usable length.
  EXPECT_EQ(small.text()[318], 0);
  CONV_SCRATCH big(4000);
  EXPECT_EQ(big.capacity(), 4000u);
  std::string more(5000, 'b');
  // Longer text is cut, and the result is the number of bytes kept, 4000 of 5000.
  EXPECT_EQ(big.assign(more.data(), more.size()), 4000u);
}

}  // namespace
