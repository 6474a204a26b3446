#include "nn/BindCore.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "util/Log.h"

namespace PLQ {

uint32_t BindCoreMask(int32_t mode) {
    switch (mode) {
        case 0:
            return 0xFF;
        case 1:
            return 0x80;
        case 2:
            return 0xF8;
        case 3:
            return 0x78;
        case 4:
            return 0x07;
        default:
            return 0;
    }
}

bool ThreadBindCore(int32_t mode) {
    const uint32_t bits = BindCoreMask(mode);
    // A whole cpu_set_t, as the system call defines its mask: qemu refuses a mask that is not
    // a whole number of words.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (bits & (1u << cpu)) {
            CPU_SET(cpu, &mask);
        }
    }
    pid_t pid = static_cast<pid_t>(syscall(__NR_gettid));
    long ret = syscall(__NR_sched_setaffinity, pid, sizeof(mask), &mask);
    if (ret != 0) {
        VLOGE("BindCore", "syscall(__NR_sched_setaffinity, pid, sizeof(mask), &mask) failed,  error:%d\n",
              static_cast<int>(ret));
        return false;
    }
    return true;
}

}  // namespace PLQ
