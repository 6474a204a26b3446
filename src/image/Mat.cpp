/*
 * Describes an image in memory and manages its bytes, copies, cache upkeep and OpenCL object.
 * Constructors set geometry without allocating; the memory is borrowed from a pointer or camera
 * handle, shared with a base Mat, or obtained from the pool allocator by DoAlloc and held in
 * baseData. Copies and sub-images share baseData and clMemObj by reference count, whereas `data`,
 * `ibuf` and `baseMat` are plain pointers whose targets must outlive their use. ConvertToClMem
 * creates the OpenCL object on demand and keeps it in clMemObj for later calls.
 */
#include "image/Mat.h"

#include <limits>
#include <new>
#include <utility>

#include "image/DMROCLAdpter.h"
#include "image/IMMAllocator.h"
#include "util/Log.h"
#include "util/SecureFunc.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "Mat";
constexpr const char* kAllocName = "VareloAlgo";

// Catches a negative number passed as unsigned: -1 arrives as 0xFFFFFFFF and would otherwise count
// as a huge dimension.
bool TopBitSet(uint32_t v) {
    return (v & 0x80000000u) != 0;
}

// What both assignments take from the other Mat: everything but the ibuf, the allocation
// and the OpenCL object, which each passes on in its own way.
void CopyDescription(Mat& dst, const Mat& src) {
    dst.channel = src.channel;
    dst.width = src.width;
    dst.height = src.height;
    dst.stride = src.stride;
    dst.offset = src.offset;
    dst.size = src.size;
    dst.elementSize = src.elementSize;
    dst.type = src.type;
    dst.data = src.data;
    dst.baseMat = src.baseMat;
}

}  // namespace

// Counts width times height, without stride padding or channels: 1920 x 1080 gives 2,073,600.
int64_t Mat::CalcElementSize(uint32_t w, uint32_t h) {
    if (TopBitSet(w) || TopBitSet(h)) {
        VLOGW(kTag, "Invalid size: width[%d], height[%d]", static_cast<int32_t>(w), static_cast<int32_t>(h));
        return 0;
    }
    return static_cast<int64_t>(static_cast<int32_t>(w * h));
}

uint64_t Mat::CalcSize(uint32_t h, uint32_t s, MatType t) {
    if (TopBitSet(h) || TopBitSet(s)) {
        VLOGW(kTag, "Invalid size: height[%d] stride[%d]", static_cast<int32_t>(h), static_cast<int32_t>(s));
        return 0;
    }
    if (!IsValidMatType(t)) {
        VLOGW(kTag, "invalid MatType[%hx]", t);
        return 0;
    }
    uint32_t elementBytes = MatElementBytes(t);
    uint32_t channelByte = MatChannelByte(t);
    // Stride counts elements, not bytes, since the element size is multiplied in. A type with
    // channel byte 0 takes one and a half planes: 1080 rows of stride 1920 at one byte give
    // 2,073,600 x 3 / 2 = 3,110,400.
    if (channelByte != 0) {
        return h * s * channelByte * elementBytes;
    }
    return (h * s * elementBytes * 3u) >> 1;
}

// Sets the description alone and no memory. The channel count follows from the type, so
// constructors given their own count must store it after this call.
void Mat::InitSized(uint32_t w, uint32_t h, uint32_t s, MatType t) {
    width = w;
    height = h;
    stride = s;
    type = t;
    channel = static_cast<int32_t>(MatChannels(t));
    size = CalcSize(h, s, t);
    elementSize = static_cast<size_t>(CalcElementSize(w, h));
}

