// Handle allocation and release: creating handle objects, registering them
// in the handle table, linking them into their parent's lists, and the
// host statement ids of a connection.
#pragma once

#include <cstdint>

struct ENVIRONMENT_INFO;
struct CONNECT_INFO;
struct STATEMENT_INFO;
struct DESCRIPTOR_INFO_USER;

// Each answers 0 with the new handle value in *out, or 30027 (posted on
// the parent; nothing posted for an environment). *out is written only on
// success.
uint32_t allocEnv(uint64_t* out);
uint32_t allocConnect(ENVIRONMENT_INFO* env, uint64_t* out);
uint32_t allocStmt(CONNECT_INFO* connection, uint64_t* out);
uint32_t allocDescr(CONNECT_INFO* connection, uint64_t* out);

// Unlink the object from its parent, release its handle slots and drop the
// reference the parent's list held. An object not in the list is left
// alone. removeConnection also frees what the connection still holds
// (explicit descriptors; statements of a connection never disconnected).
uint32_t removeConnection(ENVIRONMENT_INFO* env, CONNECT_INFO* connection);
uint32_t removeStatement(CONNECT_INFO* connection, STATEMENT_INFO* statement);
uint32_t removeDescriptor(CONNECT_INFO* connection, DESCRIPTOR_INFO_USER* descriptor);

void assignImplicitDescriptorHandles(STATEMENT_INFO* statement);
void releaseImplicitDescriptorHandles(STATEMENT_INFO* statement);

// Host statement ids, lowest first from 2 to 65535; 0 when none is left.
uint16_t allocStatementId(CONNECT_INFO* connection);
void freeStatementId(CONNECT_INFO* connection, uint16_t id);
