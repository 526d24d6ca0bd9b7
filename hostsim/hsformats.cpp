/*
 * Builds the big-endian items that describe and carry result sets, and decodes the marker
 * descriptor and parameter rows of a request. The builders fill a byte vector by offset and store
 * its total length in front. BlockWriter fills rows in place: start sets the shape, row hands out
 * a zeroed slot, commit counts it, and write copies the block into a buffer of itemSize() bytes.
 * On the request side the descriptor has to be decoded first, because the parameter data is
 * checked against its field count and record length. The decoders return false with a reason in
 * error at the first mismatch.
 */
#include "hostsim/hsformats.h"

#include <cstring>

#include "hostsim/hstext.h"

namespace hostsim {

namespace {

// A name in the job CCSID.
Bytes jobName(const std::string& utf8, uint16_t jobCcsid) {
  Bytes out(utf8.size() * 4 + 8);
  size_t written = 0;
  // A failed or overfull conversion yields an empty name instead of an error, and resetting
  // written keeps the kNoRoom marker from being used as a size.
  if (!encodeValueText(jobCcsid, utf8, out.data(), out.size(), written) || written == kNoRoom) written = 0;
  out.resize(written);
  return out;
}

uint32_t lobMaximum(const HostField& f) { return f.isLob() || f.isLocator() ? f.maxLength : 0; }

Bytes be16Of(uint16_t v) { return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

}  // namespace

void formatSlots(const HostField& f, unsigned level, uint16_t& at8, uint16_t& at10) {
  // Types that use neither slot send zeros. DECIMAL(9,2) puts 2 at 8 and 9 at 10.
  at8 = at10 = 0;
  switch (f.type) {
    case kTypeDecimal: case kTypeNumeric: at8 = f.scale, at10 = f.precision; break;
    case kTypeDecfloat: at10 = f.precision; break;
    case kTypeTimestamp:
      if (level >= 72) at8 = static_cast<uint16_t>(f.length), at10 = f.precision;
      break;
    default: break;
  }
}

Bytes buildFormat(uint16_t cp, const std::vector<HostField>& fields, const FormatContext& ctx) {
  bool sx = cp == kCpSxDataFormat || cp == kCpSxMarkerFormat;
  bool marker = cp == kCpMarkerFormat || cp == kCpSxMarkerFormat;
  size_t entry = sx ? kSxFieldDescLength : kFieldDescLength;
  std::vector<Bytes> names;
  size_t varTotal = 0;
  for (const HostField& f : fields) {
    names.push_back(jobName(f.name, ctx.jobCcsid));
    // Extended entries keep their names behind the entry table, 8 head bytes plus the text for
    // each. Converting the names first gives the full size, so b is allocated once and pointers
    // into it stay valid in the loop below.
    if (sx) varTotal += 8 + names.back().size();
  }
  Bytes b(kFormatHead + fields.size() * entry + varTotal, 0);
  putBe32(&b[0], static_cast<uint32_t>(b.size()));
  putBe16(&b[4], cp);
  putBe32(&b[10], static_cast<uint32_t>(fields.size()));
  b[14] = ctx.formats.dateFormat;
  b[15] = ctx.formats.timeFormat;
  b[16] = ctx.formats.dateSeparator;
  b[17] = ctx.formats.timeSeparator;
  uint32_t record = 0;
  size_t var = kFormatHead + fields.size() * entry;
  for (size_t i = 0; i < fields.size(); ++i) {
    const HostField& f = fields[i];
    uint8_t* d = &b[kFormatHead + i * entry];
    uint16_t at8, at10;
    formatSlots(f, ctx.level, at8, at10);
    putBe16(d, static_cast<uint16_t>(entry));
    // The low bit of the type code carries nullability; fieldFromWire splits it off again on the
    // request side.
    putBe16(d + 2, static_cast<uint16_t>(f.type + (f.nullable ? 1 : 0)));
    putBe32(d + 4, f.length);
    putBe16(d + 8, at8);
    putBe16(d + 10, at10);
    putBe16(d + 12, f.ccsid);
    if (marker) {
      d[14] = f.direction;
      putBe32(d + 17, f.locator);
    }
    putBe32(d + 26, lobMaximum(f));
    record += f.length;
    const Bytes& name = names[i];
    if (!sx) {
      // The plain entry has a fixed 30-byte name area, so a longer name is cut and a shorter one
      // is followed by blanks of the job CCSID.
      size_t n = name.size() < 30 ? name.size() : 30;
      putBe16(d + 30, static_cast<uint16_t>(n));
      putBe16(d + 32, ctx.jobCcsid);
      std::memset(d + 34, blankByte(ctx.jobCcsid), 30);
      if (n) std::memcpy(d + 34, name.data(), n);
    } else {
      if (f.type == kTypeXml) d[21] = 0x08;  // single-byte (UTF-8) character form
      uint8_t* sub = &b[var];
      putBe32(sub, static_cast<uint32_t>(8 + name.size()));
      putBe16(sub + 4, 0x3840);
      if (!name.empty()) std::memcpy(sub + 8, name.data(), name.size());
      // The offset counts from the start of this entry, not of the item. With two fields the
      // entries lie at 22 and 70 and the names start at 118, so the first offset is 96; if that
      // name has 3 bytes, the second is 129 - 70 = 59.
      putBe32(d + 32, static_cast<uint32_t>(var - (kFormatHead + i * entry)));
      putBe32(d + 36, static_cast<uint32_t>(8 + name.size()));
      var += 8 + name.size();
    }
  }
  putBe32(&b[18], record);
  return b;
}

Bytes buildExtendedColumnInfo(const std::vector<ColumnOrigin>& columns, uint16_t jobCcsid) {
  // Entries of 16 bytes at 16 x i (i from 1), then each column's sub-items.
  size_t n = columns.size();
  // Slot 0 of the 16-byte grid is the item head, hence n + 1. Two columns take 48 bytes, and the
  // first sub-item starts at offset 48.
  Bytes b(16 * (n + 1), 0);
  putBe16(&b[4], kCpExtendedColumns);
  putBe32(&b[6], static_cast<uint32_t>(n));
  // Appending can reallocate b, so the code below works with the offsets e and start instead of
  // holding pointers. The stored length includes the 6 head bytes.
  auto sub = [&](uint16_t cp, const Bytes& data) {
    appendBe32(b, static_cast<uint32_t>(6 + data.size()));
    appendBe16(b, cp);
    b.insert(b.end(), data.begin(), data.end());
  };
  for (size_t i = 0; i < n; ++i) {
    const ColumnOrigin& c = columns[i];
    size_t e = 16 * (i + 1);
    b[e] = c.updatable ? 0xF1 : 0xF0;
    b[e + 1] = c.lob ? 0xF1 : 0xF3;
    putBe16(&b[e + 2], c.rowidAlias ? 0x8000 : 0);
    // Offset and length stay zero for an expression, which tells that it has no sub-items.
    if (c.expression) continue;
    size_t start = b.size();
    sub(0x3900, jobName(c.baseColumn, jobCcsid));
    sub(0x3901, jobName(c.baseTable, jobCcsid));
    if (!c.label.empty()) {
      // Unlike the other names, the label is preceded by its CCSID, which adds two bytes to the
      // sub-item.
      Bytes label = be16Of(jobCcsid);
      Bytes text = jobName(c.label, jobCcsid);
      label.insert(label.end(), text.begin(), text.end());
      sub(0x3902, label);
    }
    sub(0x3904, jobName(c.schema, jobCcsid));
    sub(0x3905, jobName(c.table, jobCcsid));
    // Known only now: the sub-items of a column are contiguous, so one offset from the start of
    // the item and one total length cover them.
    putBe32(&b[e + 4], static_cast<uint32_t>(start));
    putBe32(&b[e + 8], static_cast<uint32_t>(b.size() - start));
  }
  putBe32(&b[0], static_cast<uint32_t>(b.size()));
  return b;
}

// --- result blocks -------------------------------------------------------------

void BlockWriter::start(uint16_t columns, uint32_t rowLength, uint16_t indicatorSize) {
  columns_ = columns;
  rowLength_ = rowLength;
  rows_ = 0;
  // Any nonzero size becomes 2, the width that write uses. The buffers keep their size and old
  // contents, which is why row clears its slot.
  indicatorSize_ = indicatorSize ? 2 : 0;
}

// The slot lies just behind the committed rows, so calling row again without commit returns the
// same slot, cleared. Both pointers are good only until the next call of row, which may move the
// buffers.
uint8_t* BlockWriter::row(int16_t*& indicators) {
  size_t ind = size_t{rows_ + 1} * columns_;
  size_t bytes = size_t{rows_ + 1} * rowLength_;
  // Doubling keeps reallocations rare. With 3 columns the 22nd row needs 66 indicators, more than
  // the initial 64, and the buffer grows to 132.
  if (indicators_.size() < ind) indicators_.resize(ind < 64 ? 64 : ind * 2);
  if (data_.size() < bytes) data_.resize(bytes < 4096 ? 4096 : bytes * 2);
  indicators = indicators_.data() + size_t{rows_} * columns_;
  std::memset(indicators, 0, columns_ * sizeof(int16_t));
  uint8_t* row = data_.data() + size_t{rows_} * rowLength_;
  std::memset(row, 0, rowLength_);
  return row;
}

// Three rows of two columns and 10 data bytes take 26 + 3 x (2 x 2 + 10) = 68 bytes, or 56 without
// indicators.
size_t BlockWriter::itemSize() const { return 26 + size_t{rows_} * (columns_ * size_t{indicatorSize_} + rowLength_); }

void BlockWriter::write(uint8_t* out) const {
  putBe32(out, static_cast<uint32_t>(itemSize()));
  putBe16(out + 4, kCpResultData);
  putBe32(out + 6, 0);
  putBe32(out + 10, rows_);
  putBe16(out + 14, columns_);
  putBe16(out + 16, indicatorSize_);
  putBe32(out + 18, 0);
  putBe32(out + 22, rowLength_);
  uint8_t* p = out + 26;
  // The indicators of all the rows come before the first row's data. They are converted one by one
  // because they are held in host byte order, while the row bytes are copied as they are.
  size_t n = indicatorSize_ ? size_t{rows_} * columns_ : 0;
  for (size_t k = 0; k < n; ++k, p += 2) putBe16(p, static_cast<uint16_t>(indicators_[k]));
  if (rows_) std::memcpy(p, data_.data(), size_t{rows_} * rowLength_);
}

// --- request side -----------------------------------------------------------------

namespace {

// A field as the client describes it: what the type means for its length.
bool fieldFromWire(const uint8_t* d, HostField& f, std::string& error) {
  f = HostField{};
  uint16_t type = be16(d + 2);
  f.type = static_cast<uint16_t>(type & ~1);
  f.nullable = (type & 1) != 0;
  f.length = be32(d + 4);
  uint16_t at8 = be16(d + 8), at10 = be16(d + 10);
  f.ccsid = be16(d + 12);
  f.direction = d[14];
  // Checks a minimum length and words the error; the caller puts the field number in front.
  auto need = [&](uint32_t min) {
    if (f.length >= min) return true;
    error = std::string(hostTypeName(f.type)) + " field of length " + std::to_string(f.length);
    return false;
  };
  switch (f.form()) {
    case FieldForm::Integer:
      if (f.length != 2 && f.length != 4 && f.length != 8) return need(~0u);
      return true;
    case FieldForm::Float:
      if (f.length != 4 && f.length != 8) return need(~0u);
      return true;
    case FieldForm::Packed:
    case FieldForm::Zoned:
      f.scale = at8, f.precision = at10;
      if (f.precision < 1 || f.precision > 63 || f.scale > f.precision) {
        error = std::string(hostTypeName(f.type)) + " with precision " + std::to_string(f.precision) + " and scale " +
                std::to_string(f.scale);
        return false;
      }
      // The length is redundant with the precision, so the two have to agree: zoned takes one byte
      // per digit, packed what packedLength says.
      if (f.length != (f.form() == FieldForm::Packed ? packedLength(f.precision) : f.precision)) return need(~0u);
      return true;
    case FieldForm::Decfloat:
      if (f.length != 8 && f.length != 16) return need(~0u);
      // Precision follows from the length; the wire slots are not consulted.
      f.precision = f.length == 8 ? 16 : 34;
      return true;
    case FieldForm::Fixed: case FieldForm::Date: case FieldForm::Time: f.maxLength = f.length; return need(1);
    // The 19 characters down to the seconds are the minimum. A fraction adds a point and its
    // digits, so length 26 means precision 6.
    case FieldForm::Timestamp: f.maxLength = f.length; f.precision = f.length > 20 ? static_cast<uint16_t>(f.length - 20) : 0; return need(19);
    case FieldForm::Graphic: f.maxLength = f.length / 2; return need(2);
    // Two bytes of the length are the prefix that holds the actual length: a field of 34 has room
    // for 32 bytes, or 16 characters in the graphic form. The guard avoids unsigned wraparound
    // before need refuses a shorter field.
    case FieldForm::Varying: f.maxLength = f.length >= 2 ? f.length - 2 : 0; return need(2);
    case FieldForm::VaryingGraphic: f.maxLength = f.length >= 2 ? (f.length - 2) / 2 : 0; return need(2);
    case FieldForm::Lob: f.maxLength = f.length >= 4 ? f.length - 4 : 0; return need(4);
    case FieldForm::LobGraphic: f.maxLength = f.length >= 4 ? (f.length - 4) / 2 : 0; return need(4);
    case FieldForm::Locator:
      // The field holds the handle; the LOB maximum travels at 26.
      f.maxLength = be32(d + 26);
      if (f.length != 4) return need(~0u);
      return true;
    case FieldForm::Unsupported:
      // Unknown types are kept; their values are refused.
      return true;
  }
  return true;
}

}  // namespace

bool decodeMarkerDescriptor(const uint8_t* data, size_t n, MarkerDescriptor& md, std::string& error) {
  md = MarkerDescriptor{};
  if (n < 16) {
    error = "marker descriptor of " + std::to_string(n) + " bytes";
    return false;
  }
  uint32_t count = be32(data + 4);
  uint32_t record = be32(data + 12);
  // Dividing the available bytes, instead of multiplying the untested count, cannot overflow and
  // keeps the loop inside the data: 144 bytes allow (144 - 16) / 64 = 2 fields.
  if (count > (n - 16) / kFieldDescLength) {
    error = "marker descriptor announces " + std::to_string(count) + " fields in " + std::to_string(n) + " bytes";
    return false;
  }
  // Kept in 64 bits so that large lengths cannot wrap round to match the 32-bit record length.
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* d = data + 16 + size_t{i} * kFieldDescLength;
    if (be16(d) != kFieldDescLength) {
      error = "field " + std::to_string(i + 1) + " has description length " + std::to_string(be16(d));
      return false;
    }
    HostField f;
    if (!fieldFromWire(d, f, error)) {
      error = "field " + std::to_string(i + 1) + ": " + error;
      return false;
    }
    // The offset is taken before the length is added: lengths 4, 10 and 2 give places 0, 4 and 14
    // and a record of 16. The comparison after the loop also ensures that the offsets fit 32 bits.
    md.places.push_back(static_cast<uint32_t>(sum));
    sum += f.length;
    md.fields.push_back(std::move(f));
  }
  if (sum != record) {
    error = "record length " + std::to_string(record) + " is not the sum of the field lengths, " + std::to_string(sum);
    return false;
  }
  md.recordLength = record;
  return true;
}

bool decodeParameterData(const uint8_t* data, size_t n, const MarkerDescriptor& md, ParameterRows& rows,
                         std::string& error) {
  rows = ParameterRows{};
  if (n < 20) {
    error = "parameter data of " + std::to_string(n) + " bytes";
    return false;
  }
  uint32_t r = be32(data + 4);
  uint16_t count = be16(data + 8);
  uint16_t indicatorSize = be16(data + 10);
  uint32_t record = be32(data + 16);
  if (count != md.fields.size()) {
    error = "parameter data for " + std::to_string(count) + " parameters, the descriptor has " +
            std::to_string(md.fields.size());
    return false;
  }
  if (record != md.recordLength) {
    error = "parameter data with record length " + std::to_string(record) + ", the descriptor's is " +
            std::to_string(md.recordLength);
    return false;
  }
  if (indicatorSize != 2 || r == 0) {
    error = "parameter data with " + std::to_string(r) + " rows and indicator size " + std::to_string(indicatorSize);
    return false;
  }
  // With a record of 16, three parameters and two rows, this is (16 + 6) x 2 + 20 = 64. The size
  // has to match exactly, so trailing bytes are refused too.
  uint64_t expected = (uint64_t{record} + 2u * count) * r + 20;
  if (expected != n) {
    error = "parameter data of " + std::to_string(n) + " bytes, " + std::to_string(expected) + " expected";
    return false;
  }
  rows.rows = r;
  rows.count = count;
  // Both pointers refer to the caller's buffer, which has to outlive rows. In the example above
  // the indicators start at 20 and the data at 20 + 2 x 3 x 2 = 32.
  rows.indicators = data + 20;
  rows.data = data + 20 + size_t{r} * count * 2;
  // Indicators are checked here for all rows, so a bad one in the last row rejects the whole block
  // before a caller acts on the first. By then rows is already filled, so the return value decides
  // whether to use it.
  for (uint32_t k = 0; k < r; ++k)
    for (uint16_t p = 0; p < count; ++p) {
      int16_t ind = rows.indicator(k, p);
      if (ind != kIndValue && ind != kIndNull && ind != kIndDefault && ind != kIndUnassigned) {
        error = "row " + std::to_string(k + 1) + ", parameter " + std::to_string(p + 1) + " has indicator " +
                std::to_string(ind);
        return false;
      }
    }
  return true;
}

}  // namespace hostsim
