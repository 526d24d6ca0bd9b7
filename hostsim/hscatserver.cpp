// The catalog server (0xE006): libraries, files, columns, statistics,
// foreign keys, primary keys and special columns, answered from the SQLite
// schema with the same library and declared-type mapping as the SQL
// service. Every reply carries a data format and all its rows; nothing
// found is class 0, return code 1, with a format and no rows.
#include <algorithm>

#include "hostsim/hscatalog.h"
#include "hostsim/hsserver.h"
#include "hostsim/hssqlcore.h"
#include "hostsim/hstext.h"

namespace hostsim {

namespace {

// Bit 0 is the most significant bit, so bit 5 is 0x04000000. The default 0xB4000000 of fileInfo,
// 1011 0100 in its top byte, therefore selects bits 0, 2, 3 and 5.
bool bit(uint32_t selection, int n) { return (selection & (0x80000000u >> n)) != 0; }

// An absent item and one that is not exactly four bytes long both give the fallback, so a
// selection of the wrong size counts as not sent.
uint32_t u32Of(Exchange& ex, uint16_t cp, uint32_t fallback = 0) {
  const Item* i = ex.find(cp);
  return i && i->size() == 4 ? be32(i->data) : fallback;
}

// The two-byte counterpart of u32Of. A wrong size gives the fallback here too and does not fail
// the request, unlike a name item in nameArg.
uint16_t u16Of(Exchange& ex, uint16_t cp, uint16_t fallback = 0) {
  const Item* i = ex.find(cp);
  return i && i->size() == 2 ? be16(i->data) : fallback;
}

// The escape byte of LIKE patterns in the job CCSIDs whose backslash the
// client rewrites, else the backslash.
uint32_t escapeFor(uint16_t ccsid) {
  uint8_t byte = 0;
  switch (ccsid) {
    case 290: case 836: case 930: case 935: case 1388: case 1390: case 5026: byte = 0xB2; break;
    case 939: case 1027: case 1399: case 5035: byte = 0xE0; break;
    case 833: case 933: case 1364: byte = 0xB2; break;
    default: return '\\';
  }
  std::string text;
  // The byte is decoded with the job CCSID itself, since one byte can be a different character in
  // another code page. If it does not decode, the backslash is used.
  if (!decodeValueText(ccsid, &byte, 1, text) || text.empty()) return '\\';
  uint32_t cp = static_cast<unsigned char>(text[0]);
  size_t n = cp >= 0xF0 ? 4 : cp >= 0xE0 ? 3 : cp >= 0xC0 ? 2 : 1;
  // Removes the length marker of the UTF-8 lead byte. For the bytes C2 AC, n is 2 and the mask
  // 0xFF >> 3 = 0x1F leaves 0x02; the loop then gives 0x02 << 6 | 0x2C = 0xAC. The loop also stops
  // at the end of the text, so a cut-off sequence is not read past its end.
  if (n > 1) cp &= 0xFF >> (n + 1);
  for (size_t k = 1; k < n && k < text.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(text[k]) & 0x3F);
  return cp;
}

// A name of the request: {u16 CCSID, u16 length, text}, and the pattern
// byte after it (0xF1 a LIKE pattern, 0xF0 exact).
struct NameArg {
  // Stays false when the request has no such item, and matches() then accepts any value.
  bool present = false;
  bool pattern = false;
  std::string text;
  uint32_t escape = '\\';
  // The exact comparison is byte for byte and sees case. It relies on nameArg having removed the
  // trailing blanks that pad a name on the wire.
  bool matches(const std::string& value) const {
    if (!present) return true;
    return pattern ? likeMatch(text, value, escape) : text == value;
  }
};

// A false result means ex.fail has already been called, so the handler must return without
// building a reply. An absent item is a success that leaves arg.present false. A patternCp of 0
// means the request has no pattern byte for this name, which makes it exact.
bool nameArg(Exchange& ex, uint16_t cp, uint16_t patternCp, NameArg& arg) {
  arg = NameArg{};
  const Item* item = ex.find(cp);
  if (!item) return true;
  TextView t;
  if (!decodeRequestText(*item, false, t)) {
    ex.fail(kClassBadRequest, -2, "name item " + hex16(cp) + " does not fit its form");
    return false;
  }
  // A name item without a CCSID is read in the job CCSID. The CCSID chosen here also decides the
  // escape character below.
  uint16_t ccsid = t.ccsid ? t.ccsid : ex.session.server().config().jobCcsid;
  if (!decodeValueText(ccsid, t.data, t.size, arg.text)) {
    ex.fail(kClassBadRequest, -2, "name item " + hex16(cp) + " is not valid in CCSID " + std::to_string(ccsid));
    return false;
  }
  while (!arg.text.empty() && arg.text.back() == ' ') arg.text.pop_back();
  // Set even when trimming has left nothing, so an exact name of blanks is compared as the empty
  // string and does not behave like a missing item.
  arg.present = true;
  arg.escape = escapeFor(ccsid);
  if (patternCp) {
    const Item* p = ex.find(patternCp);
    // A missing pattern item, one of another size and one with a byte other than 0xF1 all leave
    // the name exact.
    arg.pattern = p && p->size() == 1 && p->data[0] == 0xF1;
  }
  return true;
}

// The libraries a request searches: those its library name matches, or,
// when it names none, the user part of the job library list in order.
std::vector<std::string> searchedLibraries(Exchange& ex, const NameArg& library) {
  // The order of this list matters: resolve takes the first library that holds the table, and
  // objectsOf returns its objects in this order.
  if (!library.present) return jobLibraryList(ex);
  std::vector<std::string> out;
  for (const std::string& l : librariesOf(ex))
    if (library.matches(l)) out.push_back(l);
  return out;
}

CatalogReader readerOf(Exchange& ex) { return CatalogReader(sqlOf(ex).db(), ex.session.server().config().library); }

// Objects of the searched libraries whose name matches, in library order.
std::vector<CatalogObject> objectsOf(Exchange& ex, const NameArg& library, const NameArg& table) {
  std::vector<std::string> libraries = searchedLibraries(ex, library);
  // The object list is read once and then scanned for each library. With the libraries in the
  // outer loop the result follows their order, and inside one library the order of the reader is
  // kept.
  std::vector<CatalogObject> all = readerOf(ex).objects(), out;
  for (const std::string& l : libraries)
    for (const CatalogObject& o : all)
      if (o.library == l && table.matches(o.name)) out.push_back(o);
  return out;
}

// An exact table: in its library, or the first library of the job
// library list that holds it.
bool resolve(Exchange& ex, const NameArg& library, const NameArg& table, CatalogObject& out) {
  // Without a table name nothing is resolved, so the requests built on this answer with no rows
  // instead of listing a whole library. The name is passed on as plain text; the callers read it
  // with a patternCp of 0, so it cannot be a pattern.
  if (!table.present) return false;
  for (const std::string& l : searchedLibraries(ex, library))
    if (readerOf(ex).find(l, table.text, out)) return true;
  return false;
}

uint16_t jobCcsidOf(Exchange& ex) { return ex.session.server().config().jobCcsid; }

// Fields of the reply, kept with the session so that the wire log can show
// the rows after the handler returned.
class Reply {
 public:
  explicit Reply(Exchange& ex) : ex_(ex) {}
  // A handler first declares its fields and then fills each row under the same selection bits in
  // the same order. A bit tested for the field but not for the value, or the other way round,
  // would shift the values after it into the wrong columns.
  void field(HostField f) { fields_.push_back(std::move(f)); }
  // A row of the values of the fields asked for, in field order.
  std::vector<BindValue>& row() {
    // The reference holds until the next call of row(), which may move the rows when the vector
    // grows. Finish one row before starting the next.
    rows_.emplace_back();
    return rows_.back();
  }
  void send() {
    // The rows are converted before anything is added to the reply. If one of them cannot be
    // converted, the request ends in sqlError with neither a format nor data from here.
    CatalogResult result(fields_);
    const DateTimeFormats fm = formatsOf(ex_);
    for (const std::vector<BindValue>& r : rows_)
      if (int32_t rc = result.addRow(r, fm)) {
        sqlError(ex_, rc, "catalog row");
        return;
      }
    if (ex_.wants(kReplyDataFormat)) ex_.reply.add(result.format(formatContextOf(ex_)));
    if (ex_.wants(kReplyResultData)) ex_.reply.add(result.resultData());
    // logColumns is a plain pointer, so it must not point at fields_, which is destroyed with this
    // object when the handler returns. The copy lasts until the next catalog reply of the same
    // session replaces it.
    std::vector<HostField>& kept = sqlOf(ex_).catalogReplyFields;
    kept = fields_;
    ex_.logColumns = &kept;
    if (result.rows() == 0) ex_.returnCode = 1;  // nothing found
  }

