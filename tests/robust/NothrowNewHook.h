// Failure injection into the library's own heap allocations: every object and buffer the
// library allocates itself comes from `new (std::nothrow)`, whose result it tests. This test
// executable replaces the nothrow forms of operator new and counts, or fails, the calls made
// from code linked into it (the library's static archive), leaving the shared libraries'
// allocations alone.
#pragma once

#include <cstdint>

namespace vtest {

// Nothrow allocations from the executable while counting was on.
uint64_t NothrowNewCalls();
// Counts from now on (or stops counting).
void CountNothrowNew(bool on);
// The n-th counted allocation from now (1: the next one) returns null; 0 or less cancels.
void FailNthNothrowNew(int n);

}  // namespace vtest
