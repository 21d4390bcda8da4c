/*
 * Tells PNG, JPEG and WebP apart by their first bytes, then has libpng, libjpeg or libwebp parse
 * the header from memory. The first two report fatal errors by a long jump, so png_size and
 * jpeg_size set a jump target and free the library's structures on one path after it. Once a
 * signature has matched, a failed parse gives nullopt and no other format is tried.
 */
#include "files/image_size.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace qm {

namespace {

    constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";
    constexpr std::string_view JPEG_START = "\xff\xd8\xff";

    bool is_webp(std::string_view bytes)
    {
        // The size test comes first because substr throws when it starts past the end. Bytes 4 to
        // 7, between the two tags, are not compared.
        return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
    }

    struct PngSource {
        std::string_view bytes;
        std::size_t offset {};
    };

    void read_png_bytes(png_structp png, png_bytep destination, png_size_t length)
    {
        auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
        // The offset never passes the size, so the subtraction cannot wrap: of 20 bytes with 16
        // read, a request for 8 fails because 4 are left. png_error does not return, so nothing is
        // copied then.
        if (source->bytes.size() - source->offset < length)
            png_error(png, "truncated");
        std::memcpy(destination, source->bytes.data() + source->offset, length);
        source->offset += length;
    }

    void ignore_png_warning(png_structp, png_const_charp) { }

    // png_read_info reads the chunks before the image data, nothing of the pixels.
    bool png_size(std::string_view bytes, png_uint_32& width, png_uint_32& height)
    {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignore_png_warning);
        if (!png)
            return false;
        png_infop info = png_create_info_struct(png);
        PngSource source { bytes };
        bool read = false;
        // A libpng error lands here a second time with a nonzero value and skips the block; read
        // turns true only after the parse, so it is still false then.
        if (info && setjmp(png_jmpbuf(png)) == 0) {
            png_set_read_fn(png, &source, read_png_bytes);
            png_read_info(png, info);
            width = png_get_image_width(png, info);
            height = png_get_image_height(png, info);
            read = true;
        }
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return read;
    }

    struct JpegErrors {
        // Must stay the first member: libjpeg knows only this part, and escape_jpeg_error casts
        // its address back to the whole struct.
        jpeg_error_mgr manager;
        std::jmp_buf escape;
    };

    [[noreturn]] void escape_jpeg_error(j_common_ptr jpeg)
    {
        std::longjmp(reinterpret_cast<JpegErrors*>(jpeg->err)->escape, 1);
    }

    void ignore_jpeg_message(j_common_ptr) { }

    // jpeg_read_header reads the markers up to the first scan, nothing of the pixels.
    bool jpeg_size(std::string_view bytes, JDIMENSION& width, JDIMENSION& height)
    {
        jpeg_decompress_struct jpeg {};
        JpegErrors errors {};
        jpeg.err = jpeg_std_error(&errors.manager);
        // The standard handler would end the process.
        errors.manager.error_exit = escape_jpeg_error;
        errors.manager.output_message = ignore_jpeg_message;
        bool read = false;
        jpeg_create_decompress(&jpeg);
        if (setjmp(errors.escape) == 0) {
            jpeg_mem_src(&jpeg, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
            // TRUE makes a stream that holds only tables an error, since it has no size to report.
            if (jpeg_read_header(&jpeg, TRUE) == JPEG_HEADER_OK) {
                width = jpeg.image_width;
                height = jpeg.image_height;
                read = true;
            }
        }
        jpeg_destroy_decompress(&jpeg);
        return read;
    }

}

std::optional<ImageInfo> measure_image(std::string_view bytes)
{
    if (bytes.starts_with(PNG_SIGNATURE)) {
        png_uint_32 width = 0;
        png_uint_32 height = 0;
        if (!png_size(bytes, width, height))
            return std::nullopt;
        return ImageInfo { "image/png", width, height };
    }
    if (bytes.starts_with(JPEG_START)) {
        JDIMENSION width = 0;
        JDIMENSION height = 0;
        if (!jpeg_size(bytes, width, height))
            return std::nullopt;
        return ImageInfo { "image/jpeg", width, height };
    }
    if (is_webp(bytes)) {
        int width = 0;
        int height = 0;
        if (!WebPGetInfo(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size(), &width, &height))
            return std::nullopt;
        return ImageInfo { "image/webp", width, height };
    }
    return std::nullopt;
}

}
