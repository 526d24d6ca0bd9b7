// SQLGetTypeInfo's selection of data types (module odbctypeinfo): the key
// that chooses the rows and the process-wide cache of laid-out selections.
#pragma once

#include <cstdint>
#include <vector>

struct CatalogBlock;
struct STATEMENT_INFO;

// What chooses the rows: the host level band (53 for 53 and up, 45 for 45
// to 52, 44 below), the application's ODBC version, the Graphic option (1
// and 3 count as on), XML (ODBC 3 from host level 71) and HexParserOpt.
struct TYPEINFO_KEY {
  uint8_t band = 53;
  bool odbc3 = true;
  bool graphic = false;
  bool xml = false;
  uint32_t hexParserOpt = 0;
  bool operator==(const TYPEINFO_KEY& other) const;
};

TYPEINFO_KEY typeInfoKey(const STATEMENT_INFO& statement);
// The type-table rows of a key, in result order.
std::vector<int> typeInfoRows(const TYPEINFO_KEY& key);
// -11 to 12 (0 all types), 91 to 93, 101 to 113 and -370; else 30030
// (HY004) posted.
uint32_t checkSqlTypeArg(STATEMENT_INFO& statement, int16_t dataType);
// The laid-out rows of `dataType` (0 all) for a key, built on first use
// and kept for the process; 0 or 30027/30187 (not posted).
uint32_t getTypeInfoTable(const TYPEINFO_KEY& key, int16_t dataType, CatalogBlock** block);
// Empties the cache (no result may still point into it).
void clearTypeInfoCache();
