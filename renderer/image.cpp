// External images: the search over folders, prefixes and file types, and the
// TGA, JPEG, PCX and PNG readers.
#include "renderer/image.h"

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "renderer/gl_texman.h"

// The size of the last image decoded successfully. Readers write it just before returning pixels,
// so a failed load leaves the previous values; read it only after a non-null result and before the
// next load.
int image_width, image_height;

namespace {

// Decoded images are refused above this many pixels (4096 x 4096): a header
// may claim far more than its file holds or than any texture needs.
const int64_t MAX_IMAGE_PIXELS = 4096 * 4096;

// Names tried by the search; a longer one is "not found".
const int PATH_SIZE = 1024;

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Pixel buffers come from malloc and are handed out as plain pointers, so whoever receives one
// must release it with free, not delete.
struct MallocFree {
    void operator()(unsigned char *p) const { free(p); }
};
using Pixels = std::unique_ptr<unsigned char, MallocFree>;

// Reads the image's bytes (no more than its length); false when the file
// ends first.
bool ReadImageFile(FILE *f, int length, std::vector<unsigned char> &data) {
    // A negative length would turn into an enormous size_t in the resize below.
    if (length < 0) return false;
    data.resize((size_t)length);
    // An empty image counts as read. The TGA, PCX and PNG readers then turn it away by their
    // minimum sizes, and libjpeg reports empty input as an error.
    return length == 0 || fread(data.data(), 1, (size_t)length, f) == (size_t)length;
}

// Works in 64 bits because a header can claim 65535 x 65535, whose product does not fit in 32.
// Only the product is limited, so a long thin 16384 x 1024 image, exactly at the limit, passes.
bool SizeAcceptable(const char *reader, const char *path, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) {
        Con_Printf("%s: %s has no pixels (%ix%i)\n", reader, path, (int)width, (int)height);
        return false;
    }
    if (width * height > MAX_IMAGE_PIXELS) {
        Con_Printf("%s: %s is too large (%ix%i)\n", reader, path, (int)width, (int)height);
        return false;
    }
    return true;
}

// Widening the first factor makes the whole product size_t. At the pixel limit it comes to
// 67108864 bytes. The result may be null, and callers check it.
unsigned char *AllocPixels(int width, int height) { return (unsigned char *)malloc((size_t)width * height * 4); }

// The stages compare this for equality with their own number: 1 in loadimage, 2 in SearchIMAGE, 3
// in LoadIMAGE. A higher level therefore does not include the lower ones.
int TraceLevel(const char *cvar) { return (int)Cvar_VariableValue(cvar); }

// Low byte first, whatever the machine: 0x40 0x01 reads as 0x0140, or 320.
unsigned short Read16(const unsigned char *p) { return (unsigned short)(p[0] | p[1] << 8); }

// ---------------------------------------------------------------- JPEG

struct JpegContext {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    // Valid only while JpegDecode is running, which sets it before its first libjpeg call that can
    // fail.
    jmp_buf jump;
    int truncated;
    const char *path;
    // Kept here and not in a local of JpegDecode, so that LoadJPEG can still find and free the
    // buffer after a longjmp.
    unsigned char *pixels;
};

// libjpeg requires that this handler not return. The text is formatted before the jump, since the
// landing point destroys the decompressor.
void JpegErrorExit(j_common_ptr cinfo) {
    JpegContext *c = (JpegContext *)cinfo->client_data;
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    Con_Printf("LoadJPEG: %s: %s\n", c->path, text);
    longjmp(c->jump, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    JpegContext *c = (JpegContext *)cinfo->client_data;
    // libjpeg treats a premature end of data as a mere warning and goes on with made-up data. This
    // flag is what lets JpegDecode refuse such a picture afterwards.
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) c->truncated = 1;
    cinfo->err->num_warnings++;
}

