#include "hostsim/hswirelog.h"

#include <sys/time.h>

#include <ctime>

#include "hostsim/hscells.h"
#include "hostsim/hsebcdic.h"
#include "hostsim/hstext.h"
#include "hostsim/hsxawire.h"

namespace hostsim {

// --- JSON -----------------------------------------------------------------------

std::string jsonQuote(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Copy one valid UTF-8 sequence, or write U+FFFD for a bad byte.
    size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len == 3) {
      auto c1 = static_cast<unsigned char>(s[i + 1]);
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (ok && len == 4) {
      auto c1 = static_cast<unsigned char>(s[i + 1]);
      ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
  return out;
}

void JsonObject::key(std::string_view k) {
  if (body_.size() > 1) body_ += ',';
  body_ += jsonQuote(k);
  body_ += ':';
}

JsonObject& JsonObject::str(std::string_view k, std::string_view value) {
  key(k);
  body_ += jsonQuote(value);
  return *this;
}

JsonObject& JsonObject::num(std::string_view k, int64_t value) {
  key(k);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::boolean(std::string_view k, bool value) {
  key(k);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::raw(std::string_view k, std::string_view json) {
  key(k);
  body_ += json;
  return *this;
}

// --- item descriptions ------------------------------------------------------------

namespace {

enum class Form {
  U8,
  U16,
  U32,
  Hex,          // raw bytes
  Bits32,       // four bytes shown in hex
  CcsidText,    // u16 CCSID, u16 or u32 length, text
  CcsidFixed,   // u16 CCSID, then the rest of the item as text in that CCSID
  CcsidEbcdic,  // u16 CCSID, then EBCDIC characters (language code, client level)
  Sort,         // 0x3804 of a request
  Triple16,     // three u16
  LibraryList,
  JobId,
  Utf8,
  Redacted,
  ServerAttributesReply,
  Sqlca,
  MessageId,
  RequestText,      // {u16 CCSID, u16 n, text}, read by its length word
  LongRequestText,  // {u16 CCSID, u32 n, text}
  Name,             // a request text item that may be empty (no package)
  Orientation,      // u16, or u16 and i32
  MarkerDescriptor,
  ParameterData,
  Format,           // data and marker formats of replies
  SxFormat,
  ResultData,
  ExtendedColumns,
  LobPiece,         // u16 CCSID, u32 length in characters, data
  PackageInfo,      // 0x380B of a package-information reply
  I32,
  XaXid,            // XA: formatID, gtrid and bqual lengths, bytes
  XaOptions,        // XA: mask, database name, timeouts
  XaXidList,        // XA: u32 n, n XIDs
};

struct ItemRow {
  uint16_t cp;
  const char* name;
  Form form;
};

// Items of the set-SQL-attributes request 0x1F80.
constexpr ItemRow kAttributeItems[] = {
    {0x3801, "unicode_ccsid", Form::U16},
    {0x3802, "language", Form::CcsidEbcdic},
    {0x3803, "client_level", Form::CcsidEbcdic},
    {0x3804, "sort_sequence", Form::Sort},
    {0x3806, "attribute_3806", Form::U16},
    {0x3807, "date_format", Form::U16},
    {0x3808, "date_separator", Form::U16},
    {0x3809, "time_format", Form::U16},
    {0x380A, "time_separator", Form::U16},
    {0x380B, "decimal", Form::U16},
    {0x380C, "naming", Form::U16},
    {0x380D, "debug", Form::U16},
    {0x380E, "commit_level", Form::U16},
    {0x380F, "default_schema", Form::CcsidText},
    {0x3811, "concurrency", Form::U16},
    {0x3812, "package", Form::U16},
    {0x3821, "attribute_3821", Form::U8},
    {0x3822, "max_field_length", Form::U32},
    {0x3824, "autocommit", Form::U8},
    {0x3825, "options_3825", Form::Bits32},
    {0x3826, "rdb_name", Form::CcsidFixed},
    {0x3827, "decimal_limits", Form::Triple16},
    {0x3828, "hex_parser", Form::U8},
    {0x3831, "wide_attribute", Form::Hex},
    {0x3833, "query_optimize_goal", Form::U8},
    {0x3834, "query_storage_limit", Form::U32},
    {0x3835, "decfloat_round_mode", Form::U16},
    {0x3836, "decfloat_error_option", Form::U16},
    {0x3837, "client_accounting", Form::CcsidText},
    {0x3838, "client_application", Form::CcsidText},
    {0x3839, "client_user", Form::CcsidText},
    {0x383A, "client_workstation", Form::CcsidText},
    {0x383B, "client_program_id", Form::CcsidText},
    {0x383C, "interface_type", Form::CcsidText},
    {0x383D, "interface_name", Form::CcsidText},
    {0x383E, "interface_level", Form::CcsidText},
    {0x383F, "attribute_383F", Form::U8},
    {0x3840, "concurrent_access_resolution", Form::U16},
    {0x3843, "attribute_3843", Form::U8},
    {0x3844, "xml_declaration", Form::U8},
};

constexpr ItemRow kExecuteImmediateItems[] = {
    {0x3807, "statement", Form::RequestText},   {0x3831, "statement", Form::LongRequestText},
    {0x380B, "cursor_name", Form::Name},        {0x3812, "statement_kind", Form::U16},
};
constexpr ItemRow kRpbItems[] = {
    {0x3801, "package_library", Form::Name}, {0x3804, "package_name", Form::Name},
    {0x3806, "statement_name", Form::Name},  {0x3808, "uses_package", Form::U8},
    {0x3809, "open_attributes", Form::U8},   {0x380B, "cursor_name", Form::Name},
    {0x3812, "statement_kind", Form::U16},   {0x3813, "package_options", Form::U16},
    {0x3817, "query_timeout", Form::U32},    {0x3820, "compression", Form::U16},
};
constexpr ItemRow kDescriptorItems[] = {{0x381E, "marker_descriptor", Form::MarkerDescriptor}};
constexpr ItemRow kPrepareItems[] = {
    {0x3829, "extended_columns", Form::U8},
    {0x3807, "statement", Form::RequestText},
    {0x3831, "statement", Form::LongRequestText},
    {0x380D, "sensitivity", Form::U16},
};
constexpr ItemRow kExecuteItems[] = {{0x381F, "parameter_data", Form::ParameterData}};
constexpr ItemRow kOpenItems[] = {
    {0x3809, "open_attributes", Form::U8}, {0x380D, "sensitivity", Form::U16},
    {0x3827, "max_rows", Form::U32},       {0x381F, "parameter_data", Form::ParameterData},
    {0x380B, "cursor_name", Form::Name},   {0x3806, "statement_name", Form::Name},
    {0x3833, "block_in_bytes", Form::U8},  {0x3834, "block_bytes", Form::U32},
    {0x380C, "block_rows", Form::U32},
};
constexpr ItemRow kFetchItems[] = {
    {0x380C, "block_rows", Form::U32},    {0x3833, "block_in_bytes", Form::U8},
    {0x3834, "block_bytes", Form::U32},   {0x380E, "orientation", Form::Orientation},
    {0x380B, "cursor_name", Form::Name},
};
constexpr ItemRow kCloseItems[] = {{0x3810, "close_option", Form::U8}};
constexpr ItemRow kCommitItems[] = {{0x380F, "hold", Form::U8}};
constexpr ItemRow kLibraryListItems[] = {{0x3813, "library_list", Form::LibraryList}};
constexpr ItemRow kCancelItems[] = {{0x3826, "job_id", Form::JobId}};
constexpr ItemRow kRetrieveLobItems[] = {
    {0x3818, "locator", Form::Bits32}, {0x3819, "length", Form::U32},     {0x381A, "offset", Form::U32},
    {0x3828, "column", Form::U32},     {0x381B, "rle_allowed", Form::U8}, {0x3821, "option_3821", Form::U8},
};
constexpr ItemRow kWriteLobItems[] = {
    {0x3818, "locator", Form::Bits32},
    {0x3819, "length", Form::U32},
    {0x381A, "offset", Form::U32},
    {0x381D, "piece", Form::LobPiece},
};
constexpr ItemRow kPackageItems[] = {
    {0x3801, "package_library", Form::Name},
    {0x3804, "package_name", Form::Name},
    {0x3813, "package_options", Form::U16},
};
// The catalog server's requests: names with their pattern bytes, the
// field selections and the object-type selector.
constexpr ItemRow kLibraryInfoItems[] = {
    {0x3801, "library", Form::Name}, {0x3816, "library_pattern", Form::U8}, {0x381D, "selection", Form::Bits32}};
constexpr ItemRow kFileInfoItems[] = {
    {0x3801, "library", Form::Name},     {0x3816, "library_pattern", Form::U8}, {0x3802, "table", Form::Name},
    {0x3817, "table_pattern", Form::U8}, {0x382A, "option_382A", Form::U8},      {0x3809, "selector", Form::U16},
    {0x3821, "selection", Form::Bits32}, {0x382D, "option_382D", Form::U16},
};
constexpr ItemRow kColumnInfoItems[] = {
    {0x3801, "library", Form::Name},      {0x3816, "library_pattern", Form::U8}, {0x3802, "table", Form::Name},
    {0x3817, "table_pattern", Form::U8},  {0x382A, "option_382A", Form::U8},      {0x380C, "column", Form::Name},
    {0x381B, "column_pattern", Form::U8}, {0x3824, "selection", Form::Bits32},    {0x382E, "option_382E", Form::U16},
};
constexpr ItemRow kStatisticsItems[] = {
    {0x3801, "library", Form::Name},    {0x3802, "table", Form::Name},      {0x382A, "option_382A", Form::U8},
    {0x380D, "uniqueness", Form::U16}, {0x3825, "selection", Form::Bits32},
};
constexpr ItemRow kForeignKeyItems[] = {
    {0x380E, "pk_library", Form::Name}, {0x3810, "pk_table", Form::Name},      {0x3811, "fk_library", Form::Name},
    {0x3813, "fk_table", Form::Name},   {0x3826, "selection", Form::Bits32},   {0x382A, "option_382A", Form::U8},
};
constexpr ItemRow kPrimaryKeyItems[] = {
    {0x380E, "library", Form::Name}, {0x3810, "table", Form::Name}, {0x3827, "selection", Form::Bits32},
    {0x382A, "option_382A", Form::U8}};
constexpr ItemRow kSpecialColumnItems[] = {
    {0x3801, "library", Form::Name},  {0x3802, "table", Form::Name}, {0x382A, "option_382A", Form::U8},
    {0x3814, "nullable", Form::U8},   {0x3828, "selection", Form::Bits32},
};
constexpr ItemRow kRetrieveLobReplyItems[] = {
    {0x380F, "lob_data", Form::LobPiece},
    {0x3810, "lob_length", Form::LobPiece},
};
constexpr ItemRow kPackageReplyItems[] = {{0x380B, "package_information", Form::PackageInfo}};

constexpr ItemRow kSignonRequestItems[] = {
    {0x7101, "protocol_version", Form::U16}, {0x7102, "user", Form::Utf8},
    {0x7103, "client_nonce", Form::Hex},     {0x7105, "proof", Form::Redacted},
    {0x7106, "new_password", Form::Redacted}, {0x7107, "service", Form::U16},
};
constexpr ItemRow kSignonReplyItems[] = {
    {0x7111, "server_nonce", Form::Hex}, {0x7112, "salt", Form::Hex},         {0x7113, "iterations", Form::U32},
    {0x7114, "server_signature", Form::Hex}, {0x7115, "host_level", Form::U32}, {0x7116, "host_ccsid", Form::U16},
    {0x7117, "job_id", Form::JobId},     {0x7118, "user", Form::Utf8},
};
constexpr ItemRow kControlRequestItems[] = {{0x7F01, "command", Form::Utf8}};
constexpr ItemRow kControlReplyItems[] = {{0x7F11, "result", Form::Utf8}};

// The XA server 0xE00F.
constexpr ItemRow kXaRequestItems[] = {
    {0x3A01, "xid", Form::XaXid},
    {0x3A02, "flags", Form::Bits32},
    {0x3A03, "options", Form::XaOptions},
    {0x3A04, "count", Form::U32},
};
constexpr ItemRow kXaReplyItems[] = {
    {0x3A11, "xa_result", Form::I32},
    {0x3A12, "xids", Form::XaXidList},
};

constexpr ItemRow kReplyItems[] = {
    {0x3801, "message_id", Form::MessageId},
    {0x3802, "first_level_text", Form::CcsidText},
    {0x3803, "second_level_text", Form::CcsidText},
    {0x3804, "server_attributes", Form::ServerAttributesReply},
    {0x3807, "sqlca", Form::Sqlca},
    {0x380C, "data_format", Form::Format},
    {0x380D, "marker_format", Form::Format},
    {0x380E, "result_data", Form::ResultData},
    {0x3811, "extended_columns", Form::ExtendedColumns},
    {0x3812, "data_format", Form::SxFormat},
    {0x3813, "marker_format", Form::SxFormat},
};

struct RowSet {
  const ItemRow* rows;
  size_t count;
  bool secret;  // unknown items of this frame are not shown
};

template <size_t N>
RowSet rowsOf(const ItemRow (&rows)[N], bool secret = false) {
  return {rows, N, secret};
}

RowSet rowsFor(uint16_t serverId, uint16_t requestId, Direction dir) {
  if (serverId == kServerSignon) return dir == Direction::In ? rowsOf(kSignonRequestItems, true) : rowsOf(kSignonReplyItems, true);
  if (serverId == kServerControl) return dir == Direction::In ? rowsOf(kControlRequestItems) : rowsOf(kControlReplyItems);
  if (serverId == kServerXa) return dir == Direction::In ? rowsOf(kXaRequestItems) : rowsOf(kXaReplyItems);
  if (dir == Direction::Out) return rowsOf(kReplyItems);
  if (serverId == kServerLibraryList && requestId == 0x180C) return rowsOf(kLibraryListItems);
  if (serverId == kServerCatalog) {
    switch (requestId) {
      case 0x1800: return rowsOf(kLibraryInfoItems);
      case 0x1804: return rowsOf(kFileInfoItems);
      case 0x1807: return rowsOf(kColumnInfoItems);
      case 0x1808: return rowsOf(kStatisticsItems);
      case 0x1809: return rowsOf(kForeignKeyItems);
      case 0x180A: return rowsOf(kPrimaryKeyItems);
      case 0x180B: return rowsOf(kSpecialColumnItems);
      default: break;
    }
  }
  if (serverId == kServerSql) {
    switch (requestId) {
      case 0x1F80: return rowsOf(kAttributeItems);
      case 0x1806: case 0x1809: return rowsOf(kExecuteImmediateItems);
      case 0x1818: return rowsOf(kCancelItems);
      case 0x1D00: case 0x1D03: return rowsOf(kRpbItems);
      case 0x1E00: return rowsOf(kDescriptorItems);
      case 0x1803: return rowsOf(kPrepareItems);
      case 0x1805: return rowsOf(kExecuteItems);
      case 0x1804: case 0x180E: return rowsOf(kOpenItems);
      case 0x180B: return rowsOf(kFetchItems);
      case 0x180A: return rowsOf(kCloseItems);
      case 0x1807: case 0x1808: return rowsOf(kCommitItems);
      case 0x1816: return rowsOf(kRetrieveLobItems);
      case 0x1817: return rowsOf(kWriteLobItems);
      case 0x180F: case 0x1815: return rowsOf(kPackageItems);
      default: break;
    }
  }
  return {nullptr, 0, false};
}

// Reply items that only some requests carry, looked up before the common
// ones.
RowSet replyRowsFor(uint16_t serverId, uint16_t requestId) {
  if (serverId == kServerSql && requestId == 0x1816) return rowsOf(kRetrieveLobReplyItems);
  if (serverId == kServerSql && requestId == 0x1815) return rowsOf(kPackageReplyItems);
  return {nullptr, 0, false};
}

constexpr size_t kHexCap = 4096;

std::string hexValue(const uint8_t* data, size_t n) {
  return jsonQuote(hex(data, n < kHexCap ? n : kHexCap));
}

std::string textJson(uint16_t ccsid, const uint8_t* data, size_t n) {
  std::string text;
  if (decodeText(ccsid, data, n, text)) return jsonQuote(text);
  return "null";
}

std::string trimmedEbcdic(const uint8_t* data, size_t n) {
  std::string s = fromEbcdic(data, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string jobJson(const uint8_t* p) {
  JobId job = decodeJobId(p);
  return JsonObject().str("name", job.name).str("user", job.user).str("number", job.number).text();
}

constexpr size_t kLoggedRows = 64;
constexpr size_t kLoggedValueBytes = 256;

std::string fieldsJson(const uint8_t* d, size_t count, size_t entry, bool sx, uint16_t jobCcsid) {
  std::string out = "[";
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* f = d + i * entry;
    uint16_t type = be16(f + 2);
    JsonObject o;
    o.str("type", hostTypeName(type)).num("code", type & ~1).boolean("nullable", (type & 1) != 0);
    o.num("length", be32(f + 4)).num("at8", be16(f + 8)).num("at10", be16(f + 10)).num("ccsid", be16(f + 12));
    if (f[14]) o.str("direction", hex(f + 14, 1));
    std::string name;
    if (!sx) {
      size_t n = be16(f + 30);
      decodeText(be16(f + 32), f + 34, n < 30 ? n : 30, name);
    } else {
      uint32_t off = be32(f + 32), len = be32(f + 36);
      const uint8_t* v = f + off;
      if (len >= 8 && be16(v + 4) == 0x3840 && be32(v) <= len && be32(v) >= 8) decodeText(jobCcsid, v + 8, be32(v) - 8, name);
    }
    o.str("name", name);
    out += (i ? "," : "") + o.text();
  }
  return out + "]";
}

std::string rowJson(const std::vector<HostField>& fields, const std::vector<uint32_t>* places, const uint8_t* row,
                    const std::vector<int16_t>& indicators, const DateTimeFormats& fm) {
  std::string out = "[";
  uint32_t place = 0;
  for (size_t j = 0; j < fields.size(); ++j) {
    uint32_t at = places ? (*places)[j] : place;
    place += fields[j].length;
    if (j) out += ',';
    int16_t ind = indicators[j];
    if (ind == -1) out += "null";
    else if (ind == -5) out += "\"<default>\"";
    else if (ind == -7) out += "\"<unassigned>\"";
    else out += cellJson(fields[j], row + at, fm, kLoggedValueBytes);
  }
  return out + "]";
}

// Decodes one item into `obj`; false when the item does not fit its form.
bool decodeInto(const ItemRow& row, const Item& item, JsonObject& obj, const ValueContext& vc) {
  const uint8_t* d = item.data;
  size_t n = item.size();
  switch (row.form) {
    case Form::U8:
      if (n != 1) return false;
      obj.num("value", d[0]);
      return true;
    case Form::U16:
      if (n != 2) return false;
      obj.num("value", be16(d));
      return true;
    case Form::U32:
      if (n != 4) return false;
      obj.num("value", be32(d));
      return true;
    case Form::Hex:
      obj.raw("value", hexValue(d, n));
      if (n > kHexCap) obj.boolean("truncated", true);
      return true;
    case Form::Bits32:
      if (n != 4) return false;
      obj.raw("value", hexValue(d, n));
      return true;
    case Form::Redacted:
      obj.str("value", "<redacted>");
      return true;
    case Form::Utf8: {
      obj.str("value", std::string_view(reinterpret_cast<const char*>(d), n));
      return true;
    }
    case Form::CcsidText: {
      TextView t;
      if (!decodeTextItem(item, t)) return false;
      obj.num("ccsid", t.ccsid);
      if (t.longForm) obj.boolean("long_form", true);
      obj.raw("value", textJson(t.ccsid, t.data, t.size));
      obj.raw("hex", hexValue(t.data, t.size));
      return true;
    }
    case Form::RequestText: case Form::LongRequestText: case Form::Name: {
      if (row.form == Form::Name && n == 0) {
        obj.str("value", "");
        return true;
      }
      TextView t;
      if (!decodeRequestText(item, row.form == Form::LongRequestText, t)) return false;
      obj.num("ccsid", t.ccsid);
      obj.raw("value", textJson(t.ccsid, t.data, t.size));
      obj.raw("hex", hexValue(t.data, t.size));
      return true;
    }
    case Form::CcsidFixed:
      if (n < 2) return false;
      obj.num("ccsid", be16(d));
      obj.raw("value", textJson(be16(d), d + 2, n - 2));
      obj.raw("hex", hexValue(d + 2, n - 2));
      return true;
    case Form::CcsidEbcdic:
      if (n < 2) return false;
      obj.num("ccsid", be16(d));
      obj.str("value", trimmedEbcdic(d + 2, n - 2));
      obj.raw("hex", hexValue(d + 2, n - 2));
      return true;
    case Form::Orientation:
      if (n != 2 && n != 6) return false;
      obj.num("value", be16(d));
      if (n == 6) obj.num("offset", static_cast<int32_t>(be32(d + 2)));
      return true;
    case Form::MarkerDescriptor: {
      MarkerDescriptor md;
      std::string error;
      if (!decodeMarkerDescriptor(d, n, md, error)) {
        obj.str("error", error);
        return false;
      }
      obj.raw("value", JsonObject()
                           .num("count", static_cast<int64_t>(md.fields.size()))
                           .num("record_length", md.recordLength)
                           .raw("fields", fieldsJson(d + 16, md.fields.size(), kFieldDescLength, false, vc.jobCcsid))
                           .text());
      return true;
    }
    case Form::ParameterData: {
      if (n < 20) return false;
      JsonObject v;
      v.num("rows", be32(d + 4)).num("count", be16(d + 8)).num("record_length", be32(d + 16));
      ParameterRows rows;
      std::string error;
      if (vc.values && vc.descriptor) {
        if (decodeParameterData(d, n, *vc.descriptor, rows, error)) {
          std::string all = "[";
          for (uint32_t r = 0; r < rows.rows && r < kLoggedRows; ++r) {
            std::vector<int16_t> ind(rows.count);
            for (uint16_t p = 0; p < rows.count; ++p) ind[p] = rows.indicator(r, p);
            all += (r ? "," : "") + rowJson(vc.descriptor->fields, &vc.descriptor->places,
                                            rows.data + size_t{r} * vc.descriptor->recordLength, ind, vc.formats);
          }
          v.raw("values", all + "]");
        } else {
          v.str("refused", error);
        }
      }
      obj.raw("value", v.text());
      return true;
    }
    case Form::Format: case Form::SxFormat: {
      if (item.ll < kFormatHead) return false;
      const uint8_t* p = d - kItemHead;
      size_t count = be32(p + 10);
      size_t entry = row.form == Form::SxFormat ? kSxFieldDescLength : kFieldDescLength;
      if (count > (item.ll - kFormatHead) / entry) return false;
      obj.raw("value", JsonObject()
                           .num("count", static_cast<int64_t>(count))
                           .num("record_length", be32(p + 18))
                           .raw("date_time", "[" + std::to_string(p[14]) + "," + std::to_string(p[15]) + "," +
                                                 std::to_string(p[16]) + "," + std::to_string(p[17]) + "]")
                           .raw("fields", fieldsJson(p + kFormatHead, count, entry, row.form == Form::SxFormat, vc.jobCcsid))
                           .text());
      return true;
    }
    case Form::ResultData: {
      if (item.ll < 26) return false;
      const uint8_t* p = d - kItemHead;
      uint32_t rows = be32(p + 10), length = be32(p + 22);
      uint16_t cols = be16(p + 14), indicatorSize = be16(p + 16) ? 2 : 0;
      JsonObject v;
      v.num("rows", rows).num("columns", cols).num("row_length", length);
      uint64_t need = 26 + uint64_t{rows} * (uint64_t{cols} * indicatorSize + length);
      if (vc.values && vc.columns && vc.columns->size() == cols && need <= item.ll) {
        std::string all = "[";
        const uint8_t* data = p + 26 + size_t{rows} * cols * indicatorSize;
        for (uint32_t r = 0; r < rows && r < kLoggedRows; ++r) {
          std::vector<int16_t> ind(cols, 0);
          for (uint16_t c = 0; c < cols && indicatorSize; ++c)
            ind[c] = static_cast<int16_t>(be16(p + 26 + (size_t{r} * cols + c) * 2));
          all += (r ? "," : "") + rowJson(*vc.columns, nullptr, data + size_t{r} * length, ind, vc.formats);
        }
        v.raw("values", all + "]");
      }
      obj.raw("value", v.text());
      return true;
    }
    case Form::ExtendedColumns: {
      if (item.ll < 10) return false;
      obj.num("count", be32(d));
      return true;
    }
    case Form::LobPiece: {
      if (n < 6) return false;
      obj.num("ccsid", be16(d)).num("length", be32(d + 2));
      if (n > 6) {
        obj.num("bytes", static_cast<int64_t>(n - 6)).raw("hex", hexValue(d + 6, n - 6));
        if (n - 6 > kHexCap) obj.boolean("truncated", true);
      }
      return true;
    }
    case Form::I32:
      if (n != 4) return false;
      obj.num("value", static_cast<int32_t>(be32(d)));
      return true;
    case Form::XaXid: {
      Xid xid;
      size_t used = 0;
      std::string why;
      if (!readXid(d, n, xid, used, why) || used != n) return false;
      obj.str("value", xidText(xid));
      return true;
    }
    case Form::XaOptions: {
      XaCall call;
      std::string why;
      if (!readXaCall(kXaOpen, {item}, call, why)) return false;
      obj.raw("value", JsonObject().str("mask", hex32(call.options.mask)).str("rdb_name", call.options.rdbName)
                           .num("transaction_timeout", call.options.transactionTimeout)
                           .num("lock_timeout", call.options.lockTimeout).text());
      return true;
    }
    case Form::XaXidList: {
      if (n < 4) return false;
      uint32_t count = be32(d);
      size_t at = 4;
      std::string list = "[";
      for (uint32_t k = 0; k < count; ++k) {
        Xid xid;
        size_t used = 0;
        std::string why;
        if (!readXid(d + at, n - at, xid, used, why)) return false;
        at += used;
        list += (k ? "," : "") + jsonQuote(xidText(xid));
      }
      if (at != n) return false;
      obj.raw("value", list + "]");
      return true;
    }
    case Form::PackageInfo: {
      if (item.ll < 48) return false;
      const uint8_t* p = d - kItemHead;
      uint16_t count = be16(p + 30);
      if (48 + size_t{count} * 64 > item.ll) return false;
      std::string names = "[";
      for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 48 + size_t{i} * 64;
        if (i) names += ',';
        names += jsonQuote(trimmedEbcdic(e + 3, 18));
      }
      obj.raw("value", JsonObject().num("ccsid", be16(p + 10)).num("statements", count).raw("names", names + "]").text());
      return true;
    }
    case Form::Triple16:
      if (n != 6) return false;
      obj.raw("value", "[" + std::to_string(be16(d)) + "," + std::to_string(be16(d + 2)) + "," +
                           std::to_string(be16(d + 4)) + "]");
      return true;
    case Form::JobId:
      // The identity alone, or as the cancel request sends it: {u16 CCSID,
      // u16 26, identity}.
      if (n == kJobIdLength + 4 && be16(d + 2) == kJobIdLength) {
        obj.num("ccsid", be16(d));
        obj.raw("value", jobJson(d + 4));
        obj.raw("hex", hexValue(d + 4, kJobIdLength));
        return true;
      }
      if (n != kJobIdLength) return false;
      obj.raw("value", jobJson(d));
      return true;
    case Form::Sort: {
      // {u16 0}, {u16 1|2, u16 CCSID, language id}, or {u16 3, u16 CCSID,
      // u16 n, NAME, u16 n, LIB}.
      if (n < 2) return false;
      uint16_t kind = be16(d);
      JsonObject v;
      v.num("kind", kind);
      if (kind == 0) {
        if (n != 2) return false;
      } else if (kind == 1 || kind == 2) {
        if (n < 4) return false;
        v.num("ccsid", be16(d + 2)).raw("language", textJson(be16(d + 2), d + 4, n - 4));
      } else if (kind == 3) {
        if (n < 6) return false;
        uint16_t ccsid = be16(d + 2);
        size_t nameLen = be16(d + 4);
        if (n < 6 + nameLen + 2) return false;
        size_t libLen = be16(d + 6 + nameLen);
        if (n != 8 + nameLen + libLen) return false;
        v.num("ccsid", ccsid)
            .raw("name", textJson(ccsid, d + 6, nameLen))
            .raw("library", textJson(ccsid, d + 8 + nameLen, libLen));
      } else {
        return false;
      }
      obj.raw("value", v.text());
      return true;
    }
    case Form::LibraryList: {
      LibraryList list;
      std::string error;
      if (!decodeLibraryList(d, n, list, error)) {
        obj.str("error", error);
        return false;
      }
      obj.num("ccsid", list.ccsid);
      std::string arr = "[";
      for (size_t i = 0; i < list.entries.size(); ++i) {
        const LibraryEntry& e = list.entries[i];
        if (i) arr += ',';
        arr += JsonObject()
                   .str("indicator", std::string(1, ebcdicToAscii(e.indicator)))
                   .raw("name", textJson(list.ccsid, e.name.data(), e.name.size()))
                   .text();
      }
      obj.raw("value", arr + "]");
      return true;
    }
    case Form::ServerAttributesReply: {
      if (item.ll < kServerAttributesLength) return false;
      const uint8_t* p = d - kItemHead;
      uint16_t ccsid = be16(p + 27);
      std::string rdb, lib;
      decodeText(ccsid, p + 68, 18, rdb);
      decodeText(ccsid, p + 86, 10, lib);
      while (!rdb.empty() && rdb.back() == ' ') rdb.pop_back();
      while (!lib.empty() && lib.back() == ' ') lib.pop_back();
      obj.raw("value", JsonObject()
                           .num("job_ccsid", ccsid)
                           .str("level", trimmedEbcdic(p + 58, 10))
                           .str("mod_digits", fromEbcdic(p + 64, 4))
                           .str("rdb_name", rdb)
                           .str("library", lib)
                           .raw("job", jobJson(p + 96))
                           .text());
      return true;
    }
    case Form::Sqlca: {
      if (item.ll != kSqlcaItemLength) return false;
      const uint8_t* p = d - kItemHead;
      std::string tokens = "[";
      size_t ml = be16(p + 22);
      size_t off = 0;
      while (ml <= 70 && off + 2 <= ml) {
        size_t len = be16(p + 24 + off);
        if (off + 2 + len > ml) break;
        if (tokens.size() > 1) tokens += ',';
        tokens += jsonQuote(fromEbcdic(p + 26 + off, len));
        off += 2 + len;
      }
      std::string errd = "[";
      for (int k = 0; k < 6; ++k) errd += (k ? "," : "") + std::to_string(static_cast<int32_t>(be32(p + 102 + 4 * k)));
      obj.raw("value", JsonObject()
                           .num("sqlcode", static_cast<int32_t>(be32(p + 18)))
                           .str("sqlstate", fromEbcdic(p + 137, 5))
                           .raw("tokens", tokens + "]")
                           .raw("errd", errd + "]")
                           .str("sqlwarn", hex(p + 126, 11))
                           .text());
      return true;
    }
    case Form::MessageId:
      if (n != 9) return false;
      obj.num("ccsid", be16(d));
      obj.raw("value", textJson(be16(d), d + 2, 7));
      obj.raw("hex", hexValue(d + 2, 7));
      return true;
  }
  return false;
}

}  // namespace

std::string describeItems(uint16_t serverId, uint16_t requestId, Direction dir, const std::vector<Item>& items,
                          const ValueContext& values) {
  RowSet rows = rowsFor(serverId, requestId, dir);
  RowSet extra = dir == Direction::Out ? replyRowsFor(serverId, requestId) : RowSet{nullptr, 0, false};
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    JsonObject obj;
    obj.str("cp", hex16(item.cp)).num("ll", item.ll);
    const ItemRow* row = nullptr;
    for (size_t r = 0; r < extra.count && !row; ++r)
      if (extra.rows[r].cp == item.cp) row = &extra.rows[r];
    for (size_t r = 0; r < rows.count && !row; ++r)
      if (rows.rows[r].cp == item.cp) row = &rows.rows[r];
    if (row) {
      obj.str("name", row->name);
      JsonObject decoded = obj;
      if (decodeInto(*row, item, decoded, values)) {
        out += (i ? "," : "") + decoded.text();
        continue;
      }
      obj.boolean("malformed", true);
    }
    // Bytes of sign-on frames are shown only for the items known not to
    // carry a secret.
    if (rows.secret || (row && row->form == Form::Redacted)) {
      out += (i ? "," : "") + obj.text();
      continue;
    }
    obj.raw("hex", hexValue(item.data, item.size()));
    if (item.size() > kHexCap) obj.boolean("truncated", true);
    out += (i ? "," : "") + obj.text();
  }
  return out + "]";
}

bool itemFits(uint16_t serverId, uint16_t requestId, Direction dir, const Item& item) {
  RowSet rows = rowsFor(serverId, requestId, dir);
  for (size_t r = 0; r < rows.count; ++r)
    if (rows.rows[r].cp == item.cp) {
      JsonObject scratch;
      return decodeInto(rows.rows[r], item, scratch, ValueContext{});
    }
  return true;
}

std::string describeFrame(const std::string& time, uint64_t session, Direction dir, const Header& h,
                          const std::vector<Item>& items, const FrameNote& note) {
  JsonObject o;
  o.str("time", time).num("session", static_cast<int64_t>(session)).str("dir", dir == Direction::In ? "in" : "out");
  o.num("length", h.length).num("header_id", h.headerId).str("server", hex16(h.serverId)).num("instance", h.instance);
  o.num("correlation", h.correlation).num("template", h.templateLength).str("request", hex16(h.requestId));
  if (dir == Direction::In) {
    o.str("bitmap", hex32(h.bitmap));
    o.raw("handles", "[" + std::to_string(h.handles[0]) + "," + std::to_string(h.handles[1]) + "," +
                         std::to_string(h.handles[2]) + "," + std::to_string(h.handles[3]) + "," +
                         std::to_string(h.handles[4]) + "]");
    o.num("item_count", h.itemCount);
  } else {
    o.num("flags", h.flags).num("class", h.errorClass).num("rc", h.returnCode);
  }
  if (note.compressed) o.boolean("compressed", true).num("compressed_length", note.compressedLength);
  if (!note.error.empty()) o.str("error", note.error);
  o.raw("items", describeItems(h.serverId, h.requestId, dir, items, note));
  return o.text();
}

std::string isoTimeNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm t{};
  gmtime_r(&tv.tv_sec, &t);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<long>(tv.tv_usec / 1000));
  return buf;
}

WireLog::~WireLog() {
  if (file_) std::fclose(file_);
}

bool WireLog::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "a");
  return file_ != nullptr;
}

void WireLog::write(const std::string& line) {
  if (!file_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace hostsim
