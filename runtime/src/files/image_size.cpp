#include "files/image_size.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/decode.h>

namespace qm {

namespace {

    // The loader reports the size as soon as it has read the image's header.
    std::optional<ImageSize> pixbuf_size(std::string_view bytes)
    {
        std::optional<ImageSize> size;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        auto on_size = +[](GdkPixbufLoader*, int width, int height, gpointer data) {
            *static_cast<std::optional<ImageSize>*>(data) = ImageSize { width, height };
        };
        g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size), &size);
        gdk_pixbuf_loader_write(loader, reinterpret_cast<guchar const*>(bytes.data()), bytes.size(), nullptr);
        gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
        return size;
    }

}

std::optional<ImageSize> image_size(std::string_view bytes)
{
    int width = 0;
    int height = 0;
    if (WebPGetInfo(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size(), &width, &height))
        return ImageSize { width, height };
    return pixbuf_size(bytes);
}

}
