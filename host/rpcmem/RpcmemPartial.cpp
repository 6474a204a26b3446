// An rpcmem library that lacks remote_register_buf: loading it must fail the symbol lookup.
#include <cstdint>
#include <cstdlib>

extern "C" {
void rpcmem_init(void) {}
void rpcmem_deinit(void) {}
void* rpcmem_alloc(int, uint32_t, int size) {
    return size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
}
void rpcmem_free(void* po) {
    std::free(po);
}
int rpcmem_to_fd(void*) {
    return -1;
}
}