// Geometry and size are set by the caller. A region that does not fit in the base leaves
// the sub-image without memory.
void Mat::InitSub(Mat& base, int32_t off, bool offsetOnly) {
    // Not counted as a reference: the base must still exist when ConvertToClMem follows this
    // pointer.
    baseMat = &base;
    offset = off;
    clMemObj = base.clMemObj;
    // A negative offset, or a size that wraps when added to it, must not reach the pointer.
    const bool offsetFits = off >= 0 && static_cast<uint64_t>(off) <= base.size;
    if (offsetOnly) {
        if (!offsetFits) {
            VLOGW_FN(kTag, "Mat", "offset[%d] is out of range!", off);
            return;
        }
    } else if (!offsetFits || size > base.size - static_cast<uint64_t>(off)) {
        // The room left is compared instead of a sum: in a base of 100 bytes at offset 60, a size
        // of 50 is refused because 40 remain.
        VLOGW_FN(kTag, "Mat", "size[%zu] add offset[%d] will out of range!", size, off);
        return;
    }
    uint32_t elementBytes = MatElementBytes(type);
    // Replaces the width-times-height figure from InitSized with the number of elements in the
    // sub-image's bytes; an element size of 0 must not reach the division.
    elementSize = elementBytes != 0 ? size / elementBytes : 0;
    if (base.baseData) {
        // Sharing the allocation keeps the bytes alive even when the base Mat is destroyed first.
        baseData = base.baseData;
        data = baseData.get() + off;
    }
}

Mat::Mat() = default;

// A shallow copy: both Mats refer to the same bytes and the same OpenCL object. DeepCopyMat is the
// way to duplicate pixels.
Mat::Mat(const Mat& other)
    : width(other.width),
      height(other.height),
      stride(other.stride),
      channel(other.channel),
      offset(other.offset),
      size(other.size),
      elementSize(other.elementSize),
      type(other.type),
      data(other.data),
      baseMat(other.baseMat),
      baseData(other.baseData),
      clMemObj(other.clMemObj) {}

// A plain run of bytes with no width, height or stride given; DoAlloc needs nothing but the size.
Mat::Mat(size_t bytes, MatType t) {
    type = t;
    channel = static_cast<int32_t>(MatChannels(t));
    size = bytes;
}

Mat::Mat(uint32_t w, uint32_t h, MatType t) {
    InitSized(w, h, w, t);
}

Mat::Mat(uint32_t w, uint32_t h, uint32_t s, MatType t) {
    InitSized(w, h, s, t);
}

// The caller keeps ownership of `d`. As `data` is set and baseData stays empty, DoAlloc leaves the
// memory alone and the destructor does not free it.
Mat::Mat(void* d, uint32_t w, uint32_t h, MatType t) {
    InitSized(w, h, w, t);
    data = static_cast<uint8_t*>(d);
}

Mat::Mat(void* d, uint32_t w, uint32_t h, uint32_t s, MatType t) {
    InitSized(w, h, s, t);
    data = static_cast<uint8_t*>(d);
}

Mat::Mat(void* d, int32_t c, uint32_t w, uint32_t h, uint32_t s, MatType t) {
    InitSized(w, h, s, t);
    // Overrides the count that InitSized took from the type; `size` stays as computed from the
    // type.
    channel = c;
    data = static_cast<uint8_t*>(d);
    VLOGI(kTag, "Enter Mat src! iBuf %p", static_cast<void*>(ibuf));
}

Mat::Mat(HostBufferHandle* handle, uint32_t w, uint32_t h, MatType t) : Mat(handle, w, h, w, t) {}

Mat::Mat(HostBufferHandle* handle, uint32_t w, uint32_t h, uint32_t s, MatType t) {
    InitSized(w, h, s, t);
    // Kept so that FindIbuf can give it to the OpenCL import without asking the pool allocator.
    ibuf = handle;
    data = handle != nullptr ? static_cast<uint8_t*>(handle->GetAddress(handle)) : nullptr;
}

Mat::Mat(HostBufferHandle* handle, int32_t c, uint32_t w, uint32_t h, uint32_t s, MatType t)
    : Mat(handle, w, h, s, t) {
    channel = c;
}