// Holds no C++ objects: libjpeg leaves it by longjmp on an error.
int JpegDecode(JpegContext *c, const unsigned char *data, unsigned long size) {
    c->cinfo.err = jpeg_std_error(&c->jerr);
    c->jerr.error_exit = JpegErrorExit;
    c->jerr.emit_message = JpegEmitMessage;
    // Set before jpeg_create_decompress because that call can already fail, and JpegErrorExit
    // finds its context through this pointer.
    c->cinfo.client_data = c;
    // Returns 0 when first reached and 1 when JpegErrorExit jumps back, so this block is the
    // shared exit for every libjpeg error below.
    if (setjmp(c->jump)) {
        jpeg_destroy_decompress(&c->cinfo);
        return 0;
    }
    jpeg_create_decompress(&c->cinfo);
    c->cinfo.client_data = c;
    jpeg_mem_src(&c->cinfo, data, size);
    jpeg_read_header(&c->cinfo, TRUE);
    // Checked as soon as the header is known, before decompression starts and before any pixel
    // memory is requested.
    if (!SizeAcceptable("LoadJPEG", c->path, c->cinfo.image_width, c->cinfo.image_height)) {
        jpeg_destroy_decompress(&c->cinfo);
        return 0;
    }
    // Decoded straight to RGBA (alpha 255) by the library's extended colour space.
    c->cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&c->cinfo);
    if (c->cinfo.output_components != 4) {
        Con_DPrintf("Invalid JPEG Format file %s\n", c->path);
        jpeg_destroy_decompress(&c->cinfo);
        return 0;
    }
    const int width = (int)c->cinfo.output_width, height = (int)c->cinfo.output_height;
    c->pixels = AllocPixels(width, height);
    if (!c->pixels) {
        Con_Printf("LoadJPEG: %s: out of memory\n", c->path);
        jpeg_destroy_decompress(&c->cinfo);
        return 0;
    }
    while (c->cinfo.output_scanline < c->cinfo.output_height) {
        // libjpeg advances output_scanline itself, so each pass writes the next row from the top;
        // row y begins at byte y * width * 4.
        JSAMPROW rows[1] = {c->pixels + (size_t)c->cinfo.output_scanline * width * 4};
        if (jpeg_read_scanlines(&c->cinfo, rows, 1) != 1) break;
    }
    jpeg_finish_decompress(&c->cinfo);
    jpeg_destroy_decompress(&c->cinfo);
    // Tested only after the last row, as the warning may come at any point in the data. Returning
    // 0 makes LoadJPEG free the finished buffer.
    if (c->truncated) {
        Con_Printf("LoadJPEG: %s is truncated\n", c->path);
        return 0;
    }
    image_width = width;
    image_height = height;
    return 1;
}

// ---------------------------------------------------------------- PNG

struct PngContext {
    jmp_buf jump;
    const unsigned char *data;
    // pos never exceeds size, so size - pos is always the number of bytes left and cannot wrap.
    size_t size, pos;
    const char *path;
    png_structp png;
    png_infop info;
    unsigned char *pixels;
    // An array of pointers into pixels, one for each row. It is separately allocated, and
    // PNG_Decode frees it whether decoding worked or not.
    png_bytep *rows;
};

// libpng does not allow an error handler to return, so this jumps back into PngDecode. The context
// is the pointer given to png_create_read_struct.
void PngError(png_structp png, png_const_charp message) {
    PngContext *c = (PngContext *)png_get_error_ptr(png);
    Con_Printf("PNG_Decode: %s: %s\n", c->path, message);
    longjmp(c->jump, 1);
}

void PngWarning(png_structp png, png_const_charp message) {
    PngContext *c = (PngContext *)png_get_error_ptr(png);
    Con_DPrintf("PNG_Decode: %s: %s\n", c->path, message);
}

// The read callback over the memory copy of the file.
void PNG_ReadFromBuffer(png_structp png, png_bytep out, png_size_t length) {
    PngContext *c = (PngContext *)png_get_io_ptr(png);
    // Compared with what is left, not by adding length to pos, so a huge length cannot overflow
    // the test. png_error does not return, so the copy is never reached with too few bytes.
    if (length > c->size - c->pos) png_error(png, "file is truncated");
    memcpy(out, c->data + c->pos, length);
    c->pos += length;
}

