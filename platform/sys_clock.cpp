// The clock: a monotonic counter, shifted to at most 2 MHz and accumulated so that
// small backward steps only resynchronise and a 32-bit wrap still counts forward.
#include "core/common.h"
#include "core/sys.h"
#include <ctime>

namespace {

uint64_t MonotonicNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

uint64_t (*clock_counter)() = MonotonicNanoseconds;
uint64_t clock_frequency = 1000000000u;

int lowshift;
double pfreq;
uint32_t oldtime;
bool first = true;
double curtime;
double lastcurtime;
int sametimecount;

void Sys_InitFloatTime() {
    Sys_FloatTime();  // primes the last tick
    int j = COM_CheckParm("-starttime");
    curtime = j ? Com_atof(com_argv[j + 1]) : 0.0;
    lastcurtime = curtime;
}

}  // namespace

void Sys_SetClockSource(uint64_t (*counter)(), uint64_t frequency) {
    if (counter) {
        clock_counter = counter;
        clock_frequency = frequency;
    } else {
        clock_counter = MonotonicNanoseconds;
        clock_frequency = 1000000000u;
    }
}

void Sys_InitClock() {
    uint64_t freq = clock_frequency;
    if (!freq) Sys_Error("No hardware timer available");
    lowshift = 0;
    while ((freq >> 32) || (freq & 0xffffffffu) > 2000000u) {
        freq >>= 1;
        lowshift++;
    }
    pfreq = 1.0 / (double)freq;
    first = true;
    sametimecount = 0;
    Sys_InitFloatTime();
}

double Sys_FloatTime() {
    uint32_t temp = (uint32_t)(clock_counter() >> lowshift);
    if (first) {
        oldtime = temp;
        first = false;
        return curtime;
    }
    if (temp <= oldtime && oldtime - temp < 0x10000000u) {
        oldtime = temp;  // a small step back: resynchronise only
        return curtime;
    }
    uint32_t t2 = temp - oldtime;  // unsigned: a wrap counts forward
    oldtime = temp;
    curtime += t2 * pfreq;
    if (curtime == lastcurtime) {
        if (++sametimecount > 100000) {
            curtime += 1.0;
            sametimecount = 0;
        }
    } else {
        sametimecount = 0;
    }
    lastcurtime = curtime;
    return curtime;
}
