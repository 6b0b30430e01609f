// Every text of the windows in the box it is drawn in, measured with the kit's font at the size the
// window draws it: each English text fits; a text that is cut by design (a status line in a short
// row) fits in English wherever it fits in Chinese. Sizes are the windows' own: settings 560 wide,
// guide 600, about 480, the overlay at its default 720.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/ui_text.h"
#include "dialogs/dialog_ui.h"
#include "kit/kit.h"

namespace {

// Where a text is drawn: its font and the width it may take. A button's label takes the button's
// width less 6 (dialog_label_centred cuts beyond that); `args` stand for its printf arguments.
struct Box {
    UiText id;
    float size;
    int bold;
    float width;
    std::vector<std::string> args = {};
    const char* where = "";
};

constexpr float kButton = -6;  // added to a button's width

// The settings window.
const Box kSettings[] = {
    {kUiSetHeading, 16, 1, 200},
    {kUiSetSubtitleSaved, 11, 0, 380},
    {kUiSetSubtitleUnsaved, 11, 0, 380},
    {kUiClose, 13, 0, 60 + kButton, {}, "settings close"},
    {kUiSetTheme, 13, 0, 80},
    {kUiTheme0, 13, 0, 174 - 40, {}, "theme button with its 1/8 ›"},
    {kUiTheme1, 13, 0, 174 - 40},
    {kUiTheme2, 13, 0, 174 - 40},
    {kUiTheme3, 13, 0, 174 - 40},
    {kUiTheme4, 13, 0, 174 - 40},
    {kUiTheme5, 13, 0, 174 - 40},
    {kUiTheme6, 13, 0, 174 - 40},
    {kUiTheme7, 13, 0, 174 - 40},
    {kUiSetLangZh, 13, 0, 70 + kButton},
    {kUiSetLangEn, 13, 0, 70 + kButton},
    {kUiSetPreview, 11, 0, 100},
    {kUiSetOrigFont, 13, 0, 112 + kButton},
    {kUiSetTransFont, 13, 0, 112 + kButton},
    {kUiSetPreviewScaled, 11, 0, 200},
    {kUiSetOpacity, 13, 0, 90},
    {kUiSetClear, 13, 0, 60},
    {kUiSetAsrLang, 13, 0, 80},
    {kUiSetAuto, 13, 0, 56 + kButton},
    {kUiSetChinese, 13, 0, 56 + kButton},
    {kUiSetEnglish, 13, 0, 56 + kButton},
    {kUiSetBilingual, 13, 0, 68 + kButton},
    {kUiSetPunctOn, 13, 0, 104 + kButton},
    {kUiSetPunctOff, 13, 0, 104 + kButton},
    {kUiSetTranslate, 13, 0, 80},
    {kUiSetOn, 13, 0, 84 + kButton},
    {kUiSetOff, 13, 0, 84 + kButton},
    {kUiSetInto, 11, 0, 32},
    {kUiSetDefaults, 13, 0, 104 + kButton},
    {kUiSetSource, 13, 0, 80},
    {kUiSetSrcSystem, 13, 0, 84 + kButton},
    {kUiSetSrcMic, 13, 0, 84 + kButton},
    {kUiSetSrcOnly, 13, 0, 200 + kButton, {"Google Chrome"}},
    {kUiSetSrcApp, 13, 0, 200 + kButton},
    {kUiHintStandIn, 10.5f, 0, 410, {"Google Chrome"}},
    {kUiModelAsrZh, 13, 1, 198},
    {kUiModelAsrEn, 13, 1, 198},
    {kUiModelAsrBilingual, 13, 1, 198},
    {kUiModelMtZhEn, 13, 1, 198},
    {kUiModelMtEnZh, 13, 1, 198},
    {kUiModelPunct, 13, 1, 198},
    {kUiModelLocalBilingual, 13, 1, 198},
    {kUiModelLocalPunct, 13, 1, 198},
    {kUiSetModelAsr, 10, 0, 198},
    {kUiSetModelMt, 10, 0, 198},
    {kUiSetModelPunct, 10, 0, 198},
    {kUiSetSizeVersion, 11, 0, 164, {"182.0 MB", "2023-02-20"}},
    {kUiSetDownloaded, 10, 0, 164, {"2026", "12", "31"}},
    {kUiUnknown, 10, 0, 164},
    {kUiEnabled, 13, 0, 60 + kButton},
    {kUiDisabled, 13, 0, 60 + kButton},
    {kUiSetLocalModels, 13, 1, 80},
    {kUiSetLocalModelsNote, 11, 0, 360},
    {kUiSetNoModels, 13, 0, 360},
    {kUiSetNoModelsHow, 11, 0, 400},
    {kUiSetMoreModels, 11, 0, 300, {"12"}},
    {kUiSetMoreModelsOne, 11, 0, 300, {"1"}},
    {kUiSetProgramUpdate, 12, 1, 70},
    {kUiNotChecked, 11, 0, 190},
    {kUiSetAutostartOn, 13, 0, 112 + kButton},
    {kUiSetAutostartOff, 13, 0, 112 + kButton},
    {kUiSetTranscripts, 12, 1, 76},
    {kUiSetTranscriptsChange, 13, 0, 62 + kButton},
    {kUiSetTranscriptsDefault, 13, 0, 56 + kButton},
    {kUiSetExport, 12, 1, 70},
    {kUiSetExportHint, 11, 0, 190},
    {kUiSetExportButton, 13, 0, 102 + kButton},
    {kUiSetExportSession, 13, 0, 130 + kButton},
    {kUiSetExportHour, 13, 0, 130 + kButton, {"03-01", "14"}},
    {kUiRestartToUpdate, 13, 0, 120 + kButton},
    {kUiCheckUpdates, 13, 0, 120 + kButton},
    {kUiUpdateNow, 13, 0, 120 + kButton},
};

// The settings' notices, in the header's line.
const UiText kSettingsNotices[] = {
    kUiSetLangNoticeZh,
    kUiSetLangNoticeEn,
    kUiSetNoticeAsrAuto,
    kUiSetNoticeAsrZh,
    kUiSetNoticeAsrEn,
    kUiSetNoticeAsrBilingual,
    kUiSetNoticeTransAuto,
    kUiSetNoticeTransZh,
    kUiSetNoticeTransEn,
    kUiSetNoticeSrcSystem,
    kUiSetNoticeSrcMic,
    kUiSetNoticeTranslateOn,
    kUiSetNoticeTranslateOff,
    kUiSetNoticePunctOn,
    kUiSetNoticePunctOff,
    kUiSetNoticeOrigFont,
    kUiSetNoticeTransFont,
    kUiSetNoticeNoFont,
    kUiSetNoticeNextFont,
    kUiSetNoticeNoApps,
    kUiSetNoticeNoServer,
    kUiSetNoticeRuntime,
    kUiSetNoticeChecking,
    kUiSetNoticeUpdating,
    kUiSetNoticeTheme,
    kUiSetNoticeDefaults,
    kUiSetNoticeAutostartWriteFailed,
    kUiSetNoticeAutostartRemoveFailed,
    kUiSetNoticeAutostartOn,
    kUiSetNoticeAutostartOff,
    kUiSetNoticeTranscriptsUnchosen,
    kUiSetNoticeTranscriptsUnwritable,
    kUiSetNoticeTranscriptsChanged,
    kUiSetNoticeTranscriptsDefault,
    kUiSetNoticeNoTranscripts,
    kUiUpdateBusy,
    kUiCheckingWait,
    kUiRestartFailed,
};

// The guide.
const Box kGuide[] = {
    {kUiGuideHeading, 15.5f, 1, 426 - 60 - 8, {}, "left of the top buttons"},
    {kUiGuideChecking, 13, 0, 88 + kButton},
    {kUiRestartToUpdate, 13, 0, 88 + kButton},
    {kUiCheckUpdates, 13, 0, 88 + kButton},
    {kUiLater, 13, 0, 58 + kButton},
    {kUiGuideComparingPublic, 10.5f, 0, 360},
    {kUiGuideComparingServer, 10.5f, 0, 360},
    {kUiGuideNoListHint, 10.5f, 0, 360},
    {kUiGuideComparedPublic, 10.5f, 0, 360},
    {kUiGuideComparedServer, 10.5f, 0, 360},
    {kUiGuideServerDown, 10.5f, 0, 360},
    {kUiGuideSummaryTitle, 14, 1, 386, {"6", "6"}},
    {kUiGuideSummaryTitleOne, 14, 1, 386, {"1", "1"}},
    {kUiDownloading, 11, 0, 104 + kButton, {"100"}, "summary pill"},
    {kUiGuideAllReady, 11, 0, 104 + kButton},
    {kUiGuideNMissing, 11, 0, 104 + kButton, {"6"}},
    {kUiGuideAllCurrent, 11, 0, 104 + kButton},
    {kUiGuideNPending, 11, 0, 104 + kButton, {"6"}},
    {kUiGuideSpeedDownloaded, 9.5f, 0, 524, {"12.4 MB/s · 12:34 left", "123.4 MB", "456.7 MB"}},
    {kUiGuideDetailComplete, 9.5f, 0, 524, {"0.7.8", "Update service unavailable: cannot connect"}},
    {kUiGuideDetailPending, 9.5f, 0, 524, {"0.7.8", "2", "Update service unavailable: cannot connect"}},
    {kUiGuideDetailPendingOne, 9.5f, 0, 524, {"0.7.8", "1", "Update service unavailable: cannot connect"}},
    {kUiGuideNoList, 11, 0, 552, {"Update service unavailable: cannot connect"}},
    {kUiGuideModels, 11.5f, 1, 300},
    {kUiGuidePrograms, 11.5f, 1, 300},
    {kUiGuideCount, 9.5f, 0, 100, {"12"}},
    {kUiModelAsrZh, 12.5f, 1, 366},
    {kUiModelAsrEn, 12.5f, 1, 366},
    {kUiModelAsrBilingual, 12.5f, 1, 366},
    {kUiModelMtZhEn, 12.5f, 1, 366},
    {kUiModelMtEnZh, 12.5f, 1, 366},
    {kUiModelPunct, 12.5f, 1, 366},
    {kUiModelLocalBilingual, 12.5f, 1, 420},
    {kUiModelLocalPunct, 12.5f, 1, 420},
    {kUiGuideFilesComplete, 9.5f, 0, 346, {"4", "public list", "2023-02-20"}},
    {kUiGuideFilesCompleteOne, 9.5f, 0, 346, {"1", "public list", "2023-02-20"}},
    {kUiGuideFilesPartial, 9.5f, 0, 346, {"public list", "2023-02-20", "3", "4"}},
    {kUiGuideFilesPartialOne, 9.5f, 0, 346, {"public list", "2023-02-20", "0", "1"}},
    {kUiGuideServerVersion, 9.5f, 0, 346, {"0.7.8"}},
    {kUiGuideServerNotHere, 9.5f, 0, 346, {"0.7.8"}},
    {kUiGuideLocalComplete, 9.5f, 0, 346, {"4"}},
    {kUiGuideLocalCompleteOne, 9.5f, 0, 346, {"1"}},
    {kUiGuideLocalPartial, 9.5f, 0, 346, {"3", "4"}},
    {kUiGuideLocalPartialOne, 9.5f, 0, 346, {"0", "1"}},
    {kUiReady, 11, 0, 84 + kButton, {}, "row pill"},
    {kUiMissing, 11, 0, 84 + kButton},
    {kUiDisabled, 11, 0, 84 + kButton},
    {kUiGuideUpdatable, 11, 0, 84 + kButton},
    {kUiGuideStaged, 11, 0, 84 + kButton},
    {kUiDownloading, 11, 0, 84 + kButton, {"100"}},
    {kUiDownload, 13, 0, 56 + kButton, {}, "row button (48 px in Chinese)"},
    {kUiUpdate, 13, 0, 56 + kButton},
    {kUiGuideRestartReady, 9.5f, 0, 260},
    {kUiLater, 13, 0, 92 + kButton},
    {kUiGuideRestartNow, 13, 0, 150 + kButton},
    {kUiGuidePunctMissing, 9.5f, 0, 500},
    {kUiGuideLocalAsrFound, 9.5f, 0, 500},
    {kUiGuideLocalNoAsr, 9.5f, 0, 500},
    {kUiGuideFooterSomething, 9.5f, 0, 500},
    {kUiGuideFooterNothing, 9.5f, 0, 500},
    {kUiGuideDownloadMissing, 13, 0, 150 + kButton},
    {kUiGuideStart, 13, 0, 150 + kButton},
};

// The guide's notices, in the footer's line (and the header's while one lasts).
const UiText kGuideNotices[] = {
    kUiGuideNeedModels,     kUiGuideReconnecting,    kUiGuideComparingWait, kUiGuideConnecting,  kUiGuideAllDownloaded,
    kUiGuideNothingMissing, kUiGuideDownloadStarted, kUiGuideGroupStarted,  kUiGuideServiceBusy, kUiGuideProgramStarted,
    kUiGuideRuntimeStarted, kUiUpdateBusy,           kUiCheckingWait,       kUiRestartFailed,
};

// The about window.
const Box kAbout[] = {
    {kUiAboutTagline, 12, 0, 360},     {kUiAboutVersion, 12.5f, 0, 86},     {kUiAboutServer, 12.5f, 0, 86},
    {kUiAboutModels, 12.5f, 0, 86},    {kUiAboutRuntime, 12.5f, 0, 86},     {kUiAboutContact, 12.5f, 0, 86},
    {kUiAboutFamilies, 12.5f, 0, 86},  {kUiAboutTranscripts, 12.5f, 0, 86}, {kUiAboutLog, 12.5f, 0, 86},
    {kUiAboutNoServer, 12.5f, 0, 340}, {kUiUnknown, 12.5f, 0, 278},         {kUiAboutOpen, 12, 0, 54 + kButton},
    {kUiClose, 13, 0, 88 + kButton},
};

// The overlay's notices at its foot (720 wide, the level meter's 150 px kept clear).
const UiText kOverlayNotices[] = {
    kUiNoticeAsrStopped,      kUiNoticeMtPaused,     kUiNoticeSaveBothUser,
    kUiNoticeSaveBothProgram, kUiNoticeSaveSettings, kUiNoticeSaveTranscripts,
};
constexpr float kOverlayNoticeWidth = 720 - 33 - 150;

// The status lines shown in the guide's summary (524 px at 9.5 px, after "Program v0.7.8 · ").
constexpr float kStatusWidth = 524 - 110;

// `format` with each conversion replaced by the next of `args` ("9" when they run out).
std::string sample(const char* format, const std::vector<std::string>& args) {
    std::string out;
    size_t next = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        p = ui_conversion_end(p);
        if (!*p) break;
        out += next < args.size() ? args[next++] : std::string("9");
    }
    return out;
}

