// SQL package names and the per-application package settings.
//
// Prepared statements are kept on the host in an SQL package whose name is
// at most six characters (by default the start of the executable's name)
// followed by four characters that encode the connection's SQL format
// options. Its settings come from the data source value "Package" + the
// executable name, or from the DefaultPackage option; a value that is
// missing or out of order is repaired and written back into the odbc.ini
// file that holds the data source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/strings.h"
#include "host/connectinfo.h"


enum class PackagePart : uint8_t { Library, Name };

// Appends the four characters that encode the connection's commit mode,
// date, time, decimal and naming options.
void packageSuffix(const CONNECT_INFO& connection, BoundedStr& text);

// Sets the library or the name (upper-cased; a name is cut to 6
// characters). The package is made again before its next use.
void setPackageName(PACKAGE_SETTINGS& settings, PackagePart which, const char* text, size_t length,
                    CONNECT_INFO& connection, bool explicitly);

// Works out library, name and numbers from the per-application value (or
// DefaultPackage), repairs and writes back a value out of order, and
// applies the suffix.
PACKAGE_SETTINGS& loadPackageSettings(PACKAGE_SETTINGS& settings, CONNECT_INFO& connection);

// Makes the name's suffix again for the current options.
PACKAGE_SETTINGS& applyPackageSuffix(PACKAGE_SETTINGS& settings, CONNECT_INFO& connection);

// A package value split into its parts: library "/" name "(" part ")" and
// five numbers after commas, read the way the value's scan format reads
// it: a library of at most 10 of A-Z 0-9 _ $ @ . # and the double quote, a
// name of at most nameWidth and a part of at most partWidth of A-Z 0-9 _,
// numbers as %u reads them. Answers how many of the 8 fields were read; the
// fields after a mismatch keep their contents.
struct PackageValueParts {
  char library[11] = {};
  char name[11] = {};
  char part[5] = {};
  uint32_t numbers[5] = {};
};
int scanPackageValue(const char* text, size_t nameWidth, size_t partWidth, PackageValueParts& parts);
