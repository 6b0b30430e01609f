// Images over GDI+: plain pixel buffers that GDI+ draws into, read from and written to PNG bytes.
#include <shlwapi.h>

#include <cstdlib>
#include <cstring>

#include "kit/kit_internal_win32.h"
#include "platform/platform.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

constexpr int kMaxSide = 16384;  // pixels; larger images are refused rather than allocated

// Returns a zeroed buffer, so a new image starts fully transparent. The side limit also bounds the
// arithmetic: 16384 x 16384 pixels of 4 bytes make 1,073,741,824 bytes, which still fits a 32-bit
// size_t. The pixels come from calloc and the struct from new, so kit_image_destroy must pair them
// with free and delete.
KitImage* make_image(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    uint32_t* pixels = static_cast<uint32_t*>(calloc((size_t)width * height, sizeof(uint32_t)));
    if (!pixels) return nullptr;
    return new KitImage{width, height, pixels};
}

// The PNG encoder's class id, found by its MIME type.
bool png_encoder(CLSID* out) {
    UINT count = 0, bytes = 0;
    if (GdipGetImageEncodersSize(&count, &bytes) != Ok || bytes == 0) return false;
    // Sized by `bytes`, not count * sizeof(ImageCodecInfo): the strings that the entries point to,
    // MimeType among them, lie behind the array in the same block. The class id is copied out
    // before the buffer goes.
    std::vector<unsigned char> buffer(bytes);
    ImageCodecInfo* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
    if (GdipGetImageEncoders(count, bytes, codecs) != Ok) return false;
    for (UINT i = 0; i < count; ++i)
        if (codecs[i].MimeType && wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            *out = codecs[i].Clsid;
            return true;
        }
    return false;
}

}  // namespace

// The bitmap borrows image->pixels without copying, so the image must outlive it. The caller ends
// it with GdipDisposeImage, which leaves the pixels alone. The stride is in bytes: a 100-pixel row
// takes 400.
GpBitmap* kit_image_bitmap(const KitImage* image) {
    GpBitmap* bitmap = nullptr;
    if (!image || !kit_gdiplus_ready()) return nullptr;
    if (GdipCreateBitmapFromScan0(image->width, image->height, image->width * 4, PixelFormat32bppPARGB,
                                  reinterpret_cast<BYTE*>(image->pixels), &bitmap) != Ok)
        return nullptr;
    return bitmap;
}

KitImage* kit_image_create(int width, int height) { return make_image(width, height); }

KitImage* kit_image_from_png(const unsigned char* data, size_t size) {
    // Only PNG, as the name says (GDI+ would take any image format it knows).
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size is tested before memcmp, so shorter data is never read past its end, and the upper
    // limit keeps the cast to UINT below from cutting the size.
    if (!data || size < sizeof kSignature || size > 0x7fffffff || memcmp(data, kSignature, sizeof kSignature) != 0 ||
        !kit_gdiplus_ready())
        return nullptr;
    IStream* stream = SHCreateMemStream(data, (UINT)size);
    if (!stream) return nullptr;
    GpBitmap* decoded = nullptr;
    if (GdipCreateBitmapFromStream(stream, &decoded) != Ok) {
        stream->Release();
        return nullptr;
    }
    UINT width = 0, height = 0;
    GdipGetImageWidth(decoded, &width);
    GdipGetImageHeight(decoded, &height);
    // Width and height stay 0 if GDI+ cannot tell them, and make_image refuses that as it does an
    // oversized picture; the result is then null, after the same cleanup as on success.
    KitImage* image = make_image((int)width, (int)height);
    if (image) {
        // Converted straight into the image's buffer.
        BitmapData into{};
        into.Width = width;
        into.Height = height;
        into.Stride = (INT)width * 4;
        into.PixelFormat = PixelFormat32bppPARGB;
        into.Scan0 = image->pixels;
        GpRect all(0, 0, (INT)width, (INT)height);
        // With the user-input flag GDI+ writes the converted, premultiplied pixels to the Scan0
        // and Stride given above instead of allocating a buffer of its own.
        if (GdipBitmapLockBits(decoded, &all, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppPARGB,
                               &into) == Ok)
            GdipBitmapUnlockBits(decoded, &into);
        else
            kit_image_destroy(&image);
    }
    GdipDisposeImage(decoded);
    stream->Release();  // only now: the bitmap may read from it until it is disposed of
    return image;
}

int kit_image_width(const KitImage* image) { return image ? image->width : 0; }
int kit_image_height(const KitImage* image) { return image ? image->height : 0; }

// The stride counts pixels, not bytes, and equals the width because rows are packed. The pointer
// belongs to the image and dies with it.
const uint32_t* kit_image_pixels(const KitImage* image, int* stride_px) {
    if (!image) return nullptr;
    if (stride_px) *stride_px = image->width;
    return image->pixels;
}

bool kit_image_save_png(const KitImage* image, const char* path) {
    wchar_t wide[1024];
    CLSID png{};
    if (!image || !path || !plat_native_path(path, wide, sizeof wide) || !kit_gdiplus_ready() || !png_encoder(&png))
        return false;
    GpBitmap* bitmap = kit_image_bitmap(image);
    if (!bitmap) return false;
    bool saved = GdipSaveImageToFile(bitmap, wide, &png, nullptr) == Ok;
    GdipDisposeImage(bitmap);
    return saved;
}

void kit_image_destroy(KitImage** image) {
    if (!image || !*image) return;
    free((*image)->pixels);
    delete *image;
    *image = nullptr;
}

// The context keeps a plain pointer to the image and draws into its pixels, so the image must stay
// alive until kit_draw_end. What it already holds is kept, and new drawing blends over it.
KitDraw* kit_draw_begin(KitImage* image) {
    GpBitmap* bitmap = kit_image_bitmap(image);
    GpGraphics* graphics = nullptr;
    if (!bitmap) return nullptr;
    if (GdipGetImageGraphicsContext(bitmap, &graphics) != Ok) {
        GdipDisposeImage(bitmap);
        return nullptr;
    }
    // Pixel centres at half coordinates (a 1-px line at y 0.5 covers row 0 exactly); grey
    // anti-aliased text, never ClearType, whose coloured fringes would not survive the alpha.
    GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
    GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf);
    GdipSetTextRenderingHint(graphics, TextRenderingHintAntiAlias);
    GdipSetCompositingMode(graphics, CompositingModeSourceOver);
    // The empty braces zero every field: no gradient is set and no clip is open.
    KitDraw* d = new KitDraw{};
    d->graphics = graphics;
    d->bitmap = bitmap;
    d->target = image;
    kit_draw_state_init(&d->state);
    return d;
}

void kit_draw_end(KitDraw** draw) {
    if (!draw || !*draw) return;
    KitDraw* d = *draw;
    if (d->gradient) GdipDeleteBrush(d->gradient);
    // Waits for pending drawing, so the pixels are complete once this function returns. The
    // graphics goes before the bitmap it draws on; the image itself stays with the caller.
    GdipFlush(d->graphics, FlushIntentionSync);
    GdipDeleteGraphics(d->graphics);
    GdipDisposeImage(d->bitmap);
    delete d;
    *draw = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pixel passes

const uint32_t* kit_image_key_black(KitImage* image, int* stride_px) {
    if (!image) return nullptr;
    // Changes the image in place, so the original black is lost. The width is passed twice, the
    // second time as the row stride in pixels.
    kit_black_to_transparent(image->pixels, image->width, image->height, image->width);
    if (stride_px) *stride_px = image->width;
    return image->pixels;
}
