// Descriptors (module odbcdesc): the record collection, the values derived
// from one record, copies, the attachment of explicit descriptors, and
// binding. The fields are in odbcdesc_fields.cpp, the implementation
// records of results in odbcdesc_results.cpp.
#include "statement/odbcdesc.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <new>

#include "convert/convtypes.h"
#include "core/handletable.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "statement/stmtinfo.h"

namespace {

// ODBC's SQL_C_DEFAULT. bindCol stores it in the record as it stands, while bindParam replaces it
// with a C type derived from the SQL type.
constexpr int32_t kSqlCDefault = 99;
constexpr uint32_t kInvalidIndex = 30077;  // 07009
constexpr uint32_t kNoMemory = 30027;      // HY001
constexpr uint32_t kBrokenReply = 30187;   // HY000

// The ODBC 2 date and time codes (9, 10, 11) stand for the ODBC 3 ones.
int32_t odbc3DatetimeCode(int32_t t) { return t >= 9 && t <= 11 ? t + 82 : t; }

// A descriptor that belongs to a statement takes that statement's code page, and only one without
// a statement falls back to its connection's.
uint16_t clientCcsidOf(const DESCRIPTOR_INFO& d) {
  if (const STATEMENT_INFO* s = statementOf(d)) return static_cast<uint16_t>(s->clientCodePage);
  return static_cast<uint16_t>(connectionOf(d)->clientCodePage);
}

}  // namespace

// ---------------------------------------------------------------------------
// The record collection
// ---------------------------------------------------------------------------

uint32_t atLeast(DESCRIPTOR_INFO* d, uint64_t n, ERROR_LIST* list) {
  // The limit is tested before anything grows, which also keeps the later narrowing of n to 32
  // bits lossless.
  if (n > kMaxDescriptorCount) return raiseError(list, kInvalidIndex);
  DESCRIPTOR_COLUMNS& c = d->columns;
  try {
    // Slot 0 is the bookmark record, so n records need n + 1 slots: a count of 3 means slots 0 to
    // 3. Even n = 0 makes the loop below create slot 0 if it is not there yet.
    if (n != 0) c.records.reserve(n + 1);
    while (c.records.size() < n + 1) {
      // The record is owned before it enters the collection, so an exception on the way frees it.
      // The collection holds pointers, so growing it does not move existing records, and a
      // DESCRIPTOR_RECORD* taken earlier stays valid.
      std::unique_ptr<DESCRIPTOR_RECORD> record(new DESCRIPTOR_RECORD);
      setRecordKindDefaults(record.get(), d->kind());
      c.records.push_back(std::move(record));
    }
  } catch (const std::bad_alloc&) {
    c.count = 0;
    return raiseError(list, kNoMemory);
  }
  c.count = static_cast<uint32_t>(n);
  return 0;
}

uint32_t setCount(DESCRIPTOR_INFO* d, uint64_t n, ERROR_LIST* list) {
  TRACE_DETAIL("odbcdesc.setCount - SQL_DESC_COUNT - value: " << n);
  // Tested here, ahead of atLeast's own test of the same limit, because that one would post 30077,
  // which blames the application's index rather than the host's reply.
  if (n > kMaxDescriptorCount) return raiseError(list, kBrokenReply);
  return atLeast(d, n, list);
}

// ---------------------------------------------------------------------------
// Values derived from one record
// ---------------------------------------------------------------------------

void setRecordTypeDefaults(DESCRIPTOR_RECORD* r) {
  // Only the fields named in a case are written; the others keep what an earlier type left.
  // Callers that have a length of their own must therefore store it after this call, or the
  // character cases reset it to 1.
  switch (r->type) {
    case SQL_CHAR:
    case SQL_WCHAR:  // SQL_C_WCHAR too
      r->length = 1;
      r->precision = 0;
      break;
    case SQL_NUMERIC:
      r->precision = 31;
      r->scale = 0;
      break;
    case SQL_REAL:  // SQL_C_FLOAT too
      r->precision = 53;
      break;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
      r->precision = 0;
      break;
    case SQL_TYPE_TIMESTAMP:
      r->precision = 6;
      break;
    default:
      break;
  }
}

