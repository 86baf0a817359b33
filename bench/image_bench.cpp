// Image decoding through the image search against the bare library decode of
// the same file, and the scaling work of a texture upload.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "renderer/gl_texman.h"
#include "renderer/image.h"
#include "tools/lib/image.h"

namespace {

const int SIZE = 1024;
using Bytes = std::vector<unsigned char>;

// A photo-like picture: gradients with some noise.
Bytes Picture() {
    Bytes rgb((size_t)SIZE * SIZE * 3);
    unsigned seed = 1;
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++) {
            // A fixed seed and unsigned wrap-around give the same noise on each run, so the
            // encoded files stay comparable between runs.
            seed = seed * 1103515245 + 12345;
            unsigned char *p = &rgb[((size_t)y * SIZE + x) * 3];
            // The top four bits of seed add 0 to 15 to a gradient of 0 to 255. The sum can pass
            // 255 and then wraps in the cast: 255 + 15 = 270 is stored as 14. Blue has no noise
            // and peaks at 2046 / 8 = 255, so it never wraps.
            p[0] = (unsigned char)(x / 4 + (seed >> 28));
            p[1] = (unsigned char)(y / 4 + (seed >> 29));
            p[2] = (unsigned char)((x + y) / 8);
        }
    return rgb;
}

// The picture as an opaque RGBA image for the content writers.
content::Image AsImage(const Bytes &rgb) {
    content::Image img = content::make_image(SIZE, SIZE);
    for (size_t i = 0; i < (size_t)SIZE * SIZE; i++) {
        img.rgba[i * 4 + 0] = rgb[i * 3 + 0];
        img.rgba[i * 4 + 1] = rgb[i * 3 + 1];
        img.rgba[i * 4 + 2] = rgb[i * 3 + 2];
        img.rgba[i * 4 + 3] = 255;
    }
    return img;
}

// A game folder zv1 in a temporary base folder holding the picture as
// textures/png_image.png, jpg_image.jpg and tga_image.tga, and the engine core
// started on it.
struct Folder {
    std::string base, dir;
    // Writes the three pictures first and then starts the engine core, with the file system coming
    // up after memory, command buffer and commands. host_parms keeps a pointer into base, which
    // holds because the single Folder is static and is never copied or moved.
    Folder() {
        char tmpl[] = "/tmp/image_bench_XXXXXX";
        base = mkdtemp(tmpl);
        dir = base + "/zv1";
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/textures").c_str(), 0755);
        const Bytes rgb = Picture();
        const content::Image img = AsImage(rgb);
        Save("textures/png_image.png", content::write_png(img, content::PngKind::rgb));
        Save("textures/jpg_image.jpg", content::write_jpeg(img, 90));
        // BM_bare_tga depends on this layout: four bytes per pixel right after an 18-byte header,
        // bottom row first. A change of these arguments needs a matching change there.
        Save("textures/tga_image.tga", content::write_tga(img, 32, false));

        static const char *argv[] = {""};
        COM_InitArgv(1, argv);
        sys_dedicated = 0;  // keeps the per-find prints quiet
        host_parms.basedir = base.c_str();
        static std::vector<unsigned char> mem(32 << 20);
        Memory_Init(mem.data(), (int)mem.size());
        Cbuf_Init();
        Cmd_Init();
        COM_InitFilesystem();
        // Static, so that the variable is still there for lookups after the constructor has
        // returned.
        static cvar_t theme{};
        theme.name = "gl_themefolder";
        theme.string = (char *)"textures";
        Cvar_RegisterVariable(&theme);
    }
    // rmdir removes only empty directories, so the files go first and the folders follow from the
    // inside out. A picture added in the constructor must be added to this list too, or all three
    // folders stay behind.
    ~Folder() {
        for (const char *f : {"textures/png_image.png", "textures/jpg_image.jpg", "textures/tga_image.tga"})
            unlink((dir + "/" + f).c_str());
        rmdir((dir + "/textures").c_str());
        rmdir(dir.c_str());
        rmdir(base.c_str());
    }
    void Save(const char *name, const Bytes &data) const {
        FILE *f = fopen((dir + "/" + name).c_str(), "wb");
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    std::string Path(const char *name) const { return dir + "/textures/" + name; }
};
// The folder is built on the first call and removed at program exit. A run that selects only the
// scaling benchmarks never creates it.
Folder &TheFolder() {
    static Folder folder;
    return folder;
}

// Takes the size by seeking to the end, then reads the whole file in one go. A short read gives an
// empty vector instead of partly filled data.
Bytes ReadFile(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    fseek(f, 0, SEEK_END);
    Bytes data((size_t)ftell(f));
    fseek(f, 0, SEEK_SET);
    if (fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
    fclose(f);
    return data;
}

void BM_loadimage(benchmark::State &state, const char *name) {
    // Called only for its side effect, and before the loop, so that encoding the pictures and
    // starting the engine are not timed.
    TheFolder();
    for (auto _ : state) {
        unsigned char *image = loadimage(name, 0);
        if (!image) {
            state.SkipWithError("not found");
            break;
        }
        benchmark::DoNotOptimize(image);
        // The caller owns the returned pixels; without this free each pass would leak a whole
        // decoded image.
        free(image);
    }
}
BENCHMARK_CAPTURE(BM_loadimage, png, "png_image")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_loadimage, jpeg, "jpg_image")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_loadimage, tga, "tga_image")->Unit(benchmark::kMillisecond);

