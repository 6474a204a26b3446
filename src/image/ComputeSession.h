// The process's one compute-framework session, created on first use.
#pragma once

#include <DMR.h>

#include <memory>

namespace PLQ {

// The process-wide session pointer; created on first use (and again on a later call that
// finds it empty, since creation may fail), released at process exit.
std::shared_ptr<DMR::ISession>& GetComputeSession();

}  // namespace PLQ
