// SQLNativeSqlW: the statement text as the driver would send it, with the
// escape clauses translated for the connection's host level.
#pragma once

#include <cstdint>

struct CONNECT_INFO;

// `chars` is the input's character count as the entry point measured it
// (negative for a length ODBC does not allow); `textLength1` is the
// application's own value, for the trace. `bufferLength` counts characters
// of `out`; `outLength` receives the translated length in characters, the
// full length even when the text was cut. Answers 0 (a cut posts 30002 as a
// warning) or the message posted: 30038 for a negative length, 30027 when
// memory ran out, 30197 when the translated text would be longer than any
// host takes.
uint32_t nativeSql(CONNECT_INFO* connection, const char16_t* in, int64_t chars, int32_t textLength1, char16_t* out,
                   int32_t bufferLength, int32_t* outLength);
