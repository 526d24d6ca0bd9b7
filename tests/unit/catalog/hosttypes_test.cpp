// Host type names: every row of the table reached by its host name or by
// the rules, and the CCSID, level, FLOAT and ForceTranslation variants.
#include <gtest/gtest.h>

#include <string>

#include "catalog/hosttypes.h"
#include "core/bytes.h"

namespace {

// Text beyond width is dropped and short text is padded with 0x40, the EBCDIC space. "CHAR" thus
// becomes 4 translated bytes followed by 14 blanks.
std::string ebcdic(const std::string& text, size_t width = 18) {
  std::string out(width, static_cast<char>(0x40));
  for (size_t i = 0; i < text.size() && i < width; ++i) out[i] = static_cast<char>(kAsciiToEbcdic[uint8_t(text[i])]);
  return out;
}

// Owns a copy of the name, so a result can be compared after the view that map() received is gone.
struct Mapped {
  int row;
  std::u16string name;
};

Mapped map(const std::string& hostName, uint16_t ccsid = 37, uint32_t precision = 0, uint16_t force = 0,
           bool level53 = true, uint32_t report = 0) {
  const std::string e = ebcdic(hostName);
  std::u16string_view name;
  const int row = odbcMapHostTypeName(reinterpret_cast<const uint8_t*>(e.data()), 13, ccsid, precision, force, level53,
                                      report, &name);
  return {row, std::u16string(name)};
}

TEST(HostTypeNames, EveryNamedRowIsFoundByItsHostName) {
  for (int row = 0; row < kTypeRowUnknown; ++row) {
    const HOST_TYPE_NAME_ROW& r = hostTypeNameRow(row);
    ASSERT_NE(r.hostName, nullptr) << row;
    // CCSID 0 keeps the CCSID rules out of this loop. With 65535, for example, CHAR would land on
    // row 40 instead of its own.
    Mapped m = map(r.hostName, 0, 24);
    // FLOAT is decided by precision and never keeps its own row: at the 24 passed above it must
    // come back as REAL.
    if (row == kTypeRowFloat) {
      EXPECT_EQ(m.row, kTypeRowReal);
      continue;
    }
    EXPECT_EQ(m.row, row) << r.hostName;
    EXPECT_EQ(m.name, r.typeName) << r.hostName;
  }
  // The rows from kTypeRowUnknown on carry no host name, so a name lookup cannot reach them and
  // only the rules can.
  for (int row = kTypeRowUnknown; row < kTypeRowCount; ++row) EXPECT_EQ(hostTypeNameRow(row).hostName, nullptr);
}

TEST(HostTypeNames, VariantsAndRules) {
  struct Case {
    const char* host;
    uint16_t ccsid;
    uint32_t precision;
    uint16_t force;
    bool level53;
    uint32_t report;
    int row;
    std::u16string name;
  };
  // Row and name are checked separately because they can differ. FLOAT with precision 53 and 52
  // both give row 27, but the name is DOUBLE for 53 and FLOAT for 52; 24 and 20 share row 26 in
  // the same way, as REAL and FLOAT.
  const Case cases[] = {
      {"VARCHAR", 65535, 0, 0, true, 0, 41, u"VARCHAR() FOR BIT DATA"},
      {"VARCHAR", 65535, 0, 1, true, 0, 2, u"VARCHAR"},
      {"CHAR", 65535, 0, 0, true, 0, 40, u"CHAR() FOR BIT DATA"},
      {"CHAR", 65535, 0, 1, true, 0, 0, u"CHAR"},
      {"GRAPHIC", 13488, 0, 0, true, 0, 42, u"GRAPHIC() CCSID 13488"},
      {"VARG", 13488, 0, 0, true, 0, 43, u"VARGRAPHIC() CCSID 13488"},
      {"DBCLOB", 13488, 0, 0, true, 0, 44, u"DBCLOB() CCSID 13488"},
      {"GRAPHIC", 1200, 0, 0, true, 0, 45, u"GRAPHIC() CCSID 1200"},
      {"DBCLOB", 1200, 0, 0, true, 0, 47, u"DBCLOB() CCSID 1200"},
      {"CLOB", 1208, 0, 0, true, 0, 11, u"CLOB"},
      {"CLOB", 1208, 0, 0, true, 2, 50, u"CLOB() CCSID 1208"},
      {"CHAR", 1208, 0, 0, true, 2, 48, u"CHAR() CCSID 1208"},
      {"FLOAT", 0, 53, 0, true, 0, 27, u"DOUBLE"},
      {"FLOAT", 0, 52, 0, true, 0, 27, u"FLOAT"},
      {"FLOAT", 0, 24, 0, true, 0, 26, u"REAL"},
      {"FLOAT", 0, 20, 0, true, 0, 26, u"FLOAT"},
      {"BINARY", 65535, 0, 0, false, 0, 40, u"CHAR() FOR BIT DATA"},
      {"BINARY", 65535, 0, 0, true, 0, 8, u"BINARY"},
      {"VARBIN", 65535, 0, 0, false, 0, 41, u"VARCHAR() FOR BIT DATA"},
      {"BLOB", 65535, 0, 1, true, 0, 11, u"CLOB"},
      {"NO SUCH TYPE", 37, 0, 0, true, 0, 39, u"UNKNOWN"},
      // Only 13 characters count.
      {"CHARACTER VARYING", 37, 0, 0, true, 0, 2, u"VARCHAR"},
      {"DOUBLE PRECISION", 37, 0, 0, true, 0, 28, u"DOUBLE"},
      {"TIMESTAMP", 37, 0, 0, true, 0, 32, u"TIMESTAMP"},
      {"TIME", 37, 0, 0, true, 0, 30, u"TIME"},
  };
  for (const Case& c : cases) {
    Mapped m = map(c.host, c.ccsid, c.precision, c.force, c.level53, c.report);
    EXPECT_EQ(m.row, c.row) << c.host << " " << c.ccsid;
    EXPECT_EQ(m.name, c.name) << c.host << " " << c.ccsid;
  }
  // The unknown row has SQL type 0, while the CCSID 13488 variant of GRAPHIC reports -8, the ODBC
  // code SQL_WCHAR.
  EXPECT_EQ(hostTypeNameRow(39).sqlType, 0);
  EXPECT_EQ(hostTypeNameRow(42).sqlType, -8);
}

}  // namespace
