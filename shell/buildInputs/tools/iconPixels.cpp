// Build-time converter of an icon image into raw 8-bit RGBA pixels.
//
//   icon_pixels INPUT.png SIZE OUTPUT.rgba

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: icon_pixels INPUT SIZE OUTPUT\n");
        return 1;
    }
    int size = std::atoi(argv[2]);
    GError* error = nullptr;
    // Scaling keeps the image's proportions, so one that isn't square comes out short on one side:
    // 64 x 32 asked for at 32 gives 32 x 16, which the size check below turns down.
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
    if (!loaded) {
        std::fprintf(stderr, "icon_pixels: %s\n", error->message);
        return 1;
    }
    // Both branches yield a reference of their own, so loaded and pixbuf are each released once at
    // the end.
    GdkPixbuf* pixbuf = gdk_pixbuf_get_has_alpha(loaded) ? g_object_ref(loaded) : gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    if (gdk_pixbuf_get_width(pixbuf) != size || gdk_pixbuf_get_height(pixbuf) != size) {
        std::fprintf(stderr, "icon_pixels: %s is not %d x %d\n", argv[1], size, size);
        return 1;
    }
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    std::vector<guint8> rgba;
    // Rows may be padded up to the stride. Copying size * 4 bytes from each leaves the padding
    // out.
    for (int y = 0; y < size; ++y) rgba.insert(rgba.end(), pixels + y * stride, pixels + y * stride + size * 4);

    FILE* out = std::fopen(argv[3], "wb");
    // Buffered bytes may reach the disk only at the close, so its result counts too.
    if (!out || std::fwrite(rgba.data(), 1, rgba.size(), out) != rgba.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "icon_pixels: cannot write %s\n", argv[3]);
        return 1;
    }
    g_object_unref(pixbuf);
    g_object_unref(loaded);
    return 0;
}