void setTypeFromHostType(DESCRIPTOR_RECORD* r, uint16_t graphicCcsid, uint16_t hostCcsid, bool binaryFlag) {
  // The CCSID is read once on entry, because defaultCcsid may overwrite it below. Both the binary
  // and the UTF-16 decision rest on the value the host sent, not on the substitute.
  const uint16_t entryCcsid = r->ccsid;
  const bool binary = entryCcsid == 65535 && binaryFlag;
  const bool utf16 = entryCcsid == 13488 || entryCcsid == 1200;
  // A CCSID of 0 or 65535 becomes the job's (character) or graphic CCSID.
  auto defaultCcsid = [&](uint16_t ccsid) {
    // With binaryFlag set, a field of CCSID 65535 keeps it and gets a binary type. Without the
    // flag the same field becomes character data in the CCSID passed in. A CCSID of 0 is replaced
    // in either case.
    if (!binary && (r->ccsid == 0 || r->ccsid == 65535)) r->ccsid = ccsid;
  };
  r->graphic = 0;
  // Db2 marks a nullable field by an odd host type, so clearing the low bit lets one case serve
  // both forms: 404 and 405 both reach the BLOB case.
  switch (r->hostType & ~1) {
    case kHostTypeDate: r->type = SQL_TYPE_DATE; break;
    case kHostTypeTime: r->type = SQL_TYPE_TIME; break;
    case kHostTypeTimestamp: r->type = SQL_TYPE_TIMESTAMP; break;
    case kHostTypeDatalink: r->type = SQL_VARCHAR; break;
    case kHostTypeBlob:
    case kHostTypeBlobLocator: r->type = SQL_LONGVARBINARY; break;
    case kHostTypeClob:
    case kHostTypeClobLocator:
      r->type = binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR;
      defaultCcsid(hostCcsid);
      break;
    case kHostTypeDbclob:
    case kHostTypeDbclobLocator:
      r->type = binary ? SQL_LONGVARBINARY : utf16 ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR;
      r->graphic = 1;
      defaultCcsid(graphicCcsid);
      break;
    case kHostTypeVarchar:
    case kHostTypeLongVarchar:
      r->type = binary ? SQL_VARBINARY : SQL_VARCHAR;
      defaultCcsid(hostCcsid);
      break;
    case kHostTypeChar:
      r->type = binary ? SQL_BINARY : SQL_CHAR;
      defaultCcsid(hostCcsid);
      break;
    case kHostTypeVargraphic:
    case kHostTypeLongVargraphic:
      r->type = binary ? SQL_VARBINARY : utf16 ? SQL_WVARCHAR : SQL_VARCHAR;
      r->graphic = 1;
      defaultCcsid(graphicCcsid);
      break;
    case kHostTypeGraphic:
      r->type = binary ? SQL_BINARY : utf16 ? SQL_WCHAR : SQL_CHAR;
      r->graphic = 1;
      defaultCcsid(graphicCcsid);
      break;
    // The host uses one type for both float widths, so hostLength must already be set when this
    // runs: 4 bytes give SQL_REAL, any other length SQL_DOUBLE.
    case kHostTypeFloat: r->type = r->hostLength == 4 ? SQL_REAL : SQL_DOUBLE; break;
    case kHostTypeDecimal: r->type = SQL_DECIMAL; break;
    case kHostTypeNumeric: r->type = SQL_NUMERIC; break;
    case kHostTypeBigint: r->type = SQL_BIGINT; break;
    case kHostTypeInteger: r->type = SQL_INTEGER; break;
    case kHostTypeSmallint: r->type = SQL_SMALLINT; break;
    case kHostTypeRowid:
    case kHostTypeVarbinary: r->type = SQL_VARBINARY; break;
    case kHostTypeBinary: r->type = SQL_BINARY; break;
    case kHostTypeXml:
    case kHostTypeXmlLocator: r->type = -370; break;  // SQL_XML
    case kHostTypeDecfloat: r->type = SQL_VARCHAR; break;
    default: r->type = SQL_CHAR; break;
  }
}

