/*
 * Builds the environment handle, which carries its own section and diagnostics.
 */
#include "core/objects.h"

ENVIRONMENT_INFO::ENVIRONMENT_INFO()
    : odbcObject(nullptr, &section, &diag, HandleKind::Environment), diag(DiagOwner::Environment, this) {}

ENVIRONMENT_INFO::~ENVIRONMENT_INFO() = default;
