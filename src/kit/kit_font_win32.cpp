// Fonts and text layout over GDI+. The kit cuts texts into lines itself and draws line by line,
// so that what is measured is exactly what is drawn: GDI+ only measures single lines. Layouts
// are cached by (text, font, width, fit), as the overlay measures and draws the same few dozen
// texts on every redraw.
#include <algorithm>
#include <cstring>

#include "kit/kit_internal_win32.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

// Tried in this order for the default font and for a family the system lacks: Chinese interface
// fonts first (the program's texts are mostly Chinese), then fonts with at least Latin.
constexpr const wchar_t* kFallbackFamilies[] = {
    L"Microsoft YaHei",
    L"Microsoft YaHei UI",
    L"Noto Sans CJK SC",
    L"Noto Sans CJK",
    L"Source Han Sans SC",
    L"WenQuanYi Micro Hei",
    L"SimHei",
    L"SimSun",
    L"DejaVu Sans",
    L"Segoe UI",
    L"Arial",
    L"Tahoma",
    L"Liberation Sans",
};
constexpr int kCacheSlots = 256;
constexpr size_t kFamilyCap = 128;  // UTF-16 units of a family name
constexpr wchar_t kEllipsis[] = L"\u2026";

struct CachedLayout {
    std::string text;
    unsigned font_serial;
    float width;
    int fit;
    unsigned last_use;
    bool used;
    KitLayout layout;
};

struct FontState {
    ULONG_PTR token;
    int started;  // 1 running, -1 failed to start
    GpBitmap* measure_bitmap;
    GpGraphics* measure;
    GpStringFormat* format;
    GpFontFamily* fallback;  // for the default font and every family the system lacks
    bool fallback_known;
    HDC glyph_dc;                 // where a font's GDI face answers which letters it has
    std::vector<WORD> glyph_ids;  // the answer for the string at hand
    unsigned next_serial;
    unsigned use_clock;
    CachedLayout cache[kCacheSlots];
};

FontState& state() {
    static FontState* s = new FontState{};  // lives as long as the process, as GDI+ does
    return *s;
}

GpFontFamily* family_named(const wchar_t* name) {
    GpFontFamily* family = nullptr;
    if (!kit_gdiplus_ready() || !name || !*name) return nullptr;
    if (GdipCreateFontFamilyFromName(name, nullptr, &family) != Ok) return nullptr;
    return family;
}

// The first installed family of the fallback list, or else the first the system lists at all.
GpFontFamily* find_fallback() {
    for (const wchar_t* name : kFallbackFamilies)
        if (GpFontFamily* family = family_named(name)) return family;
    GpFontCollection* installed = nullptr;
    GpFontFamily* family = nullptr;
    int count = 0, found = 0;
    if (!kit_gdiplus_ready() || GdipNewInstalledFontCollection(&installed) != Ok) return nullptr;
    if (GdipGetFontCollectionFamilyCount(installed, &count) == Ok && count > 0) {
        std::vector<GpFontFamily*> all(count);
        if (GdipGetFontCollectionFamilyList(installed, count, all.data(), &found) == Ok && found > 0)
            GdipCloneFontFamily(all[0], &family);
    }
    return family;
}

// A copy of the fallback family, looked up once.
GpFontFamily* fallback_family() {
    FontState& s = state();
    if (!s.fallback_known) {
        s.fallback = find_fallback();
        s.fallback_known = true;
    }
    GpFontFamily* copy = nullptr;
    if (s.fallback && GdipCloneFontFamily(s.fallback, &copy) != Ok) copy = nullptr;
    return copy;
}

// Size in pixels of the family's ascent and line spacing at `size_px`; false when unknown.
bool family_metrics(GpFontFamily* family, INT style, float size_px, float* ascent, float* spacing) {
    UINT16 em = 0, up = 0, line = 0;
    if (GdipGetEmHeight(family, style, &em) != Ok || GdipGetCellAscent(family, style, &up) != Ok ||
        GdipGetLineSpacing(family, style, &line) != Ok || em == 0)
        return false;
    *ascent = size_px * up / em;
    *spacing = size_px * line / em;
    return true;
}

// The GDI font of the family, or null when GDI would give another face for its name.
HFONT gdi_face(GpFontFamily* family, float size_px, INT style) {
    FontState& s = state();
    wchar_t name[LF_FACESIZE] = {}, got[LF_FACESIZE] = {};
    if (!s.glyph_dc) s.glyph_dc = CreateCompatibleDC(nullptr);
    if (!s.glyph_dc || GdipGetFamilyName(family, name, LANG_NEUTRAL) != Ok) return nullptr;
    HFONT face =
        CreateFontW(-(int)(size_px + 0.5f), 0, 0, 0, (style & FontStyleBold) ? FW_BOLD : FW_NORMAL, 0, 0, 0,
                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, name);
    if (!face) return nullptr;
    HGDIOBJ before = SelectObject(s.glyph_dc, face);
    GetTextFaceW(s.glyph_dc, LF_FACESIZE, got);
    SelectObject(s.glyph_dc, before);
    if (_wcsicmp(name, got) == 0) return face;
    DeleteObject(face);
    return nullptr;
}