// Holds no C++ objects: libpng leaves it by longjmp on an error.
int PngDecode(PngContext *c) {
    c->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, c, PngError, PngWarning);
    if (!c->png) return 0;
    if (setjmp(c->jump)) {
        // The info struct is still null if the failure came before or during its creation. Pixels
        // and rows are left for PNG_Decode to free.
        png_destroy_read_struct(&c->png, c->info ? &c->info : nullptr, nullptr);
        return 0;
    }
    c->info = png_create_info_struct(c->png);
    if (!c->info) png_error(c->png, "out of memory");
    png_set_read_fn(c->png, c, PNG_ReadFromBuffer);
    png_read_info(c->png, c->info);

    const png_uint_32 width = png_get_image_width(c->png, c->info);
    const png_uint_32 height = png_get_image_height(c->png, c->info);
    const int bit_depth = png_get_bit_depth(c->png, c->info);
    const int color_type = png_get_color_type(c->png, c->info);
    if (!SizeAcceptable("PNG_Decode", c->path, width, height)) {
        png_destroy_read_struct(&c->png, &c->info, nullptr);
        return 0;
    }

    // The transforms chosen from here on aim at one layout, four channels of 8 bits. A 2-bit
    // palette image without tRNS, for example, is unpacked, expanded to RGB and then given a
    // filler byte. Samples of 16 bits are not reduced, so the layout test further down turns them
    // away.
    const int has_trns = png_get_valid(c->png, c->info, PNG_INFO_tRNS) != 0;
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(c->png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(c->png);
        if (bit_depth < 8) png_set_expand_gray_1_2_4_to_8(c->png);
    }
    if (has_trns) png_set_tRNS_to_alpha(c->png);
    if (bit_depth <= 8 && !(color_type & PNG_COLOR_MASK_ALPHA) && !has_trns)
        png_set_filler(c->png, 0xFF, PNG_FILLER_AFTER);
    if (bit_depth < 8) png_set_packing(c->png);
    png_set_interlace_handling(c->png);
    // Must come after all the transforms are set: the row size, depth and channel count read next
    // then describe the converted output, not the file.
    png_read_update_info(c->png, c->info);

    const size_t rowbytes = png_get_rowbytes(c->png, c->info);
    // Guards the row pointers below, which step by rowbytes through a buffer sized for exactly
    // width * 4 bytes a row.
    if (png_get_bit_depth(c->png, c->info) != 8 || png_get_channels(c->png, c->info) != 4 ||
        rowbytes != (size_t)width * 4) {
        Con_Printf("Bad png color depth: %s\n", c->path);
        png_destroy_read_struct(&c->png, &c->info, nullptr);
        return 0;
    }
    c->pixels = AllocPixels((int)width, (int)height);
    c->rows = (png_bytep *)malloc(sizeof(png_bytep) * height);
    // If only one allocation succeeded, it is still recorded in the context, so PNG_Decode can
    // free it after the jump.
    if (!c->pixels || !c->rows) png_error(c->png, "out of memory");
    for (png_uint_32 y = 0; y < height; y++) c->rows[y] = c->pixels + (size_t)y * rowbytes;
    png_read_image(c->png, c->rows);
    png_destroy_read_struct(&c->png, &c->info, nullptr);
    image_width = (int)width;
    image_height = (int)height;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- readers

