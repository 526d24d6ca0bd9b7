// Connection attributes (module odbcattr): the workers behind
// SQLSetConnectAttrW and SQLGetConnectAttrW, and the connection-dead probe.
// Statement attributes set on a connection become the
// defaults of its new statements and reach every statement it has; the
// ODBC connection attributes and the driver's own ones are stored, and
// several change settings on the host at once (set-SQL-attributes items,
// isolation and commit mode).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/outputs.h"

struct CONNECT_INFO;
struct CONNECT_HOOKS;
class odbcComm;

// `stringLength` arrives mapped by the frame: 2, 4, SQL_NTS or a byte
// count. `hooks` serves the XA attributes. 0 or the number posted on the
// connection's list.
uint32_t setConnectAttr(CONNECT_INFO& connection, const CONNECT_HOOKS& hooks, int32_t attribute, uint64_t value,
                        int64_t stringLength);
// *length starts at 4; 8-byte answers set 8, text answers the full length
// of the text in bytes. `bufferLength` is the application's buffer in
// bytes (negative counts as 0).
uint32_t getConnectAttr(CONNECT_INFO& connection, int32_t attribute, OutputSlot& out, int64_t bufferLength,
                        uint64_t* length);
// Whether the host conversation still answers (a ping exchange); a failed
// probe leaves no diagnostics.
bool pingServer(CONNECT_INFO& connection);

// The XA resource-manager id (0: none).
uint32_t setXaRmid(CONNECT_INFO& connection, const CONNECT_HOOKS& hooks, uint32_t id);
// "number/user/name" of a 26-byte host job identifier (EBCDIC), e.g.
// 123456/QUSER/QZDASOINIT; trailing blanks of name and user cut.
size_t formatJobName(char* target, size_t capacity, const uint8_t* jobId);

// One set-SQL-attributes request (0x1F80) with one item; 0, or the number
// posted (30176 for a host error).
uint32_t sendStringAttribute(odbcComm& comm, uint16_t codePoint, const char16_t* text, uint64_t bytes);
uint32_t sendByteAttribute(odbcComm& comm, uint16_t codePoint, uint8_t value);
uint32_t sendShortAttribute(odbcComm& comm, uint16_t codePoint, uint16_t value);
