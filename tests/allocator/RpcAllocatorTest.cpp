// The RPC-memory allocator over the test rpcmem library, memory debug off.
#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "RpcmemLibrary.h"
#include "image/QcomRPCMMAllocator.h"

namespace {

using PLQ::QcomRPCMMAllocator;

constexpr int kE = 6;
// The two spaces after the bracket belong to the expected text; the null-address lines checked
// further down have one.
const char kNotRegistered[] = "<QcomRPCMMAllocator>  Has not RegisterAllocator!";

// Casts const away because a const char* does not convert to void* by itself. Writing through the
// result would be undefined for a string literal.
void* Path(const char* p) {
    return const_cast<char*>(p);
}

TEST(RpcAllocatorTest, UnregisteredOperationsRefuse) {
    QcomRPCMMAllocator rpc;
    vtest::LogCapture cap;
    // A real address, so that each refusal below comes from the missing registration and not from
    // a null pointer.
    int local = 0;
    // A zero size returns null without a log line, even before registration.
    EXPECT_EQ(rpc.Allocate(0, "zero", nullptr), nullptr);
    EXPECT_TRUE(cap.Lines().empty()) << cap.Dump();
    EXPECT_EQ(rpc.Allocate(64, "early", nullptr), nullptr);
    rpc.DeAllocate(&local, "early", nullptr);
    EXPECT_EQ(rpc.GetSharedFD(&local), 0);
    EXPECT_FALSE(rpc.RegisterBufFd(&local, 64, 9));
    // Exactly one line each: the zero-size Allocate logged nothing, so the single Allocate line
    // comes from the 64-byte request.
    for (const char* fn : {"Allocate", "DeAllocate", "GetSharedFD", "RegisterBufFd"}) {
        EXPECT_EQ(cap.CountLine(fn, kNotRegistered, kE), 1u) << fn << cap.Dump();
    }
    // Checked apart from the others because its message also carries the descriptor.
    EXPECT_FALSE(rpc.UnRegisterBufFd(&local, 64, 9));
    EXPECT_TRUE(cap.HasLine("UnRegisterBufFd", std::string(kNotRegistered) + " fd = 9", kE)) << cap.Dump();
    // The refused DeAllocate must not push the count below zero.
    EXPECT_EQ(rpc.BufCnt(), 0);
}

TEST(RpcAllocatorTest, RegistrationFailuresLeaveItUninitialised) {
    QcomRPCMMAllocator rpc;
    vtest::LogCapture cap;
    EXPECT_FALSE(rpc.RegisterAllocator(nullptr));
    EXPECT_TRUE(cap.HasLine("RegisterAllocator", "allocator is nullptr", kE)) << cap.Dump();

    EXPECT_FALSE(rpc.RegisterAllocator(Path("/nonexistent/librpcmem.so")));
    // The loader's error text opens with the path, so the expected string stops there and leaves
    // the rest of the wording open.
    EXPECT_TRUE(
        cap.Has("] handle is null! lib = /nonexistent/librpcmem.so, error = /nonexistent/librpcmem.so", kE))
        << cap.Dump();

    // A library without remote_register_buf: loaded, but not usable.
    EXPECT_FALSE(rpc.RegisterAllocator(Path(RPCMEM_PARTIAL_LIB)));
    EXPECT_TRUE(cap.Has(std::string("] dlsym(so=") + RPCMEM_PARTIAL_LIB + ")  failed! error info: ", kE))
        << cap.Dump();
    EXPECT_TRUE(cap.Has("remote_register_buf", kE)) << cap.Dump();
    EXPECT_FALSE(rpc.Initialised());
    EXPECT_EQ(rpc.Allocate(64, "x", nullptr), nullptr);

    // A later registration retries with a fresh load.
    vtest::RpcmemLibrary lib;
    // The record was reset when lib was constructed just above, so the one init call counted below
    // belongs to this registration.
    EXPECT_TRUE(rpc.RegisterAllocator(Path(RPCMEM_TEST_LIB)));
    EXPECT_TRUE(rpc.Initialised());
    EXPECT_EQ(lib.Record().initCalls, 1);
}

TEST(RpcAllocatorTest, ArgumentsReachTheRpcmemFunctions) {
    // Declared outside the block so that its own dlopen reference keeps the library loaded, and
    // the record readable, after the allocator is destroyed.
    vtest::RpcmemLibrary lib;
    {
        QcomRPCMMAllocator rpc;
        ASSERT_TRUE(rpc.RegisterAllocator(Path(RPCMEM_TEST_LIB)));
        // The flags are the int32 `reserve` points to; without one, 1.
        int32_t r0 = 0, r7 = 7;
        // The pointer to 0 shows that a zero flag is passed on and not mistaken for a missing one.
        const struct {
            int32_t* reserve;
            uint32_t flags;
        } cases[] = {{nullptr, 1}, {&r0, 0}, {&r7, 7}};
        for (const auto& c : cases) {
            void* p = rpc.Allocate(128, "rpc", c.reserve);
            ASSERT_NE(p, nullptr);
            RpcmemTestRecord r = lib.Record();
            EXPECT_EQ(r.lastHeapId, 25);
            EXPECT_EQ(r.lastFlags, c.flags);
            EXPECT_EQ(r.lastSize, 128);
            rpc.DeAllocate(p, "rpc", nullptr);
            EXPECT_EQ(lib.Record().lastFreed, p);
        }
        // Three allocations of 128 bytes give index 3 and total 384. Freeing lowers only the live
        // count, which is back at 0.
        EXPECT_EQ(rpc.BufIdx(), 3u);
        EXPECT_EQ(rpc.BufCnt(), 0);
        EXPECT_EQ(rpc.TotalSize(), 384u);

        void* p = rpc.Allocate(64, "fd", nullptr);
        EXPECT_EQ(rpc.GetSharedFD(p), RPCMEM_TEST_FD);
        EXPECT_TRUE(rpc.RegisterBufFd(p, 64, 5));
        RpcmemTestRecord r = lib.Record();
        EXPECT_EQ(r.lastRegisterAddr, p);
        EXPECT_EQ(r.lastRegisterSize, 64);
        EXPECT_EQ(r.lastRegisterFd, 5);
        // Unregistering goes through the same library function as registering, with -1 in place of
        // the caller's 5; hence two calls on record.
        EXPECT_TRUE(rpc.UnRegisterBufFd(p, 64, 5));
        r = lib.Record();
        EXPECT_EQ(r.registerCalls, 2);
        EXPECT_EQ(r.lastRegisterAddr, p);
        EXPECT_EQ(r.lastRegisterFd, -1);
        // Ids keep rising across frees: the loop used up three, so this buffer gets 4.
        EXPECT_EQ(rpc.GetBufId(p), 4u);
        rpc.DeAllocate(p, "fd", nullptr);
        // Freeing the last buffer does not end the session.
        EXPECT_EQ(lib.Record().deinitCalls, 0);
    }
    // Destruction closes the rpcmem session.
    EXPECT_EQ(lib.Record().deinitCalls, 1);
}

TEST(RpcAllocatorTest, ASecondRegistrationKeepsTheFirstLibrary) {
    vtest::RpcmemLibrary lib;
    QcomRPCMMAllocator rpc;
    ASSERT_TRUE(rpc.RegisterAllocator(Path(RPCMEM_TEST_LIB)));
    // Returns true and replaces the reported path, yet loads nothing: this library lacks a
    // required function, so a real load would fail.
    EXPECT_TRUE(rpc.RegisterAllocator(Path(RPCMEM_PARTIAL_LIB)));
    EXPECT_EQ(rpc.LibraryPath(), RPCMEM_PARTIAL_LIB);
    void* p = rpc.Allocate(32, "kept", nullptr);
    ASSERT_NE(p, nullptr);
    RpcmemTestRecord r = lib.Record();
    // The allocation shows up in the first library's record, and that library was not initialised
    // again.
    EXPECT_EQ(r.allocCalls, 1);
    EXPECT_EQ(r.initCalls, 1);
    rpc.DeAllocate(p, "kept", nullptr);
}

// Queries work without registration. An address the allocator never handed out gets a quiet
// default, while a null one gets the same kind of default plus an error line.
TEST(RpcAllocatorTest, BufferQueriesGiveNeutralAnswers) {
    QcomRPCMMAllocator rpc;
    int local = 0;
    vtest::LogCapture cap;
    EXPECT_EQ(rpc.GetAddress(&local), &local);
    EXPECT_EQ(rpc.GetIbuf(&local), nullptr);
    EXPECT_EQ(rpc.GetDevIOVA(&local), 0u);
    EXPECT_EQ(rpc.GetSize(&local), 0u);
    EXPECT_EQ(rpc.GetPoolSize(&local), 0);
    // Cache calls report success for a non-null address and, further down, failure for null.
    EXPECT_TRUE(rpc.InvalidCache(&local));
    EXPECT_TRUE(rpc.FlushCache(&local));
    EXPECT_EQ(rpc.GetBufId(&local), 0u);
    EXPECT_TRUE(cap.Lines().empty()) << cap.Dump();

    EXPECT_EQ(rpc.GetIbuf(nullptr), nullptr);
    EXPECT_EQ(rpc.GetDevIOVA(nullptr), 0u);
    EXPECT_EQ(rpc.GetSize(nullptr), 0u);
    EXPECT_EQ(rpc.GetPoolSize(nullptr), 0);
    EXPECT_FALSE(rpc.InvalidCache(nullptr));
    EXPECT_FALSE(rpc.FlushCache(nullptr));
    EXPECT_EQ(rpc.GetBufId(nullptr), 0u);
    // GetDevIOVA is left out because its message also names the device type.
    for (const char* fn : {"GetIbuf", "GetSize", "GetPoolSize", "InvalidCache", "FlushCache", "GetBufId"}) {
        EXPECT_EQ(cap.CountLine(fn, "<QcomRPCMMAllocator> addr = (nil)", kE), 1u) << fn << cap.Dump();
    }
    // The one-argument device address asks for device type 13.
    EXPECT_TRUE(cap.HasLine("GetDevIOVA", "<QcomRPCMMAllocator> addr = (nil), devType = 13", kE))
        << cap.Dump();
}

}  // namespace
