/*
 * Releasing a reply resets its holder, so a repeated release frees nothing.
 */
#include "host/hostreply.h"

void releaseReply(HOST_REPLY* reply) {
  delete[] reply->buffer;
  *reply = HOST_REPLY{};
}
