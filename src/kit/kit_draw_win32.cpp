// 2D drawing over GDI+: shapes, gradients, clips and text, into the pixels of a kit image.
#include <algorithm>
#include <cmath>

#include "kit/kit_internal_win32.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

// Fills and/or strokes a path with the context's colours.
void finish_path(KitDraw* d, GpPath* path, KitDrawOp op) {
    if (op & kKitFill) {
        GpSolidFill* solid = nullptr;
        GpBrush* brush = d->gradient;
        if (!brush && GdipCreateSolidFill(d->state.fill, &solid) == Ok) brush = solid;
        if (brush) GdipFillPath(d->graphics, brush, path);
        if (solid) GdipDeleteBrush(solid);
    }
    if (op & kKitStroke) {
        GpPen* pen = nullptr;
        if (GdipCreatePen1(d->state.line, d->state.line_width, UnitPixel, &pen) != Ok) return;
        if (d->state.round_caps) GdipSetPenLineCap197819(pen, LineCapRound, LineCapRound, DashCapRound);
        GdipDrawPath(d->graphics, pen, path);
        GdipDeletePen(pen);
    }
}

// Builds a path with `add`, then fills and/or strokes it.
template <typename Add>
void draw_path(KitDraw* d, KitDrawOp op, Add add) {
    GpPath* path = nullptr;
    if (!d || GdipCreatePath(FillModeWinding, &path) != Ok) return;
    add(path);
    finish_path(d, path, op);
    GdipDeletePath(path);
}

// GDI+ repeats a linear gradient beyond its ends; drawing wants the end colours to go on. So the
// gradient runs farther on both sides, past every pixel of the target (in drawing coordinates,
// after any shift), its stops moved in to match: this far.
float gradient_overhang(const KitDraw* d, PointF from, PointF to) {
    GpMatrix* world = nullptr;
    REAL m[6] = {1, 0, 0, 1, 0, 0};
    if (GdipCreateMatrix(&world) == Ok) {
        if (GdipGetWorldTransform(d->graphics, world) != Ok || GdipGetMatrixElements(world, m) != Ok) m[4] = m[5] = 0;
        GdipDeleteMatrix(world);
    }
    float w = (float)d->target->width, h = (float)d->target->height, reach = 1;
    for (PointF end : {from, to})
        for (PointF corner : {PointF(0, 0), PointF(w, 0), PointF(0, h), PointF(w, h)})
            reach = std::max(reach, std::hypot(corner.X - m[4] - end.X, corner.Y - m[5] - end.Y) + 1);
    return reach;
}

}  // namespace

KitDrawState* kit_draw_state(KitDraw* d) { return d ? &d->state : nullptr; }

void kit_draw_clear(KitDraw* d, KitColor color) {
    if (!d) return;
    // Clear replaces every pixel within the clip, as a copy does.
    GdipGraphicsClear(d->graphics, color);
}

void kit_draw_fill_color(KitDraw* d, KitColor color) {
    if (!d) return;
    if (d->gradient) GdipDeleteBrush(d->gradient);
    d->gradient = nullptr;
    d->state.fill = color;
}

void kit_draw_fill_linear(KitDraw* d, const KitColor* colors, const float* stops, int count, float x0, float y0,
                          float x1, float y1) {
    if (!d) return;
    kit_draw_fill_color(d, d->state.fill);
    float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
    if (count <= 0 || len <= 0) return;
    float over = gradient_overhang(d, PointF(x0, y0), PointF(x1, y1)), ux = dx / len, uy = dy / len;
    float span = len + 2 * over;
    PointF from(x0 - ux * over, y0 - uy * over), to(x1 + ux * over, y1 + uy * over);
    // The first and last stops are held to the ends of the longer line.
    std::vector<ARGB> argb(count + 2);
    std::vector<REAL> at(count + 2);
    for (int i = 0; i < count; ++i) {
        float stop = stops ? stops[i] : (count == 1 ? 0.0f : (float)i / (count - 1));
        stop = std::clamp(stop, 0.0f, 1.0f);
        argb[i + 1] = colors[i];
        at[i + 1] = (over + stop * len) / span;
    }
    argb[0] = colors[0];
    at[0] = 0;
    argb[count + 1] = colors[count - 1];
    at[count + 1] = 1;
    if (GdipCreateLineBrush(&from, &to, colors[0], colors[count - 1], WrapModeTile, &d->gradient) != Ok) {
        d->gradient = nullptr;
        return;
    }
    GdipSetLinePresetBlend(d->gradient, argb.data(), at.data(), count + 2);
}

void kit_draw_rect(KitDraw* d, KitDrawOp op, float x, float y, float w, float h) {
    draw_path(d, op, [&](GpPath* path) { GdipAddPathRectangle(path, x, y, w, h); });
}

