// Descriptors (module odbcdesc): the IRD and IPD of a statement found in
// the connection's SQL package, from the package entry's formats in the
// host's basic descriptor-area layout: a 16-byte head (byte 6 0x40 in the
// single form, N at 14), N entries of 80 bytes, and in the doubled form a
// second table of N entries whose LOB twins hold the u32 LOB length.
//
// The records come out as a prepare on the host would have made them,
// the default names aside: a column without a name is _COLUMN_0 for the
// first column on this road.
#pragma once

#include <cstdint>
#include <vector>

struct CONNECT_INFO;
struct STATEMENT_INFO;

// The basic format as a data format (0x380C) or a parameter-marker format
// (0x380D) item of 64-byte field descriptions, the form the host's
// prepare-describe reply has. False, with the reason, when the format does
// not hold its entries. `maxFieldBytes`: the LOB columns longer than this
// become locators (a data format only).
bool basicFormatToItem(const uint8_t* format, uint64_t length, bool marker, bool doubledAllowed,
                       uint64_t maxFieldBytes, uint16_t jobCcsid, std::vector<uint8_t>* item, const char** why);

// The IRD from the entry's data format; the IPD from its marker format.
// 0 or the number posted (30187 for a format that does not hold together).
uint32_t odbcDescBldDescrFromDtaFmt(STATEMENT_INFO* statement, const uint8_t* format, uint64_t length);
uint32_t descBldParamsFromCache(STATEMENT_INFO* statement, const uint8_t* format, uint64_t length,
                                const CONNECT_INFO& connection);