unsigned char *LoadTGA(FILE *file, int length, const char *path) {
    // The reader owns the file from here, and it is closed on every return.
    FilePtr f(file);
    std::vector<unsigned char> data;
    if (!ReadImageFile(file, length, data) || length < 18) {
        Con_Printf("LoadTGA: %s is truncated\n", path);
        return nullptr;
    }
    const unsigned char *h = data.data();
    const int id_length = h[0], colormap_type = h[1], image_type = h[2];
    const int width = Read16(h + 12), height = Read16(h + 14), pixel_size = h[16];
    if (image_type != 2 && image_type != 10) {
        // Closed by hand so that this does not depend on a destructor running once Host_Error has
        // taken over. An unsupported type goes that way, while a truncated file merely returns
        // null.
        f.reset();
        Host_Error("LoadTGA: %s Only type 2 and 10 targa RGB images supported\n", path);
    }
    if (colormap_type != 0 || (pixel_size != 32 && pixel_size != 24)) {
        f.reset();
        Host_Error("LoadTGA: %s Only 32 or 24 bit images supported (no colormaps)\n", path);
    }
    if (!SizeAcceptable("LoadTGA", path, width, height)) return nullptr;

    const int bpp = pixel_size / 8;
    const int64_t count = (int64_t)width * height;
    // The pixel data follows the 18-byte header and an identification field of variable length.
    size_t pos = 18 + (size_t)id_length;
    const size_t size = data.size();
    // Each pixel needs bpp bytes stored plainly; a run packet covers at most 128.
    const int64_t least = image_type == 2 ? count * bpp : (count + 127) / 128 * (1 + bpp);
    // Runs before the allocation, so a short file with a large claimed size costs no memory. For
    // 300 pixels of 24 bits, plain data needs 900 bytes, while run packets need at least 3 * 4 =
    // 12. The first comparison keeps size - pos from wrapping.
    if (pos > size || (int64_t)(size - pos) < least) {
        Con_Printf("LoadTGA: %s is truncated\n", path);
        return nullptr;
    }

    Pixels pixels(AllocPixels(width, height));
    if (!pixels) {
        Con_Printf("LoadTGA: %s: out of memory\n", path);
        return nullptr;
    }
    // Rows are stored bottom-up: the first row read is the last of the image.
    int row = height - 1, column = 0;
    unsigned char *out = pixels.get() + (size_t)row * width * 4;
    // Stores one pixel, turning the file's blue, green, red order into RGB, and moves to the row
    // above when a row is full. After the last pixel row is -1 and out is no longer valid, so
    // callers must stop there.
    auto put = [&](const unsigned char *p) {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        out[3] = bpp == 4 ? p[3] : 255;
        out += 4;
        if (++column == width) {
            column = 0;
            row--;
            if (row >= 0) out = pixels.get() + (size_t)row * width * 4;
        }
    };
    if (image_type == 2) {
        // Needs no bounds check for each pixel, because the size test above has already proved
        // that count * bpp bytes are present.
        for (int64_t i = 0; i < count; i++, pos += bpp) put(&data[pos]);
    } else {
        while (row >= 0) {
            if (pos >= size) {
                Con_Printf("LoadTGA: %s is truncated\n", path);
                return nullptr;
            }
            const int header = data[pos++];
            // The low seven bits hold the count less one, and the top bit selects a repeat: 0x83
            // repeats the next pixel 4 times, 0x03 is followed by 4 separate pixels.
            const int n = (header & 0x7F) + 1;
            if (header & 0x80) {
                if (size - pos < (size_t)bpp) {
                    Con_Printf("LoadTGA: %s is truncated\n", path);
                    return nullptr;
                }
                const unsigned char *p = &data[pos];
                pos += bpp;
                for (int i = 0; i < n && row >= 0; i++) put(p);  // the rest of a packet past the end is dropped
            } else {
                for (int i = 0; i < n && row >= 0; i++) {
                    if (size - pos < (size_t)bpp) {
                        Con_Printf("LoadTGA: %s is truncated\n", path);
                        return nullptr;
                    }
                    put(&data[pos]);
                    pos += bpp;
                }
            }
        }
    }
    image_width = width;
    image_height = height;
    // Ownership passes to the caller; until this point every early return frees the buffer.
    return pixels.release();
}