void kit_draw_rrect(KitDraw* d, KitDrawOp op, float x, float y, float w, float h, float radius) {
    float r = std::min({radius, w / 2, h / 2});
    if (r <= 0) {
        kit_draw_rect(d, op, x, y, w, h);
        return;
    }
    draw_path(d, op, [&](GpPath* path) {
        float e = 2 * r;
        GdipAddPathArc(path, x + w - e, y, e, e, 270, 90);
        GdipAddPathArc(path, x + w - e, y + h - e, e, e, 0, 90);
        GdipAddPathArc(path, x, y + h - e, e, e, 90, 90);
        GdipAddPathArc(path, x, y, e, e, 180, 90);
        GdipClosePathFigure(path);
    });
}

void kit_draw_circle(KitDraw* d, KitDrawOp op, float cx, float cy, float radius) {
    draw_path(d, op, [&](GpPath* path) { GdipAddPathEllipse(path, cx - radius, cy - radius, 2 * radius, 2 * radius); });
}

void kit_draw_polygon(KitDraw* d, KitDrawOp op, const float* xy, int count) {
    if (count < 2) return;
    std::vector<PointF> points(count);
    for (int i = 0; i < count; ++i) points[i] = PointF(xy[2 * i], xy[2 * i + 1]);
    draw_path(d, op, [&](GpPath* path) {
        GdipAddPathLine2(path, points.data(), count);
        GdipClosePathFigure(path);
    });
}

void kit_draw_line(KitDraw* d, float x0, float y0, float x1, float y1) {
    draw_path(d, kKitStroke, [&](GpPath* path) { GdipAddPathLine(path, x0, y0, x1, y1); });
}

// Saved and restored rather than reset, so an outer clip and shift stay in force.
void kit_draw_clip(KitDraw* d, float x, float y, float w, float h) {
    if (!d) return;
    if (d->clip_depth < kKitClipDepth) {
        GdipSaveGraphics(d->graphics, &d->clips[d->clip_depth]);
        GdipSetClipRect(d->graphics, x, y, w, h, CombineModeIntersect);
    }
    ++d->clip_depth;
}

void kit_draw_unclip(KitDraw* d) {
    if (!d || d->clip_depth == 0) return;
    --d->clip_depth;
    if (d->clip_depth < kKitClipDepth) GdipRestoreGraphics(d->graphics, d->clips[d->clip_depth]);
}

void kit_draw_shift(KitDraw* d, float dx, float dy) {
    if (d) GdipTranslateWorldTransform(d->graphics, dx, dy, MatrixOrderPrepend);
}

void kit_draw_text(KitDraw* d, const char* text, float x, float y) {
    if (!d || !d->state.font || !d->state.font->font || !text || !*text) return;
    const KitDrawState& s = d->state;
    const KitLayout* layout = kit_font_layout(s.font, text, s.text_width, s.text_fit);
    if (!layout) return;
    bool centre = s.text_align == kKitAlignCenter;
    // The block's centre sits at x: a wrapped block is text_width wide, a single line its own
    // width; each line is centred within the block.
    float block_w = s.text_width > 0 ? s.text_width : layout->width;
    if (centre) x -= block_w * 0.5f;
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(s.text_color, &brush) != Ok) return;
    std::wstring cut;
    for (size_t i = 0; i < layout->lines.size(); ++i) {
        const KitLine& line = layout->lines[i];
        const wchar_t* chars = layout->text.c_str() + line.start;
        int n = line.length;
        if (line.ellipsis) {
            cut.assign(chars, n);
            cut += L"\u2026";
            chars = cut.c_str();
            n = (int)cut.size();
        }
        if (n == 0) continue;
        PointF at(x + (centre ? (block_w - line.width) * 0.5f : 0), y + layout->line_height * (float)i);
        kit_font_draw_line(d->graphics, s.font, chars, n, at.X, at.Y, brush);
    }
    GdipDeleteBrush(brush);
}

void kit_draw_text_extents(KitDraw* d, const char* text, float* out_w, float* out_h) {
    const KitLayout* layout =
        d ? kit_font_layout(d->state.font, text ? text : "", d->state.text_width, d->state.text_fit) : nullptr;
    if (out_w) *out_w = layout ? layout->width : 0;
    if (out_h) *out_h = layout ? layout->height : 0;
}

void kit_draw_image(KitDraw* d, const KitImage* image, float x, float y) {
    if (!d || !image) return;
    GpBitmap* bitmap = kit_image_bitmap(image);
    if (!bitmap) return;
    // Pixel for pixel: the size is given, so that no resolution stored with the image scales it;
    // the edges are sampled from the image itself, never faded into what lies beyond it.
    GpImageAttributes* edges = nullptr;
    if (GdipCreateImageAttributes(&edges) == Ok) GdipSetImageAttributesWrapMode(edges, WrapModeTileFlipXY, 0, FALSE);
    GdipDrawImageRectRect(d->graphics, bitmap, x, y, (REAL)image->width, (REAL)image->height, 0, 0, (REAL)image->width,
                          (REAL)image->height, UnitPixel, edges, nullptr, nullptr);
    if (edges) GdipDisposeImageAttributes(edges);
    GdipDisposeImage(bitmap);
}
