// The short roads of the fetch conversions against the general one: the
// column plans (a byte swap, the steps around a matrix cell, the
// whole-value forms the bound column loop takes first), single-byte
// host text of ASCII characters, a packed decimal straight into
// SQL_NUMERIC_STRUCT and an ISO date of EBCDIC digits. Each value goes
// through the general road (short roads off), through convertFetchedValue
// with them on, and through a plan chosen once for its column; all three
// must give the very bytes, lengths, messages and delivery state.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "convert/convdispatch.h"
#include "convert/convtypes.h"
#include "convert/fetchplan.h"
#include "convert/shortcuts.h"
#include "convfixture.h"
#include "core/descinfo.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The host field and the application's side of one value.
struct Value {
  uint16_t hostType = 0;
  int16_t scale = 0;
  int16_t precision = 0;
  uint16_t ccsid = 37;
  Bytes field;            // prefix included
  uint64_t length = 0;    // the data bytes present after the prefix
  int16_t cType = 0;
  uint16_t appCcsid = 0;  // 1208 or 1202 for text, else 0
  int16_t appPrecision = 0;
  int16_t appScale = 0;
  uint64_t room = 0;
};

// What one road gave: for each piece read, the answer, the buffer (and
// the bytes after it), the returned length, the messages, and the host
// record's delivery state after it.
struct Piece {
  uint32_t rc = 0;
  Bytes buffer;
  uint64_t returned = 0;
  Posted posted;
  std::string states;
  uint32_t bytesReturned = 0;
  uint8_t whole = 0;
  bool operator==(const Piece&) const = default;
};

void PrintTo(const Piece& p, std::ostream* os) {
  *os << "{rc " << p.rc << ", returned " << p.returned << ", delivered " << p.bytesReturned << "/"
      << int{p.whole} << ", posted";
  for (const std::string& n : p.posted) *os << " " << n;
  *os << ", states " << p.states << ", buffer";
  static const char* kHex = "0123456789ABCDEF";
  for (uint8_t b : p.buffer) *os << " " << kHex[b >> 4] << kHex[b & 15];
  *os << "}";
}

// Plan: through convertFetchedWith. Whole: the plan's whole-value form
// first, as the bound column loop takes it, and convertFetchedWith for a
// value it declines.
enum class Road { General, Shortcuts, Plan, Whole };

class ShortRoads : public ConvFixture {
 protected:
  void TearDown() override { setFetchShortcuts(true); }

  // The value read as SQLGetData reads it: pieces into the same room until
  // a piece delivers nothing new (at most four).
  std::vector<Piece> read(const Value& v, Road road) {
    setFetchShortcuts(road != Road::General);
    DESCRIPTOR_RECORD host;
    host.hostType = v.hostType;
    host.scale = v.scale;
    host.precision = v.precision;
    host.ccsid = v.ccsid;
    host.hostLength = static_cast<uint32_t>(v.length);
    DESCRIPTOR_RECORD app;
    app.type = v.cType;
    app.ccsid = v.appCcsid;
    app.precision = v.appPrecision;
    app.scale = v.appScale;
    const FETCH_CONVERSION plan = chooseFetchConversion(&context, v.hostType, v.cType, &host, &app);
    std::vector<Piece> out;
    for (int i = 0; i < 4; ++i) {
      Piece p;
      p.buffer.assign(v.room + 8, 0xEE);
      clearPosted();
      const uint32_t before = host.bytesReturned;
      if (road == Road::Whole && plan.whole &&
          plan.whole(plan, &context, v.field.data(), v.length, p.buffer.data(), v.room, &host, &app, &p.returned)) {
        p.rc = 0;
      } else {
        p.rc = road == Road::General || road == Road::Shortcuts
                   ? convertFetchedValue(&context, v.hostType, v.cType, v.field.data(), p.buffer.data(), v.length,
                                         v.room, &host, &app, &p.returned)
                   : convertFetchedWith(plan, &context, v.hostType, v.cType, v.field.data(), p.buffer.data(),
                                        v.length, v.room, &host, &app, &p.returned);
      }
      p.posted = posted();
      p.states = states();
      p.bytesReturned = host.bytesReturned;
      p.whole = host.deliveredWhole;
      out.push_back(p);
      if (p.rc || host.deliveredWhole || host.bytesReturned == before || host.bytesReturned >= v.length) break;
    }
    setFetchShortcuts(true);
    return out;
  }

