/*
 * Turns camera buffers and plain host memory into reference-counted OpenCL buffers. A camera
 * buffer is resolved to its pool: the pool is looked up in baseCache by buffer id or imported
 * through importFn, and the caller then gets either the pool object itself or a sub-buffer at the
 * wanted offset. Host memory is copied into a new buffer instead. The context and import function
 * come from the shared compute session and are loaded again on demand when missing. The cache and
 * the alignment record are used under `lock`, and WrapClMem gives each result its releasing
 * deleter.
 */
#include "image/DMROCLAdpter.h"

#include <cstdint>
#include <new>

#include "image/ComputeSession.h"
#include "util/Log.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "MMAllocator";

DMR::IOCLInterface* SessionOCLInterface() {
    return DMR::GetOCLInterface(GetComputeSession().get());
}

// The largest base-address alignment, in bytes, of the context's devices: a sub-buffer's
// origin must be a multiple of it. 1 when it cannot be told (clCreateSubBuffer then decides).
size_t SubBufferAlignment(cl_context context) {
    size_t bytes = 0;
    // The first query asks for the byte length of the device list alone; the second one, below,
    // fetches the list.
    if (clGetContextInfo(context, CL_CONTEXT_DEVICES, 0, nullptr, &bytes) != CL_SUCCESS || bytes == 0) {
        return 1;
    }
    cl_device_id devices[8] = {};
    bytes = bytes < sizeof(devices) ? bytes : sizeof(devices);
    if (clGetContextInfo(context, CL_CONTEXT_DEVICES, bytes, devices, nullptr) != CL_SUCCESS) {
        return 1;
    }
    size_t alignment = 1;
    for (size_t i = 0; i < bytes / sizeof(cl_device_id); ++i) {
        cl_uint bits = 0;
        if (clGetDeviceInfo(devices[i], CL_DEVICE_MEM_BASE_ADDR_ALIGN, sizeof(bits), &bits, nullptr) ==
                CL_SUCCESS &&
            bits / 8 > alignment) {
            // The device answers in bits: 1024 bits become 128 bytes. The largest value wins
            // because the sub-buffer belongs to the whole context, not to one device.
            alignment = bits / 8;
        }
    }
    return alignment;
}

}  // namespace

ClMemPtr WrapClMem(cl_mem mem) {
    if (mem == nullptr) {
        return ClMemPtr();
    }
    try {
        // Consumes the caller's reference, so code that keeps `mem` for itself must retain it
        // first, as ConverIBufToClMem does for a cached pool.
        return ClMemPtr(mem, clReleaseMemObject);
    } catch (const std::bad_alloc&) {
        // shared_ptr has already released the object through its deleter.
        return ClMemPtr();
    }
}

// A failure here is logged and the adapter stays usable as an object: the conversions call
// LoadOCLInterface again when they find a pointer missing.
DMROCLAdpter::DMROCLAdpter() {
    baseCache.max_load_factor(1.0f);
    if (SessionOCLInterface() == nullptr) {
        VLOGE(kTag, "Get DMR OCLInterface Failed!");
        return;
    }
    if (!LoadOCLInterface()) {
        VLOGE(kTag, "LoadOCLInterface Failed!");
    }
}

DMROCLAdpter::~DMROCLAdpter() {
    ReleaseClMemCache();
}

bool DMROCLAdpter::LoadOCLInterface() {
    DMR::IOCLInterface* ocl = SessionOCLInterface();
    if (ocl == nullptr) {
        return false;
    }
    // Both members are stored before they are tested, so a failed load can leave the context set.
    // CreateClMem needs nothing more than that and goes ahead, while the camera path also insists
    // on importFn.
    context = ocl->GetContext();
    importFn = ocl->GetImportMemFn();
    if (context == nullptr || importFn == nullptr) {
        VLOGE(kTag, "LoadOCLInterface Failed: context(%p) importFn(%p)!", static_cast<void*>(context),
              reinterpret_cast<void*>(importFn));
        return false;
    }
    return true;
}