 private:
  Exchange& ex_;
  std::vector<HostField> fields_;
  std::vector<std::vector<BindValue>> rows_;
};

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

// Width of a name field: `base` bytes, more when a name needs them.
uint32_t widthOf(Exchange& ex, uint32_t base, const std::vector<std::string>& names) {
  // The width is measured in bytes of the job CCSID, not in characters. With a base of 10 and a
  // longest name of 14 encoded bytes the result is 14; shorter names leave it at 10. A name that
  // cannot be encoded does not affect the width.
  uint32_t w = base;
  for (const std::string& n : names) {
    Bytes b;
    if (encodeText(jobCcsidOf(ex), n, b) && b.size() > w) w = static_cast<uint32_t>(b.size());
  }
  return w;
}

std::string quotedLibrary(const std::string& name) {
  // Other names become delimited identifiers with inner quotes doubled, so a"b turns into "a""b".
  if (isOrdinaryIdentifier(name)) return name;
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Names the request left out are not logged. A selector of -1 means the request has none. Handlers
// call this before Reply::send, so the event is written even when a row then fails to convert.
void catalogEvent(Exchange& ex, const char* what, std::initializer_list<std::pair<const char*, const NameArg*>> names,
                  uint32_t selection, int64_t rows, int selector = -1) {
  JsonObject e;
  e.str("event", "catalog").str("request", what);
  for (const auto& [key, arg] : names)
    if (arg->present) e.str(key, arg->text + (arg->pattern ? " (pattern)" : ""));
  e.str("selection", hex32(selection));
  if (selector >= 0) e.str("selector", hex16(static_cast<uint16_t>(selector)));
  e.num("rows", rows);
  event(ex, e);
}

// --- 0x1800 libraries --------------------------------------------------------------------

void libraryInfo(Exchange& ex) {
  NameArg library;
  if (!nameArg(ex, 0x3801, 0x3816, library)) return;
  // The default selects bits 0 and 1, that is both LIBRARY and TEXT.
  uint32_t selection = u32Of(ex, 0x381D, 0xC0000000);
  std::vector<std::string> libraries;
  // As an exact name this special value gives the job library list in its own order. With the
  // pattern byte set it is matched against the library names like other text.
  if (library.present && !library.pattern && library.text == "*USRLIBL") {
    libraries = jobLibraryList(ex);
  } else {
    for (const std::string& l : librariesOf(ex))
      if (library.matches(l)) libraries.push_back(l);
  }
  // Quoting comes before widthOf, so that the added quotes are counted in the width of the field.
  std::vector<std::string> shown;
  for (const std::string& l : libraries) shown.push_back(quotedLibrary(l));
  Reply reply(ex);
  uint16_t ccsid = jobCcsidOf(ex);
  if (bit(selection, 0)) reply.field(catalogChar("LIBRARY", widthOf(ex, 10, shown), ccsid));
  if (bit(selection, 1)) reply.field(catalogChar("TEXT", 50, ccsid));
  for (const std::string& l : shown) {
    std::vector<BindValue>& row = reply.row();
    if (bit(selection, 0)) row.push_back(text(l));
    // The value is blank, but it must still be pushed to keep the row as long as the field list.
    if (bit(selection, 1)) row.push_back(text(""));
  }
  catalogEvent(ex, "libraries", {{"library", &library}}, selection, static_cast<int64_t>(shown.size()));
  reply.send();
}

// --- 0x1804 files ------------------------------------------------------------------------

struct Selector {
  // Which kinds of object a request lists. `system` covers tables of libraries whose name starts
  // with QSYS, and `tables` covers the remaining ones. With all flags false, as for code 0x0011,
  // selected() accepts nothing.
  bool tables = false, views = false, aliases = false, system = false, all = false;
  bool aliasesFirst = false;
};

Selector selectorOf(uint16_t code) {
  Selector s;
  // Several codes give the same choice: 0x0005 and 0x000C both mean views alone. What differs
  // elsewhere can be the order, since 0x0004, 0x0007 and 0x0008 also ask for aliases ahead of the
  // rest.
  switch (code) {
    case 0x0004: s.tables = s.aliases = s.aliasesFirst = true; break;
    case 0x0005: s.views = true; break;
    case 0x0007: s.tables = s.views = s.aliases = s.aliasesFirst = true; break;
    case 0x000A: s.aliases = true; break;
    case 0x0006: s.system = true; break;
    case 0x0008: s.tables = s.system = s.aliases = s.aliasesFirst = true; break;
    case 0x0009: s.views = s.system = true; break;
    case 0x000B: s.tables = true; break;
    case 0x000C: s.views = true; break;
    case 0x000E: s.tables = s.views = true; break;
    case 0x000D: s.system = true; break;
    case 0x000F: s.tables = s.system = true; break;
    case 0x0010: s.views = s.system = true; break;
    case 0x0011: break;  // materialized query tables: this host has none
    // Codes not listed above select everything. This includes 0x0001, which fileInfo assumes when
    // the request has no selector.
    default: s.all = true; break;
  }
  return s;
}

bool selected(const Selector& s, const CatalogObject& o) {
  if (s.all) return true;
  // Just tables are split by library. A table in QSYS2 needs s.system and is not listed for
  // s.tables alone, while a view in QSYS2 is still chosen by s.views.
  bool system = o.type == 'T' && o.library.compare(0, 4, "QSYS") == 0;
  if (system) return s.system;
  switch (o.type) {
    case 'T': return s.tables;
    case 'V': return s.views;
    default: return s.aliases;
  }
}

void fileInfo(Exchange& ex) {
  NameArg library, table;
  if (!nameArg(ex, 0x3801, 0x3816, library) || !nameArg(ex, 0x3802, 0x3817, table)) return;
  uint16_t code = u16Of(ex, 0x3809, 0x0001);
  uint32_t selection = u32Of(ex, 0x3821, 0xB4000000);
  Selector s = selectorOf(code);
  std::vector<CatalogObject> found;
  for (const CatalogObject& o : objectsOf(ex, library, table))
    if (selected(s, o)) found.push_back(o);
  // The partition is stable, so the library order made by objectsOf survives both among the
  // aliases and among the other objects.
  if (s.aliasesFirst)
    std::stable_partition(found.begin(), found.end(), [](const CatalogObject& o) { return o.type == 'A'; });
  // The names are collected before the fields are declared, because a field's width is fixed at
  // declaration and has to hold the longest name found.
  std::vector<std::string> libraries, names;
  for (const CatalogObject& o : found) libraries.push_back(o.library), names.push_back(o.name);
  uint16_t ccsid = jobCcsidOf(ex);
  Reply reply(ex);
  if (bit(selection, 0)) reply.field(catalogChar("LIBRARY", widthOf(ex, 10, libraries), ccsid));
  if (bit(selection, 1)) reply.field(catalogChar("LONG_COMMENT", 254, ccsid));
  if (bit(selection, 2)) reply.field(catalogChar("TABLE", widthOf(ex, 128, names), ccsid));
  if (bit(selection, 3)) reply.field(catalogChar("TYPE", 1, ccsid));
  // Selection bits without a field here, such as bit 4, are ignored; they add neither a field nor
  // a value.
  if (bit(selection, 5)) reply.field(catalogChar("TEXT", 50, ccsid));
  for (const CatalogObject& o : found) {
    std::vector<BindValue>& row = reply.row();
    if (bit(selection, 0)) row.push_back(text(o.library));
    if (bit(selection, 1)) row.push_back(text(""));
    if (bit(selection, 2)) row.push_back(text(o.name));
    if (bit(selection, 3)) row.push_back(text(std::string(1, o.type)));
    if (bit(selection, 5)) row.push_back(text(""));
  }
  catalogEvent(ex, "files", {{"library", &library}, {"table", &table}}, selection, static_cast<int64_t>(found.size()),
               code);
  reply.send();
}

// --- 0x1807 columns -----------------------------------------------------------------------

void columnInfo(Exchange& ex) {
  NameArg library, table, column;
  if (!nameArg(ex, 0x3801, 0x3816, library) || !nameArg(ex, 0x3802, 0x3817, table) ||
      !nameArg(ex, 0x380C, 0x381B, column))
    return;
  // The default selects bits 0, 2, 4 to 11 and 13. COMMENT, ORDINAL and DEFAULT are sent when the
  // client sets their bits itself.
  uint32_t selection = u32Of(ex, 0x3824, 0xAFF40000);
  struct Found {
    // Points into the `objects` vector below, which must therefore stay unchanged for as long as
    // `found` is in use.
    const CatalogObject* object;
    ColumnInfo column;
    HostField field;
    // Position in the table, counted from 1 before the column filter applies: a request matching
    // just the third column still reports 3.
    int32_t ordinal;
  };
  std::vector<CatalogObject> objects = objectsOf(ex, library, table);
  CatalogReader reader = readerOf(ex);
  const TypeContext ctx = typeContextOf(ex);
  std::vector<Found> found;
  std::vector<std::string> libraries, names;
  for (const CatalogObject& o : objects) {
    std::vector<ColumnInfo> cols;
    // An object whose columns cannot be read is left out, and the request goes on with the others.
    if (!reader.columns(o, cols)) continue;
    for (size_t i = 0; i < cols.size(); ++i) {
      if (!column.matches(cols[i].name)) continue;
      HostField f;
      // A column whose declared type is not understood is still listed, described as the field
      // used for text storage.
      if (!readDeclaredType(cols[i].declaredType, ctx, f)) f = fieldForStorage(StorageClass::Text, ctx);
      found.push_back({&o, cols[i], f, static_cast<int32_t>(i + 1)});
      libraries.push_back(o.library);
      names.push_back(o.name);
      names.push_back(cols[i].name);
    }
  }
  uint16_t ccsid = jobCcsidOf(ex);
  // TABLE and COLUMN share one width, which is why `names` holds both table and column names.
  uint32_t nameWidth = widthOf(ex, 128, names);
  Reply reply(ex);
  if (bit(selection, 0)) reply.field(catalogChar("LIBRARY", widthOf(ex, 10, libraries), ccsid));
  if (bit(selection, 1)) reply.field(catalogChar("COMMENT", 254, ccsid));
  if (bit(selection, 2)) reply.field(catalogChar("TABLE", nameWidth, ccsid));
  if (bit(selection, 4)) reply.field(catalogChar("COLUMN", nameWidth, ccsid));
  if (bit(selection, 5)) reply.field(catalogChar("TEXT", 50, ccsid));
  // The type name is sent in CCSID 37 whatever the job CCSID is, unlike the other character fields
  // of this reply.
  if (bit(selection, 6)) reply.field(catalogChar("TYPE_NAME", 18, 37));
  if (bit(selection, 7)) reply.field(catalogInteger("PRECISION"));
  if (bit(selection, 8)) reply.field(catalogChar("NULLABLE", 1, ccsid));
  if (bit(selection, 9)) reply.field(catalogInteger("RADIX"));
  if (bit(selection, 10)) reply.field(catalogInteger("LENGTH"));
  if (bit(selection, 11)) reply.field(catalogInteger("SCALE"));
  if (bit(selection, 13)) reply.field(catalogInteger("CCSID"));
  if (bit(selection, 14)) reply.field(catalogInteger("ORDINAL"));
  if (bit(selection, 15)) reply.field(catalogVarchar("DEFAULT", 2000, ccsid, true));
  for (const Found& c : found) {
    std::vector<BindValue>& row = reply.row();
    const HostField& f = c.field;
    if (bit(selection, 0)) row.push_back(text(c.object->library));
    if (bit(selection, 1)) row.push_back(text(""));
    if (bit(selection, 2)) row.push_back(text(c.object->name));
    if (bit(selection, 4)) row.push_back(text(c.column.name));
    if (bit(selection, 5)) row.push_back(text(""));
    if (bit(selection, 6)) row.push_back(text(catalogTypeName(f)));
    if (bit(selection, 7)) row.push_back(integer(catalogPrecision(f)));
    if (bit(selection, 8)) row.push_back(text(c.column.notNull ? "N" : "Y"));
    if (bit(selection, 9)) row.push_back(integer(catalogRadix(f)));
    if (bit(selection, 10)) row.push_back(integer(catalogLength(f)));
    if (bit(selection, 11)) row.push_back(integer(catalogScale(f)));
    if (bit(selection, 13)) row.push_back(integer(f.ccsid));
    if (bit(selection, 14)) row.push_back(integer(c.ordinal));
    // A column without a default gets a BindValue with no kind set, not an empty text.
    if (bit(selection, 15)) row.push_back(c.column.defaultValue.empty() ? BindValue{} : text(c.column.defaultValue));
  }
  catalogEvent(ex, "columns", {{"library", &library}, {"table", &table}, {"column", &column}}, selection,
               static_cast<int64_t>(found.size()));
  reply.send();
}

// --- 0x1808 statistics ---------------------------------------------------------------------

void statisticsInfo(Exchange& ex) {
  NameArg library, table;
  if (!nameArg(ex, 0x3801, 0, library) || !nameArg(ex, 0x3802, 0, table)) return;
  // Just the value 1 limits the reply to unique indexes. The default of 4 and other values list
  // them all.
  bool uniqueOnly = u16Of(ex, 0x380D, 4) == 1;
  uint32_t selection = u32Of(ex, 0x3825, 0xBDC00000);
  // Stays as constructed when the table is not found. It is not read then, because without indexes
  // no row is built.
  CatalogObject o;
  std::vector<IndexInfo> indexes;
  if (resolve(ex, library, table, o))
    for (IndexInfo& ix : readerOf(ex).indexes(o))
      if (!uniqueOnly || ix.unique) indexes.push_back(std::move(ix));
  // Unique indexes come first. The sort is stable, so the order of the reader is kept within both
  // groups.
  std::stable_sort(indexes.begin(), indexes.end(),
                   [](const IndexInfo& a, const IndexInfo& b) { return a.unique && !b.unique; });
  uint16_t ccsid = jobCcsidOf(ex);
  Reply reply(ex);
  if (bit(selection, 0)) reply.field(catalogChar("LIBRARY", 10, ccsid));
  if (bit(selection, 2)) reply.field(catalogChar("TABLE", 128, ccsid));
  if (bit(selection, 3)) reply.field(catalogChar("UNIQUE", 1, ccsid));
  if (bit(selection, 4)) reply.field(catalogChar("INDEX_LIBRARY", 10, ccsid));
  if (bit(selection, 5)) reply.field(catalogChar("INDEX_NAME", 128, ccsid));
  if (bit(selection, 7)) reply.field(catalogChar("COLUMN", 128, ccsid));
  if (bit(selection, 8)) reply.field(catalogInteger("POSITION"));
  if (bit(selection, 9)) reply.field(catalogChar("ORDER", 1, ccsid));
  int64_t rows = 0;
  // Each column of an index makes one row. A unique index on two columns and another index on one
  // column give three rows with the positions 1, 2 and 1.
  for (const IndexInfo& ix : indexes)
    for (size_t k = 0; k < ix.columns.size(); ++k, ++rows) {
      std::vector<BindValue>& row = reply.row();
      if (bit(selection, 0)) row.push_back(text(o.library));
      if (bit(selection, 2)) row.push_back(text(o.name));
      // "D" marks an index that is not unique. In the ORDER field below the same letter means
      // descending.
      if (bit(selection, 3)) row.push_back(text(ix.unique ? "U" : "D"));
      if (bit(selection, 4)) row.push_back(text(ix.library));
      if (bit(selection, 5)) row.push_back(text(ix.name));
      if (bit(selection, 7)) row.push_back(text(ix.columns[k].name));
      if (bit(selection, 8)) row.push_back(integer(static_cast<int64_t>(k + 1)));
      if (bit(selection, 9)) row.push_back(text(ix.columns[k].descending ? "D" : "A"));
    }
  catalogEvent(ex, "statistics", {{"library", &library}, {"table", &table}}, selection, rows);
  reply.send();
}

// --- 0x1809 foreign keys, 0x180A primary keys ------------------------------------------------

std::string keyNameOf(CatalogReader& reader, const ForeignKeyInfo& fk) {
  // Finds the name of the parent key by looking for a unique index of the parent table with the
  // same columns in the same order. For a reference to (A, B) an index on (B, A) does not count.
  // Without a match, or when the parent table does not exist, the name is made up from the table
  // name, such as ORDERS_PK.
  CatalogObject target;
  if (!reader.find(fk.pkLibrary, fk.pkTable, target)) return fk.pkTable + "_PK";
  for (const IndexInfo& ix : reader.indexes(target)) {
    if (!ix.unique || ix.columns.size() != fk.columns.size()) continue;
    bool same = true;
    // In each column pair `second` is the parent column and `first` the column of the referencing
    // table; the rows of foreignKeyInfo use them the same way.
    for (size_t k = 0; k < ix.columns.size(); ++k) same = same && ix.columns[k].name == fk.columns[k].second;
    if (same) return ix.name;
  }
  return fk.pkTable + "_PK";
}

void foreignKeyInfo(Exchange& ex) {
  NameArg pkLibrary, pkTable, fkLibrary, fkTable;
  if (!nameArg(ex, 0x380E, 0, pkLibrary) || !nameArg(ex, 0x3810, 0, pkTable) || !nameArg(ex, 0x3811, 0, fkLibrary) ||
      !nameArg(ex, 0x3813, 0, fkTable))
    return;
  uint32_t selection = u32Of(ex, 0x3826, 0xBBF80000);
  CatalogReader reader = readerOf(ex);
  struct Key {
    // The table that holds the foreign key. It is copied, so the rows do not depend on the list it
    // was found in.
    CatalogObject table;
    ForeignKeyInfo fk;
  };
  std::vector<Key> keys;
  CatalogObject pk, fk;
  // False also when the request names no parent table, since resolve refuses an absent name.
  bool havePk = resolve(ex, pkLibrary, pkTable, pk);
  // With both tables named, the keys from the one to the other are listed. With just the
  // referencing table, all its keys are. With just the parent table, the keys that refer to it
  // are. With neither, there are no rows. A parent table that is named but not found also gives no
  // rows.
  if (fkTable.present) {
    if (resolve(ex, fkLibrary, fkTable, fk))
      for (ForeignKeyInfo& k : reader.foreignKeys(fk))
        if (!pkTable.present || (havePk && k.pkLibrary == pk.library && k.pkTable == pk.name)) keys.push_back({fk, k});
  } else if (havePk) {
    // Foreign keys are read from the table that declares them, so finding the references to a
    // parent means going through the tables of the whole catalog.
    for (const CatalogObject& o : reader.objects())
      if (o.type == 'T')
        for (ForeignKeyInfo& k : reader.foreignKeys(o))
          if (k.pkLibrary == pk.library && k.pkTable == pk.name) keys.push_back({o, k});
  }
  uint16_t ccsid = jobCcsidOf(ex);
  Reply reply(ex);
  if (bit(selection, 0)) reply.field(catalogChar("PK_LIBRARY", 10, ccsid));
  if (bit(selection, 2)) reply.field(catalogChar("PK_TABLE", 128, ccsid));
  if (bit(selection, 3)) reply.field(catalogChar("PK_COLUMN", 128, ccsid));
  if (bit(selection, 4)) reply.field(catalogChar("FK_LIBRARY", 10, ccsid));
  if (bit(selection, 6)) reply.field(catalogChar("FK_TABLE", 128, ccsid));
  if (bit(selection, 7)) reply.field(catalogChar("FK_COLUMN", 128, ccsid));
  if (bit(selection, 8)) reply.field(catalogSmallint("KEY_SEQ"));
  if (bit(selection, 9)) reply.field(catalogSmallint("UPDATE_RULE"));
  if (bit(selection, 10)) reply.field(catalogSmallint("DELETE_RULE"));
  if (bit(selection, 11)) reply.field(catalogChar("FK_NAME", 128, ccsid));
  if (bit(selection, 12)) reply.field(catalogChar("PK_NAME", 128, ccsid));
  int64_t rows = 0;
  for (const Key& k : keys) {
    // Looked up once per key, outside the column loop, as each column row of the key carries the
    // same name.
    std::string pkName = keyNameOf(reader, k.fk);
    // KEY_SEQ starts again at 1 for each key, while `rows` runs on over all keys and counts
    // columns, not keys.
    for (size_t i = 0; i < k.fk.columns.size(); ++i, ++rows) {
      std::vector<BindValue>& row = reply.row();
      if (bit(selection, 0)) row.push_back(text(k.fk.pkLibrary));
      if (bit(selection, 2)) row.push_back(text(k.fk.pkTable));
      if (bit(selection, 3)) row.push_back(text(k.fk.columns[i].second));
      if (bit(selection, 4)) row.push_back(text(k.table.library));
      if (bit(selection, 6)) row.push_back(text(k.table.name));
      if (bit(selection, 7)) row.push_back(text(k.fk.columns[i].first));
      if (bit(selection, 8)) row.push_back(integer(static_cast<int64_t>(i + 1)));
      if (bit(selection, 9)) row.push_back(integer(k.fk.updateRule));
      if (bit(selection, 10)) row.push_back(integer(k.fk.deleteRule));
      if (bit(selection, 11)) row.push_back(text(k.fk.name));
      if (bit(selection, 12)) row.push_back(text(pkName));
    }
  }
  catalogEvent(ex, "foreign keys",
               {{"pk_library", &pkLibrary}, {"pk_table", &pkTable}, {"fk_library", &fkLibrary}, {"fk_table", &fkTable}},
               selection, rows);
  reply.send();
}

void primaryKeyInfo(Exchange& ex) {
  NameArg library, table;
  if (!nameArg(ex, 0x380E, 0, library) || !nameArg(ex, 0x3810, 0, table)) return;
  uint32_t selection = u32Of(ex, 0x3827, 0xBC000000);
  CatalogObject o;
  IndexInfo key;
  if (resolve(ex, library, table, o)) {
    std::vector<IndexInfo> indexes = readerOf(ex).indexes(o);
    // Looks at the first index alone, so it depends on the reader listing the primary key ahead of
    // the other indexes. Otherwise `key` keeps no columns and the reply has no rows.
    if (!indexes.empty() && indexes.front().primaryKey) key = indexes.front();
  }
  uint16_t ccsid = jobCcsidOf(ex);
  Reply reply(ex);
  if (bit(selection, 0)) reply.field(catalogChar("LIBRARY", 10, ccsid));
  if (bit(selection, 2)) reply.field(catalogChar("TABLE", 128, ccsid));
  if (bit(selection, 3)) reply.field(catalogChar("COLUMN", 128, ccsid));
  if (bit(selection, 4)) reply.field(catalogSmallint("KEY_SEQ"));
  if (bit(selection, 5)) reply.field(catalogChar("KEY_NAME", 128, ccsid));
  for (size_t k = 0; k < key.columns.size(); ++k) {
    std::vector<BindValue>& row = reply.row();
    if (bit(selection, 0)) row.push_back(text(o.library));
    if (bit(selection, 2)) row.push_back(text(o.name));
    if (bit(selection, 3)) row.push_back(text(key.columns[k].name));
    if (bit(selection, 4)) row.push_back(integer(static_cast<int64_t>(k + 1)));
    if (bit(selection, 5)) row.push_back(text(key.name));
  }
  catalogEvent(ex, "primary keys", {{"library", &library}, {"table", &table}}, selection,
               static_cast<int64_t>(key.columns.size()));
  reply.send();
}

// --- 0x180B special columns ------------------------------------------------------------------

void specialColumnInfo(Exchange& ex) {
  NameArg library, table;
  if (!nameArg(ex, 0x3801, 0, library) || !nameArg(ex, 0x3802, 0, table)) return;
  // The default sets bits 3 to 7, the five fields below, and leaves bit 8 off.
  uint32_t selection = u32Of(ex, 0x3828, 0x1F000000);
  std::vector<std::pair<ColumnInfo, HostField>> found;
  CatalogObject o;
  // Bit 8 asks for the columns a row's version changes with: none here.
  if (!bit(selection, 8) && resolve(ex, library, table, o)) {
    CatalogReader reader = readerOf(ex);
    std::vector<ColumnInfo> cols;
    reader.columns(o, cols);
    const TypeContext ctx = typeContextOf(ex);
    // The outer loop follows the row identifier, so the rows come in its order and not in table
    // order. A name that is not among the columns read is dropped.
    for (const std::string& name : reader.bestRowIdentifier(o))
      for (const ColumnInfo& c : cols)
        if (c.name == name) {
          HostField f;
          if (!readDeclaredType(c.declaredType, ctx, f)) f = fieldForStorage(StorageClass::Text, ctx);
          found.push_back({c, f});
        }
  }
  // The fields are declared even when bit 8 has suppressed the search, so the client still gets a
  // format with no rows.
  uint16_t ccsid = jobCcsidOf(ex);
  Reply reply(ex);
  if (bit(selection, 3)) reply.field(catalogChar("COLUMN", 128, ccsid));
  if (bit(selection, 4)) reply.field(catalogChar("TYPE_NAME", 18, 37));
  if (bit(selection, 5)) reply.field(catalogInteger("PRECISION"));
  if (bit(selection, 6)) reply.field(catalogInteger("BUFFER_LENGTH"));
  if (bit(selection, 7)) reply.field(catalogSmallint("SCALE"));
  for (const auto& [c, f] : found) {
    std::vector<BindValue>& row = reply.row();
    if (bit(selection, 3)) row.push_back(text(c.name));
    if (bit(selection, 4)) row.push_back(text(catalogTypeName(f)));
    if (bit(selection, 5)) row.push_back(integer(catalogPrecision(f)));
    // Taken from catalogBufferLength, whereas LENGTH in columnInfo comes from catalogLength. A
    // change to one does not carry over to the other request.
    if (bit(selection, 6)) row.push_back(integer(catalogBufferLength(f)));
    if (bit(selection, 7)) row.push_back(integer(catalogScale(f)));
  }
  catalogEvent(ex, "special columns", {{"library", &library}, {"table", &table}}, selection,
               static_cast<int64_t>(found.size()));
  reply.send();
}

}  // namespace

// The handlers share one sequence: read the names, returning at once if one is bad, take the
// selection, look up the objects, declare fields and rows, log the event and send. A new request
// needs a case here; other ids fail with the class for unknown requests.
void catalogRequest(Exchange& ex) {
  switch (ex.header.requestId) {
    case 0x1800: return libraryInfo(ex);
    case 0x1804: return fileInfo(ex);
    case 0x1807: return columnInfo(ex);
    case 0x1808: return statisticsInfo(ex);
    case 0x1809: return foreignKeyInfo(ex);
    case 0x180A: return primaryKeyInfo(ex);
    case 0x180B: return specialColumnInfo(ex);
    default: return ex.fail(kClassUnknownRequest, -1, hex16(ex.header.requestId) + " on server 0xE006");
  }
}

}  // namespace hostsim