// Takes over the file like the other readers. The shortest length accepted is the 128-byte header
// plus the 768-byte palette, which also keeps the palette pointer and end within the data.
unsigned char *LoadPCX(FILE *file, int length, const char *path) {
    FilePtr f(file);
    std::vector<unsigned char> data;
    if (!ReadImageFile(file, length, data) || length < 128 + 768) {
        Con_Printf("%s Bad pcx file\n", path);
        return nullptr;
    }
    const unsigned char *h = data.data();
    const int xmax = Read16(h + 8), ymax = Read16(h + 10);
    if (h[0] != 10 || h[1] != 5 || h[2] != 1 || h[3] != 8 || xmax > 1024 || ymax > 1024) {
        Con_Printf("%s Bad pcx file\n", path);
        return nullptr;
    }
    // The header stores the last coordinate, so 319 means 320 pixels. With both limits at 1024 the
    // image is at most 1025 x 1025, well below the general pixel limit.
    const int width = xmax + 1, height = ymax + 1;
    // The palette is the last 768 bytes of the image's own bytes; the pixels
    // lie between the header and the palette.
    const unsigned char *palette = data.data() + data.size() - 768;
    const size_t end = data.size() - 768;
    Pixels pixels(AllocPixels(width, height));
    if (!pixels) {
        Con_Printf("LoadPCX: %s: out of memory\n", path);
        return nullptr;
    }
    const size_t total = (size_t)width * height;
    size_t done = 0, pos = 128;
    unsigned char *out = pixels.get();
    while (done < total) {
        if (pos >= end) {
            Con_Printf("LoadPCX: %s is truncated\n", path);
            return nullptr;
        }
        int b = data[pos++], run = 1;
        // A byte with both top bits set is a run length and the next byte is its colour: 0xC5 0x07
        // gives five pixels of index 7. Any other byte is a single pixel. A run of zero writes
        // nothing but still uses two bytes, so the loop cannot stall.
        if ((b & 0xC0) == 0xC0) {
            run = b & 0x3F;
            if (pos >= end) {
                Con_Printf("LoadPCX: %s is truncated\n", path);
                return nullptr;
            }
            b = data[pos++];
        }
        for (; run > 0 && done < total; run--, done++, out += 4) {  // a run may cross rows, never the end
            out[0] = palette[b * 3 + 0];
            out[1] = palette[b * 3 + 1];
            out[2] = palette[b * 3 + 2];
            out[3] = 255;
        }
    }
    image_width = width;
    image_height = height;
    return pixels.release();
}

// The byte vector and the context live here, outside JpegDecode, because a longjmp must not skip
// C++ destructors.
unsigned char *LoadJPEG(FILE *file, int length, const char *path) {
    FilePtr f(file);
    std::vector<unsigned char> data;
    if (!ReadImageFile(file, length, data)) {
        Con_Printf("LoadJPEG: %s is truncated\n", path);
        return nullptr;
    }
    f.reset();
    std::unique_ptr<JpegContext> c(new JpegContext());
    c->path = path;
    const int ok = JpegDecode(c.get(), data.data(), (unsigned long)data.size());
    if (!ok) {
        // Null if decoding failed before the allocation, otherwise a partly or fully filled
        // buffer; free accepts both.
        free(c->pixels);
        return nullptr;
    }
    return c->pixels;
}

unsigned char *PNG_Decode(FILE *file, int length, const char *path) {
    FilePtr f(file);
    std::vector<unsigned char> data;
    if (!ReadImageFile(file, length, data)) {
        Con_Printf("PNG_Decode: %s is truncated\n", path);
        return nullptr;
    }
    f.reset();
    // The size is tested first because png_sig_cmp looks at 8 bytes. Nothing is consumed: pos
    // starts at 0, so libpng reads the signature again itself.
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8)) {
        Con_DPrintf("PNG_Decode: %s is not a PNG file\n", path);
        return nullptr;
    }
    std::unique_ptr<PngContext> c(new PngContext());
    c->data = data.data();
    c->size = data.size();
    c->path = path;
    const int ok = PngDecode(c.get());
    // Done before the result is examined, since the row pointers are of no use after decoding in
    // either case.
    free(c->rows);
    if (!ok) {
        free(c->pixels);
        return nullptr;
    }
    return c->pixels;
}

// ---------------------------------------------------------------- search

