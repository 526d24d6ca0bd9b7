// The one door to the core client library (libzelcore.so).
//
// The driver reaches zelcore only through this header and the role headers
// it gathers; each role header states what the driver relies on of an
// operation. zelcore's inner working is its own.
#pragma once

#include "platform/zelcore_comm.h"
#include "platform/zelcore_conv.h"
#include "platform/zelcore_convaux.h"
#include "platform/zelcore_decfloat.h"
#include "platform/zelcore_loader.h"
#include "platform/zelcore_lock.h"
#include "platform/zelcore_res.h"
#include "platform/zelcore_system.h"
#include "platform/zelcore_text.h"
#include "platform/zelcore_trace.h"
#include "platform/zelcore_window.h"
#include "platform/zelcore_xa.h"