Mat::Mat(Mat& base, int32_t off, MatType t) {
    type = t;
    channel = static_cast<int32_t>(MatChannels(t));
    // The sub-image takes the rest of the base: offset 100 in 1000 bytes leaves 900. An offset
    // outside the base makes this wrap, which is why InitSub then tests the offset and leaves
    // `data` unset.
    size = base.size - static_cast<uint64_t>(static_cast<int64_t>(off));
    InitSub(base, off, true);
}

Mat::Mat(Mat& base, int32_t off, size_t bytes, MatType t) {
    type = t;
    channel = static_cast<int32_t>(MatChannels(t));
    size = bytes;
    InitSub(base, off, false);
}

Mat::Mat(Mat& base, int32_t off, uint32_t w, uint32_t h, MatType t) {
    InitSized(w, h, w, t);
    InitSub(base, off, false);
}

Mat::Mat(Mat& base, int32_t off, uint32_t w, uint32_t h, uint32_t s, MatType t) {
    InitSized(w, h, s, t);
    InitSub(base, off, false);
}

Mat::~Mat() {
    // A use count above 1 means other Mats still share the allocation. Offset 0 stands for a base
    // image here, though a sub-image at offset 0 meets the test as well.
    if (offset == 0 && baseData.use_count() > 1) {
        VLOGW(kTag,
              "[High Risk] baseMat will deconstruct, but the baseData use_count[%ld] is zero, it will case "
              "fatal error when submat convert clmem later!",
              baseData.use_count());
    }
    // Dropped before the bytes, because the OpenCL object may be a view of that same memory.
    clMemObj.reset();
    baseData.reset();
}

Mat& Mat::operator=(const Mat& other) {
    if (this == &other) {
        return *this;
    }
    CopyDescription(*this, other);
    baseData = other.baseData;
    clMemObj = other.clMemObj;
    return *this;
}

Mat& Mat::operator=(Mat&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    CopyDescription(*this, other);
    // After the swaps `other` holds this Mat's former allocation and OpenCL object, which are
    // released when it is destroyed, released or reassigned.
    baseData.swap(other.baseData);
    clMemObj.swap(other.clMemObj);
    return *this;
}

// Gives up this Mat's shares. The bytes return to the allocator when the last Mat sharing them
// lets go.
void Mat::Release() {
    data = nullptr;
    width = 0;
    height = 0;
    stride = 0;
    channel = 0;
    offset = 0;
    size = 0;
    elementSize = 0;
    baseMat = nullptr;
    baseData.reset();
    clMemObj.reset();
}

std::shared_ptr<uint8_t> Mat::AllocBuf(size_t bytes) {
    // The allocator takes a 32-bit size: a larger request would come back short.
    if (bytes == 0 || bytes > std::numeric_limits<uint32_t>::max()) {
        VLOGW(kTag, "Invalid Buffer Size[%zu]!", bytes);
        return std::shared_ptr<uint8_t>();
    }
    static int32_t reserve = 0;
    IMMAllocator* allocator = GetAllocator(MM_POOL);
    auto* p = static_cast<uint8_t*>(allocator->Allocate(static_cast<uint32_t>(bytes), kAllocName, &reserve));
    // A failed allocation still produces a shared_ptr with a deleter, which is then called with
    // null; hence the test. The allocator captured here is a process-wide object, so the plain
    // pointer is enough.
    auto release = [allocator](uint8_t* q) {
        if (q != nullptr) {
            allocator->DeAllocate(q, kAllocName, nullptr);
        }
    };
    try {
        return std::shared_ptr<uint8_t>(p, release);
    } catch (const std::bad_alloc&) {
        return std::shared_ptr<uint8_t>();  // the deleter has already given the memory back
    }
}

// True also means there was nothing to do, so it does not promise memory: a Mat of size 0 or a
// sub-image refused by InitSub returns true with `data` still null.
bool Mat::DoAlloc() {
    if (baseMat != nullptr || data != nullptr || size == 0) {
        return true;
    }
    baseData = AllocBuf(size);
    if (!baseData) {
        VLOGE(kTag, "out of memory: alloc %d Failed!", static_cast<int>(size));
        return false;
    }
    data = baseData.get();
    return true;
}

