// The driver's process-wide objects, built at load in a fixed order and
// torn down in the reverse order at unload (core/globals.cpp).
#pragma once

#include <cstdint>

#include "core/strings.h"
#include "platform/zelcore_lock.h"
#include "platform/zelcore_res.h"

class HandleTable;
class odbcObject;
struct ERROR_INFO;

HandleTable& handleTable();
// The object every lookup of a value that is not live answers.
odbcObject& invalidHandleObject();
// Guards the first load of the message prefixes.
zelcore::OnceLock& messagePrefixLock();
// Handed back when a post is refused; what callers write into it is lost.
ERROR_INFO& dummyErrorRecord();
// The resource modules; null when they could not be opened.
const zelcore::ResourceModule* dialogModule();
const zelcore::ResourceModule* messageModule();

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
