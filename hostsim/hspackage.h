// SQL packages: per (library, name), shared by every connection for the
// simulator's lifetime, holding the statements prepared under them. Each
// entry keeps a host name unique in its package, the statement text as
// sent, and its data and marker formats in the basic descriptor-area
// layout; the package-information item (0x380B) carries them all.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/hscodec.h"
#include "hostsim/hstypes.h"

namespace hostsim {

struct PackageEntry {
  std::string name;      // 18 characters
  uint16_t textCcsid = 0;
  Bytes text;            // as the prepare sent it
  std::string textUtf8;  // decoded, for the shim
  Bytes dataArea;        // basic descriptor area of the result columns
  Bytes markerArea;      // basic descriptor area of the markers
};

struct Package {
  std::string library, name;
  std::vector<PackageEntry> entries;
  uint64_t made = 0;  // entries made, for unique names
};

class PackageStore {
 public:
  // False when the package exists.
  bool create(const std::string& library, const std::string& name);
  bool exists(const std::string& library, const std::string& name);
  // The name of the entry holding these text bytes in this CCSID, made
  // when there is none; empty when there is no such package.
  std::string add(const std::string& library, const std::string& name, PackageEntry entry, bool& added);
  std::optional<PackageEntry> entry(const std::string& library, const std::string& name, const std::string& entryName);
  std::optional<Package> snapshot(const std::string& library, const std::string& name);

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Package> packages_;
};

// The basic descriptor area of fields (80-byte entries from 16: type at 0,
// length at 2 (precision and scale bytes of decimals), CCSID at 18,
// direction at 32, name length at 48, name at 50). The doubled form (byte
// 6 of the identifier 0xF2) adds a second table of N entries whose first
// u32 is a LOB's length. Locators are described as the LOBs they stand for.
constexpr size_t kAreaEntryLength = 80;
Bytes buildDescriptorArea(const std::vector<HostField>& fields, bool doubled, bool markers, uint16_t jobCcsid);

// The package-information item 0x380B: text CCSID at 10, statement count
// at 30, 64-byte entries from 48 (name at 3, offset and length of the data
// format at 40/44, of the text at 48/52, of the marker format at 56/60,
// counted from the item start), then the areas. Texts in another CCSID
// than the package's (its first entry's) are converted to it; an entry
// whose text cannot be is left out.
Bytes buildPackageInformation(const Package& p, uint16_t jobCcsid);

}  // namespace hostsim
