/*
 * Builds and reads little-endian data in a growable byte buffer, and moves whole buffers to and
 * from disk. The put functions append, while the set functions overwrite bytes that already exist,
 * so a field whose value is known only later must first be appended as a placeholder. Out-of-range
 * offsets and failed opens throw std::runtime_error.
 */
#include "tools/lib/bytes.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace content {

void put_u8(Bytes& b, uint8_t v) { b.push_back(v); }

void put_u16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put_u32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

void put_i32(Bytes& b, int32_t v) { put_u32(b, uint32_t(v)); }

void put_f32(Bytes& b, float v) {
    uint32_t bits;
    // Copies the bit pattern, since a cast to an integer would convert the value instead.
    std::memcpy(&bits, &v, 4);
    put_u32(b, bits);
}

void put_bytes(Bytes& b, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    b.insert(b.end(), p, p + n);
}

// The two buffers must be different objects, because insert may move the storage it is reading
// from.
void put_bytes(Bytes& b, const Bytes& data) { b.insert(b.end(), data.begin(), data.end()); }

void put_text(Bytes& b, const char* text) { put_bytes(b, text, std::strlen(text)); }

void put_name(Bytes& b, const std::string& text, size_t n) {
    // A text of exactly n characters is refused too, which guarantees at least one zero after the
    // name.
    if (text.size() >= n) throw std::runtime_error("name too long for its field: " + text);
    put_bytes(b, text.data(), text.size());
    b.insert(b.end(), n - text.size(), 0);
}

void set_u32(Bytes& b, size_t offset, uint32_t v) {
    if (offset + 4 > b.size()) throw std::runtime_error("set_u32 outside the buffer");
    for (int i = 0; i < 4; i++) b[offset + i] = uint8_t(v >> (8 * i));
}

void set_u16(Bytes& b, size_t offset, uint16_t v) {
    if (offset + 2 > b.size()) throw std::runtime_error("set_u16 outside the buffer");
    b[offset] = uint8_t(v);
    b[offset + 1] = uint8_t(v >> 8);
}

uint16_t get_u16(const Bytes& b, size_t offset) {
    if (offset + 2 > b.size()) throw std::runtime_error("get_u16 outside the buffer");
    return uint16_t(b[offset] | (b[offset + 1] << 8));
}

uint32_t get_u32(const Bytes& b, size_t offset) {
    if (offset + 4 > b.size()) throw std::runtime_error("get_u32 outside the buffer");
    // Each byte is widened before its shift; as a plain int, a top byte of 128 or more would be
    // shifted into the sign bit.
    return uint32_t(b[offset]) | (uint32_t(b[offset + 1]) << 8) | (uint32_t(b[offset + 2]) << 16) |
           (uint32_t(b[offset + 3]) << 24);
}

int32_t get_i32(const Bytes& b, size_t offset) { return int32_t(get_u32(b, offset)); }

static void make_parent(const std::string& path) {
    std::filesystem::path p(path);
    // A bare file name has no parent, and there is then no folder to create.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
}

void write_file(const std::string& path, const Bytes& data) {
    make_parent(path);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!f) throw std::runtime_error("short write to " + path);
}

void write_text_file(const std::string& path, const std::string& text) {
    // write_file opens in binary mode, so line ends are stored exactly as given.
    write_file(path, Bytes(text.begin(), text.end()));
}

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace content
