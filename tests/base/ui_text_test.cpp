// The interface's texts: both tables hold every id in its place, the two languages of a text take
// the same printf arguments, the switch between them, and Chinese texts as the program words them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/ui_text.h"

namespace {

// The conversions of a printf format in order ("%s", "%.0f", "%02lld", ...), "%%" left out.
std::string conversions(const char* format) {
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        const char* letter = ui_conversion_end(p);
        out += std::string(p, *letter ? letter + 1 : letter) + ' ';
        if (!*letter) break;
        p = letter;
    }
    return out;
}

struct LangReset {
    ~LangReset() { ui_set_lang(kUiLangZh); }
};

TEST(UiText, EveryIdHasARowInBothTablesInItsPlace) {
    for (const UiTextRow* table : {kUiTextZh, kUiTextEn}) {
        const char* lang = table == kUiTextZh ? "zh" : "en";
        for (int i = 0; i < kUiTextCount; ++i) {
            EXPECT_EQ(table[i].id, i) << lang << ": the row at " << i << " is out of place (or missing before it)";
            ASSERT_NE(table[i].text, nullptr) << lang << ": no row for id " << i;
            EXPECT_NE(table[i].text[0], 0) << lang << ": id " << i << " is empty";
        }
    }
}

TEST(UiText, BothLanguagesTakeTheSameArguments) {
    for (int i = 0; i < kUiTextCount; ++i)
        EXPECT_EQ(conversions(kUiTextEn[i].text), conversions(kUiTextZh[i].text))
            << "\"" << kUiTextZh[i].text << "\" and \"" << kUiTextEn[i].text << "\"";
}

TEST(UiText, TheSwitchChoosesTheTable) {
    LangReset reset;
    EXPECT_EQ(ui_lang(), kUiLangZh);  // the default
    EXPECT_STREQ(ui_text(kUiMenuQuit), "退出");
    ui_set_lang(kUiLangEn);
    EXPECT_EQ(ui_lang(), kUiLangEn);
    EXPECT_STREQ(ui_text(kUiMenuQuit), "Quit");
    EXPECT_STREQ(ui_text_in(kUiLangZh, kUiMenuQuit), "退出");
    for (int odd : {-1, 2, 99}) {
        ui_set_lang(odd);  // anything but English is Chinese
        EXPECT_EQ(ui_lang(), kUiLangZh) << odd;
        EXPECT_STREQ(ui_text_in(odd, kUiMenuQuit), "退出") << odd;
    }
    EXPECT_STREQ(ui_text(kUiNone), "");
    EXPECT_STREQ(ui_text((UiText)kUiTextCount), "");
}

// A text that names a count has its singular form in English; in Chinese both forms are one text.
TEST(UiText, CountsTakeTheirSingularForOneOnly) {
    int singular = 0;
    for (int i = 0; i < kUiTextCount; ++i) {
        UiText id = (UiText)i, one = ui_plural(id, 1);
        EXPECT_EQ(ui_plural(id, 0), id) << kUiTextEn[i].text;
        EXPECT_EQ(ui_plural(id, 2), id) << kUiTextEn[i].text;
        if (one == id) continue;
        ++singular;
        EXPECT_STREQ(kUiTextZh[one].text, kUiTextZh[id].text);
        EXPECT_STRNE(kUiTextEn[one].text, kUiTextEn[id].text);
    }
    EXPECT_EQ(singular, 11);
    EXPECT_EQ(ui_plural(kUiGuideFilesPartial, 1), kUiGuideFilesPartialOne);
    EXPECT_EQ(ui_plural(kUiGuideCount, 1), kUiGuideCount);  // "1 in all" has no noun to change
    char line[128];
    snprintf(line, sizeof line, ui_text_in(kUiLangEn, ui_plural(kUiStatusUpdates, 1)), 1, "2.0", "");
    EXPECT_STREQ(line, "1 update (v2.0)");
    snprintf(line, sizeof line, ui_text_in(kUiLangEn, ui_plural(kUiStatusUpdates, 2)), 2, "2.0", "");
    EXPECT_STREQ(line, "2 updates (v2.0)");
}

// A check's reason is worded when it is read, in the language asked, its arguments as given.
TEST(UiText, AReasonIsWordedInTheLanguageAsked) {
    UiWhy why;
    char out[256];
    ui_why_format(&why, kUiLangEn, out, sizeof out);
    EXPECT_STREQ(out, "");  // no reason yet
    EXPECT_FALSE(ui_why(&why, "model.onnx", kUiCheckBadValue, "T", "0"));
    ui_why_format(&why, kUiLangZh, out, sizeof out);
    EXPECT_STREQ(out, "model.onnx: 元数据 T 的值无效：0");
    ui_why_format(&why, kUiLangEn, out, sizeof out);
    EXPECT_STREQ(out, "model.onnx: metadata T has an invalid value: 0");
    ui_why(&why, "", kUiCheckMissingFile, "/m/tokens.txt");
    ui_why_format(&why, kUiLangEn, out, sizeof out);
    EXPECT_STREQ(out, "/m/tokens.txt is missing");
    // An argument longer than the record is cut between characters.
    std::string long_arg(kUiWhyCap - 2, 'a');
    long_arg += "字";
    ui_why(&why, "", kUiCheckMissingFile, long_arg.c_str());
    EXPECT_EQ(std::string(why.args[0]), std::string(kUiWhyCap - 2, 'a'));
}

// The reasons of the checks take text arguments only, at most two: UiWhy formats them so.
TEST(UiText, CheckReasonsTakeAtMostTwoTextArguments) {
    for (int i = kUiCheckFileEmpty; i <= kUiCheckBadFormat; ++i) {
        std::string c = conversions(kUiTextZh[i].text);
        EXPECT_TRUE(c == "" || c == "%s " || c == "%s %s ") << kUiTextZh[i].text;
    }
}

// The Chinese words stay those the program has always shown.
TEST(UiText, ChineseTextsAreTheProgramsOwn) {
    struct Case {
        UiText id;
        const char* zh;
    } cases[] = {
        {kUiMenuGuide, "资源与运行库…"},
        {kUiMenuSettings, "外观设置…"},
        {kUiGuideStart, "开始使用"},
        {kUiNotChecked, "未检查更新"},
        {kUiStatusBadSignature, "签名无效，已拒绝：%s"},
        {kUiStatusServerRetry, "更新服务器无法连接，稍后自动重试"},
        {kUiHintWaiting, "等待声音…"},
        {kUiModelPunct, "标点 中英 CT-Transformer"},
        {kUiSetAutostartOn, "随桌面启动：开"},
    };
    for (const Case& c : cases) EXPECT_STREQ(ui_text_in(kUiLangZh, c.id), c.zh);
}

}  // namespace
