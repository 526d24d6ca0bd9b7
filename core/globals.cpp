// Load-time globals. All of them are namespace-scope objects of this one
// source file, so the language builds them in the order written here and
// destroys them in the reverse order: the message module first, the
// handle table's lock last. Nothing here closes a connection or talks to
// the host at unload; handles the application did not free are abandoned.
#include "core/globals.h"

#include <unistd.h>

#include <cctype>
#include <climits>

#include "core/handletable.h"
#include "core/odbcerr.h"
#include "core/trace.h"
#include "platform/zelcore.h"

namespace {

// An object that only answers for handles that are not live. Its count
// starts at 1 and never drops to 0, so no release destroys it.
class InvalidHandleObject : public odbcObject {
 public:
  explicit InvalidHandleObject(CriticalSection* lock)
      : odbcObject(nullptr, lock, &diag_, HandleKind::Invalid), diag_(DiagOwner::Invalid, this) {}

 private:
  ERROR_LIST diag_;
};

struct ResourceModuleHolder {
  explicit ResourceModuleHolder(const char* name) : module(zelcore::openResourceModule(name)) {}
  ~ResourceModuleHolder() { zelcore::closeResourceModule(module); }
  zelcore::ResourceModule* module;
};

struct ExeNameHolder {
  ExeNameHolder() {
    char path[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    path[n > 0 ? n : 0] = 0;
    exeNameFromPath(path, name);
  }
  BoundedString<260> name;
};

// 1-2: the handle table with its lock (the lock lives inside the table).
HandleTable gHandleTable;
// 3-5: the invalid-handle object with its section and diagnostics.
CriticalSection gInvalidSection;
InvalidHandleObject gInvalidObject(&gInvalidSection);
// 6-7: the once-lock of the message prefixes and the dummy record.
zelcore::OnceLock gMessagePrefixLock;
ERROR_INFO gDummyErrorInfo;
// 8-10 (type-information cache, transaction-coordinator holder) belong to
// their subsystems and are added there.
// 11: the dialog module.
ResourceModuleHolder gDialogModule("zeloddlg.so");

}  // namespace

// 12: the trace object, named outside this file so that the trace tests of
// every call compile to a load of its flag (core/trace.h).
zelcore::Trace gDriverTrace("Nimbrel", "ODBC", 128);

namespace {

// 13: the message module.
ResourceModuleHolder gMessageModule("zelodmsg.so");
// 14: the program's name.
ExeNameHolder gExeName;

}  // namespace

HandleTable& handleTable() { return gHandleTable; }
odbcObject& invalidHandleObject() { return gInvalidObject; }
zelcore::OnceLock& messagePrefixLock() { return gMessagePrefixLock; }
ERROR_INFO* dummyErrorInfo() { return &gDummyErrorInfo; }
const zelcore::ResourceModule* dialogModule() { return gDialogModule.module; }
const zelcore::ResourceModule* messageModule() { return gMessageModule.module; }
const BoundedStr& exeName() { return gExeName.name; }

void getExeNameShort(BoundedStr& out) { exeNameShortOf(exeName(), out); }

void exeNameShortOf(const BoundedStr& name, BoundedStr& out) {
  // At most 10 characters, never a part of one.
  size_t bytes = 0;
  for (size_t characters = 0; bytes < name.length(); ++bytes) {
    if ((static_cast<unsigned char>(name.text()[bytes]) & 0xC0) == 0x80) continue;
    if (characters++ == 10) break;
  }
  out.assign(name.text(), bytes);
}

void exeNameFromPath(const char* path, BoundedStr& out) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  size_t len = 0;
  const char* dot = nullptr;
  for (const char* p = base; *p; ++p, ++len)
    if (*p == '.') dot = p;
  if (dot && dot != base) len = static_cast<size_t>(dot - base);
  out.assign(base, len);
  for (size_t i = 0; i < out.length(); ++i)
    out.data()[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out.data()[i])));
}
