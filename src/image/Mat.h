// Mat: one image or byte buffer. It wraps memory someone else owns (a frame, a camera
// buffer), owns memory it allocated through the pool allocator, or views a region of another
// Mat's allocation; once asked, it also holds the OpenCL memory object over the same bytes.
#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "HostAllocator.h"
#include "image/MatType.h"
#include "image/OCLAdpterInterface.h"

namespace PLQ {

class Mat {
  public:
    Mat();
    // Shares the allocation and the OpenCL object; the copy has no ibuf.
    Mat(const Mat& other);
    // A byte buffer of `size` bytes, without memory until DoAlloc.
    Mat(size_t size, MatType type);
    // An image without memory until DoAlloc.
    Mat(uint32_t width, uint32_t height, MatType type);
    Mat(uint32_t width, uint32_t height, uint32_t stride, MatType type);
    // Wraps memory the caller owns.
    Mat(void* data, uint32_t width, uint32_t height, MatType type);
    Mat(void* data, uint32_t width, uint32_t height, uint32_t stride, MatType type);
    Mat(void* data, int32_t channel, uint32_t width, uint32_t height, uint32_t stride, MatType type);
    // Wraps a camera buffer; `data` is its address.
    Mat(HostBufferHandle* ibuf, uint32_t width, uint32_t height, MatType type);
    Mat(HostBufferHandle* ibuf, uint32_t width, uint32_t height, uint32_t stride, MatType type);
    Mat(HostBufferHandle* ibuf, int32_t channel, uint32_t width, uint32_t height, uint32_t stride,
        MatType type);
    // Sub-images at `offset` bytes from the start of the base's allocation. The base must
    // outlive them while they may still convert to OpenCL memory.
    Mat(Mat& base, int32_t offset, MatType type);
    Mat(Mat& base, int32_t offset, size_t size, MatType type);
    Mat(Mat& base, int32_t offset, uint32_t width, uint32_t height, MatType type);
    Mat(Mat& base, int32_t offset, uint32_t width, uint32_t height, uint32_t stride, MatType type);
    ~Mat();

    // Both keep this Mat's ibuf.
    Mat& operator=(const Mat& other);
    Mat& operator=(Mat&& other) noexcept;

    // width × height, 0 (with a warning) when either is negative as int32.
    static int64_t CalcElementSize(uint32_t width, uint32_t height);
    // Byte size of `height` rows of `stride` pixels, wrapping in 32 bits; 0 (with a warning)
    // for a negative height or stride or a type that is not valid.
    static uint64_t CalcSize(uint32_t height, uint32_t stride, MatType type);

    void Release();
    // `size` bytes from the pool allocator, freed there by the last holder.
    std::shared_ptr<uint8_t> AllocBuf(size_t bytes);
    // Allocates the memory of a sized Mat; true when there is nothing to do.
    bool DoAlloc();

    static bool DeepCopyMat(Mat& dst, const Mat& src);
    static bool DeepCopyMat(Mat& dst, const Mat& src, size_t len);
    static bool DeepCopyMat(Mat& dst, const Mat& src, size_t len, size_t pos);

    std::string ToString() const;
    bool IsSameData(const void* pointer) const { return pointer == data; }
    bool IsSameIbuf(const void* pointer) const { return pointer == ibuf; }

    bool FlushCache();
    bool InvalidCache();
    // The OpenCL object over this Mat's bytes, made on the first call. `flushCache` flushes
    // the CPU cache when the object already exists. Bytes inside a camera buffer get a view
    // of its pool that begins at them, or a copy where the device cannot begin a view (an
    // offset in the pool that is not a multiple of its base-address alignment).
    cl_mem ConvertToClMem(bool flushCache);
    cl_mem GetClMem();

    bool RegisterBufFd();
    bool UnRegisterBufFd();

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    int32_t channel = 0;
    int32_t offset = 0;
    size_t size = 0;
    size_t elementSize = 0;
    MatType type = 1;
    uint8_t* data = nullptr;
    HostBufferHandle* ibuf = nullptr;
    Mat* baseMat = nullptr;
    std::shared_ptr<uint8_t> baseData;
    ClMemPtr clMemObj;

  private:
    void InitSized(uint32_t w, uint32_t h, uint32_t s, MatType t);
    void InitSub(Mat& base, int32_t off, bool offsetOnly);
    HostBufferHandle* FindIbuf() const;
};

}  // namespace PLQ
