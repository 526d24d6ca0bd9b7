// The built-in catalog procedures of library SYSORV, written in C++: their
// result sets come from the SQLite schema and the procedure registry.
#include <algorithm>

#include "hostsim/hscatalog.h"
#include "hostsim/hsserver.h"
#include "hostsim/hssqlcore.h"

namespace hostsim {

namespace {

BindValue text(std::string s) {
  BindValue v;
  v.kind = BindValue::Text;
  v.text = std::move(s);
  return v;
}

BindValue integer(int64_t i) {
  BindValue v;
  v.kind = BindValue::Integer;
  v.integer = i;
  return v;
}

// Integers become decimal text, and NULL or another kind becomes an empty string. Trailing blanks
// are dropped, so a padded "SALES   " compares equal to "SALES".
std::string textOf(const BindValue& v) {
  if (v.kind == BindValue::Integer) return std::to_string(v.integer);
  std::string s = v.kind == BindValue::Text || v.kind == BindValue::Blob ? v.text : std::string();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The columns of a result set: name, declared type (the type table), NOT NULL.
std::vector<HostField> columnsOf(Exchange& ex, std::initializer_list<std::tuple<const char*, const char*, bool>> defs) {
  // Types are resolved in the context of this exchange, so the same declared type may be described
  // differently from one exchange to another.
  const TypeContext ctx = typeContextOf(ex);
  std::vector<HostField> out;
  for (const auto& [name, type, notNull] : defs) {
    HostField f;
    readKnownType(type, ctx, f);
    f.name = name;
    f.nullable = !notNull;
    out.push_back(std::move(f));
  }
  return out;
}

// SQLSTATISTICS(catalog, schema, table, unique, reserved, options): the
// table-statistics row, then a row per column of each index; the schema
// '*USRLIBL' (or none) searches the job library list.
bool statistics(Exchange& ex, std::vector<BindValue>& values, std::vector<ResultSet>& sets) {
  // Only the arguments at 1, 2 and 3 are read, so the caller must pass at least four values. The
  // names are compared without trailing blanks.
  std::string schema = textOf(values[1]), table = textOf(values[2]);
  // The unique argument may come as a number or as text. Only 1 asks for all indexes; any other
  // value, NULL included, limits the rows to unique ones.
  bool all = values[3].kind == BindValue::Integer ? values[3].integer == 1 : textOf(values[3]) == "1";
  ResultSet set;
  set.columns = columnsOf(ex, {{"TABLE_CAT", "VARCHAR(128)", false},
                               {"TABLE_SCHEM", "VARCHAR(128)", false},
                               {"TABLE_NAME", "VARCHAR(128)", true},
                               {"NON_UNIQUE", "SMALLINT", false},
                               {"INDEX_QUALIFIER", "VARCHAR(128)", false},
                               {"INDEX_NAME", "VARCHAR(128)", false},
                               {"TYPE", "SMALLINT", true},
                               {"ORDINAL_POSITION", "SMALLINT", false},
                               {"COLUMN_NAME", "VARCHAR(128)", false},
                               {"ASC_OR_DESC", "CHAR(1)", false},
                               {"CARDINALITY", "INTEGER", false},
                               {"PAGES", "INTEGER", false},
                               {"FILTER_CONDITION", "VARCHAR(128)", false}});
  CatalogReader reader(sqlOf(ex).db(), ex.session.server().config().library);
  std::vector<std::string> libraries;
  if (schema.empty() || schema == "*USRLIBL") libraries = jobLibraryList(ex);
  else libraries.push_back(schema);
  CatalogObject o;
  bool found = false;
  // The first library that holds the table decides; a table of the same name further down the list
  // is not reported.
  for (const std::string& l : libraries)
    if ((found = reader.find(l, table, o))) break;
  // An unknown table is no error: the result set goes out with its columns and no rows.
  if (found) {
    const std::string& rdb = ex.session.server().config().rdbName;
    // Cells are set by position and must follow the column list above: 13 columns, index 0 to 12.
    // Those not assigned keep the default value.
    std::vector<BindValue> stat(13);
    stat[0] = text(rdb), stat[1] = text(o.library), stat[2] = text(o.name);
    stat[6] = integer(0);  // SQL_TABLE_STAT
    // The row count is reported only in this table row; the index rows leave CARDINALITY unset.
    stat[10] = integer(reader.rowCount(o));
    set.rows.push_back(std::move(stat));
    std::vector<IndexInfo> indexes = reader.indexes(o);
    // Ordered by NON_UNIQUE, INDEX_QUALIFIER, INDEX_NAME, ORDINAL_POSITION.
    std::stable_sort(indexes.begin(), indexes.end(), [](const IndexInfo& a, const IndexInfo& b) {
      // Unique indexes come first, because their NON_UNIQUE value is 0. The comparison does not
      // cover ORDINAL_POSITION, which follows from the column loop below.
      if (a.unique != b.unique) return a.unique;
      return a.library != b.library ? a.library < b.library : a.name < b.name;
    });
    for (const IndexInfo& ix : indexes) {
      if (!all && !ix.unique) continue;
      // An index on A ascending and B descending gives two rows: position 1 with "A" and position
      // 2 with "D" as ASC_OR_DESC.
      for (size_t k = 0; k < ix.columns.size(); ++k) {
        std::vector<BindValue> row(13);
        row[0] = text(rdb), row[1] = text(o.library), row[2] = text(o.name);
        // The column states the opposite of the index's flag, so a unique index reports 0.
        row[3] = integer(ix.unique ? 0 : 1);
        row[4] = text(ix.library), row[5] = text(ix.name);
        row[6] = integer(3);  // SQL_INDEX_OTHER
        row[7] = integer(static_cast<int64_t>(k + 1));
        row[8] = text(ix.columns[k].name);
        row[9] = text(ix.columns[k].descending ? "D" : "A");
        set.rows.push_back(std::move(row));
      }
    }
  }
  sets.push_back(std::move(set));
  return true;
}

// SQLPROCEDURECOLS(catalog, schema, procedure, parameter, options): the
// parameters of the registry's procedures whose names the patterns match
// ('%', '_', escape '\'; NULL matches all), as SQLProcedureColumns
// reports them under ODBC 3, by schema, procedure and position.
bool procedureColumns(Exchange& ex, std::vector<BindValue>& values, std::vector<ResultSet>& sets) {
  // Only a NULL pattern skips the comparison; an empty one is still matched as a pattern. Trailing
  // blanks are removed from the pattern but not from the name.
  auto matches = [](const BindValue& pattern, const std::string& name) {
    return pattern.kind == BindValue::Null || likeMatch(textOf(pattern), name, '\\');
  };
  ResultSet set;
  set.columns = columnsOf(ex, {{"PROCEDURE_CAT", "VARCHAR(128)", false},
                               {"PROCEDURE_SCHEM", "VARCHAR(128)", false},
                               {"PROCEDURE_NAME", "VARCHAR(128)", true},
                               {"COLUMN_NAME", "VARCHAR(128)", true},
                               {"COLUMN_TYPE", "SMALLINT", true},
                               {"DATA_TYPE", "SMALLINT", true},
                               {"TYPE_NAME", "VARCHAR(128)", true},
                               {"COLUMN_SIZE", "INTEGER", false},
                               {"BUFFER_LENGTH", "INTEGER", false},
                               {"DECIMAL_DIGITS", "SMALLINT", false},
                               {"NUM_PREC_RADIX", "SMALLINT", false},
                               {"NULLABLE", "SMALLINT", true},
                               {"REMARKS", "VARCHAR(254)", false},
                               {"COLUMN_DEF", "VARCHAR(254)", false},
                               {"SQL_DATA_TYPE", "SMALLINT", true},
                               {"SQL_DATETIME_SUB", "SMALLINT", false},
                               {"CHAR_OCTET_LENGTH", "INTEGER", false},
                               {"ORDINAL_POSITION", "INTEGER", true},
                               {"IS_NULLABLE", "VARCHAR(254)", false}});
  const std::string& rdb = ex.session.server().config().rdbName;
  // Holding the shared pointer keeps this registry alive while the loop refers to its procedures.
  std::shared_ptr<const ProcedureRegistry> registry = ex.session.server().procedures();
  const TypeContext ctx = typeContextOf(ex);
  // Nothing is sorted here: the rows keep the registry's own order and, within a procedure, the
  // order of its parameters. A procedure without parameters gives no row.
  for (const auto& [key, p] : registry->all()) {
    if (!matches(values[1], p.library) || !matches(values[2], p.name)) continue;
    for (size_t i = 0; i < p.parameters.size(); ++i) {
      const ProcedureParameter& q = p.parameters[i];
      if (!matches(values[3], q.name)) continue;
      HostField f;
      readKnownType(q.type, ctx, f);
      ProcedureColumn c = procedureColumn(f);
      // ODBC's parameter kinds: 1 is input, 4 output and 2 input and output.
      int64_t columnType = q.mode == ParameterMode::In ? 1 : q.mode == ParameterMode::Out ? 4 : 2;
      // The 19 values must stay in step with the column list above. The position is that in the
      // full parameter list, so when the name pattern picks only the third parameter, its row
      // still says 3.
      set.rows.push_back({text(rdb), text(p.library), text(p.name), text(q.name), integer(columnType),
                          integer(c.dataType), text(c.typeName), c.columnSize, c.bufferLength, c.decimalDigits,
                          c.radix, integer(q.nullable ? 1 : 0), BindValue{}, BindValue{}, integer(c.sqlDataType),
                          c.datetimeSub, c.octetLength, integer(static_cast<int64_t>(i + 1)),
                          text(q.nullable ? "YES" : "NO")});
    }
  }
  sets.push_back(std::move(set));
  return true;
}

}  // namespace

// A handled procedure appends exactly one result set, even an empty one, and answers true. For any
// other, -204 is raised with the procedure's qualified name and sets stays as it was.
bool runBuiltin(Exchange& ex, const Procedure& p, std::vector<BindValue>& values, std::vector<ResultSet>& sets) {
  switch (p.builtin) {
    case BuiltinProcedure::Statistics: return statistics(ex, values, sets);
    case BuiltinProcedure::ProcedureColumns: return procedureColumns(ex, values, sets);
    default:
      sqlError(ex, -204, p.qualifiedName());
      return false;
  }
}

}  // namespace hostsim