ClMemPtr DMROCLAdpter::CreateClMem(void* hostPtr, int32_t size, int32_t* status) {
    if (context == nullptr && !LoadOCLInterface()) {
        VLOGE(kTag, "LoadOCLInterface Failed!");
        return ClMemPtr();
    }
    // With host memory the bytes are copied at creation, so later CPU writes to `hostPtr` do not
    // reach the buffer. Without it the driver allocates host-accessible memory.
    cl_mem_flags flags =
        CL_MEM_READ_WRITE | (hostPtr != nullptr ? CL_MEM_COPY_HOST_PTR : CL_MEM_ALLOC_HOST_PTR);
    cl_int err = CL_SUCCESS;
    cl_mem mem =
        clCreateBuffer(context, flags, static_cast<size_t>(static_cast<int64_t>(size)), hostPtr, &err);
    if (status != nullptr) {
        *status = err;
    }
    if (err != CL_SUCCESS) {
        VLOGE(kTag, "%s, Error: clCreateBuffer failed status=%d", "CreateClMem", err);
        if (mem != nullptr) {
            clReleaseMemObject(mem);
        }
        return ClMemPtr();
    }
    return WrapClMem(mem);
}

ClMemPtr DMROCLAdpter::ConverIBufToClMem(HostBufferHandle* ibuf, int32_t* status) {
    return ConverIBufToClMem(ibuf, nullptr, status);
}

ClMemPtr DMROCLAdpter::ConverIBufRegionToClMem(HostBufferHandle* ibuf, const void* address, size_t bytes,
                                               int32_t* status) {
    // At the buffer's start `bytes` is not looked at: the caller gets an object for the whole
    // camera buffer. A null handle takes this way too, so the common code reports it.
    if (ibuf == nullptr || ibuf->GetAddress(ibuf) == address) {
        return ConverIBufToClMem(ibuf, nullptr, status);
    }
    int32_t ignored = 0;
    int32_t& st = status != nullptr ? *status : ignored;
    const auto start = reinterpret_cast<uintptr_t>(ibuf->GetAddress(ibuf));
    const auto at = reinterpret_cast<uintptr_t>(address);
    const size_t bufSize = ibuf->GetSize(ibuf);
    // `at < start` is tested first so that the subtraction cannot wrap, and the length is compared
    // with what remains rather than added. In a buffer of 4096 bytes, 200 bytes at position 4000
    // are refused because 96 remain.
    if (at < start || at - start >= bufSize || bytes == 0 || bytes > bufSize - (at - start)) {
        VLOGE(kTag, "region %p of %zu bytes is not inside ibuf %p at %p of %zu bytes", address, bytes,
              static_cast<void*>(ibuf), reinterpret_cast<void*>(start), bufSize);
        st = CL_INVALID_VALUE;
        return ClMemPtr();
    }
    // The origin counts from the start of the pool, not of the buffer: a buffer at pool offset
    // 8192 with the region 256 bytes into it gives 8448.
    const cl_buffer_region region{ibuf->GetOffset(ibuf) + (at - start), bytes};
    return ConverIBufToClMem(ibuf, &region, status);
}