  void expectSameOnEveryRoad(const Value& v, const std::string& what) {
    const std::vector<Piece> general = read(v, Road::General);
    ASSERT_EQ(read(v, Road::Shortcuts), general) << what;
    ASSERT_EQ(read(v, Road::Plan), general) << what;
    ASSERT_EQ(read(v, Road::Whole), general) << what;
  }
};

std::string describe(const Value& v) {
  std::string s = "host " + std::to_string(v.hostType) + " scale " + std::to_string(v.scale) + " ccsid " +
                  std::to_string(v.ccsid) + " C " + std::to_string(v.cType) + " room " + std::to_string(v.room) +
                  " bytes";
  static const char* kHex = "0123456789ABCDEF";
  for (uint8_t b : v.field) s += std::string(" ") + kHex[b >> 4] + kHex[b & 15];
  return s;
}

// A packed field of `length` bytes from random digits, leading zeros and
// signs, with now and then a nibble that is no digit.
Bytes randomPacked(std::mt19937& g, size_t length) {
  Bytes b(length);
  const int zeros = static_cast<int>(g() % (2 * length));
  for (size_t k = 0; k < 2 * length - 1; ++k) {
    uint8_t nibble = static_cast<int>(k) < zeros ? 0 : static_cast<uint8_t>(g() % 10);
    if (g() % 97 == 0) nibble = static_cast<uint8_t>(0x0A + g() % 6);
    b[k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? nibble << 4 : nibble);
  }
  static const uint8_t kSigns[] = {0x0C, 0x0D, 0x0F, 0x0B, 0x0A, 0x0E, 0x03};
  b[length - 1] |= kSigns[g() % 7];
  return b;
}

// Text bytes mostly of letters, digits and blanks of an EBCDIC CCSID, now
// and then any byte.
uint8_t textByte(std::mt19937& g) {
  static const uint8_t kCommon[] = {0xC1, 0xC9, 0xD1, 0xE2, 0xE9, 0x81, 0x89, 0x91, 0xA2, 0xA9,
                                    0xF0, 0xF9, 0x40, 0x4B, 0x6B, 0x60, 0x7D, 0x5B, 0x7B, 0x4A};
  return g() % 5 == 0 ? static_cast<uint8_t>(g()) : kCommon[g() % sizeof kCommon];
}

TEST_F(ShortRoads, PackedIntoNumericGivesWhatTheGeneralRoadGives) {
  // Digits, zeros, signs and bad nibbles, at structure precisions that
  // hold the value and that do not, at the field's scale and others.
  std::mt19937 g(1234);
  for (int i = 0; i < 20000; ++i) {
    Value v;
    const size_t length = 1 + g() % 20;
    v.hostType = 484;
    v.field = randomPacked(g, length);
    v.length = length;
    v.scale = static_cast<int16_t>(g() % (2 * length));
    v.cType = SQL_C_NUMERIC;
    v.appPrecision = static_cast<int16_t>(g() % 40);
    v.appScale = g() % 4 == 0 ? static_cast<int16_t>(g() % 5) : v.scale;
    v.room = 19;
    expectSameOnEveryRoad(v, describe(v));
  }
}