// The type is a parameter, separate from r.type, so that columnSizeOfRecord can pass the SQL
// equivalent of a C type. The record itself only supplies precision and length.
uint64_t columnSizeForSqlType(const DESCRIPTOR_RECORD& r, int32_t type) {
  switch (type) {
    case SQL_TINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_STINYINT:
      return 3;
    case SQL_BIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_SBIGINT:
      return 19;
    case SQL_INTEGER:
    case SQL_C_ULONG:
    case SQL_C_SLONG:
    // Shares the integer's answer by coincidence: yyyy-mm-dd takes 10 characters, and a 32-bit
    // integer has up to 10 digits.
    case SQL_TYPE_DATE:
      return 10;
    case SQL_SMALLINT:
    case SQL_C_USHORT:
    case SQL_C_SSHORT:
      return 5;
    case SQL_BIT:
      return 1;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      // A negative precision would turn into a huge number in the unsigned result, so it is
      // reported as 0.
      return r.precision < 0 ? 0 : static_cast<uint64_t>(r.precision);
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return 15;
    case SQL_REAL:
      return 7;
    case SQL_TYPE_TIME:
      return 8;
    case SQL_TYPE_TIMESTAMP:
      // The length of yyyy-mm-dd hh:mm:ss.ffffff: 19 characters up to the seconds, the point and
      // six digits.
      return 26;
    default:
      return isCharacterOrBinarySqlType(type) ? r.length : 0;
  }
}

uint64_t columnSizeOfRecord(const DESCRIPTOR_RECORD& r, uint16_t kind) {
  // Implementation descriptors hold SQL types, application descriptors C types. The two number
  // ranges overlap, so the kind has to settle which one r.type is before it is looked up.
  if (kind == kDescIrd || kind == kDescIpd) return columnSizeForSqlType(r, r.type);
  if (r.type == SQL_C_CHAR || r.type == SQL_C_WCHAR || r.type == SQL_C_BINARY) return r.length;
  // Other C types are sized through the SQL type they correspond to; character and binary buffers
  // were answered above with the length stored in the record.
  return columnSizeForSqlType(r, sqlTypeForCType(r.type));
}

uint64_t octetLengthForSqlType(const DESCRIPTOR_RECORD& r) {
  switch (r.type) {
    case SQL_BIT:
    case SQL_TINYINT:
      return 1;
    case SQL_SMALLINT:
      return 2;
    case SQL_INTEGER:
    case SQL_REAL:
      return 4;
    case SQL_BIGINT:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return 8;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      // Two bytes are added for the sign and the decimal point, so precision 31 gives 33. The sum
      // is made in 64 bits and held at 0 or above before it becomes unsigned: a precision of -5
      // gives 0.
      return static_cast<uint64_t>(std::max<int64_t>(0, int64_t{r.precision} + 2));
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
      // Date and time values are counted as the ODBC structures: three 16-bit fields here, and 16
      // bytes for a timestamp with its 32-bit fraction.
      return 6;
    case SQL_TYPE_TIMESTAMP:
      return 16;
    default:
      if (!isCharacterOrBinarySqlType(r.type)) return 0;
      // A graphic field's length counts two-byte characters, so a length of 10 occupies 20 bytes.
      return r.graphic ? r.length * 2 : r.length;
  }
}

int32_t numPrecRadix(const DESCRIPTOR_RECORD& r, uint16_t kind) {
  // The range 2 to 8 runs from SQL_NUMERIC to SQL_DOUBLE in ODBC's numbering; SQL_BIGINT is
  // negative and has to be named separately.
  if (kind == kDescIrd || kind == kDescIpd) return r.type == SQL_BIGINT || (r.type >= 2 && r.type <= 8) ? 10 : 0;
  switch (r.type) {
    case SQL_C_UTINYINT:
    case SQL_C_UBIGINT:
    case SQL_C_STINYINT:
    case SQL_C_SBIGINT:
    case SQL_C_ULONG:
    case SQL_C_USHORT:
    case SQL_C_SLONG:
    case SQL_C_SSHORT:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_NUMERIC:
    case SQL_C_LONG:
    case SQL_C_SHORT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
      return 10;
    default:
      return 0;
  }
}

int32_t remapLobSqlType(const DESCRIPTOR_RECORD& r) {
  switch (r.hostType & ~1) {
    case kHostTypeBlob:
    case kHostTypeClob:
    case kHostTypeDbclob:
    case kHostTypeBlobLocator:
    case kHostTypeClobLocator:
    case kHostTypeDbclobLocator:
      // The offset keeps the LOB types apart, as it is added to the type setTypeFromHostType
      // chose: SQL_LONGVARCHAR (-1) becomes -93 and SQL_LONGVARBINARY (-4) becomes -96.
      return r.type - 92;
    case kHostTypeDatalink:
      // A DATALINK is held as SQL_VARCHAR (12), so this gives -92, the same code
      // effectiveConciseType reports under reportDatalink.
      return r.type - 104;
    default:
      return r.type;
  }
}