unsigned char *LoadIMAGE(const char *path) {
    if (TraceLevel("debug_textures_open") == 3) Con_Printf("LoadIMAGE?: '%s'\n", path);
    struct reader_t {
        const char *extension;
        unsigned char *(*load)(FILE *, int, const char *);
    };
    // The order is the priority: with both a tga and a png of the same name, the tga is used.
    static const reader_t readers[] = {
        {"tga", LoadTGA}, {"jpg", LoadJPEG}, {"pcx", LoadPCX}, {"png", PNG_Decode}};
    for (const reader_t &r : readers) {
        char name[PATH_SIZE];
        // snprintf returns the length the full name would have had. A cut name is skipped, as it
        // could match some other file.
        if (snprintf(name, sizeof name, "%s.%s", path, r.extension) >= (int)sizeof name) continue;
        FILE *f = nullptr;
        const int length = COM_FOpenFile(name, &f);
        if (!f) continue;
        // The reader now owns f and closes it. A file that fails to decode hides the remaining
        // types for this path, though SearchIMAGE still goes on to its next name.
        return r.load(f, length, name);  // a file found decides, decoded or not
    }
    if (TraceLevel("debug_textures_fail") == 3) Con_Printf("LoadIMAGE: '%s' failed open\n", path);
    return nullptr;
}

// For folder "x" and name "wall" the paths tried are x/classic_wall, x/miradore_wall, x/wall and
// finally wall by itself; the first that decodes is returned. Each of them goes through all the
// file types in LoadIMAGE.
unsigned char *SearchIMAGE(const char *folder, const char *name) {
    if (TraceLevel("debug_textures_open") == 2) Con_Printf("SearchIMAGE: '%s/%s'\n", folder, name);
    static const char *const forms[] = {"%s/classic_%s", "%s/miradore_%s", "%s/%s"};
    for (const char *form : forms) {
        char path[PATH_SIZE];
        if (snprintf(path, sizeof path, form, folder, name) >= (int)sizeof path) continue;
        if (unsigned char *image = LoadIMAGE(path)) return image;
    }
    if (unsigned char *image = LoadIMAGE(name)) return image;
    if (TraceLevel("debug_textures_fail") == 2)
        Con_Printf("SearchIMAGE: '%s/%s' not found has miradore_ , classic_ , etc..\n", folder, name);
    return nullptr;
}

unsigned char *loadimage(const char *name, int complain) {
    if (!name) return nullptr;
    if (TraceLevel("debug_textures_open") == 1) Con_Printf("loadimage: '%s'\n", name);
    char stripped[PATH_SIZE];
    // Works on a local copy because the caller's name must stay unchanged, and LoadIMAGE appends
    // each extension itself.
    COM_StripExtension(name, stripped, sizeof stripped);
    for (char *p = stripped; *p; p++)
        if (*p == '*') *p = '#';  // liquid textures begin with '*', which file names cannot hold

    const char *folder = Cvar_VariableString("gl_themefolder");
    const char *base = COM_SkipPath(stripped);
    unsigned char *image = nullptr;
    // This compares pointers: they are equal when there was no path to skip, and then one search
    // is enough. Otherwise the bare file name is tried before the name with its path.
    if (base != stripped) image = SearchIMAGE(folder, base);
    if (!image) image = SearchIMAGE(folder, stripped);
    if (!image && (complain || TraceLevel("debug_textures_fail") == 1))
        Con_Printf("'%s' external texture not found\n", stripped);
    return image;
}

// Returns 0 both on a dedicated server and when no image is found.
int GL_LoadExternalTexture(const char *name, int complain, int mipmap) {
    if (sys_dedicated) return 0;
    Pixels image(loadimage(name, complain));
    if (!image) return 0;
    // Copied at once, because the globals change with the next image loaded.
    const int width = image_width, height = image_height;
    int alpha = 0;
    const unsigned char *p = image.get();
    // A single pixel that is not fully opaque is enough to have the whole texture uploaded with
    // alpha, so the scan stops at the first.
    for (size_t i = 0, n = (size_t)width * height; i < n; i++)
        if (p[i * 4 + 3] != 255) {
            alpha = 1;
            break;
        }
    // GL_LoadTexture may rewrite the identifier, so it gets a scratch copy instead of the caller's
    // string. Names are cut to 63 characters, matching the identifier field of gltexture_t.
    char identifier[64];
    snprintf(identifier, sizeof identifier, "%s", name);
    return GL_LoadTexture(identifier, sizeof identifier, width, height, image.get(), mipmap, alpha, 4);
}