TEST_F(ShortRoads, SingleByteHostTextGivesWhatTheConverterGives) {
  // Every byte alone, then short texts, of EBCDIC and ASCII-based
  // single-byte CCSIDs (some without lower-case letters or with national
  // characters where CCSID 37 has ASCII ones), into UTF-8 and UTF-16
  // buffers that hold the text and its terminator, that hold it without,
  // and that hold none of it; CHAR with and without trimming, VARCHAR
  // with prefixes that claim more than the field holds; mixed and UTF-8
  // host text, which the short road leaves alone.
  std::mt19937 g(99);
  for (uint16_t ccsid : {37, 273, 277, 290, 420, 500, 838, 870, 875, 1025, 1047, 819, 1252, 937, 1208}) {
    for (int16_t cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
      for (int i = 0; i < 1200; ++i) {
        Value v;
        v.ccsid = ccsid;
        v.cType = cType;
        v.appCcsid = cType == SQL_C_WCHAR ? 1202 : (g() % 8 == 0 ? 819 : 1208);
        Bytes text(g() % 12);
        for (uint8_t& b : text) b = ccsid == 819 || ccsid == 1252 || ccsid == 1208 ? (g() % 3 ? 0x41 + g() % 26 : g())
                                                                                    : textByte(g);
        if (i < 256) text.assign(1, static_cast<uint8_t>(i));
        if (g() % 3 == 0) text.insert(text.end(), g() % 4, ccsid == 819 || ccsid == 1252 || ccsid == 1208 ? 0x20 : 0x40);
        if (g() % 2 == 0) {
          v.hostType = 452;
          v.field = text;
          v.length = text.size();
        } else {
          v.hostType = 448;
          v.field.assign(2, 0);
          const uint16_t prefix = static_cast<uint16_t>(g() % 4 == 0 ? text.size() + g() % 5 : text.size());
          v.field[0] = static_cast<uint8_t>(prefix >> 8);
          v.field[1] = static_cast<uint8_t>(prefix);
          v.field.insert(v.field.end(), text.begin(), text.end());
          v.length = text.size();
        }
        context.trimTrailingBlanks = g() % 2;
        const uint64_t width = cType == SQL_C_WCHAR ? 2 : 1;
        switch (g() % 3) {
          case 0:
            v.room = (text.size() + 1) * width + g() % 3;  // holds it and the terminator
            break;
          case 1:
            v.room = text.size() * width;  // one terminator short
            break;
          default:
            v.room = g() % 30;
        }
        expectSameOnEveryRoad(v, describe(v));
      }
    }
  }
  context.trimTrailingBlanks = 0;
}

TEST_F(ShortRoads, IsoDatesGiveWhatTheirTextGives) {
  // Dates of EBCDIC or ASCII digits, now and then another byte, in every
  // date format of the host, short fields included.
  std::mt19937 g(7);
  for (int i = 0; i < 20000; ++i) {
    Value v;
    v.hostType = 384;
    const bool ebcdic = g() % 2;
    v.ccsid = ebcdic ? 37 : 819;
    v.field.resize(g() % 16 == 0 ? g() % 10 : 10);
    for (size_t k = 0; k < v.field.size(); ++k) {
      v.field[k] = static_cast<uint8_t>((ebcdic ? 0xF0 : 0x30) + g() % 10);
      if (k == 4 || k == 7) v.field[k] = ebcdic ? 0x60 : '-';
      if (g() % 50 == 0) v.field[k] = static_cast<uint8_t>(g());
    }
    v.length = v.field.size();
    context.hostDateFormat = static_cast<uint16_t>(g() % 8);
    v.cType = g() % 4 ? SQL_C_TYPE_DATE : SQL_C_TYPE_TIMESTAMP;
    v.room = v.cType == SQL_C_TYPE_DATE ? 6 : 16;
    expectSameOnEveryRoad(v, describe(v) + " format " + std::to_string(context.hostDateFormat));
  }
  context.hostDateFormat = 5;
}

