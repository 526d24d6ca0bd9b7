/*
 * Keeps SQL packages in memory and lays them out in the binary forms that a client reads.
 * PackageStore guards one map with a mutex that each method holds until it returns, and it hands
 * out copies, so callers use the results without the lock. Descriptor areas are built once and
 * stored with an entry; buildPackageInformation later packs them and the texts of a package copy
 * into one item. A package must be created before entries can be added to it.
 */
#include "hostsim/hspackage.h"

#include <cstdio>
#include <cstring>

#include "hostsim/hsebcdic.h"
#include "hostsim/hstext.h"

namespace hostsim {

// An existing package keeps its entries, as try_emplace changes nothing then. Search and insertion
// share one lock, so of two sessions that create the same package only one gets true.
bool PackageStore::create(const std::string& library, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, made] = packages_.try_emplace({library, name});
  if (made) {
    it->second.library = library;
    it->second.name = name;
  }
  return made;
}

bool PackageStore::exists(const std::string& library, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return packages_.count({library, name}) != 0;
}

// An entry counts as the same only if both CCSID and bytes agree. In that case the stored entry
// stays as it is, and the areas passed in are dropped.
std::string PackageStore::add(const std::string& library, const std::string& name, PackageEntry entry, bool& added) {
  added = false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = packages_.find({library, name});
  if (it == packages_.end()) return {};
  Package& p = it->second;
  for (const PackageEntry& e : p.entries)
    if (e.textCcsid == entry.textCcsid && e.text == entry.text) return e.name;
  char number[24];
  // Five letters and 13 digits make the 18 characters of a name; the first entry of a package is
  // QZPKG0000000000001.
  std::snprintf(number, sizeof number, "%013llu", static_cast<unsigned long long>(++p.made));
  entry.name = std::string("QZPKG") + number;
  added = true;
  p.entries.push_back(std::move(entry));
  return p.entries.back().name;
}

std::optional<PackageEntry> PackageStore::entry(const std::string& library, const std::string& name,
                                                const std::string& entryName) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = packages_.find({library, name});
  if (it == packages_.end()) return std::nullopt;
  for (const PackageEntry& e : it->second.entries)
    if (e.name == entryName) return e;
  return std::nullopt;
}

std::optional<Package> PackageStore::snapshot(const std::string& library, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = packages_.find({library, name});
  if (it == packages_.end()) return std::nullopt;
  return it->second;
}

namespace {

// If the job CCSID cannot encode the text, the EBCDIC form replaces whatever was written so far.
Bytes jobBytes(const std::string& utf8, uint16_t jobCcsid) {
  Bytes out;
  if (!encodeText(jobCcsid, utf8, out)) out = toEbcdic(utf8);
  return out;
}

// The 16-bit length of an entry, as the reader of the area adds the row
// prefixes back: characters of graphic data, the data length of varying
// fields, digits of decimals.
uint32_t areaLength(const HostField& f) {
  // A VARCHAR of 10 bytes has f.length 12 with its prefix and gives 10; a VARGRAPHIC of 10
  // characters has 22 and gives 10 as well.
  switch (f.type) {
    case kTypeVarchar: case kTypeLongVarchar: case kTypeVarbinary: return f.length - 2;
    case kTypeGraphic: return f.length / 2;
    case kTypeVargraphic: case kTypeLongVargraphic: return (f.length - 2) / 2;
    case kTypeBlob: case kTypeClob: case kTypeDbclob: return f.maxLength;
    case kTypeXml: return f.length - 4;
    default: return f.length;
  }
}

}  // namespace