// Gives a font of a family other than the fallback one the fallback family's font as stand-in.
void add_stand_in(KitFont* font, INT style) {
    GpFontFamily* other = fallback_family();
    wchar_t mine[LF_FACESIZE] = {}, theirs[LF_FACESIZE] = {};
    float ascent = 0, other_ascent = 0, spacing = 0;
    if (other && GdipGetFamilyName(font->family, mine, LANG_NEUTRAL) == Ok &&
        GdipGetFamilyName(other, theirs, LANG_NEUTRAL) == Ok && _wcsicmp(mine, theirs) != 0 &&
        family_metrics(font->family, style, font->size, &ascent, &spacing) &&
        family_metrics(other, style, font->size, &other_ascent, &spacing) &&
        (font->glyphs = gdi_face(font->family, font->size, style)) != nullptr) {
        if (GdipCreateFont(other, font->size, style, UnitPixel, &font->stand_in) != Ok) font->stand_in = nullptr;
        font->stand_in_drop = ascent - other_ascent;
    }
    if (other) GdipDeleteFontFamily(other);
}

KitFont* make_font(GpFontFamily* family, float size_px, int style) {
    if (size_px <= 0) size_px = 12;
    KitFont* font = new KitFont{};
    font->family = family;
    font->size = size_px;
    font->serial = ++state().next_serial;
    font->line_height = size_px;
    if (!family) return font;
    // A family without a bold face is shown regular rather than not at all.
    INT gdip_style = (style & kKitFontBold) ? FontStyleBold : FontStyleRegular;
    if (GdipCreateFont(family, size_px, gdip_style, UnitPixel, &font->font) != Ok) {
        gdip_style = FontStyleRegular;
        if (GdipCreateFont(family, size_px, gdip_style, UnitPixel, &font->font) != Ok) font->font = nullptr;
    }
    float ascent = 0;
    family_metrics(family, gdip_style, size_px, &ascent, &font->line_height);
    if (font->font) add_stand_in(font, gdip_style);
    return font;
}