int32_t effectiveConciseType(const DESCRIPTOR_INFO& d, const DESCRIPTOR_RECORD& r) {
  const CONNECT_INFO& c = *connectionOf(d);
  // This setting decides alone: while it is on, LOBs keep their own type even if extendedType is
  // set as well.
  if (c.reportDatalink) return (r.hostType & ~1) == kHostTypeDatalink ? -92 : r.type;
  if (c.options.extendedType != 0) return remapLobSqlType(r);
  return r.type;
}

bool isLocatorHostType(const DESCRIPTOR_RECORD& r) {
  switch (r.hostType & ~1) {
    case kHostTypeBlobLocator:
    case kHostTypeClobLocator:
    case kHostTypeDbclobLocator:
    case kHostTypeXmlLocator:
      return true;
    default:
      return false;
  }
}

// Covers LOBs whose data travels in the row. Locator types are left to isLocatorHostType, so no
// host type satisfies both tests.
bool isLobHostType(const DESCRIPTOR_RECORD& r) {
  switch (r.hostType & ~1) {
    case kHostTypeBlob:
    case kHostTypeClob:
    case kHostTypeDbclob:
    case kHostTypeXml:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Copies and attachment
// ---------------------------------------------------------------------------

uint32_t odbcdesc::copy(DESCRIPTOR_INFO* target, const DESCRIPTOR_INFO* source) {
  uint32_t rc = 0;
  // The scope is given the address of rc, which is why refusals assign rc in the return statement
  // instead of returning the number directly.
  odbcTraceScope scope("odbcdesc.copy", &rc);
  // A descriptor copied onto itself already is its source.
  if (target == source) return rc;
  const DESCRIPTOR_COLUMNS& from = source->columns;
  // Growth comes first, so a failure leaves the target's header fields untouched. Its count may be
  // 0 by then, as atLeast resets it when memory runs out.
  if ((rc = setCount(target, from.count, target->diag())) != 0) return rc;
  target->arraySize = source->arraySize;
  target->hostRowLength = source->hostRowLength;
  target->arrayStatusPtr = source->arrayStatusPtr;
  target->bindOffsetPtr = source->bindOffsetPtr;
  target->bindType = source->bindType;
  target->rowsProcessedPtr = source->rowsProcessedPtr;
  // The bookmark record too, when the source has records at all.
  const bool rowToParameter = source->kind() == kDescArd && target->kind() == kDescApd;
  // Runs from the last record down to 0, so a count of 3 copies 3, 2, 1 and 0. A source without
  // slots has no record 0 to read, and the loop is skipped.
  for (uint64_t i = from.slots() ? from.count + 1 : 0; i-- > 0;) {
    DESCRIPTOR_RECORD* to = target->columns.at(i);
    copyDescRecord(to, *from.at(i));
    // An ARD's records can have a data pointer without the bound flag, which parameters need. It
    // is set after copyDescRecord so that the copy cannot overwrite it.
    if (rowToParameter && to->dataPtr) to->flags |= kRecordBound;
  }
  return rc;
}

uint32_t attachDescriptor(STATEMENT_INFO* s, int32_t attribute, uint64_t handle) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcdesc.attachDescriptor", &rc);
  // Any attribute other than the ARD's and the APD's is taken as the IPD's, so the caller must
  // pass one of the three.
  DESCRIPTOR_INFO* own = attribute == kDescArd ? &s->ard : attribute == kDescApd ? &s->apd : &s->ipd;
  DESCRIPTOR_INFO** active = attribute == kDescArd   ? &s->activeArd
                             : attribute == kDescApd ? &s->activeApd
                                                     : &s->activeIpd;
  if (handle == 0) {
    *active = own;
    return rc;
  }
  int32_t found = 0;
  // Releases the lookup's reference on every way out, refusals included.
  struct Reference {
    odbcObject* object;
    ~Reference() { releaseRefChain(object); }
  } ref{handleTable().lookupAndRef(handle, HandleKind::Descriptor, &found)};
  // The descriptor's own section is not entered: freeing a descriptor holds
  // it while it enters the section of every statement of its connection,
  // ours among them. The reference keeps it alive meanwhile, a descriptor
  // being freed is refused, and its kind is the one field written here.
  if (found != 0 || !ref.object->registered()) return rc = kInvalidDescriptorHandle;
  auto* d = static_cast<DESCRIPTOR_INFO*>(ref.object);
  if (connectionOf(*d) != s->connection) return rc = raiseError(&s->diag, 30070);
  // The statement's own implicit descriptor may be named by its handle, which has the same effect
  // as handle 0. Implicit descriptors of other statements are refused.
  if (d->allocType == SQL_DESC_ALLOC_AUTO && d != own) return rc = raiseError(&s->diag, 30072);
  if (attribute == kDescIpd && s->activeIpd->statement && s->state >= kStmtPrepared)
    return rc = raiseError(&s->diag, 30193);
  // The attribute numbers double as the descriptor kinds, so no mapping is needed. This comes
  // after all the refusals, so a refused descriptor keeps its kind.
  d->setKind(static_cast<uint16_t>(attribute));
  // Records given a data pointer while the descriptor was another kind
  // (an explicit descriptor is an ARD until it is attached) are bound
  // parameters now.
  if (attribute == kDescApd && d != own) {
    const DESCRIPTOR_COLUMNS& c = d->columns;
    // Starts at 1 because the bookmark record is no parameter, and also stops at the slots that
    // exist.
    for (uint64_t i = 1; i <= c.count && i < c.slots(); ++i)
      if (c.at(i)->dataPtr) c.at(i)->flags |= kRecordBound;
  }
  *active = d;
  return rc;
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

uint32_t bindCol(DESCRIPTOR_INFO* ard, uint64_t column, int32_t cType, void* target, int64_t bufferLength,
                 int64_t* indicator, uint64_t columnsHint, ERROR_LIST* list) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcdesc.bindCol", &rc);
  if (column == 0) return rc = raiseError(list, 30058);  // bookmarks are not supported
  DESCRIPTOR_COLUMNS& c = ard->columns;
  // Unbinding comes before the length and type checks, so those arguments are ignored with a null
  // target. A column above the count has nothing to unbind and succeeds.
  if (!target) {
    if (column <= c.count) {
      c.at(column)->dataPtr = nullptr;
      if (column == c.count) {
        // Unbinding the highest column lowers the count to the highest one still bound. With
        // columns 1 and 3 bound, unbinding 3 goes past the empty 2 and leaves a count of 1. The
        // records stay allocated for a later bind.
        uint64_t n = column;
        while (n > 0 && !c.at(n)->dataPtr) --n;
        c.count = static_cast<uint32_t>(n);
      }
    }
    return rc;
  }
  if (bufferLength < 0) return rc = raiseError(list, 30038);
  if (!isSupportedCType(cType) && cType != kSqlCDefault) {
    // An ODBC 2 code is accepted by its ODBC 3 equivalent, such as 9 as 91. A code the mapping
    // leaves unchanged is unsupported and refused.
    int32_t mapped = odbc3DatetimeCode(cType);
    if (mapped == cType) return rc = raiseError(list, 30029);
    cType = mapped;
  }
  if (column > c.count) {
    if (column > c.allocatedForBinding) {
      // Room for every result column at once, so that binding them one by
      // one grows the records once.
      uint64_t room = std::max<uint64_t>(column, std::min<uint64_t>(columnsHint, kMaxDescriptorCount));
      // The hint is capped at the limit but the column is not, so a column above 32767 is refused
      // here with 30077.
      if ((rc = atLeast(ard, room, list)) != 0) return rc;
      c.allocatedForBinding = static_cast<uint32_t>(room);
    }
    // atLeast has set the count to the whole room, so it is brought back to the column being
    // bound. With a hint of 10, binding column 1 makes records 0 to 10 and leaves a count of 1;
    // column 2 then only raises the count.
    c.count = static_cast<uint32_t>(column);
  }
  DESCRIPTOR_RECORD* r = c.at(column);
  r->type = static_cast<int16_t>(cType);
  r->dataPtr = target;
  // Must follow the type, which it reads, and precede the length, which it sets to 1 for character
  // types.
  setRecordTypeDefaults(r);
  r->iOctetLength_ = bufferLength;
  r->length = static_cast<uint64_t>(bufferLength);
  r->piOctetLengthPtr_ = indicator;
  // SQLBindCol has a single length/indicator argument, so both descriptor pointers refer to the
  // same variable.
  r->indicatorPtr = indicator;
  // 1202 is UTF-16 in little-endian order. Types other than the two character ones carry no CCSID.
  r->ccsid = cType == SQL_C_WCHAR ? 1202 : cType == SQL_C_CHAR ? clientCcsidOf(*ard) : 0;
  return rc;
}

uint32_t bindParam(STATEMENT_INFO* s, uint32_t parameter, int32_t ioType, int32_t cType, int32_t sqlType,
                   uint64_t columnSize, int32_t /*decimalDigits*/, void* value, int64_t bufferLength,
                   int64_t* indicator) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcdesc.bindParam", &rc);
  // Refusals name the parameter as their column.
  const DIAG_POSITION at{.row = DIAG_POSITION::kNoRow, .column = static_cast<int32_t>(parameter)};
  // Posts the message with the parameter's position and stores the number in rc, so each check
  // below can refuse in one statement.
  auto refuse = [&](uint32_t number, auto... inserts) {
    postErrorAt(&s->diag, at, number, inserts...);
    return rc = number;
  };
  if (parameter == 0) return refuse(kInvalidIndex);
  if (bufferLength < 0) return refuse(30038u);
  if (!isSupportedSqlType(sqlType)) {
    int32_t mapped = odbc3DatetimeCode(sqlType);
    if (mapped == sqlType) return refuse(30030u);
    sqlType = mapped;
  }
  const CONNECT_INFO& c = *s->connection;
  // Needs the SQL type after its date and time mapping, since the default is derived from it. It
  // runs before the C type check, which the placeholder 99 need not pass.
  if (cType == kSqlCDefault) cType = defaultCTypeForSqlType(sqlType, s->diag.odbc3, c.options.convertDateTimeToChar);
  if (!isSupportedCType(cType)) {
    int32_t mapped = odbc3DatetimeCode(cType);
    if (mapped == cType) return refuse(30149u, cType);
    cType = mapped;
  }
  if (ioType != SQL_PARAM_INPUT && ioType != SQL_PARAM_INPUT_OUTPUT && ioType != SQL_PARAM_OUTPUT)
    return refuse(30149u, ioType);
  DESCRIPTOR_INFO* apd = s->activeApd;
  DESCRIPTOR_INFO* ipd = s->activeIpd;
  // Both descriptors get their records before any field is written, so a failure here leaves no
  // half-bound parameter. A count already high enough is left alone, because atLeast would lower
  // it.
  if (apd->columns.count < parameter && (rc = atLeast(apd, parameter, &s->diag)) != 0) return rc;
  if (ipd->columns.count < parameter && (rc = atLeast(ipd, parameter, &s->diag)) != 0) return rc;
  // Taken only after both calls to atLeast, when the record is sure to exist.
  DESCRIPTOR_RECORD* a = apd->columns.at(parameter);
  DESCRIPTOR_RECORD* i = ipd->columns.at(parameter);
  // Another type on either side asks for a new parameter-marker descriptor
  // at the next execute.
  if (a->type != cType || i->type != sqlType) {
    a->type = static_cast<int16_t>(cType);
    // Binding the same types again, with only new addresses or lengths, leaves the flag as it is,
    // so the existing marker descriptor stays in use.
    s->markerDescriptorCreated = 0;
  }
  // Sets the precision and scale that go with the C type; the length it gives character types is
  // replaced just below.
  setRecordTypeDefaults(a);
  a->dataPtr = value;
  a->length = columnSize;
  a->iOctetLength_ = bufferLength;
  a->fOctetLenSetByDriver_ = 0;
  a->piOctetLengthPtr_ = indicator;
  a->indicatorPtr = indicator;
  a->parameterType = static_cast<int16_t>(ioType);
  a->ccsid = cType == SQL_C_WCHAR ? 1202 : static_cast<uint16_t>(s->clientCodePage);
  // Set on each bind, since setField clears the binding when other record fields are written.
  a->flags |= kRecordBound;
  a->ulDataLen_ = 0;
  // Precision and scale come from the host's description of the marker.
  i->type = static_cast<int16_t>(sqlType);
  // The IPD record mirrors the application's addresses, so both records refer to the same value
  // and indicator.
  i->dataPtr = value;
  i->iOctetLength_ = bufferLength;
  i->length = static_cast<uint64_t>(bufferLength);
  i->piOctetLengthPtr_ = indicator;
  i->indicatorPtr = indicator;
  return rc;
}