ClMemPtr DMROCLAdpter::ConverIBufToClMem(HostBufferHandle* ibuf, const cl_buffer_region* region,
                                         int32_t* status) {
    int32_t ignored = 0;
    int32_t& st = status != nullptr ? *status : ignored;
    if ((context == nullptr || importFn == nullptr) && !LoadOCLInterface()) {
        VLOGE(kTag, "LoadOCLInterface Failed!");
        st = CL_INVALID_VALUE;
        return ClMemPtr();
    }
    if (ibuf == nullptr) {
        VLOGW(kTag, "ibuf %p is invalid!", static_cast<void*>(ibuf));
        st = CL_INVALID_VALUE;
        return ClMemPtr();
    }

    // Held to the end, import included, so two threads cannot both miss the cache for one id and
    // overwrite each other's entry.
    std::lock_guard<std::mutex> guard(lock);
    VLOGI(kTag, "ibuf %p", static_cast<void*>(ibuf));
    int32_t fd = ibuf->GetSharedFD(ibuf);
    uint32_t bufId = ibuf->GetBufId(ibuf);
    if (fd < 1) {
        VLOGE(kTag, "mempool shareFD[%d] is invalid, return nullptr", fd);
        st = CL_INVALID_MEM_OBJECT;
        return ClMemPtr();
    }
    if (region != nullptr) {
        // Asked of the devices once per context, not per frame.
        if (alignmentContext != context) {
            subBufferAlignment = SubBufferAlignment(context);
            alignmentContext = context;
        }
        const size_t alignment = subBufferAlignment;
        // With an alignment of 128 bytes, origin 8448 passes (66 x 128) and 8292 leaves 100 over.
        // The distinct status lets Mat::ConvertToClMem fall back to a copy.
        if (region->origin % alignment != 0) {
            VLOGI(kTag, "region at offset %zu of pool %u is not aligned to the device's %zu bytes",
                  region->origin, bufId, alignment);
            st = CL_MISALIGNED_SUB_BUFFER_OFFSET;
            return ClMemPtr();
        }
    }

    cl_mem base = nullptr;
    bool isNew = false;
    auto found = baseCache.find(bufId);
    if (found != baseCache.end()) {
        base = found->second;
    } else {
        int32_t poolSize = ibuf->GetPoolSize(ibuf);
        uint32_t offset = ibuf->GetOffset(ibuf);
        auto* address = static_cast<uint8_t*>(ibuf->GetAddress(ibuf));
        VLOGI(kTag, "importMemFn");
        st = 0;
        // Stepping back by the buffer's offset gives the pool's first byte. The whole pool is
        // imported, so other buffers with the same id can be served by sub-buffers of it.
        base = importFn(address - offset, fd, static_cast<size_t>(static_cast<int64_t>(poolSize)), &st);
        if (st != 0) {
            VLOGE(kTag, "%s, Error: importMemFn failed status=%d, addr(%p) offset(%u) sharedFD(%d) size(%d)",
                  "ConverIBufToClMem", st, static_cast<void*>(address), offset, fd, poolSize);
            if (base != nullptr) {
                clReleaseMemObject(base);
            }
            return ClMemPtr();
        }
        VLOGD(kTag, "importMemFn cl mem:%p, ibuf:%p", static_cast<void*>(base), static_cast<void*>(ibuf));
        isNew = true;
    }
    if (base == nullptr) {
        return ClMemPtr();
    }

    // Offset 0 in the pool needs no sub-buffer, and the result is then the pool object itself,
    // covering the pool's full size. If it was imported just now it is not cached: its one
    // reference goes to the returned holder.
    const size_t origin = region != nullptr ? region->origin : ibuf->GetOffset(ibuf);
    cl_mem result = nullptr;
    if (origin == 0) {
        // The holder's deleter drops one reference: a cached base needs one of its own for it.
        if (!isNew) {
            clRetainMemObject(base);
        }
        result = base;
        st = CL_SUCCESS;
    } else {
        const cl_buffer_region view{origin, region != nullptr ? region->size : ibuf->GetSize(ibuf)};
        cl_int err = CL_SUCCESS;
        // Flags of 0 make the sub-buffer inherit the access flags of its pool.
        result = clCreateSubBuffer(base, 0, CL_BUFFER_CREATE_TYPE_REGION, &view, &err);
        st = err;
        if (err != CL_SUCCESS) {
            VLOGE(kTag, "clCreateSubBuffer failed!");
            if (isNew) {
                clReleaseMemObject(base);  // nobody else holds a pool imported just now
            }
            return ClMemPtr();
        }
        VLOGD(kTag, "clCreateSubBuffer cl mem:%p, hostPrt:%p", static_cast<void*>(result),
              static_cast<void*>(ibuf));
        if (isNew) {
            // The import's reference passes to the cache here, and the caller owns the sub-buffer
            // alone. ReleaseClMemCache gives the cached reference back.
            baseCache[bufId] = base;
            VLOGI(kTag, "insert new base clMem<%d, %p>, shareFD:%d", static_cast<int>(bufId),
                  static_cast<void*>(base), fd);
        }
    }
    return WrapClMem(result);
}

void DMROCLAdpter::ReleaseClMemCache() {
    std::lock_guard<std::mutex> guard(lock);
    // Sub-buffers still held elsewhere stay usable, since OpenCL does not delete a buffer before
    // its sub-buffers are gone. The next conversion imports the pool again.
    for (auto& entry : baseCache) {
        clReleaseMemObject(entry.second);
    }
    baseCache.clear();
}

DMROCLAdpter* GetOCLAdapter() {
    static DMROCLAdpter adapter;
    return &adapter;
}

}  // namespace PLQ
