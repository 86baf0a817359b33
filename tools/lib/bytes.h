// Little-endian byte buffers and file output for the content generators.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

using Bytes = std::vector<uint8_t>;

// Deliberate defects that the writers can build into a file, for the bad-input
// fixtures. Each writer applies the ones that mean something for its format.
enum class Fault {
    none,
    truncated,      // the file is cut short in the middle of its data
    bad_magic,      // the identifier at the start is wrong
    count_too_big,  // a count field is beyond what the reader accepts
    past_end,       // an entry points behind the end of the file
};

void put_u8(Bytes& b, uint8_t v);
void put_u16(Bytes& b, uint16_t v);
void put_u32(Bytes& b, uint32_t v);
void put_i32(Bytes& b, int32_t v);
void put_f32(Bytes& b, float v);
void put_bytes(Bytes& b, const void* data, size_t n);
void put_bytes(Bytes& b, const Bytes& data);
void put_text(Bytes& b, const char* text);  // the characters without a terminator
// A zero-padded field of exactly n bytes; throws when text does not fit in n - 1.
void put_name(Bytes& b, const std::string& text, size_t n);
void set_u32(Bytes& b, size_t offset, uint32_t v);
void set_u16(Bytes& b, size_t offset, uint16_t v);

uint16_t get_u16(const Bytes& b, size_t offset);
uint32_t get_u32(const Bytes& b, size_t offset);
int32_t get_i32(const Bytes& b, size_t offset);

// Writes the whole buffer, creating the folders along the path; throws on failure.
void write_file(const std::string& path, const Bytes& data);
void write_text_file(const std::string& path, const std::string& text);
// Reads a whole file; throws when it cannot be read.
Bytes read_file(const std::string& path);

}  // namespace content
