// Catalog SQL (module odbccatsql): the SQL text of the catalog functions
// that answer over the host's catalog views, and its running on the
// statement like an application's query.
//
// Catalog arguments come from the application and library names from the
// host: neither may change what the SQL does. A name is bound to a marker
// or written as a string literal with its single quotes doubled; nothing
// else of it reaches the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CATALOG_ARG;
struct STATEMENT_INFO;

class CatalogSql {
 public:
  explicit CatalogSql(const STATEMENT_INFO& statement);

  // Plain SQL of the driver's own.
  CatalogSql& operator<<(std::string_view text) {
    text_.append(text);
    return *this;
  }
  // The naming separator: "/" under system naming, else ".".
  CatalogSql& separator();
  // 'text' with every single quote doubled.
  CatalogSql& literal(std::string_view text);
  // A comma list of literals.
  CatalogSql& literalList(const std::vector<std::string>& texts);
  // "<column> = ?" for an exact name, "<column> LIKE ? ESCAPE '\'" for a
  // LIKE search; under the double-byte client code pages the pattern is
  // written as a literal instead of a marker. `columnSize` is the marker's
  // (130 for a schema, 128 for a name).
  CatalogSql& nameCondition(std::string_view column, const CATALOG_ARG& arg, uint64_t columnSize);
  // The value of the next "?" written: text (SQL_CHAR of columnSize,
  // NUL-terminated) or a SMALLINT.
  CatalogSql& marker(const std::string* text, uint64_t columnSize);
  CatalogSql& marker(const int16_t* value);

  const std::string& text() const { return text_; }

  // Binds the markers, prepares and executes the text on the statement
  // (a driver's CALL flagged as its own while it is prepared) and removes
  // every parameter binding of the statement on every way out. 0 or the
  // number posted.
  uint32_t run(STATEMENT_INFO& statement, bool catalogCall = false);

 private:
  struct Marker {
    const std::string* text;
    const int16_t* number;
    uint64_t columnSize;
  };
  const STATEMENT_INFO& statement_;
  std::string text_;
  std::vector<Marker> markers_;
  int64_t ntsIndicator_ = -3;  // SQL_NTS
};

// Whether a client code page writes LIKE patterns as literals.
bool isDoubleByteClientCodePage(uint32_t codePage);