bool is_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Calls fn(start, length, font, drop) for each run of s[0, n) that one font draws: the font's
// own letters, and its stand-in's where it lacks some. (Letters beyond 16 bits stay with the
// font: GDI answers for single 16-bit units only.)
template <typename Fn>
void for_each_run(const KitFont* font, const wchar_t* s, int n, Fn fn) {
    FontState& st = state();
    if (n <= 0) return;
    if (!font->stand_in) {
        fn(0, n, font->font, 0.0f);
        return;
    }
    st.glyph_ids.resize(n);
    HGDIOBJ before = SelectObject(st.glyph_dc, font->glyphs);
    DWORD got = GetGlyphIndicesW(st.glyph_dc, s, n, st.glyph_ids.data(), GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(st.glyph_dc, before);
    if (got == GDI_ERROR) {
        fn(0, n, font->font, 0.0f);
        return;
    }
    auto lacking = [&](int i) { return st.glyph_ids[i] == 0xFFFF && !is_surrogate(s[i]); };
    for (int start = 0; start < n;) {
        bool stand_in = lacking(start);
        int end = start + 1;
        while (end < n && lacking(end) == stand_in) ++end;
        fn(start, end - start, stand_in ? font->stand_in : font->font, stand_in ? font->stand_in_drop : 0.0f);
        start = end;
    }
}

// Width in pixels of s[0, n) in one font on one line.
float run_width(GpFont* f, const wchar_t* s, int n) {
    RectF box(0, 0, 0, 0), out(0, 0, 0, 0);
    GdipMeasureString(kit_measure_graphics(), s, n, f, &box, kit_line_format(), &out, nullptr, nullptr);
    return out.Width;
}

// Width in pixels of s[0, n) on one line.
float measure(const KitFont* font, const wchar_t* s, int n) {
    float width = 0;
    if (!font->font) return 0;
    for_each_run(font, s, n,
                 [&](int start, int length, GpFont* f, float) { width += run_width(f, s + start, length); });
    return width;
}

bool is_space(wchar_t c) { return c == L' ' || c == L'\t' || c == 0x3000; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Ideographs, kana, Hangul, full-width forms and the planes beyond (surrogates): a line may
// break beside any of them.
bool is_wide(wchar_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xD800 && c <= 0xDBFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}
bool no_break_before(wchar_t c) {
    return c && wcschr(
                    L",.;:!?)]}%"
                    L"\u3001\u3002\uff0c\uff1b\uff1a\uff01\uff1f\uff09\u300b\u300d\u300f\u3011\u3009\u3015\u2026\u2014"
                    L"\u00b7\u2019\u201d",
                    c);
}
bool no_break_after(wchar_t c) { return c && wcschr(L"([{\uff08\u300a\u300c\u300e\u3010\u3008\u3014\u2018\u201c", c); }

// True when a line may end between t[b - 1] and t[b]: after spaces, beside wide characters
// (unless punctuation holds on to its neighbour) and after a hyphen.
bool may_break(const wchar_t* t, int b) {
    wchar_t a = t[b - 1], c = t[b];
    if (is_space(c) || is_low_surrogate(c)) return false;
    if (is_space(a)) return true;
    if (no_break_before(c) || no_break_after(a)) return false;
    return is_wide(a) || is_wide(c) || a == L'-';
}

// Width of t[start, end) without the spaces it ends in (they hang past a wrapped line's end).
float trimmed_width(const KitFont* font, const wchar_t* t, int start, int end) {
    while (end > start && is_space(t[end - 1])) --end;
    return measure(font, t + start, end - start);
}

// Cuts the paragraph t[start, end) into lines no wider than `width`: at the last break
// opportunity that fits, or between characters when a single word is wider than the line.
void wrap_paragraph(const KitFont* font, const wchar_t* t, int start, int end, float width, KitLayout* out) {
    for (;;) {
        float full = trimmed_width(font, t, start, end);
        int cut = end;
        if (full > width) {
            // The longest prefix that fits (its width grows with its length).
            int lo = start, hi = end;
            while (hi - lo > 1) {
                int mid = lo + (hi - lo) / 2;
                if (trimmed_width(font, t, start, mid) <= width)
                    lo = mid;
                else
                    hi = mid;
            }
            while (lo < end && is_space(t[lo])) ++lo;
            cut = lo;
            while (cut > start && !(cut < end && may_break(t, cut))) --cut;
            if (cut <= start) {
                cut = lo > start ? lo : start + 1;  // at least one character per line
                if (cut < end && is_low_surrogate(t[cut])) cut += cut - 1 > start ? -1 : 1;
            }
        }
        cut = std::min(cut, end);
        out->lines.push_back(KitLine{start, cut - start, cut == end ? full : trimmed_width(font, t, start, cut), 0});
        if (cut >= end) return;
        start = cut;
    }
}

// One line for the paragraph t[start, end): whole when it fits within `width`, else its longest
// prefix that fits with "…" after it.
void ellipsize_paragraph(const KitFont* font, const wchar_t* t, int start, int end, float width, KitLayout* out) {
    float full = measure(font, t + start, end - start);
    if (full <= width) {
        out->lines.push_back(KitLine{start, end - start, full, 0});
        return;
    }
    std::wstring probe;
    auto cut_width = [&](int cut) {
        probe.assign(t + start, cut - start);
        probe += kEllipsis;
        return measure(font, probe.c_str(), (int)probe.size());
    };
    int lo = start, hi = end;
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (cut_width(mid) <= width)
            lo = mid;
        else
            hi = mid;
    }
    if (lo > start && lo < end && is_low_surrogate(t[lo])) --lo;
    out->lines.push_back(KitLine{start, lo - start, cut_width(lo), 1});
}

void build_layout(const KitFont* font, const char* text, float width, KitTextFit fit, KitLayout* out) {
    out->text = kit_widen(text);
    out->lines.clear();
    out->line_height = font->line_height;
    const wchar_t* t = out->text.c_str();
    int n = (int)out->text.size();
    int start = 0;
    for (;;) {
        int end = start;
        while (end < n && t[end] != L'\n' && t[end] != L'\r') ++end;
        if (width < 0)
            out->lines.push_back(KitLine{start, end - start, measure(font, t + start, end - start), 0});
        else if (fit == kKitEllipsis)
            ellipsize_paragraph(font, t, start, end, width, out);
        else
            wrap_paragraph(font, t, start, end, width, out);
        if (end >= n) break;
        start = end + (t[end] == L'\r' && end + 1 < n && t[end + 1] == L'\n' ? 2 : 1);
    }
    out->width = 0;
    for (const KitLine& line : out->lines) out->width = std::max(out->width, line.width);
    out->height = out->line_height * (float)out->lines.size();
}

}  // namespace

bool kit_gdiplus_ready() {
    FontState& s = state();
    if (!s.started) {
        GdiplusStartupInput input;
        s.started = GdiplusStartup(&s.token, &input, nullptr) == Ok ? 1 : -1;
    }
    return s.started > 0;
}