Bytes buildDescriptorArea(const std::vector<HostField>& fields, bool doubled, bool markers, uint16_t jobCcsid) {
  size_t n = fields.size();
  size_t tables = doubled ? 2 : 1;
  // Three fields in the doubled form take 16 + 80 * 3 * 2 = 496 bytes, with the second table at
  // 256. Bytes that are not set below stay zero.
  Bytes b(16 + kAreaEntryLength * n * tables, 0);
  const uint8_t id[8] = {0xE2, 0xD8, 0xD3, 0xC4, 0xC1, 0x40, static_cast<uint8_t>(doubled ? 0xF2 : 0x40), 0x40};
  std::memcpy(b.data(), id, 8);
  putBe32(&b[8], static_cast<uint32_t>(b.size()));
  putBe16(&b[12], static_cast<uint16_t>(n * tables));
  putBe16(&b[14], static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) {
    HostField f = fields[i].isLocator() ? lobFieldOf(fields[i]) : fields[i];
    uint8_t* e = &b[16 + kAreaEntryLength * i];
    putBe16(e, static_cast<uint16_t>(f.type + (f.nullable ? 1 : 0)));
    if (f.type == kTypeDecimal || f.type == kTypeNumeric) {
      e[2] = static_cast<uint8_t>(f.precision);
      e[3] = static_cast<uint8_t>(f.scale);
    } else {
      uint32_t length = areaLength(f);
      // A length beyond 16 bits is capped, so a LOB of 100000 shows 65535 here; only the doubled
      // form also carries its full length.
      putBe16(e + 2, static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length));
    }
    putBe16(e + 18, f.ccsid);
    if (markers) e[32] = f.direction;
    Bytes name = jobBytes(f.name, jobCcsid);
    // The name field ends with the entry, 50 + 30 = 80, so a longer name would run into the next
    // entry. The limit counts encoded bytes, not characters.
    size_t nameLength = name.size() < 30 ? name.size() : 30;
    putBe16(e + 48, static_cast<uint16_t>(nameLength));
    std::memset(e + 50, blankByte(jobCcsid), 30);
    if (nameLength) std::memcpy(e + 50, name.data(), nameLength);
    if (doubled && (f.type == kTypeBlob || f.type == kTypeClob || f.type == kTypeDbclob))
      putBe32(e + kAreaEntryLength * n, f.maxLength);
  }
  return b;
}

Bytes buildPackageInformation(const Package& p, uint16_t jobCcsid) {
  uint16_t ccsid = p.entries.empty() ? jobCcsid : p.entries.front().textCcsid;
  struct Kept {
    const PackageEntry* entry;
    Bytes text;
  };
  // Texts are converted before the layout starts, because the count, the offsets and the total
  // size depend on which entries remain.
  std::vector<Kept> kept;
  for (const PackageEntry& e : p.entries) {
    Kept k{&e, e.text};
    if (e.textCcsid != ccsid && !encodeText(ccsid, e.textUtf8, k.text)) continue;
    kept.push_back(std::move(k));
  }
  size_t head = 48 + 64 * kept.size();
  size_t total = head;
  for (const Kept& k : kept) total += k.entry->dataArea.size() + k.text.size() + k.entry->markerArea.size();
  Bytes b(total, 0);
  putBe32(&b[0], static_cast<uint32_t>(total));
  putBe16(&b[4], 0x380B);
  putBe16(&b[10], ccsid);
  putBe16(&b[30], static_cast<uint16_t>(kept.size()));
  size_t at = head;
  // Fills one offset and length pair, copies the area and moves on. With two entries the first
  // area starts at 48 + 64 * 2 = 176. The total above must count the same three parts, or the
  // copies would pass the end of the buffer.
  auto place = [&](uint8_t* slot, const Bytes& area) {
    putBe32(slot, static_cast<uint32_t>(at));
    putBe32(slot + 4, static_cast<uint32_t>(area.size()));
    if (!area.empty()) std::memcpy(&b[at], area.data(), area.size());
    at += area.size();
  };
  for (size_t i = 0; i < kept.size(); ++i) {
    uint8_t* e = &b[48 + 64 * i];
    Bytes name = jobBytes(kept[i].entry->name, jobCcsid);
    // Pads a short name with blanks and cuts a long one, so the copy below always has 18 bytes to
    // read.
    name.resize(18, blankByte(jobCcsid));
    std::memcpy(e + 3, name.data(), 18);
    place(e + 40, kept[i].entry->dataArea);
    place(e + 48, kept[i].text);
    place(e + 56, kept[i].entry->markerArea);
  }
  return b;
}

}  // namespace hostsim
