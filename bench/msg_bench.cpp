// Writing and reading a typical entity update: a header byte, a short entity
// number, a few bytes of model/frame/skin, three coordinates and three angles.
#include "core/msg.h"
#include <benchmark/benchmark.h>

namespace {

// The number 317 does not fit in a byte, which is why WriteUpdate sends it as a short.
struct Entity {
    int number = 317, model = 42, frame = 7, skin = 1;
    float origin[3] = {1024.125f, -356.5f, 88.0f};
    float angles[3] = {0, 271.4f, 12.0f};
};

// The stream carries no field names or lengths, so the order here is a contract with the loop in
// BM_ReadEntityUpdates: two bytes, a short, three bytes, then coordinate and angle in turn for
// each axis. A field added on one side only would shift all later reads.
void WriteUpdate(sizebuf_t *msg, const Entity &e) {
    MSG_WriteByte(msg, 0x80 | 0x40 | 0x0e);
    MSG_WriteByte(msg, 0x07);
    MSG_WriteShort(msg, e.number);
    MSG_WriteByte(msg, e.model);
    MSG_WriteByte(msg, e.frame);
    MSG_WriteByte(msg, e.skin);
    for (int i = 0; i < 3; i++) {
        MSG_WriteCoord(msg, e.origin[i]);
        MSG_WriteAngle(msg, e.angles[i]);
    }
}

void BM_WriteEntityUpdates(benchmark::State &state) {
    static unsigned char data[8192];
    sizebuf_t msg = {0, 0, data, (int)sizeof data, 0};
    Entity e;
    for (auto _ : state) {
        // Empties the buffer so that each pass writes its 64 updates from the front, instead of
        // appending until the 8192 bytes are used up.
        SZ_Clear(&msg);
        for (int i = 0; i < 64; i++) WriteUpdate(&msg, e);
        benchmark::DoNotOptimize(data);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_WriteEntityUpdates);

void BM_ReadEntityUpdates(benchmark::State &state) {
    static unsigned char data[8192];
    sizebuf_t msg = {0, 0, data, (int)sizeof data, 0};
    Entity e;
    for (int i = 0; i < 64; i++) WriteUpdate(&msg, e);
    // The read functions take no buffer argument and work on the global net_message. It is pointed
    // at data, which is static and so remains valid after this function returns.
    net_message.data = data;
    net_message.cursize = msg.cursize;
    float sum = 0;
    for (auto _ : state) {
        // Starts again at the front of the message, so each pass parses the same 64 updates.
        MSG_BeginReading();
        for (int i = 0; i < 64; i++) {
            sum += MSG_ReadByte() + MSG_ReadByte() + MSG_ReadShort();
            sum += MSG_ReadByte() + MSG_ReadByte() + MSG_ReadByte();
            for (int j = 0; j < 3; j++) sum += MSG_ReadCoord() + MSG_ReadAngle();
        }
        // The running sum uses every value read, and handing it over here keeps the compiler from
        // dropping the reads.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_ReadEntityUpdates);

}  // namespace