std::wstring kit_widen(const char* utf8) {
    std::wstring out;
    int len = utf8 ? (int)strlen(utf8) : 0;
    if (len == 0) return out;
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, len, nullptr, 0);
    out.resize(n > 0 ? n : 0);
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, len, out.data(), n);
    return out;
}

GpGraphics* kit_measure_graphics() {
    FontState& s = state();
    if (!s.measure && kit_gdiplus_ready() &&
        GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppPARGB, nullptr, &s.measure_bitmap) == Ok &&
        GdipGetImageGraphicsContext(s.measure_bitmap, &s.measure) == Ok)
        GdipSetTextRenderingHint(s.measure, TextRenderingHintAntiAlias);
    return s.measure;
}

GpStringFormat* kit_line_format() {
    FontState& s = state();
    GpStringFormat* typographic = nullptr;
    if (!s.format && kit_gdiplus_ready() && GdipStringFormatGetGenericTypographic(&typographic) == Ok &&
        GdipCloneStringFormat(typographic, &s.format) == Ok)
        GdipSetStringFormatFlags(
            s.format, StringFormatFlagsNoWrap | StringFormatFlagsNoClip | StringFormatFlagsMeasureTrailingSpaces);
    return s.format;
}

void kit_font_draw_line(GpGraphics* g, const KitFont* font, const wchar_t* s, int n, float x, float y, GpBrush* brush) {
    if (!font || !font->font) return;
    for_each_run(font, s, n, [&](int start, int length, GpFont* f, float drop) {
        RectF at(x, y + drop, 0, 0);
        GdipDrawString(g, s + start, length, f, &at, kit_line_format(), brush);
        if (start + length < n) x += run_width(f, s + start, length);
    });
}

const KitLayout* kit_font_layout(const KitFont* font, const char* text, float width, KitTextFit fit) {
    if (!font || !text) return nullptr;
    FontState& s = state();
    if (width < 0) width = -1;
    if (width >= 0 && fit != kKitEllipsis) fit = kKitWrap;
    unsigned now = ++s.use_clock;
    CachedLayout* victim = &s.cache[0];
    for (CachedLayout& c : s.cache) {
        if (c.used && c.font_serial == font->serial && c.width == width && c.fit == fit && c.text == text) {
            c.last_use = now;
            return &c.layout;
        }
        if (!c.used || (victim->used && c.last_use < victim->last_use)) victim = &c;
    }
    build_layout(font, text, width, fit, &victim->layout);
    victim->text = text;
    victim->font_serial = font->serial;
    victim->width = width;
    victim->fit = fit;
    victim->last_use = now;
    victim->used = true;
    return &victim->layout;
}

KitFont* kit_font_create(const char* family, float size_px, int style) {
    wchar_t name[kFamilyCap] = {};
    if (family) MultiByteToWideChar(CP_UTF8, 0, family, -1, name, (int)kFamilyCap - 1);
    GpFontFamily* found = family_named(name);
    return make_font(found ? found : fallback_family(), size_px, style);
}

KitFont* kit_font_system(float size_px, int style) { return make_font(fallback_family(), size_px, style); }

bool kit_font_installed(const char* family) {
    wchar_t name[kFamilyCap] = {};
    if (!family || !MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, family, -1, name, (int)kFamilyCap)) return false;
    GpFontFamily* found = family_named(name);
    if (found) GdipDeleteFontFamily(found);
    return found != nullptr;
}

float kit_font_size(const KitFont* font) { return font ? font->size : 0; }

void kit_font_extents(const KitFont* font, const char* text, float width, float* out_w, float* out_h) {
    const KitLayout* layout = kit_font_layout(font, text ? text : "", width);
    if (out_w) *out_w = layout ? layout->width : 0;
    if (out_h) *out_h = layout ? layout->height : 0;
}

int kit_font_line_bottoms(const KitFont* font, const char* text, float width, float* bottoms, int cap) {
    if (!text || !*text) return 0;
    const KitLayout* layout = kit_font_layout(font, text, width);
    if (!layout) return 0;
    int n = (int)layout->lines.size();
    for (int i = 0; i < n && i < cap; ++i) bottoms[i] = layout->line_height * (float)(i + 1);
    return n;
}

void kit_font_destroy(KitFont** font) {
    if (!font || !*font) return;
    if ((*font)->font) GdipDeleteFont((*font)->font);
    if ((*font)->stand_in) GdipDeleteFont((*font)->stand_in);
    if ((*font)->glyphs) DeleteObject((*font)->glyphs);
    if ((*font)->family) GdipDeleteFontFamily((*font)->family);
    delete *font;
    *font = nullptr;
}