TEST_F(ShortRoads, EveryPairOfTypesGivesOnEveryRoadWhatTheDispatchGives) {
  // Each host type (the binary integers with and without a scale, and
  // fields shorter than their width) into every C type, with random
  // fields and rooms from none to more than enough.
  struct HostCase {
    uint16_t hostType;
    int16_t scale;
    uint16_t ccsid;
    uint32_t width;   // the field's data bytes (0: random up to 12)
    uint32_t prefix;  // bytes of a length prefix
  } hosts[] = {
      {500, 0, 0, 2, 0},      {500, 2, 0, 2, 0},      {496, 0, 0, 4, 0},     {496, 3, 0, 4, 0},
      {492, 0, 0, 8, 0},      {492, 0, 0, 3, 0},      {496, 0, 0, 2, 0},     {484, 2, 0, 8, 0},
      {488, 2, 0, 9, 0},      {480, 0, 0, 4, 0},      {480, 0, 0, 8, 0},     {452, 0, 37, 0, 0},
      {452, 0, 273, 0, 0},    {448, 0, 37, 0, 2},     {456, 0, 500, 0, 2},   {468, 0, 13488, 0, 0},
      {464, 0, 13488, 0, 2},  {452, 0, 1208, 0, 0},   {452, 0, 65535, 0, 0}, {912, 0, 65535, 0, 0},
      {908, 0, 65535, 0, 2},  {384, 0, 37, 10, 0},    {388, 0, 37, 8, 0},    {392, 0, 37, 26, 0},
      {392, 0, 37, 32, 0},    {392, 0, 37, 33, 0},
      {996, 0, 0, 8, 0},      {404, 0, 65535, 0, 4},  {408, 0, 37, 0, 4},
  };
  const int16_t cTypes[] = {SQL_C_CHAR,    SQL_C_WCHAR,   SQL_C_BIT,       SQL_C_NUMERIC,   SQL_C_STINYINT,
                            SQL_C_UTINYINT, SQL_C_TINYINT, SQL_C_SSHORT,    SQL_C_USHORT,    SQL_C_SHORT,
                            SQL_C_SLONG,   SQL_C_ULONG,   SQL_C_LONG,      SQL_C_SBIGINT,   SQL_C_UBIGINT,
                            SQL_C_FLOAT,   SQL_C_DOUBLE,  SQL_C_BINARY,    SQL_C_TYPE_DATE, SQL_C_TYPE_TIME,
                            SQL_C_TYPE_TIMESTAMP};
  std::mt19937 g(2024);
  for (const HostCase& h : hosts) {
    for (int16_t cType : cTypes) {
      for (int i = 0; i < 60; ++i) {
        Value v;
        v.hostType = h.hostType;
        v.scale = h.scale;
        v.precision = 15;
        v.ccsid = h.ccsid;
        v.cType = cType;
        v.appCcsid = cType == SQL_C_WCHAR ? 1202 : cType == SQL_C_CHAR ? 1208 : 0;
        v.appPrecision = static_cast<int16_t>(g() % 20);
        v.appScale = static_cast<int16_t>(g() % 4);
        const uint32_t data = h.width ? h.width : static_cast<uint32_t>(g() % 13);
        v.field.assign(h.prefix + data, 0);
        for (size_t k = h.prefix; k < v.field.size(); ++k) {
          // Digits where the host keeps text, any byte elsewhere.
          v.field[k] = h.hostType >= 384 && h.hostType <= 392 ? static_cast<uint8_t>(0xF0 + g() % 10) : textByte(g);
        }
        if (h.hostType == 484) v.field = randomPacked(g, data);
        if (h.prefix == 2) {
          const uint32_t n = h.hostType == 464 ? data / 2 : data;
          v.field[0] = static_cast<uint8_t>(n >> 8);
          v.field[1] = static_cast<uint8_t>(n);
        } else if (h.prefix == 4) {
          v.field[3] = static_cast<uint8_t>(data);
        }
        v.length = data;
        v.room = isFixedSizeCType(cType) ? cTypeOctetSize(cType) : g() % 40;
        expectSameOnEveryRoad(v, describe(v));
      }
    }
  }
}

}  // namespace