// The bare decodes read the same file and decode it to RGBA with the library
// alone (TGA: the plain pixel swizzle).
void BM_bare_png(benchmark::State &state) {
    const std::string path = TheFolder().Path("png_image.png");
    for (auto _ : state) {
        const Bytes data = ReadFile(path);
        png_image image;
        memset(&image, 0, sizeof image);
        // The simplified libpng interface wants a zeroed structure with the version filled in
        // before the first call.
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, data.data(), data.size());
        // The begin call fills in the size and the file's own format, so the wanted format has to
        // be set after it. PNG_IMAGE_SIZE then counts four bytes per pixel: 1024 * 1024 * 4 =
        // 4194304.
        image.format = PNG_FORMAT_RGBA;
        Bytes out(PNG_IMAGE_SIZE(image));
        // A row stride of 0 means tightly packed rows. This call also releases what the begin call
        // allocated, so no separate png_image_free is needed.
        png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_bare_png)->Unit(benchmark::kMillisecond);

void BM_bare_jpeg(benchmark::State &state) {
    const std::string path = TheFolder().Path("jpg_image.jpg");
    for (auto _ : state) {
        const Bytes data = ReadFile(path);
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        // The error handler must be in place before the create call, which can already report
        // errors through it.
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, data.data(), data.size());
        jpeg_read_header(&cinfo, TRUE);
        // Must stand between the header read, which sets a default colour space, and the start of
        // decompression, which fixes the output format.
        cinfo.out_color_space = JCS_EXT_RGBA;  // straight to RGBA
        jpeg_start_decompress(&cinfo);
        Bytes out((size_t)cinfo.output_width * cinfo.output_height * 4);
        while (cinfo.output_scanline < cinfo.output_height) {
            // jpeg_read_scanlines moves output_scanline on by the rows it delivered, so the row
            // pointer is worked out anew from it for each call and the loop needs no counter of
            // its own.
            JSAMPROW r = &out[(size_t)cinfo.output_scanline * cinfo.output_width * 4];
            jpeg_read_scanlines(&cinfo, &r, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_bare_jpeg)->Unit(benchmark::kMillisecond);

void BM_bare_tga(benchmark::State &state) {
    const std::string path = TheFolder().Path("tga_image.tga");
    for (auto _ : state) {
        const Bytes data = ReadFile(path);
        Bytes out((size_t)SIZE * SIZE * 4);
        // Skips the 18-byte TGA header; the pixels are taken to follow at once, with no ID field
        // or colour map between.
        const unsigned char *in = data.data() + 18;
        // The input is read straight through while y runs downwards: the first row in the file
        // lands in row 1023 of the output, so the result is top row first. Swapping bytes 0 and 2
        // turns BGRA into RGBA.
        for (int y = SIZE - 1; y >= 0; y--)
            for (int x = 0; x < SIZE; x++, in += 4) {
                unsigned char *p = &out[((size_t)y * SIZE + x) * 4];
                p[0] = in[2];
                p[1] = in[1];
                p[2] = in[0];
                p[3] = in[3];
            }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_bare_tga)->Unit(benchmark::kMillisecond);

// Scaling work of an upload, with GL calls that do nothing.
void NoBind(GLenum, GLuint) {}
void NoImage(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *) {}
void NoParam(GLenum, GLenum, GLfloat) {}
// Unlike the other stubs this one must write a result, as its caller would otherwise read an unset
// value. 16384 is far above the sizes used here.
void NoGet(GLenum, GLint *v) { *v = 16384; }
const gltexcalls_t no_calls = {NoBind, NoImage, NoParam, NoGet};

Bytes Rgba(int w, int h) {
    Bytes v((size_t)w * h * 4);
    // Takes bits 24 to 31 of a product with a large odd constant, which gives repeatable bytes
    // without a visible pattern: index 1 gives 158 and index 2 gives 60.
    for (size_t i = 0; i < v.size(); i++) v[i] = (unsigned char)(i * 2654435761u >> 24);
    return v;
}

// A 1024x1024 texture: the level-0 copy and the whole mip chain.
void BM_mip_1024(benchmark::State &state) {
    GL_SetTextureCalls(&no_calls);
    // Set directly because this function does not go through TheFolder and so cannot count on any
    // engine start-up having run.
    gl_max_size.value = 1024;
    const Bytes in = Rgba(1024, 1024);
    for (auto _ : state) GL_UploadMipmapped((const unsigned *)in.data(), 1024, 1024, 0);
    GL_SetTextureCalls(nullptr);
}
BENCHMARK(BM_mip_1024)->Unit(benchmark::kMillisecond);

// A 1000x1000 picture resampled to 1024x1024 and mipmapped.
void BM_resample_and_mip_1000(benchmark::State &state) {
    GL_SetTextureCalls(&no_calls);
    gl_max_size.value = 1024;
    // 1000 is not a power of two, which is what brings the resampling step into the upload;
    // BM_mip_1024 differs only in the picture size, so the two times can be compared.
    const Bytes in = Rgba(1000, 1000);
    for (auto _ : state) GL_UploadMipmapped((const unsigned *)in.data(), 1000, 1000, 0);
    GL_SetTextureCalls(nullptr);
}
BENCHMARK(BM_resample_and_mip_1000)->Unit(benchmark::kMillisecond);

// The resampler alone: 1024x1024 to 512x512 and to 1024x512.
void BM_resample_1024(benchmark::State &state) {
    const int outw = (int)state.range(0), outh = (int)state.range(1);
    const Bytes in = Rgba(1024, 1024);
    // Allocated once outside the loop, so only the resampling itself is timed. The size follows
    // the two arguments given at registration.
    std::vector<unsigned> out((size_t)outw * outh);
    for (auto _ : state) {
        GL_ResampleTexture((const unsigned *)in.data(), 1024, 1024, out.data(), outw, outh);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_resample_1024)->Args({512, 512})->Args({1024, 512})->Unit(benchmark::kMillisecond);

}  // namespace
