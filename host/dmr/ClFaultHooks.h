// Failure injection into the OpenCL calls a frame makes (the library's and this compute
// framework's): a test executable that links dmr_cl_faults with its symbols exported
// (ENABLE_EXPORTS) puts these wrappers in front of the ICD loader for every object of the
// process. Each wrapper counts the call and, when it is the one asked for, fails it with
// CL_OUT_OF_RESOURCES instead of calling OpenCL; else it forwards to the real function.
// Wrapped: clCreateBuffer, clCreateSubBuffer, clCreateKernel, clSetKernelArg,
// clEnqueueNDRangeKernel, clEnqueueReadBuffer, clFinish, clGetMemObjectInfo. Releases and
// retains are not wrapped: they cannot fail on a valid object.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Wrapped calls made so far.
uint64_t ClFaultCalls(void);

// The n-th wrapped call from now (1: the next one) fails; 0 or less cancels.
void ClFaultFailNthCall(int n);

#ifdef __cplusplus
}
#endif
