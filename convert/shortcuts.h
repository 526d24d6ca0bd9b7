// Whether the short roads of the fetch conversions are taken: the column
// plans (convert/fetchplan.h), single-byte host text of ASCII characters
// (convertCcsidForFetch), a packed decimal into SQL_NUMERIC_STRUCT of its
// own scale, an ISO date of EBCDIC digits, integer columns bound at their
// own width. Each gives exactly what the general road gives for the values
// it takes. They are taken unless turned off; off, every value goes the
// general road. Process-wide, so that a test can hold the output of each
// short road to the general one.
#pragma once

void setFetchShortcuts(bool on);
bool fetchShortcutsOn();
