// The driver's process-wide objects, built at load in a fixed order and
// torn down in the reverse order at unload (core/globals.cpp). The objects
// of the handle table (handleTable, invalidHandleObject) and of the
// diagnostics (the once-lock of the message prefixes, the dummy record,
// the message module) are declared with their modules and built there with
// the others, in the load order.
#pragma once

#include <cstdint>

#include "core/handletable.h"
#include "core/odbcerr.h"
#include "core/strings.h"
#include "platform/zelcore_lock.h"
#include "platform/zelcore_res.h"

// The dialog module; null when it could not be opened.
const zelcore::ResourceModule* dialogModule();

// The upper-cased base name of the running program, without extension.
const BoundedStr& exeName();
// Its first 10 characters (the form package names and the special
// programs are compared in), cut on a character boundary; a text of 40
// bytes holds any such name.
void getExeNameShort(BoundedStr& out);
// The same cut of any name (exposed for tests).
void exeNameShortOf(const BoundedStr& name, BoundedStr& out);

// Computes the name the driver keeps for a program path (exposed for tests).
void exeNameFromPath(const char* path, BoundedStr& out);