float width_of(const KitFont* font, const std::string& text) {
    float w = 0, h = 0;
    kit_font_extents(font, text.c_str(), -1, &w, &h);
    return w;
}

class UiTextFit : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(width_of(dialog_font(13, 0), "Settings"), 20) << "the kit measures no text"; }
    // Every box in English, and in Chinese too (the layout's own check: a box too small for the
    // Chinese it was drawn for is a fault of the table).
    void expect_fit(const char* window, const Box* boxes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const Box& b = boxes[i];
            for (int lang : {kUiLangEn, kUiLangZh}) {
                std::string text = sample(ui_text_in(lang, b.id), b.args);
                float w = width_of(dialog_font(b.size, b.bold), text);
                EXPECT_LE(w, b.width) << window << " (" << (lang == kUiLangEn ? "en" : "zh") << "): \"" << text
                                      << "\" at " << b.size << " px " << b.where << " is " << w << " px wide";
            }
        }
    }
    void expect_fit(const char* window, const UiText* ids, size_t count, const KitFont* font, float width) {
        for (size_t i = 0; i < count; ++i)
            for (int lang : {kUiLangEn, kUiLangZh}) {
                std::string text = sample(ui_text_in(lang, ids[i]), {});
                float w = width_of(font, text);
                EXPECT_LE(w, width) << window << " notice (" << (lang == kUiLangEn ? "en" : "zh") << "): \"" << text
                                    << "\" is " << w << " px wide";
            }
    }
};

