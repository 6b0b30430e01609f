// The font, colour and save-file choosers over the common dialogs (ChooseFontW, ChooseColorW,
// GetSaveFileNameW), each run modally by the system's own loop.
#include <windows.h>
// after windows.h, which it needs
#include <commdlg.h>

#include <cmath>
#include <cstring>

#include "base/text_utf8.h"
#include "kit/kit_windows_win32.h"

namespace {

constexpr int kPathMax = 1024;  // UTF-16 units of a path and its name
int g_open;                     // choosers running now (one inside another's loop counts twice)

HWND owner_of(KitWindow* parent) { return parent ? parent->hwnd : nullptr; }

// Runs one of the common dialogs; kit_chooser_answer may answer it meanwhile.
template <typename F>
bool run_modal(F show) {
    ++g_open;
    bool confirmed = show();
    --g_open;
    return confirmed;
}

struct DialogSearch {
    HWND found;
};

// The common dialogs are of the dialog class; the last one found is the newest (an overwrite
// question above its save chooser).
BOOL CALLBACK find_dialog(HWND hwnd, LPARAM data) {
    wchar_t cls[16];
    if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) && GetClassNameW(hwnd, cls, 16) && wcscmp(cls, L"#32770") == 0)
        reinterpret_cast<DialogSearch*>(data)->found = hwnd;
    return TRUE;
}

}  // namespace

bool kit_font_choose(KitWindow* parent, const char* family, float size_px, int bold, char* out_family,
                     size_t family_cap, float* out_size_px) {
    if (!kit_hidden_window() || !out_family || family_cap == 0) return false;
    LOGFONTW lf{};
    // Negative heights are character heights in pixels, which is what the program speaks.
    float size = size_px > 0 && size_px < 1000 ? size_px : 16;
    lf.lfHeight = -(LONG)std::floor(size + 0.5f);
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::wstring face = kit_widen(family && *family ? family : "Microsoft YaHei UI");
    wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);  // at most 31 characters
    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = owner_of(parent);
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT;
    if (!run_modal([&] { return ChooseFontW(&cf) != FALSE; })) return false;
    char name[LF_FACESIZE * 3];
    if (!kit_narrow(lf.lfFaceName, name, sizeof name) || !name[0]) return false;
    text_copy(out_family, family_cap, name);
    if (out_size_px) *out_size_px = lf.lfHeight ? (float)std::abs(lf.lfHeight) : size_px;
    return true;
}

bool kit_color_choose(KitWindow* parent, uint32_t rgb, uint32_t* out_rgb) {
    if (!kit_hidden_window()) return false;
    static COLORREF custom[16];  // the chooser's custom colours, kept while the program runs
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = owner_of(parent);
    cc.rgbResult = RGB((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ANYCOLOR;
    if (!run_modal([&] { return ChooseColorW(&cc) != FALSE; })) return false;
    if (out_rgb)
        *out_rgb =
            (uint32_t)GetRValue(cc.rgbResult) << 16 | (uint32_t)GetGValue(cc.rgbResult) << 8 | GetBValue(cc.rgbResult);
    return true;
}

bool kit_save_choose(KitWindow* parent, const char* title, const char* folder, const char* name,
                     const KitFileType* types, int type_count, char* out_path, size_t path_cap, int* out_type) {
    if (!kit_hidden_window() || !out_path || path_cap == 0) return false;
    // "name\0pattern\0" for each type; the string's own end closes the list.
    std::wstring filter;
    for (int i = 0; i < type_count && types; ++i) {
        filter += kit_widen(types[i].name ? types[i].name : "") + L'\0';
        filter += kit_widen(types[i].pattern ? types[i].pattern : "") + L'\0';
    }
    // The first type's extension is added to a name typed without one.
    std::wstring ext;
    if (type_count > 0 && types && types[0].pattern && strncmp(types[0].pattern, "*.", 2) == 0)
        ext = kit_widen(types[0].pattern + 2);
    wchar_t file[kPathMax] = L"";
    wcsncpy(file, kit_widen(name ? name : "").c_str(), kPathMax - 1);
    std::wstring dir = kit_widen(folder ? folder : "");
    for (wchar_t& c : dir)
        if (c == L'/') c = L'\\';
    std::wstring caption = kit_widen(title ? title : "");
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner_of(parent);
    ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = kPathMax;
    ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
    ofn.lpstrTitle = caption.empty() ? nullptr : caption.c_str();
    ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!run_modal([&] { return GetSaveFileNameW(&ofn) != FALSE; })) return false;
    if (!kit_narrow(file, out_path, (int)(path_cap < 0x7fffffff ? path_cap : 0x7fffffff))) return false;
    if (out_type) *out_type = ofn.nFilterIndex > 0 ? (int)ofn.nFilterIndex - 1 : 0;
    return true;
}

bool kit_chooser_answer(int confirm) {
    if (g_open <= 0) return false;
    DialogSearch search{nullptr};
    EnumThreadWindows(GetCurrentThreadId(), find_dialog, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return false;
    int id = confirm ? IDOK : IDCANCEL;
    PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(search.found, id)));
    return true;
}
