// SQLTables and what the catalog functions share with it (module
// odbctable): the table-type mask and selector, the connection's library
// list, the quoting of host names in catalog results, and the table list
// over the catalog views.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CATALOG_ARG;
struct STATEMENT_INFO;

// TABLE_TYPE_MASK bits; kTypeAll stands for "%", kTypeNoRestriction for
// no list.
enum : uint32_t {
  kTypeTable = 1,
  kTypeView = 2,
  kTypeSynonym = 4,
  kTypeSystemTable = 8,
  kTypeAlias = 16,
  kTypeMaterializedQueryTable = 32,
  kTypeAll = 63,
  kTypeNoRestriction = 64,
};

// The mask of a table-type list (words separated by blanks, commas and
// single quotes, compared case-sensitively; unknown words are ignored).
uint32_t parseTableTypes(std::string_view text);
// The host's object-type selector for a mask; a mask that no selector
// serves becomes kTypeNoRestriction (selector 0x0001).
uint16_t tableTypeSelector(uint32_t* mask);

// The libraries of a catalog call that names no schema (LibraryView 2:
// the default library; otherwise the job's user library list, asked of
// the host once per connection). 0 or the number posted.
uint32_t retrieveLibraryList(STATEMENT_INFO& statement, const std::vector<std::string>** libraries);

// A name of a catalog-server reply as the result shows it: under
// DelimitNames 1 in double quotes when it is not an ordinary identifier,
// otherwise without the quotes the host put around it.
std::u16string catalogHostName(STATEMENT_INFO& statement, std::span<const uint8_t> hostText);
// `name` in double quotes (its own quotes doubled) unless it is an ordinary
// identifier, empty, or already quoted.
std::u16string delimitName(const STATEMENT_INFO& statement, std::u16string name);

// The table list over QSYS2 SYSTABLES, run on the statement.
uint32_t tableDescSQL(STATEMENT_INFO& statement, const CATALOG_ARG& schema, const CATALOG_ARG& table, uint32_t mask,
                      uint16_t selector);