TEST_F(UiTextFit, EverySettingsTextFitsItsBox) {
    expect_fit("settings", kSettings, std::size(kSettings));
    expect_fit("settings", kSettingsNotices, std::size(kSettingsNotices), dialog_font(11, 0), 380);
}

TEST_F(UiTextFit, EveryGuideTextFitsItsBox) {
    expect_fit("guide", kGuide, std::size(kGuide));
    expect_fit("guide footer", kGuideNotices, std::size(kGuideNotices), dialog_font(9.5f, 0), 500);
    expect_fit("guide header", kGuideNotices, std::size(kGuideNotices), dialog_font(10.5f, 0), 360);
}

TEST_F(UiTextFit, EveryAboutTextFitsItsBox) { expect_fit("about", kAbout, std::size(kAbout)); }

TEST_F(UiTextFit, OverlayNoticesFitAtTheDefaultWidth) {
    KitFont* font = kit_font_system(12, kKitFontRegular);
    expect_fit("overlay", kOverlayNotices, std::size(kOverlayNotices), font, kOverlayNoticeWidth);
    kit_font_destroy(&font);
}

// The overlay's hints, centred line by line in its text area (720 less 53 px), uncut: each line fits,
// with a model folder as long as an installed program's.
TEST_F(UiTextFit, OverlayHintsFitAtTheDefaultWidth) {
    KitFont* font = kit_font_system(12, kKitFontRegular);
    const std::vector<std::string> args = {"/home/someone/.local/share/tarnquil/models"};
    for (UiText id : {kUiHintStandIn, kUiHintWaiting, kUiHintLoading, kUiHintNoModel, kUiHintLoadFailed,
                      kUiHintNoAppSound, kUiHintNoSystemSound, kUiHintNotStarted})
        for (int lang : {kUiLangEn, kUiLangZh}) {
            std::string text =
                sample(ui_text_in(lang, id),
                       id == kUiHintLoadFailed ? std::vector<std::string>{"模型不存在：models/x"} : args);
            for (size_t from = 0, end; from <= text.size(); from = end + 1) {
                end = text.find('\n', from);
                if (end == std::string::npos) end = text.size();
                std::string line = text.substr(from, end - from);
                EXPECT_LE(width_of(font, line), 720 - 53) << "\"" << line << "\"";
            }
        }
    kit_font_destroy(&font);
}

