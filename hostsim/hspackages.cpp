// The SQL package requests (create 0x180F, return package information
// 0x1815) and the package road of prepare, execute and open.
#include "hostsim/hsserver.h"
#include "hostsim/hssqlcore.h"

namespace hostsim {

namespace {

constexpr uint16_t kCpPackageLibrary = 0x3801;
constexpr uint16_t kCpPackageName = 0x3804;

void packageEvent(Exchange& ex, const char* action, const std::string& library, const std::string& name,
                  const std::string& entry = {}) {
  JsonObject e;
  e.str("event", "package").str("action", action).str("library", library).str("package", name);
  if (!entry.empty()) e.str("entry", entry);
  event(ex, e);
}

// The library and package of a package request.
bool packageNames(Exchange& ex, std::string& library, std::string& name) {
  // An empty package name is refused, while an empty library is let through. On false the failure
  // is already recorded, so the caller only has to return.
  if (!nameItem(ex, kCpPackageLibrary, library) || !nameItem(ex, kCpPackageName, name) || name.empty()) {
    ex.fail(kClassBadRequest, -2, "package requests need 0x3801 and 0x3804");
    return false;
  }
  return true;
}

// Reads the third and fourth characters as a number, so "0708" gives 8. The string must have at
// least four characters, and these two must be digits.
unsigned modificationLevel(const Config& cfg) {
  const std::string& d = cfg.modDigits;
  return static_cast<unsigned>((d[2] - '0') * 10 + (d[3] - '0'));
}

// Storing and looking up entries both go through this fallback, so that they agree on the package
// for a statement that names no library.
std::string libraryOf(Exchange& ex, const Statement& st) {
  return st.packageLibrary.empty() ? ex.session.server().config().library : st.packageLibrary;
}

}  // namespace

void createPackage(Exchange& ex) {
  std::string library, name;
  if (!packageNames(ex, library, name)) return;
  if (!ex.session.server().packages().create(library, name)) {
    packageEvent(ex, "exists", library, name);
    return sqlError(ex, -601, name);
  }
  packageEvent(ex, "created", library, name);
}

void packageInformation(Exchange& ex) {
  std::string library, name;
  if (!packageNames(ex, library, name)) return;
  // This is a copy, so the item is built without holding up other sessions that use the store.
  std::optional<Package> p = ex.session.server().packages().snapshot(library, name);
  if (!p) return sqlError(ex, -204, library + "." + name);
  packageEvent(ex, "information", library, name);
  if (ex.wants(kReplyPackageInfo))
    ex.reply.add(buildPackageInformation(*p, ex.session.server().config().jobCcsid));
}

// Does nothing, without an error, if the statement is not prepared, does not ask for a package or
// names one that was not created. The columns and markers must already be known, as they are
// described here.
void keepInPackage(Exchange& ex, const Statement& st, const TextView& text) {
  if (st.package != 1 || st.packageName.empty() || !st.prepared) return;
  const Config& cfg = ex.session.server().config();
  std::string library = libraryOf(ex, st);
  PackageStore& store = ex.session.server().packages();
  // The store has no way to remove a package, so one found here is still there when add takes the
  // lock again.
  if (!store.exists(library, st.packageName)) return;
  bool doubled = modificationLevel(cfg) >= 8 && ex.session.server().sqlSettings().packageDoubled;
  PackageEntry entry;
  entry.textCcsid = text.ccsid;
  entry.text.assign(text.data, text.data + text.size);
  // The raw bytes and this decoded form must come from the same text: add compares the bytes,
  // while preparePackaged runs the decoded form.
  entry.textUtf8 = st.textReceived;
  entry.dataArea = buildDescriptorArea(st.columns, doubled, false, cfg.jobCcsid);
  entry.markerArea = buildDescriptorArea(st.markers, doubled, true, cfg.jobCcsid);
  bool added = false;
  std::string name = store.add(library, st.packageName, std::move(entry), added);
  packageEvent(ex, added ? "entry_added" : "entry_kept", library, st.packageName, name);
}

// True also covers the cases with nothing to do: no package, no statement name, or a name that is
// no entry of the package. Otherwise the result is that of prepareText.
bool preparePackaged(Exchange& ex, Statement& st) {
  if (st.package != 1 || st.packageName.empty() || st.name.empty()) return true;
  std::string library = libraryOf(ex, st);
  std::optional<PackageEntry> entry = ex.session.server().packages().entry(library, st.packageName, st.name);
  if (!entry) return true;
  // A statement that already runs this entry's text is left alone, which spares a second prepare
  // and keeps its cursor open.
  if (st.prepared && st.packageEntry == entry->name && st.textReceived == entry->textUtf8) return true;
  // The statement runs the entry's text, prepared here without a 0x1803.
  closeCursorOf(ex, st, "close");
  // The early return above compares against this name when the statement is used again.
  st.packageEntry = entry->name;
  packageEvent(ex, "entry_used", library, st.packageName, entry->name);
  return prepareText(ex, st, entry->textUtf8);
}

}  // namespace hostsim
