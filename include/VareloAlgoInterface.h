/*
 * libVareloAlgo: camera image enhancement (text super-resolution, RGB super-resolution,
 * moire removal). A camera host drives it through the five functions below.
 *
 * Every record is byte-packed: fields follow each other without padding, integers are
 * little-endian and pointers are 8 bytes.
 */
#ifndef VARELO_ALGO_INTERFACE_H
#define VARELO_ALGO_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VARELO_API __attribute__((visibility("default")))

/* Pixel formats of AlgoImage.format; any other value is packed 8-bit RGB. */
enum AlgoImageFormat {
    IMG_FORMAT_RGB_U8 = 0,
    IMG_FORMAT_RGB_U16 = 3,
    IMG_FORMAT_NV21 = 4,
    IMG_FORMAT_NV12 = 5,
};

/* Algorithm types of AlgoInitParam.algoType. */
enum AlgoType {
    ALGO_TYPE_TEXT_SR = 1,
    ALGO_TYPE_RGB_SR = 2,
    ALGO_TYPE_DEMOIRE = 3,
};

/* RGB super-resolution modes of AlgoProcessParm.teleMode. */
enum AlgoTeleMode {
    TELE_MODE_QUAD = 1,
    TELE_MODE_REMOSAIC = 2,
};

#pragma pack(push, 1)

/* An image the host owns. The library reads the first 48 bytes. */
typedef struct AlgoImage {
    void* data; /* pixel buffer; must not be null */
    uint8_t reserved0[8];
    uint32_t size; /* buffer size in bytes */
    uint8_t reserved1[4];
    uint32_t width;       /* pixels */
    uint32_t height;      /* rows */
    uint32_t strideWidth; /* row pitch in pixels (NV12/NV21: in bytes, both planes) */
    uint32_t strideHeight;
    uint32_t channel;
    uint32_t format; /* AlgoImageFormat */
} AlgoImage;

/* Given to AlgoInit; exactly 81 bytes. */
typedef struct AlgoInitParam {
    void* pAllocator;       /* the host allocator descriptor: four function pointers */
    const char* configPath; /* settings directory, with its trailing "/" */
    uint8_t algoType;       /* AlgoType */
    uint8_t reserved[64];
} AlgoInitParam;

/* Given to AlgoProcess; exactly 161 bytes. */
typedef struct AlgoProcessParm {
    int32_t frameNum;
    int64_t timeStamp;
    AlgoImage* inputImg;
    int32_t rotation;
    AlgoImage* outputImg;
    uint8_t reserved0;
    int32_t teleMode; /* AlgoTeleMode, read by RGB super-resolution only */
    uint8_t reserved1[124];
} AlgoProcessParm;

#pragma pack(pop)

/* Creates the algorithm and stores its handle in *handle. */
VARELO_API uint32_t AlgoInit(void** handle, AlgoInitParam* param, uint64_t sizeofParam);
/* Enhances one frame into param->outputImg. */
VARELO_API uint32_t AlgoProcess(void* handle, AlgoProcessParm* param, uint64_t sizeofParam);
/* Checks the handle; keeps no state. */
VARELO_API uint32_t AlgoReset(void* handle);
/* Destroys the algorithm and clears *handle. */
VARELO_API uint32_t AlgoDeinit(void** handle);
/* "textsr solve multi-shadow". */
VARELO_API const char* GetVersion(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(AlgoImage) == 48, "AlgoImage is 48 bytes");
static_assert(offsetof(AlgoImage, size) == 16, "AlgoImage layout");
static_assert(offsetof(AlgoImage, width) == 24, "AlgoImage layout");
static_assert(offsetof(AlgoImage, format) == 44, "AlgoImage layout");
static_assert(sizeof(AlgoInitParam) == 81, "AlgoInitParam is 81 bytes");
static_assert(offsetof(AlgoInitParam, algoType) == 16, "AlgoInitParam layout");
static_assert(sizeof(AlgoProcessParm) == 161, "AlgoProcessParm is 161 bytes");
static_assert(offsetof(AlgoProcessParm, timeStamp) == 4, "AlgoProcessParm layout");
static_assert(offsetof(AlgoProcessParm, inputImg) == 12, "AlgoProcessParm layout");
static_assert(offsetof(AlgoProcessParm, rotation) == 20, "AlgoProcessParm layout");
static_assert(offsetof(AlgoProcessParm, outputImg) == 24, "AlgoProcessParm layout");
static_assert(offsetof(AlgoProcessParm, teleMode) == 33, "AlgoProcessParm layout");
#endif

#endif /* VARELO_ALGO_INTERFACE_H */
