// What the handle core and the connection code call of statement
// processing. Each answers 0 or the number it posted on the handle's list
// (a warning does not fail it). Their bodies come with statement
// processing; until then no entry point reaches them.
#pragma once

#include <cstdint>

#include "core/outputs.h"

struct CONNECT_INFO;
struct STATEMENT_INFO;
struct DESCRIPTOR_INFO;
struct ENVIRONMENT_INFO;
struct ERROR_LIST;
struct DESCRIPTOR_RECORD;

// Workers of the statement entry points.
bool checkCursorNotOpen(STATEMENT_INFO* statement);
uint32_t prepare(STATEMENT_INFO* statement, const char16_t* text, uint64_t byteLength);
uint32_t execDirect(STATEMENT_INFO* statement, const char16_t* text, uint64_t charCount);
uint32_t odbcExecute(STATEMENT_INFO* statement);
uint32_t setParamValues(STATEMENT_INFO* statement);
uint32_t paramData(STATEMENT_INFO* statement, void** valuePtr);
uint32_t putData(STATEMENT_INFO* statement, void* data, int64_t lengthOrIndicator);
uint32_t bindParam(STATEMENT_INFO* statement, uint16_t number, int16_t ioType, int16_t valueType, int16_t paramType,
                   uint64_t columnSize, int32_t decimalDigits, void* value, int64_t bufferLength, int64_t* indicator);
uint32_t describeParam(STATEMENT_INFO* statement, uint16_t number, int16_t* type, uint64_t* size, int16_t* digits,
                       int16_t* nullable);
uint32_t describeCol(STATEMENT_INFO* statement, uint16_t column, OutputSlot& name, int16_t bufferLength,
                     int16_t* nameLength, int16_t* type, uint64_t* size, int16_t* digits, int16_t* nullable);
uint32_t colAttribute(STATEMENT_INFO* statement, uint16_t column, uint16_t field, void* characterOut,
                      int16_t bufferLength, int16_t* lengthOut, int64_t* numericOut);
uint32_t bindCol(DESCRIPTOR_INFO* ard, uint16_t column, int32_t targetType, void* target, int64_t bufferLength,
                 int64_t* indicator, int32_t irdCount, ERROR_LIST* list);
uint32_t odbcFetch(STATEMENT_INFO* statement);
uint32_t fetchScroll(STATEMENT_INFO* statement, uint16_t orientation, int64_t offset);
uint32_t extendedFetch(STATEMENT_INFO* statement, uint16_t orientation, int64_t offset, uint64_t* rowCount,
                       uint16_t* rowStatus);
uint32_t odbcGetData(STATEMENT_INFO* statement, uint16_t column, int16_t targetType, void* target,
                     int64_t bufferLength, int64_t* indicator);
uint32_t setPos(STATEMENT_INFO* statement, uint64_t row, uint16_t operation);
uint32_t moreResults(STATEMENT_INFO* statement);
// Close options: 0xF1 from the entry points, 0xF0 when a statement goes.
uint32_t closeCursor(STATEMENT_INFO* statement, uint8_t closeOption);
uint32_t unbindColumns(STATEMENT_INFO* statement);
uint32_t resetParams(STATEMENT_INFO* statement);
uint32_t setCursorName(STATEMENT_INFO* statement, const char16_t* name, uint64_t charCount);
uint32_t getCursorName(STATEMENT_INFO* statement, char16_t* buffer, uint64_t byteCapacity, int16_t* lengthOut);
uint32_t rowsPerBlock(STATEMENT_INFO* statement);

// Descriptors.
uint32_t getField(DESCRIPTOR_INFO* descriptor, int32_t record, int32_t field, void* value, int32_t bufferLength,
                  int32_t* lengthOut, ERROR_LIST* list);
uint32_t setField(DESCRIPTOR_INFO* descriptor, int32_t record, int32_t field, void* value, int32_t bufferLength,
                  ERROR_LIST* list);
uint32_t copyDescriptor(DESCRIPTOR_INFO* target, DESCRIPTOR_INFO* source);
uint32_t attachDescriptor(STATEMENT_INFO* statement, int32_t attribute, uint64_t descriptorHandle);

// Transactions and cancel.
uint32_t endTranConnection(CONNECT_INFO* connection, uint16_t completionType);
uint32_t endTranEnvironment(ENVIRONMENT_INFO* environment, uint16_t completionType);
uint32_t odbcCommit(CONNECT_INFO* connection);
// Answers 30058 without posting it below host modification level 5.
uint32_t cancelStatement(CONNECT_INFO* connection);

// Requests sent, without a reply, when a statement goes.
uint32_t deleteDescriptor(STATEMENT_INFO* statement);
uint32_t deleteORS(STATEMENT_INFO* statement);
uint32_t deleteRPB(STATEMENT_INFO* statement);

// Packages.
uint32_t createPackage(CONNECT_INFO* connection);
bool isPackageEligible(STATEMENT_INFO* statement);

// Clears the statement's request flags and replies before a catalog or
// type-information request; 30022 when a cursor is open.
uint32_t resetStmtForRequest(STATEMENT_INFO* statement);