bool Mat::DeepCopyMat(Mat& dst, const Mat& src) {
    return DeepCopyMat(dst, src, src.size, 0);
}

bool Mat::DeepCopyMat(Mat& dst, const Mat& src, size_t len) {
    return DeepCopyMat(dst, src, len, 0);
}

// `pos` applies to the source, and the bytes land at the start of `dst`, which must already have
// memory. With a source of 100 bytes, position 80 and length 30 are refused since 20 remain. A
// null source is passed on as null, without adding `pos` to it.
bool Mat::DeepCopyMat(Mat& dst, const Mat& src, size_t len, size_t pos) {
    // memcpy_s bounds the destination only; a read past the source's end is refused here.
    bool sourceFits = pos <= src.size && len <= src.size - pos;
    errno_t ret = sourceFits
                      ? memcpy_s(dst.data, dst.size, src.data != nullptr ? src.data + pos : nullptr, len)
                      : kSecErange;
    if (ret != EOK) {
        VLOGE(kTag, "deep copy from %s to %s Failed!", src.ToString().c_str(), dst.ToString().c_str());
        return false;
    }
    return true;
}

std::string Mat::ToString() const {
    char text[256];
    int n = snprintf_s(text, sizeof(text), sizeof(text) - 1,
                       "[Mat] data(%p) channel(%d) width(%d) height(%d) stride(%d)offset(%d) size(%zu) "
                       "elementSize(%zu) type(%hx) baseMat(%p) clMemObj(%p) baseDataRef(%d)",
                       static_cast<void*>(data), channel, static_cast<int>(width), static_cast<int>(height),
                       static_cast<int>(stride), offset, size, elementSize, type,
                       baseMat != nullptr ? static_cast<void*>(baseMat->data) : nullptr,
                       static_cast<void*>(clMemObj.get()), static_cast<int>(baseData.use_count()));
    if (n < 0) {
        // The formatter reports failure with a negative result; a terminator in the last byte
        // keeps the conversion to std::string inside the array.
        text[sizeof(text) - 1] = '\0';
    }
    return text;
}

namespace {

// Flushes or invalidates the CPU cache over a Mat's memory: its own allocation (warning
// `op` when it is viewed at an offset), else its camera buffer, else its address through
// the pool allocator.
bool SyncCache(const Mat& m, const char* op, bool (IMMAllocator::*poolOp)(void*),
               bool (*HostBufferHandle::*ibufOp)(HostBufferHandle*)) {
    if (m.baseData) {
        if (m.offset != 0) {
            VLOGW_FN(kTag, op, "offset is %d, may %s More Data", m.offset, op);
        }
        // Given the start of the allocation rather than `data`, so for a sub-image the operation
        // is not confined to its own part.
        return (GetAllocator(MM_POOL)->*poolOp)(m.baseData.get());
    }
    if (m.ibuf != nullptr) {
        // The handle stores its operations as function pointers: `->*` picks the one to use and
        // the handle is passed back as its own argument.
        return (m.ibuf->*ibufOp)(m.ibuf);
    }
    if (m.data != nullptr) {
        return (GetAllocator(MM_POOL)->*poolOp)(m.data);
    }
    return false;
}

// Registers or unregisters a Mat's bytes with the RPC allocator under its camera buffer's
// shared descriptor; false without a camera buffer.
bool WithBufFd(HostBufferHandle* handle, uint8_t* data, size_t size,
               bool (IMMAllocator::*rpcOp)(void*, uint32_t, int32_t)) {
    if (handle == nullptr) {
        return false;
    }
    // The descriptor is read from the handle at each call, so unregistering gives the allocator
    // the same address, size and descriptor as long as the Mat has not changed in between.
    return (GetAllocator(MM_RPC)->*rpcOp)(data, static_cast<uint32_t>(size), handle->GetSharedFD(handle));
}

}  // namespace

bool Mat::FlushCache() {
    return SyncCache(*this, "FlushCache", &IMMAllocator::FlushCache, &HostBufferHandle::FlushCache);
}

