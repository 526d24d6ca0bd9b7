// Catalog SQL (module odbccatsql): building the catalog functions' SQL text
// with its literals and markers, and running it on the statement.
#include "catalog/catsql.h"

#include <sql.h>
#include <sqlext.h>

#include "catalog/catresult.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "statement/odbcdesc.h"
#include "statement/odbcexec.h"
#include "statement/odbcprep.h"
#include "statement/odbcsql_catalog.h"
#include "statement/stmtinfo.h"

// Builds a catalog query piece by piece and runs it on a statement. The chained methods append to
// one text and record a marker for each bound value; run then binds the markers in the order they
// were added, prepares the text and executes it. Text and markers are kept apart, so a question
// mark written by hand needs its marker added in the same order. The code-page test decides
// whether a LIKE pattern becomes a marker or a literal.
bool isDoubleByteClientCodePage(uint32_t codePage) {
  switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1363:
      return true;
    default:
      return false;
  }
}

CatalogSql::CatalogSql(const STATEMENT_INFO& s) : statement_(s) {}

CatalogSql& CatalogSql::separator() {
  text_.append(statement_.connection->options.naming == 1 ? "/" : ".");
  return *this;
}

CatalogSql& CatalogSql::literal(std::string_view text) {
  text_.push_back('\'');
  for (char c : text) {
    // The extra quote goes in ahead of the original one, so O'Neil is written as 'O''Neil'.
    if (c == '\'') text_.push_back('\'');
    text_.push_back(c);
  }
  text_.push_back('\'');
  return *this;
}

CatalogSql& CatalogSql::literalList(const std::vector<std::string>& texts) {
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) text_.push_back(',');
    literal(texts[i]);
  }
  return *this;
}

CatalogSql& CatalogSql::nameCondition(std::string_view column, const CATALOG_ARG& arg, uint64_t columnSize) {
  text_.append(" ").append(column);
  if (!arg.like()) {
    text_.append(" = ? ");
    return marker(&arg.text, columnSize);
  }
  text_.append(" LIKE ");
  if (isDoubleByteClientCodePage(statement_.clientCodePage)) {
    literal(arg.text);
  } else {
    text_.append("?");
    marker(&arg.text, columnSize);
  }
  text_.append(" ESCAPE '\\' ");
  return *this;
}

CatalogSql& CatalogSql::marker(const std::string* text, uint64_t columnSize) {
  // Only the address is kept, so the string must stay alive and unchanged until run has finished.
  markers_.push_back({text, nullptr, columnSize});
  return *this;
}

CatalogSql& CatalogSql::marker(const int16_t* value) {
  markers_.push_back({nullptr, value, 2});
  return *this;
}

namespace {

// Removes the catalog call's bindings whatever happens in between.
struct ParamsReset {
  STATEMENT_INFO& s;
  ~ParamsReset() { resetParams(s); }
};

}  // namespace

uint32_t CatalogSql::run(STATEMENT_INFO& s, bool catalogCall) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcsql.catalogSql", &rc);
  // Declared ahead of the first bind, so a bind that fails halfway leaves none of the earlier ones
  // behind.
  ParamsReset reset{s};
  for (size_t i = 0; i < markers_.size(); ++i) {
    const Marker& m = markers_[i];
    const uint32_t number = static_cast<uint32_t>(i + 1);
    if (m.text) {
      // The buffer length counts the terminating NUL, while the indicator tells the driver to find
      // the end by it.
      rc = bindParam(&s, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, m.columnSize, 0,
                     const_cast<char*>(m.text->c_str()), static_cast<int64_t>(m.text->size() + 1), &ntsIndicator_);
    } else {
      rc = bindParam(&s, number, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 2, 0, const_cast<int16_t*>(m.number),
                     2, nullptr);
    }
    if (rc) return rc;
  }
  const std::u16string wide = clientTextToWide(text_);
  if (catalogCall) {
    TRACE_DETAIL("Setting fCatalogProcedure Flag: " << 1);
    s.catalogProcedure = 1;
  }
  rc = prepare(s, wide.data(), wide.size() * 2);
  // The flag is cleared before rc is looked at, so a failed prepare cannot leave it set.
  if (catalogCall) {
    TRACE_DETAIL("Setting fCatalogProcedure Flag: " << 0);
    s.catalogProcedure = 0;
  }
  if (rc == 0) rc = odbcExecute(s);
  return rc;
}
