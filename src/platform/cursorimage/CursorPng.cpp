#include "platform/cursorimage/CursorPng.hpp"

#include "platform/cursorimage/CursorImage.hpp"
#include "platform/cursorimage/PngHeader.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <png.h>
#include <string>

namespace orvanto::CursorPng {

namespace {

std::atomic<std::uint64_t> refusals{0};
std::atomic<std::uint64_t> reads{0};

std::uint8_t straight(std::uint32_t premultiplied, std::uint32_t alpha) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (premultiplied * 255 + alpha / 2) / alpha));
}

std::uint32_t premultiplied(const std::uint8_t* rgba) {
    const std::uint32_t a = rgba[3];
    auto channel = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | channel(rgba[0]) << 16 | channel(rgba[1]) << 8 | channel(rgba[2]);
}

std::nullopt_t refuse(const char* why) {
    if (refusals.fetch_add(1) == 0)
        Log::line("CursorPng", std::string("⚠️ immagine del puntatore rifiutata (") + why +
                                   "); le prossime si contano senza annotarle");
    return std::nullopt;
}

// Everything the decoding touches lives here, made before setjmp and only
// reached through a pointer, so that a longjmp out of libpng leaves nothing
// in an undefined state and nothing that needs a destructor skipped.
struct Decoding {
    std::span<const std::uint8_t> png;
    std::size_t at = 0;
    png_structp reader = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> rgba;
    std::vector<png_bytep> rows;

    ~Decoding() { png_destroy_read_struct(&reader, info ? &info : nullptr, nullptr); }
};

void readFrom(png_structp reader, png_bytep to, png_size_t length) {
    auto* decoding = static_cast<Decoding*>(png_get_io_ptr(reader));
    if (length > decoding->png.size() - decoding->at) png_error(reader, "truncated");
    std::memcpy(to, decoding->png.data() + decoding->at, length);
    decoding->at += length;
}

void quiet(png_structp, png_const_charp) {}

// True when `d` now holds width × height RGBA rows.
bool run(Decoding& d, PngHeader::Size size) {
    if (setjmp(png_jmpbuf(d.reader))) return false;
    // What the header declared is all libpng may allocate for.
    png_set_user_limits(d.reader, size.width, size.height);
    png_set_chunk_cache_max(d.reader, 64);
    png_set_chunk_malloc_max(d.reader, std::size_t{size.width} * size.height * 4 + 4096);
    png_set_read_fn(d.reader, &d, readFrom);
    png_read_info(d.reader, d.info);
    if (png_get_image_width(d.reader, d.info) != size.width || png_get_image_height(d.reader, d.info) != size.height)
        return false;
    png_set_expand(d.reader);
    png_set_strip_16(d.reader);
    png_set_gray_to_rgb(d.reader);
    png_set_add_alpha(d.reader, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(d.reader);
    png_read_update_info(d.reader, d.info);
    if (png_get_rowbytes(d.reader, d.info) != std::size_t{size.width} * 4) return false;
    d.rgba.resize(std::size_t{size.width} * size.height * 4);
    d.rows.resize(size.height);
    for (std::uint32_t y = 0; y < size.height; ++y) d.rows[y] = d.rgba.data() + std::size_t{y} * size.width * 4;
    png_read_image(d.reader, d.rows.data());
    return true;
}

} // namespace

std::optional<CursorPixels> decode(std::span<const std::uint8_t> png, Limits limits) {
    if (png.empty() || png.size() > limits.pngBytes) return refuse("lunghezza oltre il limite");
    const auto size = PngHeader::declaredSize(png);
    if (!size) return refuse("non è un PNG");
    // CursorPixels counts each side in 16 bits.
    constexpr std::uint32_t side = std::numeric_limits<std::uint16_t>::max();
    if (!PngHeader::fits(size->width, size->height, limits.pixelBytes) || size->width > side || size->height > side)
        return refuse("dimensione oltre il limite");

    auto decoding = std::make_unique<Decoding>();
    decoding->png = png;
    reads.fetch_add(1);
    decoding->reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet, quiet);
    if (!decoding->reader) return refuse("libpng non disponibile");
    decoding->info = png_create_info_struct(decoding->reader);
    if (!decoding->info || !run(*decoding, *size)) return refuse("PNG non leggibile");

    CursorPixels pixels;
    pixels.width = static_cast<std::uint16_t>(size->width);
    pixels.height = static_cast<std::uint16_t>(size->height);
    pixels.argb.resize(std::size_t{size->width} * size->height);
    for (std::size_t i = 0; i < pixels.argb.size(); ++i) pixels.argb[i] = premultiplied(&decoding->rgba[4 * i]);
    return pixels;
}

std::uint64_t refused() { return refusals.load(); }
std::uint64_t libraryReads() { return reads.load(); }

std::optional<std::vector<std::uint8_t>> encode(const CursorPixels& pixels) {
    const std::size_t count = std::size_t{pixels.width} * pixels.height;
    if (count == 0 || pixels.argb.size() != count) return std::nullopt;

    std::vector<std::uint8_t> rgba(count * 4, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels.argb[i];
        const std::uint32_t a = p >> 24;
        if (a == 0) continue;
        rgba[4 * i] = straight(p >> 16 & 0xFF, a);
        rgba[4 * i + 1] = straight(p >> 8 & 0xFF, a);
        rgba[4 * i + 2] = straight(p & 0xFF, a);
        rgba[4 * i + 3] = static_cast<std::uint8_t>(a);
    }

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = pixels.width;
    image.height = pixels.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call only measures.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    std::vector<std::uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    png.resize(size);
    return png;
}

} // namespace orvanto::CursorPng