// The font preview's sample lines in English, in the system font at the largest sizes the preview
// draws (22 px regular, 30 px bold), in its 356 px. (The Chinese interface's English line is cut
// beyond about 17 px, as it always was.)
TEST_F(UiTextFit, PreviewSamplesFitAtTheirLargestSize) {
    KitFont* orig = kit_font_system(22, kKitFontRegular);
    KitFont* trans = kit_font_system(30, kKitFontBold);
    std::string a = ui_text_in(kUiLangEn, kUiSetSampleOrig), b = ui_text_in(kUiLangEn, kUiSetSampleTrans);
    EXPECT_LE(width_of(orig, a), 356) << "\"" << a << "\" is " << width_of(orig, a) << " px wide";
    EXPECT_LE(width_of(trans, b), 356) << "\"" << b << "\" is " << width_of(trans, b) << " px wide";
    const std::string zh = ui_text_in(kUiLangZh, kUiSetSampleOrig);
    EXPECT_LE(width_of(orig, zh), 356) << "\"" << zh << "\" is " << width_of(orig, zh) << " px wide";
    kit_font_destroy(&orig);
    kit_font_destroy(&trans);
}

// A model check's reason, after its file's name, in the status line of a refused download (the
// guide's summary row): in English it fits wherever the Chinese fits.
TEST_F(UiTextFit, ModelCheckReasonsFitInEnglishWhereTheyFitInChinese) {
    const KitFont* font = dialog_font(9.5f, 0);
    const std::vector<std::string> args = {"vocab_size", "12"};
    for (int id = kUiCheckFileEmpty; id <= kUiCheckBadFormat; ++id) {
        std::string zh = "model.int8.onnx: " + sample(ui_text_in(kUiLangZh, (UiText)id), args);
        std::string en = "model.int8.onnx: " + sample(ui_text_in(kUiLangEn, (UiText)id), args);
        EXPECT_LE(width_of(font, en), std::max(width_of(font, zh), kStatusWidth))
            << "\"" << en << "\" is " << width_of(font, en) << " px wide, \"" << zh << "\" " << width_of(font, zh);
    }
}

// Status lines are cut where the row is short; in English they fit wherever the Chinese fits.
TEST_F(UiTextFit, StatusLinesFitInEnglishWhereTheyFitInChinese) {
    const KitFont* font = dialog_font(9.5f, 0);
    const std::vector<std::string> args = {"12", "0.7.8", ""};
    for (int id = kUiStatusStagedVersion; id <= kUiStatusLastFailed; ++id) {
        std::string zh = sample(ui_text_in(kUiLangZh, (UiText)id), args);
        std::string en = sample(ui_text_in(kUiLangEn, (UiText)id), args);
        if (width_of(font, zh) > kStatusWidth) continue;
        EXPECT_LE(width_of(font, en), kStatusWidth) << "\"" << en << "\" where \"" << zh << "\" fits";
    }
}

}  // namespace