bool Mat::InvalidCache() {
    return SyncCache(*this, "InvalidCache", &IMMAllocator::InvalidCache, &HostBufferHandle::InvalidCache);
}

HostBufferHandle* Mat::FindIbuf() const {
    // The handle from the constructor wins; otherwise the pool allocator is asked by address. Null
    // means the bytes are not known as a camera buffer, and ConvertToClMem then copies them.
    return ibuf != nullptr ? ibuf : GetAllocator(MM_POOL)->GetIbuf(data);
}

// Tries the cheapest source first: an object made earlier, the base's object for a sub-image at
// offset 0, a view of the camera pool, and last a copy. Null is returned on failure and clMemObj
// then stays empty, so a later call tries again.
cl_mem Mat::ConvertToClMem(bool flushCache) {
    VLOGI(kTag, "Enter ConvertToClMem");
    if (data == nullptr || size == 0) {
        VLOGW(kTag, "invalid param: data(%p), size(%zu)", static_cast<void*>(data), size);
        return nullptr;
    }
    if (clMemObj) {
        // A failed flush is logged and the object is still returned.
        if (flushCache && !FlushCache()) {
            VLOGW(kTag, "flush cache failed!");
        }
        return clMemObj.get();
    }
    if (baseMat != nullptr) {
        // The base is converted first even when the offset is not 0; if that fails, the sub-image
        // fails with it.
        if (!baseMat->clMemObj && baseMat->ConvertToClMem(flushCache) == nullptr) {
            VLOGW(kTag, "Convert mat %p to clMem failed!", static_cast<void*>(this));
            return nullptr;
        }
        if (offset == 0) {
            clMemObj = baseMat->clMemObj;
            return clMemObj.get();
        }
    }
    VLOGI(kTag, "Enter %d", __LINE__);
    DMROCLAdpter* adapter = GetOCLAdapter();
    HostBufferHandle* handle = FindIbuf();
    int32_t status = 0;
    const char* method = nullptr;
    ClMemPtr mem;
    if (handle != nullptr) {
        VLOGI(kTag, "call ConverIBufToClMem");
        // The handle stands for the whole camera buffer; this Mat's bytes may begin anywhere
        // inside it (a frame the host placed at an offset, a sub-image).
        mem = adapter->ConverIBufRegionToClMem(handle, data, size, &status);
        method = "convert";
        if (status == CL_MISALIGNED_SUB_BUFFER_OFFSET) {
            VLOGW(kTag, "data(%p) is where no sub-buffer of its pool can begin, copy create a clmem",
                  static_cast<void*>(data));
            // A copy is a snapshot: unlike a pool view, it does not show what the CPU writes to
            // `data` afterwards.
            mem = adapter->CreateClMem(data, static_cast<int32_t>(size), &status);
            method = "copy";
        }
    } else {
        VLOGI(kTag, "invalid ibuf, try to copy create a clmen");  // "clmen" as the log has it
        mem = adapter->CreateClMem(data, static_cast<int32_t>(size), &status);
        method = "copy";
    }
    // Both are tested because an empty pointer can come with status 0, for instance when
    // CreateClMem cannot load the OpenCL interface and leaves the status untouched.
    if (!mem || status != 0) {
        VLOGE(kTag, "convert clmem failed, with %s!", method);
        return nullptr;
    }
    clMemObj = std::move(mem);
    return clMemObj.get();
}

cl_mem Mat::GetClMem() {
    // An existing object is returned without a flush; callers that have written through the CPU
    // since then use ConvertToClMem(true).
    return clMemObj ? clMemObj.get() : ConvertToClMem(true);
}

bool Mat::RegisterBufFd() {
    return WithBufFd(FindIbuf(), data, size, &IMMAllocator::RegisterBufFd);
}

bool Mat::UnRegisterBufFd() {
    return WithBufFd(FindIbuf(), data, size, &IMMAllocator::UnRegisterBufFd);
}

}  // namespace PLQ
